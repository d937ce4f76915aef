"""The IDE's completion code: what the editor offers at a position of a
Python file, built by pysource.suggestforge's completions builder.

CompletionRequest(path, line, column, text=None, search_path=None) finds
what is being completed there: after `expr.` (and a partly typed name) the
resolved set of `expr`, elsewhere the single of the innermost enclosing
scope (module, class body, def); inside a call's parentheses, where an
argument starts, the callee's resolved set as well. GetCompletionNames
builds the names from it and returns them as (name, words) pairs in the
editor's order, a call's keyword names first as "name=".

The text is never run. A line that does not parse, the normal case while
typing, still works: the expression is read from the tokens before the
cursor. One inference engine is kept per search path, so a second request
over the same files finds them analysed. A request hands the engine its
text (SetEditorText), and asks it for the place of the cursor (GetPlace:
the scopes around it, named as the engine's scan names them, and the tokens
of its logical line), which the engine reads off the scan it keeps of that
text; what is left here is the position (a line and column made an offset)
and the names (what the tokens before the cursor complete, and the names
built from a resolved set, which the engine keeps with its resolutions).

A request takes at most the inference context's time (kMaxInferenceTime)
from when it is made: its inference gets what is left of it, less a share
kept for gathering the names after it (more for a larger text, whose scopes
hold more names, and at least what the path's last request cut short took
after its deadline), so that a request cut short still answers in time.

A request writes nothing to the standard streams: what its code writes
there goes to its engine's log (fLog; requestoutput).

Requests may come from several threads: one engine answers one request at a
time (a request puts its text in the engine's place for the file, which
another thread's text would take over), so that each answer is its own
text's.
"""

import atexit
import collections
import contextlib
import gc
import keyword
import os
import re
import stat
import sys
import threading
import time

import requestoutput

__all__ = ["CompletionRequest", "GetCompletionNames", "CCompletionRequest", "kMaxEngines"]

kMaxEngines = 8  # engines kept at once, one per search path; the least recently used goes first
kMaxFileSize = 20 * 1024 * 1024  # bytes of a file read without a text at most (the engine reads no more)
kMaxGathered = 64  # paths whose requests' overrun of their deadline is kept
kGatherTime = 0.4  # seconds of a request's time kept from its inference for gathering the names (and the
#                     collector's turn after it, over what the request made)
kGatherTimePerMillion = 0.15  # and more for each million characters of the text
kMaxGatherTime = 1.0  # seconds kept for gathering at most (the inference keeps the rest)

_gEngines = collections.OrderedDict()  # tuple of directories -> (CInferenceEngine, its lock)
_gOpened = {}                          # tuple of directories -> the paths its engine had a request for
_gGathered = collections.OrderedDict() # path -> seconds its requests went on after their deadline (_NoteGathering)
_gLock = threading.Lock()              # guards the tables above
_gRunning = 0                          # requests running now, over all threads (the collector waits for them)
_gCollecting = False                   # whether the collector was on when the first of them began
_gCollectAll = False                   # an opening request ran: both younger generations are collected after them
_gImportReads = {}                     # tuple of directories -> threading.Event set once the reading of imports
#                                        an opening request began on its engine ends (_ReadImportsAfter)
_gWanted = {}                          # tuple of directories -> requests waiting for its engine (_Using)
_gStopping = False                     # the interpreter exits: readings of imports stop at their next module

_kOpeners = {"(": ")", "[": "]", "{": "}"}
_kClosers = {v: k for k, v in _kOpeners.items()}
_kStringPrefix = "rRbBuUfFtT"
_kNamedConstants = frozenset(["True", "False", "None"])
_kRowBreak = re.compile(r"\r\n|\r|\n")
_kRowChunk = 1 << 16  # characters whose row ends are counted at once when a row is looked for
_kRowFew = 256        # characters of a chunk whose rows are gone through one by one


class CCompletionRequest:
    """What a completion at one position is made from (see CompletionRequest)."""

    __slots__ = ("engine", "ctx", "loc", "scope_name", "resolved", "for_attrib", "visible_from", "prefix",
                 "call_resolved", "expr", "callee", "modules")

    def __init__(self, engine, ctx, loc, scope_name):
        self.engine = engine
        self.ctx = ctx
        self.loc = loc
        self.scope_name = scope_name    # the innermost enclosing scope's name ("" for the module)
        self.resolved = set()           # the set whose names are offered
        self.for_attrib = False         # the names are attributes of `expr`
        self.visible_from = None        # CFullyScopedName of the innermost enclosing def or class
        self.prefix = ""                # what is typed of the name
        self.call_resolved = None       # the callee's set where a call argument starts, else None
        self.expr = None                # the text of the completed expression, when for_attrib
        self.callee = None              # the text of the callee, with call_resolved
        self.modules = None             # after `import ` or `from `: {name: words} of the modules there

    def __repr__(self):
        return "CCompletionRequest(scope=%r, expr=%r, prefix=%r, for_attrib=%r, resolved=%d, call=%s%s)" % (
            self.scope_name, self.expr, self.prefix, self.for_attrib, len(self.resolved),
            None if self.call_resolved is None else len(self.call_resolved),
            "" if self.modules is None else ", modules=%d" % len(self.modules))


# --- engines ---------------------------------------------------------------------------------------

def _Stdlib312():
    """The directory of the 3.12 standard library: the running interpreter's
    when it is a 3.12, else pyenv's newest 3.12, else the running one's."""
    here = os.path.dirname(os.__file__)
    if sys.version_info[:2] == (3, 12):
        return here
    root = os.environ.get("PYENV_ROOT") or os.path.expanduser("~/.pyenv")
    versions = os.path.join(root, "versions")
    try:
        found = sorted((v for v in os.listdir(versions) if re.fullmatch(r"3\.12\.\d+", v)),
                       key=lambda v: int(v.rsplit(".", 1)[1]))
    except OSError:
        found = []
    for v in reversed(found):
        lib = os.path.join(versions, v, "lib", "python3.12")
        if os.path.isfile(os.path.join(lib, "os.py")):
            return lib
    return here


def _PackageRoot(path):
    """The directory the file's top package is in (the file's own directory
    when it is in no package)."""
    d = os.path.dirname(path)
    while os.path.isfile(os.path.join(d, "__init__.py")) or os.path.isfile(os.path.join(d, "__init__.pyi")):
        parent = os.path.dirname(d)
        if parent == d:
            break
        d = parent
    return d


def _SearchPathKey(path, search_path):
    from pysource import inferenceengine
    if search_path is None:
        search_path = [_PackageRoot(path), _Stdlib312()]
    return inferenceengine.SearchPath(search_path)


def _EngineFor(key):
    """(engine, lock) of the search path: the lock is held while a request
    uses the engine (_Using)."""
    with _gLock:
        kept = _gEngines.get(key)
        if kept is not None:
            _gEngines.move_to_end(key)
            return kept
    from pysource import inferenceengine
    engine = inferenceengine.CInferenceEngine(list(key))
    with _gLock:
        kept = _gEngines.setdefault(key, (engine, threading.RLock()))
        _gEngines.move_to_end(key)
        while len(_gEngines) > kMaxEngines:
            gone, _ = _gEngines.popitem(last=False)
            _gOpened.pop(gone, None)
    return kept


@contextlib.contextmanager
def _Using(key, lock):
    """Holds the engine's lock (of _EngineFor) for a request. While the
    request waits for it, a reading of imports on the engine gives way: it
    stops at its next module (_ReadImportsAfter)."""
    with _gLock:
        _gWanted[key] = _gWanted.get(key, 0) + 1
    try:
        lock.acquire()
    finally:
        with _gLock:
            left = _gWanted.pop(key) - 1
            if left:
                _gWanted[key] = left
    try:
        yield
    finally:
        lock.release()


def _Opening(key, engine, path):
    """Whether this is the first request for the path that the search
    path's engine answers (the editor opening the file)."""
    with _gLock:
        if _gEngines.get(key, (None,))[0] is not engine:
            return False  # (an engine dropped meanwhile: nothing is kept of it)
        opened = _gOpened.setdefault(key, set())
        if path in opened:
            return False
        opened.add(path)
        return True


@contextlib.contextmanager
def _CollectorWaits():
    """The cyclic collector waits while requests run: a large text's scan
    makes hundreds of thousands of short-lived objects, over which it would
    otherwise walk many times a request (seconds for a text of a few
    megabytes). When the last request ends, the youngest generation (what
    the requests made) is gone through once; the older ones are left to the
    collector's own turns, which come with the caller's next allocations
    rather than at the request's end (a pass over the whole heap, which the
    kept scans make large, is a long pause). After a file's opening request
    (_ReadImports), which leaves many objects that stay, both younger
    generations are gone through at once, so that what stays is of the
    oldest: their turns would otherwise walk it at a later keystroke."""
    global _gRunning, _gCollecting, _gCollectAll
    with _gLock:
        if _gRunning == 0:
            _gCollecting = gc.isenabled()
            gc.disable()
        _gRunning += 1
    try:
        yield
    finally:
        collect = None
        with _gLock:
            _gRunning -= 1
            if _gRunning == 0 and _gCollecting:
                gc.enable()
                collect, _gCollectAll = 1 if _gCollectAll else 0, False
        if collect is not None:
            gc.collect(collect)


# --- the position ----------------------------------------------------------------------------------

def _CheckArgs(path, line, column, text):
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError("path must be str or os.PathLike, not %s" % type(path).__name__)
    path = os.path.abspath(os.fspath(path))
    for what, value in (("line", line), ("column", column)):
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError("%s must be int, not %s" % (what, type(value).__name__))
    if text is not None and not isinstance(text, str):
        raise TypeError("text must be str or None, not %s" % type(text).__name__)
    return path


def _ReadText(path):
    """The file's text as the interpreter decodes it. Only a regular file is
    read, of at most kMaxFileSize bytes (a device or a pipe would be read
    without end, or wait for ever): anything else is refused."""
    from pysource import inferenceengine
    # (opened without waiting: a pipe's open would wait for a writer)
    with open(os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0)), "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise ValueError("%s is no regular file: give its text" % path)
        raw = f.read(kMaxFileSize + 1)
    if len(raw) > kMaxFileSize:
        raise ValueError("%s is larger than %d bytes: give its text" % (path, kMaxFileSize))
    return inferenceengine.SourceText(raw)


def _Offset(text, line, column):
    """The character offset of (line from 1, column from 0 in characters)
    in the text, whose rows end as the interpreter ends them; ValueError
    where the text has no such place."""
    start = _RowStart(text, line) if line >= 1 else None
    if start is None:
        raise ValueError("line %d is outside the text's lines 1 to %d" % (line, _RowCount(text)))
    found = _kRowBreak.search(text, start)
    length = (found.start() if found else len(text)) - start
    if not 0 <= column <= length:
        raise ValueError("column %d is outside line %d's columns 0 to %d" % (column, line, length))
    return start + column


def _RowStart(text, n):
    """The offset where row n (from 1) begins, or None past the last. Row
    ends are counted a chunk at a time (a large text has a hundred thousand
    of them); the chunk that holds the row is halved, by the row ends of its
    halves, down to a few of its rows, which are gone through one by one."""
    crs = "\r" in text
    row, at, size = 1, 0, len(text)
    while row < n:
        end = _RowsEnd(text, at + _kRowChunk, crs)
        counted = _RowEnds(text, at, end, crs)
        if row + counted < n:
            if end >= size:
                return None
            row, at = row + counted, end
            continue
        while end - at > _kRowFew:  # (row n begins after `at` and at most at `end`)
            half = _RowsEnd(text, (at + end) // 2, crs)
            counted = _RowEnds(text, at, half, crs)
            if row + counted < n:
                row, at = row + counted, half
            else:
                end = half
        while row < n:
            found = _kRowBreak.search(text, at)
            row, at = row + 1, found.end()
    return at


def _RowsEnd(text, at, crs):
    """`at`, or past the LF of a CR LF it would split (a CR LF is one row
    end), at most the text's end."""
    at = min(at, len(text))
    if crs and 0 < at < len(text) and text[at - 1] == "\r" and text[at] == "\n":
        at += 1
    return at


def _RowEnds(text, start, end, crs):
    """The row ends in text[start:end] (CR LF, CR, LF)."""
    counted = text.count("\n", start, end)
    if crs:
        counted += text.count("\r", start, end) - text.count("\r\n", start, end)
    return counted


def _RowCount(text):
    return _RowEnds(text, 0, len(text), "\r" in text) + 1


def _IsName(tok):
    return tok.isidentifier() and (not keyword.iskeyword(tok) or tok in _kNamedConstants)


def _IsString(tok):
    body = tok.lstrip(_kStringPrefix)
    return bool(body) and body[0] in "'\"" and len(tok) - len(body) <= 2


def _IsNumber(tok):
    return bool(tok) and (tok[0].isdigit() or tok[0] == "." and len(tok) > 1 and tok[1].isdigit())


def _StringIsOpen(tok):
    body = tok.lstrip(_kStringPrefix)
    quote = body[:3] if body[:3] in ('"""', "'''") else body[:1]
    inner = body[len(quote):]
    if len(inner) < len(quote) or not inner.endswith(quote):
        return True
    before = inner[:len(inner) - len(quote)]
    return (len(before) - len(before.rstrip("\\"))) % 2 == 1


def _ExprStart(toks, end):
    """The index where the primary expression (names, attributes, calls,
    subscripts, literals) that ends before toks[end] begins, or None."""
    i = end
    while i > 0:
        t = toks[i - 1]
        if t in _kClosers:
            depth, j = 0, i - 1
            while j >= 0:
                if toks[j] in _kClosers:
                    depth += 1
                elif toks[j] in _kOpeners:
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            if j < 0 or _kOpeners[toks[j]] != t:
                return None
            i = j
            if t != "}" and i > 0 and (_IsName(toks[i - 1]) or toks[i - 1] in _kClosers or _IsString(toks[i - 1])):
                continue  # a call's or subscript's trailer: its object comes before it
            return i
        if _IsName(t) or _IsNumber(t):
            i -= 1
        elif _IsString(t):
            i -= 1
            while i > 0 and _IsString(toks[i - 1]):
                i -= 1
        else:
            return None if i == end else i
        if i > 0 and toks[i - 1] == ".":
            i -= 1
            if i == 0:
                return None
            continue
        return i
    return None if i == end else i


def _Join(toks, positions):
    """The tokens' text, a blank wherever the source had white space."""
    out, prev = [], None
    for tok, (row, col) in zip(toks, positions):
        if prev is not None and (row != prev[0] or col > prev[1]):
            out.append(" ")
        out.append(tok)
        prev = (row, col + len(tok.encode("utf-8")))
    return "".join(out)


def _CallStart(toks):
    """The index of the "(" of the call whose argument starts after toks
    (which end with that "(" or with a "," inside it), or None."""
    if not toks or toks[-1] not in ("(", ","):
        return None
    depth = 0
    for j in range(len(toks) - 1, -1, -1):
        t = toks[j]
        if t in _kClosers:
            depth += 1
        elif t in _kOpeners:
            if depth == 0:
                if t != "(" or j == 0:
                    return None
                before = toks[j - 1]
                if not (_IsName(before) or before in (")", "]") or _IsString(before)):
                    return None
                start = _ExprStart(toks, j)
                if start is None or start > 0 and toks[start - 1] in ("def", "class"):
                    return None
                return j
            depth -= 1
    return None


def CompletionRequest(path, line, column, text=None, search_path=None):
    """What a completion at (line from 1, column from 0 in characters) of
    the file is made from: a CCompletionRequest. `text` replaces the file's
    contents; `search_path` is where imports are found (default: the file's
    package root, then the 3.12 standard library)."""
    started = time.time()
    path = _CheckArgs(path, line, column, text)
    key = _SearchPathKey(path, search_path)
    engine, lock = _EngineFor(key)
    with _CollectorWaits(), _Using(key, lock), requestoutput.ToLog(engine.fLog):
        return _Request(engine, path, line, column, text, started)


def _RequestContext(engine, path, started, size):
    """The context of a request made at `started` over the path's text of
    `size` characters: a new root context (the engine checks again what it
    reads) whose time ends at _Deadline's."""
    return engine.NewContextUntil(_Deadline(path, started, size))


def _Deadline(path, started, size):
    """When the inference of a request made at `started` over the path's
    text of `size` characters must end: what is left of the request's time,
    less what gathering the names after the inference takes."""
    from pysource import inferencectx
    with _gLock:
        gathered = _gGathered.get(path, 0.0)
    gather = min(max(kGatherTime + kGatherTimePerMillion * size / 1e6, 1.25 * gathered), kMaxGatherTime)
    return started + inferencectx.kMaxInferenceTime - gather


def _NoteGathering(path, deadline):
    """Keeps how long the request went on after its context's deadline (0
    for one the deadline did not cut short) for the path's next requests:
    the longest of the last ones, each counting less as later ones come."""
    gone_on = max(time.time() - deadline, 0.0) if deadline is not None else 0.0
    with _gLock:
        before = _gGathered.pop(path, 0.0)
        _gGathered[path] = max(gone_on, 0.75 * before)
        while len(_gGathered) > kMaxGathered:
            _gGathered.popitem(last=False)


def _Request(engine, path, line, column, text, started):
    from pysource import symbolinfo as si

    source = _ReadText(path) if text is None else text
    offset = _Offset(source, line, column)
    engine.SetEditorText(path, text)
    ctx = _RequestContext(engine, path, started, len(source))
    place = engine.GetPlace(path, offset, ctx)
    loc = place.loc
    request = CCompletionRequest(engine, ctx, loc, place.scopes[-1][0] if place.scopes else "")
    request.visible_from = place.visible_from
    toks, positions = list(place.tokens), list(place.positions)

    last = toks[-1] if toks else ""
    if last[:1] == "#" or _IsString(last) and _StringIsOpen(last) and place.touching:
        return request  # in a comment or a string: nothing to complete
    if _IsNumber(last) and place.touching:
        return request  # a number being written (`1.` is a float's start, never an attribute's)
    if toks and _IsName(last) or toks and keyword.iskeyword(last):
        if place.touching:
            request.prefix = last
            toks.pop()
            positions.pop()
    if toks and toks[0] in ("import", "from"):
        imported = _ImportPlace(toks)
        if imported is not None:
            _CompleteImport(request, imported)
            return request
    if toks and toks[-1] == ".":
        request.for_attrib = True
        start = _ExprStart(toks, len(toks) - 1)
        if start is not None:
            request.expr = _Join(toks[start:-1], positions[start:-1])
            # (a name the line itself binds, a comprehension's or a lambda's, is read as the line says)
            expr = engine.ExprAtPlace(place, start, len(toks) - 1)
            request.resolved = engine.Resolve(si.FullyScopedName(loc, request.scope_name, expr or request.expr), ctx)
        return request
    request.resolved = {place.single}
    call = _CallStart(toks)
    if call is not None:
        start = _ExprStart(toks, call)
        request.callee = _Join(toks[start:call], positions[start:call])
        request.call_resolved = engine.Resolve(si.FullyScopedName(loc, request.scope_name, request.callee), ctx)
    return request


# --- imports ---------------------------------------------------------------------------------------

def _ImportPlace(toks):
    """What an import statement's tokens before the cursor (the name being
    typed taken off) ask for: ("names", module text) after `from M import`,
    where a name of M starts; ("modules", dotted text) where a module name
    starts after `import` or `from` (the text of the package it is in, dots
    and all: "" for the search path's top level); else None."""
    if toks[0] == "from":
        if "import" not in toks:
            dotted = toks[1:]
            if all(t in (".", "...") or _IsName(t) for t in dotted) and (not dotted or dotted[-1] in (".", "...")):
                return ("modules", "".join(dotted))
            return None
        k = toks.index("import")
        module, names = toks[1:k], toks[k + 1:]
        if not module or not all(t in (".", "...") or _IsName(t) for t in module):
            return None
        if names and names[-1] not in (",", "("):
            return None
        if not all(t in (",", "(", "as") or _IsName(t) for t in names):
            return None
        return ("names", "".join(module))
    segment = toks[1:]
    if "," in segment:
        segment = segment[len(segment) - segment[::-1].index(","):]
    if all(t == "." or _IsName(t) for t in segment) and (not segment or segment[-1] == "."):
        return ("modules", "".join(segment))
    return None


def _CompleteImport(request, imported):
    """After `from M import`: M's names, as `M.` offers them, and a package's
    modules, which the import finds too; where a module name starts: the
    modules the import finds there."""
    what, text = imported
    engine, ctx = request.engine, request.ctx
    if what == "names":
        request.for_attrib = True
        request.expr = text
        request.resolved = engine.ResolveModule(text, request.loc, ctx)
        request.modules = {name: ("module",) for name in engine.GetImportNames(text, request.loc, ctx)}
        return
    request.modules = {name: ("module", "package") if is_package else ("module",)
                       for name, is_package in engine.GetImportNames(text, request.loc, ctx).items()}


# --- the names -------------------------------------------------------------------------------------

def _EditorKey(name):
    """Public names first, then private ones, then dunders; case-insensitive
    within each."""
    group = 2 if name.startswith("__") and name.endswith("__") and len(name) > 4 else \
        1 if name.startswith("_") else 0
    return (group, name.lower(), name)


def _Names(engine, request, for_attrib, resolved, keyword_args_only=False):
    """The names built from the resolved set that begin with the request's
    prefix, in the editor's order. What the builder makes of a set depends
    on the files and the text read alone: the engine keeps it with its
    resolutions, so a later request over the same set, while none of them
    changes, takes it from there (the prefix applied to it)."""
    from pysource import inferenceengine, suggestforge
    builder = suggestforge.CSuggestForge
    key = (builder, frozenset(resolved), request.visible_from, bool(for_attrib), bool(keyword_args_only))
    ordered = inferenceengine.KeptMade(engine, request.ctx, key, lambda: _BuiltNames(
        builder, engine, request, for_attrib, resolved, keyword_args_only))
    prefix = request.prefix
    return [pair for pair in ordered if pair[0].startswith(prefix)] if prefix else list(ordered)


def _BuiltNames(builder_type, engine, request, for_attrib, resolved, keyword_args_only):
    """Every name a builder of the type finds for the resolved set, as a
    tuple of (name, words) pairs in the editor's order (words sorted)."""
    builder = builder_type(engine, request.visible_from, for_attrib, invocation_keyword_args_only=keyword_args_only)
    try:
        builder.Build(resolved, request.ctx)
        found = builder.GetCompletionsDict()
        # (each key ends with its name, so no two are equal and the words are never compared)
        keyed = sorted((_EditorKey(name), name, words) for name, words in found.items())
        return tuple((name, tuple(sorted(words))) for _, name, words in keyed)
    finally:
        builder.destroy()


def GetCompletionNames(path, line, column, text=None, search_path=None):
    """The completions at the position as a list of (name, words) pairs in
    the editor's order (words sorted); where a call argument starts, the
    callee's keyword names come first, as "name=". Arguments as for
    CompletionRequest."""
    started = time.time()
    path = _CheckArgs(path, line, column, text)
    key = _SearchPathKey(path, search_path)
    engine, lock = _EngineFor(key)
    with _Using(key, lock), requestoutput.ToLog(engine.fLog):
        with _CollectorWaits():
            request = _Request(engine, path, line, column, text, started)
            names = _NamesFor(request)
            deadline = request.ctx.fDeadline if request.ctx is not None else None
            loc = request.loc
            del request  # (what its inference made goes with its context)
        _NoteGathering(path, deadline)  # (after the collector's turn, which the request's objects cost too)
        if _Opening(key, engine, path) and deadline is not None and time.time() < deadline:
            _ReadImportsAfter(key, engine, lock, loc, deadline)
    return names


def _ReadImportsAfter(key, engine, lock, loc, deadline):
    """Reads the imports of an opening request's file (_ReadImports) once
    the request has its answer, on a thread of its own, which takes the
    engine when the request lets it go. A request for the engine made
    meanwhile is not held up by more than a module: the reading stops at
    the next one (_Using). Called with the engine's lock held."""
    done = threading.Event()
    with _gLock:
        _gImportReads[key] = done
    try:
        threading.Thread(target=_ReadingImports, args=(key, done, engine, lock, loc, deadline), daemon=True,
                         name="zelvocompletion imports").start()
    except RuntimeError:  # (no thread to be had: read now)
        _ReadingImports(key, done, engine, lock, loc, deadline)


def _ReadingImports(key, done, engine, lock, loc, deadline):
    stop = lambda: _gStopping or _gWanted.get(key, 0) > 0
    try:
        with lock, requestoutput.ToLog(engine.fLog):
            if time.time() < deadline and not stop():
                with _CollectorWaits():
                    _ReadImports(engine, loc, deadline, stop)
    finally:
        with _gLock:
            if _gImportReads.get(key) is done:
                del _gImportReads[key]
        done.set()


def _ImportsRead(key):
    """Waits for the reading of imports begun on the search path's engine,
    if any (_ReadImportsAfter)."""
    with _gLock:
        done = _gImportReads.get(key)
    if done is not None:
        done.wait()


@atexit.register
def _StopReadingImports():
    """At the interpreter's exit the readings of imports stop at their next
    module and are waited for: no thread of the engine's runs on while the
    interpreter is finalized."""
    global _gStopping
    with _gLock:
        _gStopping = True
        reads = list(_gImportReads.values())
    for done in reads:
        done.wait()


def _ReadImports(engine, loc, deadline, stop=lambda: False):
    """After the first request for a file (the editor opening it), in what
    is left of its time (until its inference's deadline, or until stop()
    says a request waits for the engine): the names of each
    module its top level imports, as `name.` there offers them, are built
    and kept by the engine, so that the first `name.` typed reads no module,
    stub or scan. Each module under a context of its own (what one leaves
    incomplete keeps nothing of the next). What it made is gone through by
    the collector's younger generations at once after it."""
    global _gCollectAll
    from pysource import symbolinfo as si
    with _gLock:
        _gCollectAll = True
    first = engine.NewContextUntil(deadline)
    info = engine.GetScopeInfo(loc, "", first)
    equivs = getattr(info, "type_equivs", None)
    for name, ibytes in list(equivs.items()) if equivs else ():
        if first.OutOfTime() or stop():
            return
        if not isinstance(ibytes, bytes) or si.kImportPrefix not in ibytes and si.kFromImportPrefix not in ibytes:
            continue
        ctx = engine.NewContextUntil(deadline)
        resolved = engine.Resolve(si.FullyScopedName(loc, "", name), ctx)
        if resolved and all(s.IsModule() for s in resolved):
            request = CCompletionRequest(engine, ctx, loc, "")
            request.visible_from = si.FullyScopedName(loc, "", "")  # (as at the top level: see _Request)
            _Names(engine, request, True, resolved)


def _CalledDefs(request):
    """The singles whose arguments a call of the callee takes. A class is
    called through its __init__ and __new__, read on an instance: the
    builder takes them as methods and leaves out their first argument
    (inspect.signature of a class shows no `self` or `cls` either), and its
    walk then finds the arguments in their own scopes (a class's own scope
    holds none of them)."""
    from pysource import symbolinfo as si
    called = {s for s in request.call_resolved if not s.IsClass()}
    if len(called) < len(request.call_resolved):
        for method in ("__init__", "__new__"):
            text = "(%s)().%s" % (request.callee, method)
            called |= request.engine.Resolve(si.FullyScopedName(request.loc, request.scope_name, text), request.ctx)
    return called


def _NamesFor(request):
    if request.modules is not None:
        found = dict(_Names(request.engine, request, request.for_attrib, request.resolved)) if request.resolved else {}
        for name, words in request.modules.items():
            if name not in found and name.startswith(request.prefix):
                found[name] = words
        return [(name, found[name]) for name in sorted(found, key=_EditorKey)]
    out = []
    if request.call_resolved:
        out = [(name + "=", words) for name, words in
               _Names(request.engine, request, False, _CalledDefs(request), keyword_args_only=True)]
    if request.resolved:
        out += _Names(request.engine, request, request.for_attrib, request.resolved)
    return out
