"""The inference engine's Python part, beside the body of
pysource.inferenceengine (its operations' bodies), one module per concern.

The engine's state and what it finds:
    conditions   the condition evaluator's reading of a condition
    state        the engine's state, and what it keeps across contexts (the
                 resolutions, what callers made of them); the editors' texts
    reads        the disk reads of a context, the snapshot of them each kept
                 thing is stored with, and whether they still stand
    modules      finding modules: the search path, directory listings, a
                 module's file, the stub of a source; the location cache
    stubs        the stub files: the standard library's, stubs packages, a
                 module scope merged with its stub's
    scopes       the scope informations of a file: its scan, merged,
                 specialised

What an editor's request reads:
    place        the place of an offset in a text: the scopes around it
                 and the tokens of its logical line
    importables  what an import statement can name

The scanner:
    scan         a file's scan, through its phases (_CScan)
    files        a scanned file (CFile)
    textcut      a text as read, cut into logical lines (again only where it
                 changed)
    headers      what a line's tokens say: headers, conditions, values
    cases        what a case clause's pattern gives the names it captures
    linememo     the analysed lines kept for the path's next scan
    segments     the top-level statements a scan takes over from the last one
    scopestack   the scopes while their lines are gathered, finished into
                 scope informations
    scancache    scans and analysed lines kept on disk for later processes
    scandata     what a scan is kept as outside the process, read back only
                 whole and well formed
    prescans     the scans the build made of the standard library's files

The resolver (CResolver, composed of one part per concern):
    resolver     its bounds and entry points
    expressions  an expression's head, trailers and operators; literals
    hints        hints and type variables
    names        name lookup, star imports, what info bytes bind a name to
    trailers     attributes (a class's through its metaclass too, a module's and a
                 def's through their types) and subscripts
    calls        what a call gives: overloads, returns, yields, context
                 managers, type variables bound by the arguments and by
                 the value a method is called on
    overloads    which overloads a call's arguments fit by their types
    arguments    a call's arguments against a def's parameters
    awaits       coroutines, and what awaiting a value gives
    classes      bases and resolution orders
    callsites    a parameter read through the calls of its def
    displays     containers and what the file adds to them, comprehensions
    enums        Enum members as instances of their class, their values
    decorators   what a def's decorators make of it
    matching     the values a case pattern matches, a class's __match_args__
    inplace      what a name bound inside the line being written holds
                 (comprehension targets, lambda parameters): ExprInLine
    entries      the entries of info bytes, their prefixes and places, kept
                 by the bytes
"""

# These modules are the engine's: it is set up (and its body, which imports
# them) before any of them, whichever is imported first.
from pysource import inferenceengine as _ie  # noqa: F401
