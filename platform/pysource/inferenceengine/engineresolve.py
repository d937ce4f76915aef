"""The inference engine's resolver (installed as pysource._engineresolve):
expressions read in a scope become sets of resolved singles, through the
engine's own operations (GetScopeInfo, GetLocForNameInImportNamespace), so a
Python subclass's overrides are followed. Expressions are split with
symbolinfo's non-nested splitters, never evaluated; every walk is bounded
(kMaxResolveDepth, kMaxResults, kMaxBases of pysource.inferenceengine).

Typed code is read as its hints say: a call gives what the def's return
hint names, read with Self and the type variables in force (a _Subst: the
specialised class's, bound through the class details of the details store,
and the def's own, bound by the call's arguments); a subscript term written
in another module than the class it specialises is written behind the
location and scope it is read in (":W<url> :S<scope> text", which Expr and
Hint read back, with or without the blanks)."""

import io
import os
import re
import threading
import tokenize

from pysource import inferencectx as _ctx, symbolinfo as _si

__all__ = ["CResolver", "EntryPlace", "SplitPrefixes"]

kOutOfTime = "out of time"  # the reason a context is incomplete for when its deadline passed

_kDefKinds = (_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind)
# entries that only use a name, or say nothing of what it is bound to
_kNotBinding = frozenset([_si.kGetKind, _si.kWithinExprKind, _si.kCalledKind, _si.kSetTrailersKind,
                          _si.kDecoratorKind, _si.kDiscardCallResultStatementKind, _si.kImportAsNameKind,
                          _si.kLogicalIndexKind])
_kUnions = frozenset(["Union", "Optional"])
_kPropertyDecorators = frozenset(["property", "functools.cached_property", "cached_property", "abc.abstractproperty"])


_kTypeVarClasses = frozenset(["TypeVar", "ParamSpec", "TypeVarTuple"])
_kContextManagers = frozenset(["contextmanager", "contextlib.contextmanager"])
_kOverloads = frozenset(["overload", "typing.overload", "typing_extensions.overload"])
_kStaticMethods = frozenset(["staticmethod", "builtins.staticmethod"])
_kClassMethods = frozenset(["classmethod", "builtins.classmethod"])
# hints whose one subscript is what iterating the value gives
_kIterableHints = frozenset(["list", "List", "set", "Set", "frozenset", "FrozenSet", "Sequence", "MutableSequence",
                             "Iterable", "Iterator", "Collection", "AbstractSet", "MutableSet", "Generator",
                             "deque", "Deque", "Reversible", "AsyncIterable", "KeysView", "ValuesView"])
_kMappingHints = frozenset(["dict", "Dict", "Mapping", "MutableMapping", "defaultdict", "DefaultDict",
                            "OrderedDict", "ChainMap", "Counter"])
# names a subscript term may hold that read the same in every module
_kEverywhere = frozenset(["int", "str", "bytes", "float", "complex", "bool", "object", "None", "list", "dict", "set",
                          "frozenset", "tuple", "type", "bytearray", "memoryview", "range", "slice", "Ellipsis"])
# a location and scope written before a text read elsewhere (the blanks may have been taken out of it)
# a scope name's leaf: a name and its number, or a type alias's pseudo scope ("Items|type|")
_kLeaf = r"[^\W\d]\w*\|(?:\d+|type)\|"
_kPlace = re.compile(r"(?::W(\S+?) ?)?:S((?:%s)(?:\.%s)*)? ?" % (_kLeaf, _kLeaf))
_kPlaceAnywhere = re.compile(r":W\S+? ?:S(?:(?:%s)(?:\.%s)*)? ?" % (_kLeaf, _kLeaf))
_kNumber = re.compile(r"0[xXoObB][0-9a-fA-F_]+|(?:\d[\d_]*\.?[\d_]*|\.\d[\d_]*)(?:[eE][+-]?\d[\d_]*)?[jJ]?")
_kIdentifier = re.compile(r"(?<![\w.:])([^\W\d]\w*)")


def _PlaceOf(text):
    """(location or None, scope name, the text) of a text written behind a
    location and scope prefix, or None for one without them."""
    if not text.startswith((":W", ":S")):
        return None
    m = _kPlace.match(text)
    if m is None:
        return None
    loc = None
    if m.group(1):
        from zelvobase import location
        try:
            loc = location.CreateFromUrl(_si.DecodeUrl(m.group(1)))
        except (ValueError, TypeError):
            return None
    return loc, m.group(2) or "", text[m.end():]


def _Placed(text, loc, scope):
    """The text behind the prefix of the location and scope it is read in (a
    comma of the location quoted, so that the text splits as a subscript)."""
    placed = _si.PrefixWithLocationAndScope(text.encode("utf-8"), loc, scope).decode("utf-8")
    head, sep, rest = placed.partition(" :S")
    return head.replace(",", "%2C") + sep + rest


def Unplaced(text):
    """The text with the location and scope prefixes taken out (as shown)."""
    return _kPlaceAnywhere.sub("", text) if ":S" in text else text


# annotations that say how a name is declared, not what it holds
_kDeclarationOnly = frozenset(["TypeAlias", "Final", "ClassVar"])
# annotations whose first subscript term is what the name holds
_kQualifiers = frozenset(["Final", "ClassVar", "Annotated", "Required", "NotRequired", "ReadOnly"])
_gOperators = {}  # expression text -> _ReadOperators' answer
_gTypingStubs = {}  # directory of the standard library's stubs -> the location of its typing stub, or None
# what the typing stub reads from typing itself
_kTypingOwn = frozenset(["TypeVar", "ParamSpec", "TypeVarTuple", "Generic", "Protocol", "overload", "Self",
                         "NamedTuple", "TypedDict"])


def _Operators(text):
    """How an expression's top level combines its parts: ("either", [texts])
    for a conditional expression and the boolean operators, ("bool", None)
    for not, a comparison and a membership test, ("binary", (left, dunder,
    right)) or ("unary", (dunder, operand)) for arithmetic, or None."""
    return _Kept(_gOperators, text, _ReadOperators)


_kBinaryDunders = {"+": "__add__", "-": "__sub__", "*": "__mul__", "/": "__truediv__", "//": "__floordiv__",
                   "%": "__mod__", "@": "__matmul__", "|": "__or__", "&": "__and__", "^": "__xor__",
                   "<<": "__lshift__", ">>": "__rshift__", "**": "__pow__"}
_kBinaryLevels = (("|",), ("^",), ("&",), ("<<", ">>"), ("+", "-"), ("*", "/", "//", "%", "@"))
_kUnaryDunders = {"-": "__neg__", "+": "__pos__", "~": "__invert__"}
_kCompares = frozenset(["<", ">", "<=", ">=", "==", "!=", "in", "is"])


def _ReadOperators(text):
    if not any(c in text for c in " +-*/%@|&^<>=!~") or text.lstrip().startswith("lambda"):
        return None
    try:
        toks = [t for t in tokenize.generate_tokens(io.StringIO(text).readline)
                if t.type not in (tokenize.NEWLINE, tokenize.NL, tokenize.ENDMARKER, tokenize.INDENT,
                                  tokenize.DEDENT, tokenize.COMMENT)]
    except (tokenize.TokenError, SyntaxError, IndentationError, ValueError):
        return None
    if len(toks) < 2 or toks[0].type == tokenize.OP and toks[0].string not in "([{-+~" or \
            toks[-1].type == tokenize.OP and toks[-1].string not in ")]}" or \
            any(t.type == tokenize.ERRORTOKEN for t in toks):
        return None  # no expression
    lines = text.split("\n")
    starts = [0]
    for row in lines:
        starts.append(starts[-1] + len(row) + 1)

    def offset(pos):
        return starts[pos[0] - 1] + pos[1]

    depth, top = 0, []
    for t in toks:
        if t.string in ("(", "[", "{"):
            depth += 1
        elif t.string in (")", "]", "}"):
            depth -= 1
        elif depth == 0:
            top.append(t)
    words = [t.string if t.type in (tokenize.NAME, tokenize.OP) else None for t in top]
    if len(words) < 2 or "lambda" in words:
        return None
    if "if" in words and "else" in words[words.index("if"):]:
        i = words.index("if")
        j = i + words[i:].index("else")
        return ("either", [text[:offset(top[i].start)], text[offset(top[j].end):]])
    for word in ("or", "and"):
        if word in words:
            cuts = [t for t, w in zip(top, words) if w == word]
            parts, start = [], 0
            for t in cuts:
                parts.append(text[start:offset(t.start)])
                start = offset(t.end)
            parts.append(text[start:])
            return ("either", parts)
    if words[0] == "not" or any(w in _kCompares for w in words):
        return ("bool", None)
    for level in _kBinaryLevels:
        for k in range(len(top) - 1, 0, -1):
            w = words[k]
            if w in level and top[k].type == tokenize.OP:
                before = words[k - 1]
                if before is not None and before in _kBinaryDunders or before in ("(", "[", "{", ",", "=", "not"):
                    continue  # a sign, not an operator
                return ("binary", (text[:offset(top[k].start)], _kBinaryDunders[w], text[offset(top[k].end):]))
    if words[0] in _kUnaryDunders and top[0].type == tokenize.OP:
        return ("unary", (_kUnaryDunders[words[0]], text[offset(top[0].end):]))
    if "**" in words:
        k = words.index("**")
        return ("binary", (text[:offset(top[k].start)], "__pow__", text[offset(top[k].end):]))
    return None


class _Subst:
    """What the type variables (and Self) of a definition stand for while its
    hints are read: each name's singles, or the text (a CFullyScopedName or
    a (location, scope, text) triple) they are read from, under the
    substitution that was in force where the value was written. `make` fills
    the names in the first time one is asked for."""

    __slots__ = ("values", "parent", "make")

    def __init__(self, parent, values=None, make=None):
        self.parent = parent
        self.values = values if values is not None else {}
        self.make = make

    def Get(self, name):
        if self.make is not None:
            make, self.make = self.make, None
            for k, v in (make() or {}).items():  # what the value's class binds comes first
                if k != "Self" or k not in self.values:
                    self.values[k] = v
        return self.values.get(name, _kNone)


class _Stop(Exception):
    """The walk reached a bound: what was found so far is the answer."""


# What is read off info bytes depends on nothing but the bytes, and a warm
# request reads the same bytes of the same scopes again: the readings are
# kept by the bytes, each table emptied when it grows past kMaxKept.
kMaxKept = 16384
_gEntries = {}   # info bytes -> the tuple of its entries
_gBinds = {}     # info bytes -> whether an entry binds the name
_gSplit = {}     # entry bytes -> SplitPrefixes' answer
_gBinding = {}   # info bytes -> _BindingEntries' answer
_gDefs = {}      # def info bytes -> _DefReading's answer
_kNone = object()  # (not in a table: None is an answer too)


def _KeptReading(table, key, read):
    """read(key), kept in the table when the key is bytes (anything else is
    read each time)."""
    if type(key) is not bytes:
        return read(key)
    return _Kept(table, key, read)


def _Kept(table, key, read):
    """read(key), kept in the table (emptied when it is full)."""
    found = table.get(key, _kNone)
    if found is _kNone:
        if len(table) >= kMaxKept:
            table.clear()
        found = table[key] = read(key)
    return found


def _Entries(ibytes):
    """The entries of compound info bytes (';' outside brackets and strings),
    as a tuple."""
    return _KeptReading(_gEntries, ibytes, _EntriesTuple)


def _EntriesTuple(ibytes):
    return tuple(_ReadEntries(ibytes))


def _ReadEntries(ibytes):
    out, start, i, n = [], 0, 0, len(ibytes)
    while 0 <= i < n:
        c = ibytes[i]
        if c == 0x3B:
            out.append(ibytes[start:i])
            start = i + 1
            i += 1
        elif c in b"'\"([{":
            i = _si.NextNonNestedUtf8PtrIndex(ibytes, i, n)
        elif c == 0x3A and i + 1 < n and ibytes[i + 1] in (_si.kSpecificUrlKind, _si.kSpecificScopeKind):
            # a location or scope prefix is passed over to its blank, whatever it holds
            end = ibytes.find(b" ", i + 2)
            i = n if end < 0 else end + 1
        else:
            i += 1
    if start < n:
        out.append(ibytes[start:])
    return out


# What a def's info says of it as a property: not one, a getter, or a
# setter or deleter only.
kNoProperty, kPropertyGetter, kPropertySetter = 0, 1, 2


def _DefReading(ibytes):
    """(its return type hint or None, which of the property kinds it is) of
    a def's info bytes; None where they do not unpack."""
    return _KeptReading(_gDefs, ibytes, _ReadDef)


def _ReadDef(ibytes):
    info = _si.UnpackDefInfoStr(ibytes)
    if info is None:
        return None
    decorators = set(info.decorators)
    if decorators & _kPropertyDecorators or any(d.endswith(".getter") for d in decorators):
        which = kPropertyGetter
    elif any(d.endswith((".setter", ".deleter")) for d in decorators):
        which = kPropertySetter
    else:
        which = kNoProperty
    return info.return_type_hint, which


def _Kind(info):
    return info[1] if len(info) >= 2 and info[0] == 0x3A else _si.kPlainEquivKind


def _Leaf(single):
    """The leaf a class or def single defines ('C|0|')."""
    ibytes = single.ibytes
    end = ibytes.find(b" ", _si.kPrefixLen)
    if end >= 0 and b"[" in ibytes[_si.kPrefixLen:end]:  # a blank in a subscript term ends no leaf
        end = _si.NonNestedFindBytes(ibytes, b" ", _si.kPrefixLen)
    word = ibytes[_si.kPrefixLen:end] if end >= 0 else ibytes[_si.kPrefixLen:]
    return word.decode("utf-8", "replace")


def _Unique(singles):
    seen, out = set(), []
    for s in singles:
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


# The dispatcher's operation for each kind of trailer (subscript, attribute,
# call).
_kTrailerOps = {"[": 0, ".": 1, "(": 2}


_gRunning = threading.local()  # .resolver: the resolver whose entry point runs on this thread, or None


def _Entry(method):
    """An entry point of CResolver: a resolver made while it runs (the
    special cases and the details store call the engine back) goes on
    within its bounds."""
    def run(self, *args):
        before = getattr(_gRunning, "resolver", None)
        _gRunning.resolver = self
        try:
            return method(self, *args)
        finally:
            _gRunning.resolver = before
    run.__name__, run.__qualname__, run.__doc__ = method.__name__, method.__qualname__, method.__doc__
    return run


class CResolver:
    """One resolution under one context; one made while another runs on the
    thread shares its bounds (depth, the walks in progress, the steps)."""

    def __init__(self, engine, ctx):
        from pysource import inferenceengine as ie
        self.aliases = ie.kTypingAliases
        self.engine = engine
        self.ctx = ctx
        self.cache = engine._fLocCache
        self.evaluator = engine._fSimpleConditionEvaluator
        self.max_depth = ie.kMaxResolveDepth
        self.max_results = ie.kMaxResults
        self.max_bases = ie.kMaxBases
        self.depth = 0
        self.active = set()
        self.steps = 0
        self.callers = 0    # parameters being read through their calls, one inside another
        self.subst = None   # the _Subst of the definition whose hints are being read
        outer = getattr(_gRunning, "resolver", None)
        if outer is not None and outer.engine is engine:
            self.depth, self.active, self.steps, self.callers = outer.depth, outer.active, outer.steps, outer.callers
        # the engine's own details store (a subclass's attribute of that name is not the engine's)
        field = getattr(ie.CInferenceEngine, "_fDetailsStore", None)
        self.store = field.__get__(engine) if hasattr(field, "__get__") else None

    # --- bounds --------------------------------------------------------------------------

    def _Incomplete(self, reason):
        if self.ctx is not None:
            self.ctx.MarkAsIncomplete(reason)

    def _Enter(self, key):
        if key in self.active:
            self._Incomplete(_ctx.CInferContext.kRecursiveInference)
            return False
        if self.depth >= self.max_depth:
            self._Incomplete(_ctx.CInferContext.kTooManyTerms)
            return False
        self.steps += 1
        if self.ctx is not None and self.steps % 64 == 0 and self.ctx.OutOfTime():
            self._Incomplete(kOutOfTime)
            raise _Stop()
        self.active.add(key)
        self.depth += 1
        return True

    def _Leave(self, key):
        self.active.discard(key)
        self.depth -= 1

    def _Bounded(self, singles):
        if len(singles) > self.max_results:
            self._Incomplete(_ctx.CInferContext.kTooManyTerms)
            return singles[:self.max_results]
        return singles

    # --- entry points ----------------------------------------------------------------------

    @_Entry
    def Resolve(self, fsn):
        return set(self.ResolveSeq(fsn))

    @_Entry
    def ResolveSeq(self, fsn):
        """Resolve's singles in the order they were found (the set is made
        from them in that order)."""
        text = fsn.name
        if not isinstance(text, str):
            return []
        try:
            found = self.Expr(text, fsn.loc, fsn.scope_name)
        except _Stop:
            found = []
        if fsn.type_hint:
            found = self._AsInstances(found)
        return found

    @_Entry
    def ResolveHint(self, fsn):
        text = fsn.name
        if not isinstance(text, str):
            return set()
        try:
            return set(self.Hint(text, fsn.loc, fsn.scope_name))
        except _Stop:
            return set()

    @_Entry
    def LookupName(self, fsn, all_scopes):
        text = fsn.name
        if not isinstance(text, str):
            return []
        parts = _si.SplitTrailers(text.strip())
        out = []
        try:
            if len(parts) == 2 and not parts[0].strip() and parts[1].startswith(".") and fsn.scope_name:
                # ".name" in a scope: the scope's attribute (a class's through its bases)
                for loc, scope in self._OwnAttrScopes(fsn.loc, fsn.scope_name):
                    self._LookupIn(loc, scope, parts[1][1:].strip(), out)
                    if out and not all_scopes:
                        break
                return out
            if len(parts) == 1:
                for loc, scope in self._NameScopes(fsn.loc, fsn.scope_name):
                    self._LookupIn(loc, scope, parts[0], out)
                    if out and not all_scopes:
                        break
                return out
            last = parts[-1].strip()
            if not last.startswith("."):
                return []
            attr = last[1:].strip()
            base = "".join(parts[:-1])
            for single in self.Expr(base, fsn.loc, fsn.scope_name):
                for loc, scope in self._AttrScopes(single):
                    self._LookupIn(loc, scope, attr, out)
                    if out and not all_scopes:
                        return out
        except _Stop:
            pass
        return out

    def _OwnAttrScopes(self, loc, scope_name):
        """(location, scope name) of the scopes an attribute of the scope
        itself is found in: a class and its bases in resolution order, any
        other scope alone."""
        info = self.engine.GetScopeInfo(loc, scope_name, self.ctx)
        if info is None:
            return []
        if info.scope_kind == _si.kClassKind:
            single = _si.CreateSingleResolvedForClass(loc, scope_name)
            if single is not None:
                return [(c.loc, c.GetDefinedScopeName()) for c in self.Mro(single)]
        return [(loc, scope_name)]

    def _LookupIn(self, loc, scope, name, out):
        info = self.engine.GetScopeInfo(loc, scope, self.ctx)
        if info is None:
            return
        ibytes = _NameInfoBytes(info, name)
        if ibytes is not None and self._Binds(ibytes):
            out.append((_si.FullyScopedName(loc, scope, name), info.key, ibytes))

    @_Entry
    def InstanceScopeList(self, loc, inst_scope_name, fallback_loc):
        if not isinstance(inst_scope_name, str):
            raise TypeError("instance scope name must be str, not %s" % type(inst_scope_name).__name__)
        cls_name = _si.GetClassForInstanceName(inst_scope_name)
        if cls_name is None:
            return None
        single = None
        for at in (loc, fallback_loc, self._TypesClassLoc(loc)):
            if at is not None and self.engine.GetScopeInfo(at, _si.RemoveAllScopeNameSubscripts(cls_name),
                                                            self.ctx) is not None:
                single = _si.CreateSingleResolvedForClass(at, cls_name)
                break
        if single is None:
            return None
        out = []
        try:
            mro = self.Mro(single)
        except _Stop:
            mro = [single]
        for cls in mro:
            info = self.engine.GetScopeInfo(cls.loc, _si.GetInstanceNameForClass(cls.GetDefinedScopeName()),
                                            self.ctx)
            if info is not None:
                out.append(info)
        return out

    def _TypesClassLoc(self, loc):
        """For the types module, the stub of the classes it names as the types
        of modules and functions (ModuleType = type(sys), which is never run);
        else None."""
        if loc is None or loc != self.cache.GetTypesLoc():
            return None
        from pysource import inferenceengine as ie
        state = getattr(self.engine, "_fState", None)
        stub_dir = getattr(state, "stub_dir", None)
        if not stub_dir:
            return None
        path = os.path.join(stub_dir, ie.kTypesClassStub)
        return state.Loc(path) if os.path.isfile(path) else None

    # --- expressions -----------------------------------------------------------------------

    def Expr(self, text, loc, scope):
        text = text.strip()
        if text.startswith(":"):
            placed = _PlaceOf(text)
            if placed is not None:
                loc, scope, text = placed[0] or loc, placed[1], placed[2].strip()
        if not text or scope is None:
            return []
        passed = _kArgumentOfCall.match(text)
        if passed is not None:
            return self._ArgumentsPassed(loc, passed.group(2), int(passed.group(1)))
        key = ("expr", loc, scope, text, id(self.subst))
        if not self._Enter(key):
            return []
        try:
            ops = _Operators(text) if len(text) > 2 else None
            if ops is not None:
                return self._Bounded(_Unique(self._Combined(ops, loc, scope)))
            number = _kNumber.match(text) if text[0].isdigit() or text[0] == "." else None
            if number is not None:  # (a float's point is no trailer)
                parts = [text[:number.end()]] + (_si.SplitTrailers(text[number.end():]) if number.end() < len(text)
                                                 else [])
            else:
                parts = _si.SplitTrailers(text)
            head = parts[0].strip()
            if head.startswith("(") and head.endswith(")") and len(parts) >= 1:
                inner = head[1:-1]
                if inner.strip() and len(_si.NonNestedSplit(inner, ",")) == 1:
                    singles = self.Expr(inner, loc, scope)
                else:
                    singles = self._Literal("tuple", head, loc, scope)
            elif head.isidentifier():
                singles = self._TypeVarValue(head, self.Name(loc, scope, head), loc)
            else:
                singles = self._LiteralHead(head, loc, scope)
            bound = None
            for i in range(1, len(parts)):
                if not singles:
                    break
                singles, bound = self._Trail(singles, parts[i].strip(), loc, scope, "".join(parts[:i + 1]), bound)
            return self._Bounded(_Unique(singles))
        finally:
            self._Leave(key)

    def _ArgumentsPassed(self, loc, cls_name, pos):
        """What the calls of a class written in the file at loc pass as its
        argument pos: a class a call made (collections.namedtuple) has no
        constructor to read, so a field stands for what its calls pass."""
        leaf = _si.RemoveAllScopeIndicies(cls_name).rsplit(".", 1)[-1]
        if not leaf.isidentifier() or self.engine.GetScopeInfo(loc, "", self.ctx) is None:
            return []
        f = self._ScannedFile(loc)
        needle, named, out, seen = (leaf + "(").encode("utf-8"), repr(leaf), [], 0
        fields = None  # (the call that made the class names its fields)
        for made in self.BoundIn(loc, "", leaf) or () if _si.ParentScopeName(cls_name) in ("", None) else ():
            if made.IsClass():
                fields = fields or _FieldNames(made.GetDefinedScopeName() or "")
        keyword = fields[pos] if fields is not None and 0 <= pos < len(fields) else None
        for scope_name, info in list(f.scopes.items()) if f is not None else ():
            for ibytes in (info.type_equivs or {}).values():
                if needle not in ibytes:
                    continue
                for entry in _Entries(ibytes):
                    seen += 1
                    if seen > _kMaxCallsRead:
                        return self._Bounded(_Unique(out))
                    at, where, _, rest = EntryPlace(self.cache, entry, loc, scope_name)
                    if _Kind(rest) != _si.kPlainEquivKind:
                        continue
                    try:
                        text = _si.packedops.UnpackPlainEquiv(rest)
                    except (ValueError, TypeError):
                        continue
                    arg = _PositionalArgument(text, leaf, pos, keyword)
                    if arg is not None and any(s.IsClass() and named in (s.GetDefinedScopeName() or "")
                                               for s in self.Expr(text[:text.index("(")], at, where)):
                        out.extend(self.Expr(arg, at, where))
        return self._Bounded(_Unique(out))

    def _ScannedFile(self, loc):
        """The engine's scan of the file at loc (an editor's text first), or None."""
        state = getattr(self.engine, "_fState", None)
        if state is None:
            return None
        path = state.Path(loc)
        given = state.texts.get(path)
        if given is not None:
            state.text_reads += 1  # (what is read off it depends on the whole text)
            return given[1]
        return state.files.get(path)

    def _CallerValues(self, loc, def_scope, name):
        """What the calls of a def written in the file at loc pass as its
        parameter `name`, read where each call is written: the calls of a
        function by its name, of a method on a value of its class (a
        constructor's through the class's calls). Bounded: at most
        _kMaxCallSites calls, _kMaxCallerDepth parameters read through their
        calls one inside another."""
        if self.callers >= _kMaxCallerDepth or not def_scope:
            return []
        parent, leaf = _si.ParentAndLeafScopeNames(def_scope)
        bare = leaf.split("|", 1)[0]
        if parent is None or not bare.isidentifier():
            return []
        single = next((s for s in self.BoundIn(loc, parent, bare) or () if s.IsDef() and s.loc == loc and
                       s.scope_name == parent and _Leaf(s) == leaf), None)
        info = _si.UnpackDefInfoStr(single.ibytes) if single is not None else None
        if info is None:
            return []
        params = list(info.arg_info_list)
        param = next((p for p in params if p.name == name), None)
        if param is None or param.prefix is not None or param.type_hint and \
                param.type_hint.strip().rsplit(".", 1)[-1] != "Any":
            return []
        decorators = set(info.decorators)
        owner = None
        if single.kind in (_si.kMethodKind, _si.kUnboundMethodKind):
            owner = _si.CreateSingleResolvedForClass(loc, parent)
            if owner is None:
                return []
            if not decorators & _kStaticMethods:
                if params and params[0] is param:
                    return []  # self or cls: what the method is read on
                params = params[1:]
        if owner is None:
            key, want = ("", bare), lambda s: s == single or (s.IsDef() and s.loc == loc and
                                                            s.scope_name == parent and _Leaf(s) == leaf)
        elif bare == "__init__":
            cls_parent, cls_leaf = _si.ParentAndLeafScopeNames(parent)
            key, want = ("", cls_leaf.split("|", 1)[0]), lambda s: s.IsClass() and s.loc == loc and \
                s.GetDefinedScopeName() == parent
        else:
            key, want = (".", bare), None
        guard = ("callers", loc, def_scope, name)
        if not self._Enter(guard):
            return []
        self.callers += 1
        out, taken = [], 0
        try:
            # the def's own file, then (where it calls it nowhere) the modules beside it
            for f in self._FilesCalling(loc, lambda: taken == 0):
                for entry, scope_name, receiver, args_text in _CallSites(f).get(key, ())[:_kMaxCallSites * 4]:
                    if taken >= _kMaxCallSites:
                        break
                    at, where, _, _ = EntryPlace(self.cache, entry, f.loc, scope_name)
                    if want is not None:
                        if not any(want(s) for s in self.Expr(key[1], at, where)):
                            continue
                        passed = params
                    else:
                        on = [s for s in self.Expr(receiver, at, where) if self._OfClass(s, owner)]
                        if not on:
                            continue
                        # (a plain method read on its class takes the value itself first)
                        passed = list(info.arg_info_list) if all(s.IsClass() for s in on) and not \
                            decorators & (_kStaticMethods | _kClassMethods) else params
                    taken += 1
                    try:
                        args = _si.SplitArguments(args_text)
                    except (ValueError, TypeError):
                        continue
                    for p, arg in _MatchArgs(passed, args):
                        if p is param or p.name == name:
                            out.extend(s for s in self.Expr(arg, at, where) if not self._IsAny(s))
                if taken >= _kMaxCallSites:
                    break
        finally:
            self.callers -= 1
            self._Leave(guard)
        return self._Bounded(_Unique(out))

    def _FilesCalling(self, loc, go_on):
        """The scanned file at loc, then, while go_on() holds, the modules of
        its directory (sorted, as far as their sizes add up to
        _kMaxSiblingBytes; none for a directory of more than _kMaxSiblingFiles
        modules, nor for the standard library, whose defs read their hints
        from its stubs)."""
        f = self._ScannedFile(loc)
        if f is None:
            return
        yield f
        state = self.engine._fState
        directory, own = os.path.split(f.path)
        if not go_on() or self.cache.IsStdlibModule(f.loc) or self.ctx is not None and self.ctx.fDontScan:
            return
        listing = state.Listing(directory)
        if listing is None:
            return
        entries = {n: e for n, e in listing.items() if n.endswith(".py") and n != own}
        if len(entries) > _kMaxSiblingFiles:
            return
        budget = _kMaxSiblingBytes
        for n in sorted(entries):
            try:
                size = os.stat(entries[n].path).st_size  # (a kept listing's entries keep their first stat)
            except OSError:
                continue
            if size > budget or not go_on():
                continue
            budget -= size
            other = state.Loc(entries[n].path)
            if other is None or self.engine.GetScopeInfo(other, "", self.ctx) is None:
                continue
            sibling = self._ScannedFile(other)
            if sibling is not None:
                yield sibling

    def _WithAdded(self, single, loc, scope, name):
        """A list, set or dict display bound to the name in the scope (an
        instance's attribute, where its class's methods write self.name), with
        what the file adds to it (append, insert, extend, add, update, an item
        stored) among its items; each added item read where it is added."""
        original = single
        if single.IsLiteral():
            head, _, text = single.ibytes[_si.kPrefixLen:].partition(b": ")
            head = head.decode("utf-8", "replace")
            text = text.decode("utf-8", "replace").strip()
        else:  # list(), set() or dict() made empty
            cls = single.GetClassNameOfInstance() or ""
            if cls not in _kEmptyDisplays or not self._IsBuiltins(single.loc):
                return single
            head, text = cls.split("|", 1)[0] + "()", _kEmptyDisplays[cls]
            single = _si.SingleResolvedInfo(_si.BuildLiteralInfo(head, text), loc, scope)
        kind = head.split("(", 1)[0]
        if kind not in ("list", "set", "dict") or len(text) < 2 or text[0] not in "[{" or "for" in text or \
                not name.isidentifier():
            return single
        f = self._ScannedFile(loc)
        if f is None:
            return single
        if _si.IsInstanceScope(scope):
            owner, receiver = _si.RemoveAllScopeNameSubscripts(_si.GetClassForInstanceName(scope) or ""), \
                "self." + name
            fits = lambda where: _si.ParentScopeName(where) == owner
        else:
            receiver, fits = name, lambda where: where == scope
        added = []
        wanted = [("[]", 0, None)] if kind == "dict" else _kAdders[kind]
        for attr, pos, form in wanted:
            for entry, scope_name, on, args_text in _SitesOn(f, ("[]", "") if form is None else (".", attr), receiver):
                if len(added) >= _kMaxAdded:
                    break
                if not fits(scope_name):
                    continue
                try:
                    args = _si.SplitArguments(args_text)
                except (ValueError, TypeError):
                    continue
                if len(args) <= pos or args[pos].lstrip().startswith("*") or _si.NonNestedFind(args[pos], "=") > 0:
                    continue
                at, where, _, _ = EntryPlace(self.cache, entry, f.loc, scope_name)
                if form is None:  # (key, value)
                    added.append("(%s): (%s)" % (_Placed(args[0].strip(), at, where),
                                                 _Placed(args[1].strip(), at, where)))
                else:
                    added.append("(%s)" % _Placed(form % args[pos].strip(), at, where))
        if not added:
            return original
        inner = text[1:-1].strip().rstrip(",")
        made = text[0] + ", ".join(([inner] if inner else []) + added) + text[-1]
        return _si.SingleResolvedInfo(_si.BuildLiteralInfo(head, made), single.loc, single.scope_name or "")

    def _IsTypingLoc(self, loc):
        """Whether the location is typing's (or typing_extensions')."""
        return loc == self.cache.GetTypingLoc() or self.cache.GetImportNameForLoc(loc) in ("typing",
                                                                                        "typing_extensions")

    def _IsAny(self, single):
        """Whether the single is typing's Any (or its class), which says nothing of a value."""
        if single.IsLiteral() or not (single.IsInstance() or single.IsClass()):
            return False
        name = single.GetClassNameOfInstance() if single.IsInstance() else single.GetDefinedScopeName()
        return _si.RemoveAllScopeNameSubscripts(name or "") == "Any|0|" and self._IsTypingLoc(single.loc)

    def _OfClass(self, single, cls):
        """Whether the single is the class, a subclass or an instance of either."""
        if single.IsInstance() and not single.IsLiteral():
            single = _si.CreateSingleResolvedForClass(single.loc, single.GetClassNameOfInstance())
        if single is None or not single.IsClass():
            return False
        want = _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "")
        return any(c.loc == cls.loc and _si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or "") == want
                   for c in self.Mro(single))

    def _Combined(self, ops, loc, scope):
        """The singles of an expression its operators combine."""
        what, parts = ops
        if what == "either":
            out = []
            for part in parts:
                out.extend(self.Expr(part, loc, scope))
            return out
        if what == "bool":
            return self._Literal("bool", None)
        if what == "unary":
            dunder, operand = parts
            return self.Expr("(%s).%s()" % (operand, dunder), loc, scope)
        left, dunder, right = parts
        if dunder == "__or__":
            first = self.Expr(left, loc, scope)
            if first and all(s.IsClass() or s.kind == _si.kGenericTypeAliasKind for s in first):
                return first + self.Expr(right, loc, scope)  # X | Y of classes: a union, as a hint reads it
        return self.Expr("(%s).%s(%s)" % (left, dunder, right), loc, scope)

    def _TypeVarValue(self, name, singles, loc):
        """What a name stands for where a type variable is bound: its value
        under the substitution in force; a type variable bound to nothing
        stands for nothing (its TypeVar object is no value the code sees)."""
        subst = self.subst
        if subst is None:
            return singles  # (outside a definition's hints a type variable is its TypeVar object)
        if singles and not (name == "Self" or any(self._IsTypeVar(s) for s in singles)):
            return singles
        # (a declared type parameter is not found from the scope its def or class is in)
        value = subst.Get(name) if subst is not None else _kNone
        if value is _kNone:
            if name == "Self":
                return singles
            out = [s for s in singles if not self._IsTypeVar(s)]
            for s in singles:
                if self._IsTypeVar(s):  # one bound to nothing: what its bound or constraints name
                    out.extend(self._TypeVarBound(s, loc))
            return out
        return self._SubstSingles(name, value, subst)

    def _TypeVarBound(self, single, loc):
        """The instances a type variable's bound or constraints name
        (TypeVar("T", bound=C), TypeVar("T", str, bytes)): its TypeVar
        instance holds the call's arguments, read in the module of the
        definition whose hint names it."""
        if single.kind == _si.kTypeParameterKind or not single.IsInstance():
            return []
        subs = _si.SplitScopeNameFromSuffixes(single.GetClassNameOfInstance() or "")[2]
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(subs)] if subs else []
        hints = []
        for a in terms[1:]:
            eq = _si.NonNestedFind(a, "=")
            if eq > 0 and a[:eq].strip().isidentifier():
                if a[:eq].strip() == "bound":
                    hints = [a[eq + 1:].strip()]
                    break
            elif a and not a.startswith("*"):
                hints.append(a)
        before = self.subst
        self.subst = None
        try:
            out = []
            for h in hints:
                out.extend(self.Hint(h, loc, "") or self.Hint(h, single.loc, ""))
            return out
        finally:
            self.subst = before

    def _NamesTypeVar(self, loc, scope, name, depth=0):
        """Whether the name is bound to a type variable where it is read, told
        from the text it is bound to (a TypeVar call, a type parameter, an
        import of one) without resolving it."""
        for at, s in self._NameScopes(loc, scope):
            info = self.engine.GetScopeInfo(at, s, self.ctx)
            ibytes = info.GetInfoBytes(name) if info is not None else None
            if ibytes is None or not self._Binds(ibytes):
                continue
            for entry in _Entries(ibytes):
                rest = SplitPrefixes(entry)[4]
                kind = _Kind(rest)
                if kind == _si.kTypeParameterKind:
                    return True
                if kind == _si.kPlainEquivKind:
                    try:
                        text = _si.packedops.UnpackPlainEquiv(rest).strip()
                    except (ValueError, TypeError):
                        continue
                    head = text.split("(", 1)[0].strip().rsplit(".", 1)[-1]
                    if head in _kTypeVarClasses and "(" in text:
                        return True
                elif kind == _si.kFromImportKind and depth < 3:
                    module, _, imported = rest[_si.kPrefixLen:].decode("utf-8", "replace").partition(" ")
                    target = self.engine.GetLocForNameInImportNamespace(module, at, self.ctx)
                    if target is not None and self._NamesTypeVar(target, "", imported.strip() or name, depth + 1):
                        return True
            return False
        return False

    def _IsBuiltins(self, loc):
        """Whether the location is the builtins' (their generated stub or the real one)."""
        return self.cache.IsBuiltinLoc(loc) or self.cache.GetImportNameForLoc(loc) == "builtins"

    def _IsCallableForm(self, single):
        """typing's Callable, or the abstract class Callable of collections.abc."""
        if single.IsInstance() and not single.IsLiteral():
            return single.loc == self.cache.GetTypingLoc() and \
                _si.RemoveAllScopeNameSubscripts(single.GetClassNameOfInstance() or "") == "_CallableType|0|"
        if single.IsClass():
            return _Leaf(single) == "Callable|0|" and (self.cache.GetImportNameForLoc(single.loc) or "") in (
                "_collections_abc", "collections.abc", "typing")
        return False

    def _IsTypeVar(self, single):
        if single.kind == _si.kTypeParameterKind:
            return True
        if not single.IsInstance():
            return False
        cls = _si.RemoveAllScopeNameSubscripts(single.GetClassNameOfInstance() or "")
        return cls.split("|", 1)[0] in _kTypeVarClasses

    def _SubstSingles(self, name, value, subst):
        if isinstance(value, list):
            return value
        if isinstance(value, tuple):
            at, in_scope, text = value
        else:
            at, in_scope, text = value.loc, value.scope_name, value.name
        before = self.subst
        self.subst = subst.parent
        try:
            found = self.Hint(text, at, in_scope)
        finally:
            self.subst = before
        subst.values[name] = found
        return found

    def _LiteralHead(self, head, loc=None, scope=""):
        """Singles of a literal written as the head of an expression."""
        if not head:
            return []
        c = head[0]
        quote = min([i for i in (head.find("'"), head.find('"')) if i >= 0] or [-1])
        if quote == 0 or 0 < quote <= 3 and head[:quote].isalpha():
            return self._Literal("bytes" if "b" in head[:quote].lower() else "str", None)
        if c.isdigit() or (c == "." and head[1:2].isdigit()):
            low = head.lower()
            kind = "complex" if low.endswith("j") else "float" if ("." in low or ("e" in low and not
                                                                                 low.startswith("0x"))) else "int"
            return self._Literal(kind, head)
        if c == "[":
            return self._Literal("list", head, loc, scope)
        if c == "{":
            inner = head[1:-1].strip()
            is_dict = not inner or _si.NonNestedFind(inner, ":") >= 0 or inner.startswith("**")
            return self._Literal("dict" if is_dict else "set", head, loc, scope)
        return []

    def _Literal(self, type_name, text, loc=None, scope=""):
        """A literal's single: a display of items (list, tuple, dict, set)
        where it is written, so that its items are read there; any other at
        the builtins."""
        if loc is None or text is None:
            loc, scope = self.cache.GetBuiltinLoc(), ""
        return [_si.SingleResolvedInfo(_si.BuildLiteralInfo(type_name + "()", text), loc, scope or "")]

    def Hint(self, text, loc, scope):
        """The instances a type-hint text names."""
        text = text.strip()
        if text.startswith(":"):
            placed = _PlaceOf(text)
            if placed is not None:
                loc, scope, text = placed[0] or loc, placed[1], placed[2].strip()
        if not text:
            return []
        if text[0] == ":":
            # a hint written elsewhere (a subscript the typing support carried
            # over) reads where its location and scope prefixes say
            entry = text.encode("utf-8")
            at, where, _, rest = EntryPlace(self.cache, entry, loc, scope)
            if rest != entry:
                return self.Hint(rest.decode("utf-8"), at, where)
        if text[0] in "'\"":
            try:
                inner = _si.ObjectForConstantLiteral(text)
            except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
                return []
            return self.Hint(inner, loc, scope) if isinstance(inner, str) else []
        alternatives = _si.NonNestedSplit(text, "|")
        if len(alternatives) > 1:
            out = []
            for alt in alternatives:
                out.extend(self.Hint(alt, loc, scope))
            return self._Bounded(_Unique(out))
        if text == "None":
            if self.cache.FetchSingleResolveds() and self.cache.fNoneClassSingle is not None:
                return self._AsInstances([self.cache.fNoneClassSingle])
            return []
        parts = _si.SplitTrailers(text)
        if len(parts) >= 2 and parts[-1].strip().startswith("["):
            head = "".join(parts[:-1]).strip()
            if head.rsplit(".", 1)[-1] in _kUnions:
                out = []
                for term in _si.SplitSubscripts(parts[-1].strip()):
                    out.extend(self.Hint(term, loc, scope))
                if head.rsplit(".", 1)[-1] == "Optional":
                    out.extend(self.Hint("None", loc, scope))
                return self._Bounded(_Unique(out))
            if head.rsplit(".", 1)[-1] in _kQualifiers:
                terms = _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())
                return self.Hint(terms[0], loc, scope) if terms else []
            if head.rsplit(".", 1)[-1] in ("Type", "type"):
                terms = _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())
                if len(terms) == 1:  # the class itself
                    return self._AsClasses(self.Hint(terms[0], loc, scope))
        return self._AsInstances(self._Builtins(self._Aliased(self.Expr(text, loc, scope))))

    def _Builtins(self, singles):
        """typing's aliases of builtin classes (List[int]) as the builtin classes."""
        typing = self.cache.GetTypingLoc()
        if not any(s.IsClass() and s.loc == typing for s in singles):
            return singles
        found = set(singles)
        self.ReplaceTypingConstructs(found)
        return [s for s in singles if s in found] + [s for s in found if s not in singles]

    def _ClassesOf(self, singles):
        """The class of each value (a literal's builtin class)."""
        out = []
        for s in singles:
            if s.IsLiteral():
                name = s.ibytes[_si.kPrefixLen:].split(b": ", 1)[0].decode("utf-8", "replace").split("(", 1)[0]
                out.extend(c for c in (self.BoundIn(self.cache.GetBuiltinLoc(), "", name.strip()) or ())
                           if c.IsClass())
            elif s.IsInstance():
                cls = _si.CreateSingleResolvedForClass(s.loc, s.GetClassNameOfInstance())
                if cls is not None:
                    out.append(cls)
        return out

    def _AsClasses(self, singles):
        out = []
        for s in singles:
            if s.IsInstance() and not s.IsLiteral():
                cls = _si.CreateSingleResolvedForClass(s.loc, s.GetClassNameOfInstance())
                if cls is not None:
                    out.append(cls)
            elif s.IsClass():
                out.append(s)
        return out

    def _Aliased(self, singles):
        """The singles with each `type` statement's alias read as its value."""
        if not any(s.kind == _si.kGenericTypeAliasKind for s in singles):
            return singles
        out = []
        for s in singles:
            if s.kind == _si.kGenericTypeAliasKind:
                out.extend(self._AliasValue(s, None, None, None))
            else:
                out.append(s)
        return out

    def _AliasValue(self, single, trailer, loc, scope):
        """The value of a `type` statement's alias, its type parameters bound
        to the subscript's terms (read where the subscript is written)."""
        try:
            name, params, definition = _si.packedops.UnpackTypeAlias(single.ibytes)
        except (ValueError, TypeError):
            return []
        values = {}
        if trailer is not None and params:
            terms = _si.exprops.SplitSubscriptsIntoTerms(trailer)
            for p, t in zip(params, terms):
                values[p.name] = (loc, scope, t)
        alias_scope = _si.Scope(single.loc, single.scope_name).ChildTypeAliasScope(name).name
        before = self.subst
        self.subst = _Subst(before, values)
        try:
            return self.Expr(definition, single.loc, alias_scope)
        finally:
            self.subst = before

    def _AsInstances(self, singles):
        out = []
        for s in singles:
            if s.IsClass():
                inst = _si.CreateSingleResolvedForInstance(s.loc, s.GetDefinedScopeName())
                if inst is not None:
                    out.append(inst)
            else:
                out.append(s)
        return out

    # --- names -----------------------------------------------------------------------------

    def _NameScopes(self, loc, scope):
        """(location, scope name) of the scopes a name is looked up in: the
        scope, the enclosing defs (a class only as the scope itself), the
        module, the builtins."""
        out = []
        s = scope
        first = True
        while s is not None:
            if first or not s or self.engine.GetIsDef(loc, s, self.ctx):
                out.append((loc, s))
            if not s:
                break
            s = _si.ParentScopeName(s)
            first = False
        builtins = self.cache.GetBuiltinLoc()
        if builtins is not None and builtins != loc:
            out.append((builtins, ""))
        return out

    def Name(self, loc, scope, name):
        for at, s in self._NameScopes(loc, scope):
            found = self.BoundIn(at, s, name)
            if found is not None:
                return found
            if not s:
                star = self._FromStarImports(at, name)
                if star:
                    return star
        return []

    def _Binds(self, ibytes):
        return _KeptReading(_gBinds, ibytes, _ReadBinds)

    def BoundIn(self, loc, scope, name):
        """The singles of the name in that scope, or None when the scope does
        not bind it (a name only used there, or absent)."""
        if scope == "" and name in _kTypingOwn and loc == self._TypingStubLoc():
            # the typing stub's generics are made of typing's own TypeVar, Generic and Protocol
            typing = self.cache.GetTypingLoc()
            if typing is not None and typing != loc:
                return self.BoundIn(typing, "", name)
        state = getattr(self.engine, "_fState", None)
        names = getattr(state, "name_reads", None)
        reads = state.text_reads if names is not None else 0
        info = self.engine.GetScopeInfo(loc, scope, self.ctx)
        ibytes = _NameInfoBytes(info, name) if info is not None else None
        if names is not None and state.text_reads == reads + 1:
            # an editor's text read for this name alone (the engine keeps the resolution with it)
            names.append((loc, scope, name, ibytes, info is not None))
        if info is None:
            return None
        if ibytes is None or not self._Binds(ibytes):
            if scope == "" and loc == self.cache.GetTypingLoc() and name in self.aliases:
                return [_si.SingleResolvedInfo(_si.kClassPrefix + (name + "|0|").encode(), loc, "")]
            return None
        if scope == "" and loc == self.cache.GetTypingLoc() and name in self.aliases:
            return [_si.SingleResolvedInfo(_si.kClassPrefix + (name + "|0|").encode(), loc, "")]
        key = ("name", loc, scope, name)
        if not self._Enter(key):
            return []
        try:
            found = self.InfoBytes(ibytes, loc, scope, name)
        finally:
            self._Leave(key)
        if scope == "" and found and loc == self.cache.GetTypingLoc():
            found = self._TypingAliasClass(name, found)
        return found

    def _TypingAliasClass(self, name, found):
        """typing's generic aliases of the abstract classes (Iterator =
        _alias(collections.abc.Iterator, 1)) as the classes the standard
        library's typing stub writes, whose methods say what they give."""
        if not all(s.IsInstance() and _si.RemoveAllScopeNameSubscripts(s.GetClassNameOfInstance() or "") ==
                   "_SpecialGenericAlias|0|" for s in found):
            return found
        stub = self._TypingStubLoc()
        if stub is None:
            return found
        classes = [s for s in (self.BoundIn(stub, "", name) or ()) if s.IsClass()]
        return classes or found

    def _TypingStubLoc(self):
        """The location of the standard library's stub of typing, or None."""
        state = getattr(self.cache, "_fState", None)
        stubs = getattr(state, "stdlib_stubs", None)
        directory = getattr(stubs, "directory", None)
        if not directory:
            return None
        found = _gTypingStubs.get(directory, _kNone)
        if found is _kNone:
            import os
            path = os.path.join(directory, "typing.pyi")
            found = _gTypingStubs[directory] = state.Loc(path) if os.path.isfile(path) else None
        return found

    def _FromStarImports(self, loc, name):
        info = self.engine.GetScopeInfo(loc, "", self.ctx)
        stars = info.GetInfoBytes("*") if info is not None else None
        if stars is None:
            return []
        out = []
        for cond, module, target in self._StarTargets(loc, stars):
            if not self._Holds(loc, "", cond):
                continue
            if target is None:
                self._Incomplete(_ctx.CInferContext.kMissingImportStar)
                continue
            brings = self._StarBrings(target, name)
            if not brings:
                continue
            key = ("star", target, name)
            if not self._Enter(key):
                continue
            try:
                found = self.BoundIn(target, "", name)
                if found is None:
                    found = self._FromStarImports(target, name)
                if not found and brings == "all":  # a package's submodule its __all__ names: the import brings it in
                    found = self._Module(module + name if module.endswith(".") else module + "." + name, loc)
                out.extend(found)
            finally:
                self._Leave(key)
            if out:
                break
        return out

    def _StarBrings(self, target, name):
        """Whether a star import of the target brings the name: "all" where
        its literal __all__ names it, "public" where, without one, the name is
        public (then only a name the module binds), else False."""
        names = self._AllNames(target)
        if names is not None:
            return "all" if name in names else False
        return "public" if not name.startswith("_") else False

    def _StarTargets(self, loc, stars):
        """(condition, module text, its location or None) of each star import
        of the star entries at loc: kept while the files and listings the
        modules were found from stand (a star import is read for every name
        looked up through it)."""
        state = getattr(self.engine, "_fState", None)
        key = (loc, stars)
        kept = state.star_targets.get(key) if state is not None else None
        if kept is None:
            kept = []
            for entry in _Entries(stars):
                _, _, cond, _, rest = SplitPrefixes(entry)
                if _Kind(rest) == _si.kFromImportKind:
                    module = rest[_si.kPrefixLen:].split(b" ", 1)[0].decode("utf-8", "replace")
                    kept.append((cond, module, self.engine.GetLocForNameInImportNamespace(module, loc, self.ctx)))
            kept = tuple(kept)
            if state is not None:
                if len(state.star_targets) >= kMaxKept:
                    state.star_targets.clear()
                state.star_targets[key] = kept
        return kept

    def _AllNames(self, target):
        """The names the target module's __all__ holds (a frozenset), or None
        where it holds no sequence of strings: found once per context, and
        kept while the files stand where they read no editor's text (as the
        engine keeps resolutions)."""
        state = getattr(self.engine, "_fState", None)
        if state is None:
            return self._FindAll(target)
        names = state.star_values.get(target, _kNone)
        if names is not _kNone:
            return names
        warm, found = state.all_values
        if warm is not self.engine._fWarmScopes:
            found = {}
            state.all_values = (self.engine._fWarmScopes, found)
        kept = found.get(target)
        if kept is not None:
            state.text_reads += kept[1]  # (what reads them read an editor's text when they did)
            return kept[0]
        reads = state.text_reads
        names = self._FindAll(target)
        read_text = state.text_reads != reads
        found[target] = (names, read_text)
        if not read_text and (self.ctx is None or not self.ctx.fIncomplete):
            state.star_values[target] = names
        return names

    def _FindAll(self, target):
        from pysource import literalvalues, strutils
        finder = literalvalues.CreateValueFinder(self.engine)
        try:
            values = finder.FindValues(_si.FullyScopedName(target, "", "__all__"), self.ctx)
        finally:
            finder.destroy()
        return frozenset(values[0]) if values and strutils.IsSequenceOfStrings(values[0]) else None

    def _Holds(self, loc, scope, cond):
        if not cond:
            return True
        return self.evaluator.EvaluateSimpleCondition(loc, scope, cond, self.ctx) != 0

    # --- entries -----------------------------------------------------------------------------

    def _Placed(self, ibytes, loc, scope):
        """(location, scope name, condition or None, info bytes, kind) of
        each entry that can bind a name, placed as EntryPlace places it."""
        read = _BindingEntries(ibytes)
        if read is None:  # prefixes that do not read: each entry is placed where it stands
            for entry in _Entries(ibytes):
                at, in_scope, cond, rest = self._Place(entry, loc, scope)
                if rest:
                    yield at, in_scope, cond, rest, _Kind(rest)
            return
        for url_loc, scope_text, bare, cond, rest, kind in read:
            at, in_scope = loc, scope
            if bare is not None:
                at = self.cache.GetBuiltinLoc() if bare == _si.kBuiltinModuleKind else self.cache.GetTypingLoc()
                in_scope = ""
            if url_loc is not None:
                at = url_loc
            if scope_text is not None:
                in_scope = scope_text
            yield at, in_scope, cond, rest, kind

    def InfoBytes(self, ibytes, loc, scope, name):
        out, hints, params = [], [], []
        for at, in_scope, cond, rest, kind in self._Placed(ibytes, loc, scope):
            if kind in _kNotBinding or kind == _si.kSetKind or not self._Holds(at, in_scope, cond):
                continue
            if kind == _si.kArgKind:
                params.append((at, in_scope))
                continue
            if kind == _si.kClassKind or kind in _kDefKinds or kind in (_si.kTypeParameterKind,
                                                                     _si.kGenericTypeAliasKind):
                out.append(_si.SingleResolvedInfo(rest, at, in_scope, cond))
            elif kind == _si.kInstanceKind:
                out.append(_si.SingleResolvedInfo(rest, at, in_scope, cond))
            elif kind == _si.kTypedLiteralKind:
                out.append(_si.SingleResolvedInfo(rest, at, in_scope, cond))
            elif kind == _si.kPlainEquivKind:
                try:
                    text = _si.packedops.UnpackPlainEquiv(rest)
                except (ValueError, TypeError):
                    continue
                if text.startswith(":"):
                    out.extend(self.InfoBytes(text.encode("utf-8"), at, in_scope, name))
                else:
                    out.extend(self.Expr(text, at, in_scope))
            elif kind == _si.kExpressionEquivKind:
                try:
                    op, text = _si.packedops.UnpackExpression(rest)
                except (ValueError, TypeError):
                    continue
                if op is None:
                    out.extend(self.Expr(text, at, in_scope))
            elif kind == _si.kImportKind:
                module = rest[_si.kPrefixLen:].decode("utf-8", "replace")
                out.extend(self._Module(module, at))
            elif kind == _si.kFromImportKind:
                module, _, imported = rest[_si.kPrefixLen:].decode("utf-8", "replace").partition(" ")
                out.extend(self._FromImport(module, imported.strip(), at))
            elif kind == _si.kTypeHintKind:
                text = rest[_si.kPrefixLen:].decode("utf-8", "replace")
                if text.strip().rsplit(".", 1)[-1] not in _kDeclarationOnly:
                    hints.append((text, at, in_scope))
            elif kind == _si.kGlobalKind:
                found = self.BoundIn(at, "", name)
                out.extend(found or [])
            elif kind == _si.kNonlocalKind:
                parent = _si.ParentScopeName(in_scope)
                if parent is not None:
                    out.extend(self.Name(at, parent, name))
            if len(out) > self.max_results:
                break
        if hints:  # an annotation says what the name holds, whatever value it was given
            # (a starred parameter's: what each item holds, of *args a tuple's, of **kwargs a dict's values)
            starred = {s.ibytes[_si.kPrefixLen:] for s in out if s.IsLiteral()} & {b"tuple()", b"dict()"}
            form = "tuple[%s, ...]" if starred == {b"tuple()"} else "dict[str, %s]" if starred == {b"dict()"} \
                else "%s"
            hinted = []
            for text, at, in_scope in hints:
                hinted.extend(self.Hint(form % text, at, in_scope))
            out = hinted or out
        elif any(s.IsLiteral() or s.IsInstance() for s in out):
            out = [self._WithAdded(s, loc, scope, name) if s.IsLiteral() or s.IsInstance() else s for s in out]
        if params and (not hints or out and all(self._IsAny(s) for s in out)) and len(out) <= self.max_results:
            # a parameter without a hint (or hinted Any): also what the calls in its file pass
            for at, in_scope in params:
                out.extend(self._CallerValues(at, in_scope, name))
        return self._Bounded(_Unique(out))

    def _Place(self, entry, loc, scope):
        return EntryPlace(self.cache, entry, loc, scope)

    def _Module(self, module, importing_loc):
        target = self.engine.GetLocForNameInImportNamespace(module, importing_loc, self.ctx)
        if target is None:
            return []
        return [_si.SingleResolvedInfo(_si.kModulePrefix + module.encode("utf-8"), target, "")]

    def _FromImport(self, module, imported, importing_loc):
        if not imported or imported == "*":
            return []
        target = self.engine.GetLocForNameInImportNamespace(module, importing_loc, self.ctx)
        if target is None:
            return []
        found = self.BoundIn(target, "", imported)
        if found is None:
            found = self._FromStarImports(target, imported)
        if not found:
            sub = module + imported if module.endswith(".") else module + "." + imported
            found = self._Module(sub, importing_loc)
        return found

    # --- trailers -------------------------------------------------------------------------------

    def Trailer(self, singles, trailer, loc, scope, whole=None):
        """The singles of the trailer applied to each of `singles`: what the
        special cases answer first, then the ordinary way for the singles
        they leave. `whole` is the expression's text up to and with the
        trailer (the context's whole expression while the special cases run)."""
        return self._Trail(singles, trailer, loc, scope, whole, None)[0]

    def _Trail(self, singles, trailer, loc, scope, whole, bound):
        """(Trailer's singles, what each def single among them was reached
        through: single -> (the value before the dot, the class of its
        resolution order that defines it)). `bound` is the latter for the
        singles given."""
        if trailer.startswith("[") and any(self._IsCallableForm(s) for s in singles):
            # Callable[[A], R]: a def whose call gives R, read where the subscript is written
            terms = _si.exprops.SplitSubscriptsIntoTerms(trailer)
            if len(terms) == 2:
                made = _si.packedops.PackDefInfo(_si.kFunctionKind, "Callable|0|", "*args, **kwargs",
                                                 self._TermText(terms[1].strip(), loc, scope, None), None, None)
                singles = [s for s in singles if not self._IsCallableForm(s)]
                out, _ = self._Trail(singles, trailer, loc, scope, whole, bound) if singles else ([], {})
                return _Unique([_si.SingleResolvedInfo(made, loc, scope)] + out), {}
        answered, singles = self._SpecialCases(singles, trailer, loc, scope, whole)
        out = list(answered)
        reached = {}
        if trailer.startswith("."):
            attr = trailer[1:].strip()
            if not attr.isidentifier():
                return [], reached
            for s in singles:
                out.extend(self.Attr(s, attr, reached))
        elif trailer.startswith("["):
            for s in singles:
                if s.IsClass():
                    out.append(self._Specialised(s, trailer, loc, scope))
                elif s.kind == _si.kGenericTypeAliasKind:
                    out.extend(self._AliasValue(s, trailer, loc, scope))
                else:
                    found = self._SubscriptedForm(s, trailer, loc, scope)
                    out.extend(found or self._Item(s, trailer, loc, scope))
            # (an item that is a type variable's object is one its container's class left unbound)
            out = [s for s in out if not (s.IsInstance() and self._IsTypeVar(s))]
        elif trailer.startswith("("):
            out.extend(self._Call(singles, trailer, loc, scope, bound or {}))
        return self._Bounded(_Unique(out)), reached

    def _SpecialCases(self, singles, trailer, loc, scope, whole):
        """(the special cases' singles, the singles left to resolve the
        ordinary way) for the trailer."""
        special = self.engine._fSpecialCasedTypesSupport
        which = _kTrailerOps.get(trailer[:1])
        if special is None or which is None or not singles:
            return (), singles
        ctx = self.ctx if self.ctx is not None else _ctx.CInferContext()
        whole_expr = _si.FullyScopedName(loc, scope, whole if whole is not None else trailer)
        before = ctx.fWholeExpr
        ctx.SetWholeExpr(whole_expr, False)
        left = set(singles)
        try:
            from pysource import inferenceengine as ie
            answer = ie._SpecialCasesResolve(special, which, left, trailer, ctx)
        finally:
            ctx.fWholeExpr = before
        # (a single the special cases took out of left is theirs, answered with nothing or not)
        return list(answer or ()), [s for s in singles if s in left]

    def _Specialised(self, single, trailer, loc=None, scope=None):
        """The class single specialised by the subscript's terms; a term that
        would not read the same in the class's module is written behind the
        place it is read in, a type variable in force as its value."""
        terms = []
        for t in _si.exprops.SplitSubscriptsIntoTerms(trailer):
            t = self._TermText(t.strip(), loc, scope, single.loc)
            terms.append(t if "'" in t or '"' in t or t.startswith(":") else "".join(t.split()))
        subscripts = "[%s]" % ",".join(terms)
        leaf = _si.RemoveAllScopeNameSubscripts(_Leaf(single))
        return single.ReplaceInfoBytes(_si.kClassPrefix + (leaf + subscripts).encode("utf-8"))

    def _TermText(self, term, loc, scope, cls_loc):
        if loc is None or not term or term.startswith(":") or term[0] in "'\"" or term == "...":
            return term
        names = _kIdentifier.findall(term)
        subst = self.subst
        if subst is not None and any(subst.Get(n) is not _kNone for n in names):
            if term in names:
                return self._ValueText(term, subst)
            # a term that holds a type variable in force: each read where it is written
            return _kIdentifier.sub(lambda m: self._ValueText(m.group(1), subst) if subst.Get(m.group(1)) is not
                                    _kNone else _Placed(m.group(1), loc, scope), term)
        if (loc == cls_loc and not scope) or all(n in _kEverywhere for n in names):
            return term
        if any(self._NamesTypeVar(loc, scope, n) for n in names if n not in _kEverywhere):
            if subst is not None and term in names:  # a def's type variable bound to nothing: its bound
                bound = [s for v in self.Name(loc, scope, term) if self._IsTypeVar(v)
                         for s in self._TypeVarBound(v, loc)]
                texts = [t for t in (self._SingleText(s) for s in bound) if t is not None]
                if texts:
                    return " | ".join(texts[:4])
            return term  # a type parameter, not a value: the class's details read it by its name
        return _Placed(term, loc, scope)

    def _ValueText(self, name, subst):
        """A type variable's value as a placed text."""
        value = subst.Get(name)
        if isinstance(value, tuple):
            return value[2] if value[2].startswith(":") else _Placed(value[2], value[0], value[1])
        if not isinstance(value, list):
            return value.name if value.name.startswith(":") else _Placed(value.name, value.loc, value.scope_name)
        texts = []
        for s in value:
            text = self._SingleText(s)
            if text is not None:
                texts.append(text)
        return " | ".join(texts[:4]) if texts else "None"

    def _SingleText(self, single):
        """A hint text that names the class of the single, placed in its module."""
        if single.IsClass():
            name, wrap = single.GetDefinedScopeName(), "type[%s]"
        elif single.IsLiteral():
            head, _, shown = single.ibytes[_si.kPrefixLen:].partition(b": ")
            name = head.decode("utf-8", "replace").split("(", 1)[0].strip()
            shown = shown.decode("utf-8", "replace").strip()
            if name in ("tuple", "list") and shown[:1] in "([" and len(shown) <= _kMaxDisplayText and \
                    not _HasFor(shown[1:-1]):
                # a tuple's or list's display: read again where it is written, so that its items are known
                return _Placed(shown, single.loc, single.scope_name or "")
            builtins = self.cache.GetBuiltinLoc()
            return _Placed(name, builtins, "") if name.isidentifier() and builtins is not None else None
        elif single.IsInstance():
            name, wrap = single.GetClassNameOfInstance(), "%s"
        else:
            return None
        if not name:
            return None
        text = _si.RemoveAllScopeIndicies(name)
        return _Placed(wrap % text, single.loc, "")

    def _SubscriptedForm(self, single, trailer, loc, scope):
        """A typing special form subscripted (Literal[1, A]): the class single
        of the form's scope in the typing module, its terms read where the
        subscript is written."""
        support = self.engine._fTypingGenericSupport
        name = support.IsSpecialFormReturnsName(single) if support is not None else None
        if name is None:
            return []
        where = _si.Scope(loc, scope)
        terms = [where.ExprIn(t) for t in _si.exprops.SplitSubscriptsIntoTerms(trailer)]
        form = support.SpecialFormScope(name, terms, self.ctx)
        if form is None:
            return []
        made = _si.CreateSingleResolvedForClass(form.loc, form.name)
        return [] if made is None else [made]

    def _Called(self, single):
        return self._Call([single], "()", None, None, {})

    def _Call(self, singles, trailer, loc, scope, bound):
        """The singles a call gives: a class's instance, what a def's return
        hint names (of overloads, those whose parameters the arguments fit,
        else all), an instance's __call__."""
        try:
            args = _si.SplitArguments(trailer)
        except (ValueError, TypeError):
            args = []
        out = []
        defs = [s for s in singles if s.IsDef()]
        chosen = set(self._Overloads(defs, args, bound)) if len(defs) > 1 else set(defs)
        for s in singles:
            if s.IsClass() and len(args) == 1 and _Leaf(s) == "type|0|" and self._IsBuiltins(s.loc) and \
                    loc is not None and not args[0].lstrip().startswith("*"):
                out.extend(self._ClassesOf(self.Expr(args[0], loc, scope)))  # type(x): the class of x
            elif s.IsClass():
                inst = _si.CreateSingleResolvedForInstance(s.loc, s.GetDefinedScopeName())
                if inst is not None:
                    out.extend(self._Made(s, inst, args, loc, scope))
            elif s.IsDef() and args and loc is not None and _Leaf(s) == "cast|0|" and not s.scope_name and \
                    self._IsTypingLoc(s.loc):
                out.extend(self.Hint(args[0], loc, scope))  # cast(T, value): a T
            elif s.IsDef():
                if s in chosen:
                    for through in bound.get(s) or [None]:
                        out.extend(self._Returned(s, args, loc, scope, through))
            elif s.IsInstance() and not self._IsTypeVar(s):
                reached = {}
                for m in self.Attr(s, "__call__", reached):
                    if m.IsDef():
                        for through in reached.get(m) or [None]:
                            out.extend(self._Returned(m, args, loc, scope, through))
        return out

    def _Overloads(self, defs, args, bound, skip_first=False):
        """Of several defs of one name: the overloads (without the def that
        implements them) whose parameters the arguments fit, else all of them."""
        read = [(d, _si.UnpackDefInfoStr(d.ibytes)) for d in defs]
        read = [(d, info) for d, info in read if info is not None]
        overloads = [(d, info) for d, info in read if _kOverloads & set(info.decorators)]
        if not overloads:
            return [d for d, _ in read]
        fit = [d for d, info in overloads
               if _Fits(info, args, skip_first or self._SkipsFirst(d, info, (bound.get(d) or [None])[0]))]
        return fit or [d for d, _ in overloads]

    def _SkipsFirst(self, single, info, reached):
        """Whether a call through `reached` passes the def's first parameter
        itself (a method through an instance, a class method)."""
        decorators = set(info.decorators)
        if decorators & _kStaticMethods:
            return False
        if decorators & _kClassMethods:
            return single.kind in (_si.kMethodKind, _si.kUnboundMethodKind)
        return single.kind == _si.kMethodKind and reached is not None

    def _Returned(self, single, args, loc, scope, reached, skip_first=False):
        """What a call of the def gives: its return hint read with Self, the
        class's type variables (bound by the specialised class the def was
        reached through) and its own (bound by the arguments) in force."""
        info = _si.UnpackDefInfoStr(single.ibytes)
        if info is None:
            return []
        if not info.return_type_hint:
            found = self._Yielded(single, reached[0]) if reached is not None else []
            return found or self._Inferred(single, reached)
        decorators = set(info.decorators)
        values = {}
        make = None
        if reached is not None:
            receiver, owner = reached
            inst = receiver
            if receiver.IsClass():
                inst = _si.CreateSingleResolvedForInstance(receiver.loc, receiver.GetDefinedScopeName())
            if inst is not None:
                values["Self"] = [inst]
            make = lambda: self._ClassBindings(receiver, owner)
        elif single.scope_name and single.kind in (_si.kMethodKind, _si.kUnboundMethodKind):
            cls = _si.CreateSingleResolvedForClass(single.loc, single.scope_name)
            inst = _si.CreateSingleResolvedForInstance(single.loc, single.scope_name) if cls is not None else None
            if inst is not None:
                values["Self"] = [inst]
        if args and loc is not None:
            params = list(info.arg_info_list)
            if (skip_first or self._SkipsFirst(single, info, reached)) and params and params[0].prefix is None:
                params = params[1:]
            values.update(self._ArgBindings(single, params, args, loc, scope))
        before = self.subst
        self.subst = _Subst(before, values, make)
        try:
            hint = info.return_type_hint
            if decorators & _kContextManagers:
                return self._ContextManager(hint, single.loc, single.scope_name)
            # (a type variable left unbound anywhere on the way says nothing of the value)
            return [s for s in self.Hint(hint, single.loc, single.scope_name) if not self._IsTypeVar(s)]
        finally:
            self.subst = before

    def _ContextManager(self, hint, loc, scope):
        """A @contextmanager def's call: what `with` gives is what it yields
        (Iterator[T], Generator[T, ...])."""
        parts = _si.SplitTrailers(hint.strip())
        if len(parts) < 2 or not parts[-1].strip().startswith("["):
            return []
        terms = _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())
        if not terms:
            return []
        yielded = self._TermText(terms[0].strip(), loc, scope, None)
        found = []
        target = self.engine.GetLocForNameInImportNamespace("contextlib", loc, self.ctx)
        if target is not None:
            found = self.BoundIn(target, "", "_GeneratorContextManager") or []
        out = [self._Specialised(c, "[%s]" % yielded, loc, scope) for c in found if c.IsClass()]
        return self._AsInstances(out)

    def _Inferred(self, single, reached):
        """What a def without a return hint gives: what its return statements
        give, or, for a generator, an iterator of what it yields."""
        scope = _si.JoinTwoScopeNames(single.scope_name, _Leaf(single))
        before = self.subst
        values = {}
        if reached is not None:
            receiver = reached[0]
            inst = receiver
            if receiver.IsClass():
                inst = _si.CreateSingleResolvedForInstance(receiver.loc, receiver.GetDefinedScopeName())
            if inst is not None:
                values["Self"] = [inst]
        self.subst = _Subst(before, values) if values else before
        try:
            texts = self._YieldTexts(single.loc, scope)
            if texts is not None:  # a generator: an iterator of what it yields, read in the def
                stub = self._TypingStubLoc()
                if stub is None or not texts:
                    return []
                return self.Hint("Iterator[%s]" % " | ".join(texts[:4]), stub, "")
            return self.BoundIn(single.loc, scope, "return") or []
        finally:
            self.subst = before

    def _YieldTexts(self, loc, scope):
        """The texts a def's yield statements yield, each behind the place it
        is read in; None for a def that yields nothing."""
        info = self.engine.GetScopeInfo(loc, scope, self.ctx)
        ibytes = info.GetInfoBytes("yield") if info is not None else None
        if ibytes is None:
            return None
        texts = []
        for entry in _Entries(ibytes):
            rest = SplitPrefixes(entry)[4]
            kind = _Kind(rest)
            text = None
            try:
                if kind == _si.kPlainEquivKind:
                    text = _si.packedops.UnpackPlainEquiv(rest)
                elif kind == _si.kTypedLiteralKind:
                    head, _, shown = rest[_si.kPrefixLen:].partition(b": ")
                    text = shown.decode("utf-8") if shown else head.decode("utf-8")
            except (ValueError, TypeError):
                continue
            if text and text.strip() and not text.startswith(":"):
                texts.append(_Placed("(%s)" % text.strip(), loc, scope))
        return _Unique(texts)

    def _Yielded(self, single, receiver):
        """__enter__ of the context manager a @contextmanager def's call makes
        (where its class says nothing of it): what the def yields."""
        if _Leaf(single) != "__enter__|0|" or not receiver.IsInstance() or receiver.IsLiteral():
            return []
        base, _, subs = _si.SplitScopeNameFromSuffixes(receiver.GetClassNameOfInstance() or "")
        if base != "_GeneratorContextManager" or not subs:
            return []
        terms = _si.exprops.SplitSubscriptsIntoTerms(subs)
        return self.Hint(terms[0], receiver.loc, "") if terms else []

    def _ClassBindings(self, receiver, owner):
        """The type variables of the class `owner` as the specialised class of
        `receiver` (or one of its bases) binds them, from the class details."""
        if self.store is None or owner is None:
            return {}
        cls = receiver
        if receiver.IsLiteral():
            return self._LiteralBindings(receiver, owner)
        if receiver.IsInstance():
            cls = _si.CreateSingleResolvedForClass(receiver.loc, receiver.GetClassNameOfInstance())
        if cls is None or not cls.IsClass():
            return {}
        base, _, subs = _si.SplitScopeNameFromSuffixes(cls.GetDefinedScopeName() or "")
        if base == "tuple" and subs and self.cache.IsBuiltinLoc(cls.loc) and owner.loc == cls.loc and \
                _si.RemoveAllScopeNameSubscripts(owner.GetDefinedScopeName() or "") == "tuple|0|":
            # a tuple's items: of tuple[X, ...] X, of tuple[X, Y] either
            terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(subs)]
            terms = terms[:1] if len(terms) == 2 and terms[1] == "..." else terms
            names = self._OrderedTypeVars(owner)
            if names and terms and "..." not in terms and terms != ["()"]:
                return {names[0]: (cls.loc, "", " | ".join(terms))}
            return {}
        try:
            details = self.store.GetClassDetails(cls, self.ctx)
            if details is None:
                return {}
            want = _si.RemoveAllScopeNameSubscripts(owner.GetDefinedScopeName() or "")
            for d in [details] + list(getattr(details, "fAllBaseDetailsList", None) or ()):
                where = d.fDefinedScope
                if where is None or where.loc != owner.loc or \
                        _si.RemoveAllScopeNameSubscripts(d.fDefinedScopeName or "") != want:
                    continue
                if not d.fSubscripts:
                    return {}
                return dict(d.GetTypeVarSubstitionDict(owner.loc, d.fSubscripts) or {})
        except Exception:  # noqa: BLE001  (details that cannot be made bind nothing)
            return {}
        return {}

    def _OrderedTypeVars(self, cls):
        """The distinct type variables of the class, in order, from its details."""
        try:
            details = self.store.GetClassDetails(cls, self.ctx) if self.store is not None else None
            return list(dict.fromkeys(details.GetOrderedTypeVars(cls.loc) or ())) if details is not None else []
        except Exception:  # noqa: BLE001  (details that cannot be made name none)
            return []

    def _LiteralBindings(self, literal, owner):
        """A container literal's type variables: its items' values."""
        head, _, text = literal.ibytes[_si.kPrefixLen:].partition(b": ")
        text = text.decode("utf-8", "replace").strip()
        kind = head.decode("utf-8", "replace").split("(", 1)[0]
        if kind not in ("list", "set", "dict", "tuple", "frozenset") or len(text) < 3 or text[0] not in "[{(":
            return {}
        made = _Comprehension(text[1:-1]) if "for" in text else None
        if made is not None:  # a comprehension: its one item, its targets read as what they iterate
            items = [made]
        elif "for" in text and _HasFor(text[1:-1]):
            return {}
        else:
            items = [t for t in _si.NonNestedSplit(text[1:-1], ",") if t.strip()][:8]
        if not items or any(t.strip().startswith("*") for t in items):
            return {}
        at, in_scope = literal.loc, literal.scope_name or ""
        names = self._OrderedTypeVars(owner)
        if kind == "dict":
            pairs = [_si.NonNestedSplit(t, ":") for t in items]
            pairs = [p for p in pairs if len(p) == 2]
            if len(names) < 2 or not pairs:
                return {}
            keys, vals = [], []
            for k, v in pairs:
                keys.extend(self.Expr(k, at, in_scope))
                vals.extend(self.Expr(v, at, in_scope))
            return {names[0]: _Unique(keys), names[1]: _Unique(vals)}
        if not names:
            return {}
        found = []
        for t in items:
            found.extend(self.Expr(t, at, in_scope))
        return {names[0]: _Unique(found)}

    def _ArgBindings(self, single, params, args, loc, scope):
        """The def's own type variables bound by the arguments of a call:
        a parameter hinted T takes the argument's value, type[T] its class,
        an iterable of T what iterating it gives, a mapping's K and V its
        keys and values, a Callable[..., T] what calling it gives."""
        names = {}
        for p in params:
            if p.type_hint:
                for n in _kIdentifier.findall(p.type_hint):
                    names[n] = None
        if not names:
            return {}
        given = _MatchArgs(params, args)
        values = {}
        for p, arg in given:
            hint = (p.type_hint or "").strip()
            if not hint:
                continue
            self._Bind(hint, arg, loc, scope, values)
        if not values:
            return {}
        # only what names the def's type variables (through the callable's details, where they answer)
        try:
            details = self.store.GetCallableDetails(single, self.ctx) if self.store is not None else None
            ordered = list(dict.fromkeys(details.GetOrderedTypeVars(single.loc) or ())) if details else None
        except Exception:  # noqa: BLE001
            ordered = None
        # the def's own type variables, and those of its class (bound by the arguments where the
        # value it is called on does not bind them: a constructor's, or a method's of a plain instance)
        known = set(ordered or ())
        if single.scope_name and single.kind in (_si.kMethodKind, _si.kUnboundMethodKind):
            cls = _si.CreateSingleResolvedForClass(single.loc, single.scope_name)
            if cls is not None:
                known.update(self._OrderedTypeVars(cls))
        return {k: v for k, v in values.items()
                if k in known or ordered is None and self._NamesTypeVar(single.loc, single.scope_name, k)}

    def _Bind(self, hint, arg, loc, scope, values):
        if hint.startswith(("'", '"')):
            hint = hint[1:-1]
        alternatives = [a.strip() for a in _si.NonNestedSplit(hint, "|")]
        if len(alternatives) > 1:
            for a in alternatives:
                if a != "None":
                    self._Bind(a, arg, loc, scope, values)
            return
        if hint.isidentifier():
            # the argument's value (in parentheses, so that no string in it reads as a hint's text)
            values.setdefault(hint, (loc, scope, arg if arg.isidentifier() else "(%s)" % arg))
            return
        parts = _si.SplitTrailers(hint)
        if len(parts) < 2 or not parts[-1].strip().startswith("["):
            return
        head = "".join(parts[:-1]).strip().rsplit(".", 1)[-1]
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())]
        # each term is bound to what the argument holds in the term's place
        if head == "Optional" and len(terms) == 1:
            self._Bind(terms[0], arg, loc, scope, values)
        elif head in ("type", "Type") and len(terms) == 1 and terms[0].isidentifier():
            values.setdefault(terms[0], (loc, scope, "%s()" % arg))
        elif head in _kIterableHints and terms or head in ("tuple", "Tuple") and len(terms) == 2 and \
                terms[1] == "...":
            self._Bind(terms[0], "(%s).__iter__().__next__()" % arg, loc, scope, values)
        elif head in ("tuple", "Tuple") and terms and "..." not in terms:
            for i, t in enumerate(terms):
                self._Bind(t, "(%s)[%d]" % (arg, i), loc, scope, values)
        elif head in ("SupportsIter",) and len(terms) == 1:
            self._Bind(terms[0], "(%s).__iter__()" % arg, loc, scope, values)
        elif head in ("SupportsNext",) and len(terms) == 1:
            self._Bind(terms[0], "(%s).__next__()" % arg, loc, scope, values)
        elif head in _kMappingHints and len(terms) == 2:
            self._Bind(terms[0], "(%s).__iter__().__next__()" % arg, loc, scope, values)
            self._Bind(terms[1], "(%s).values().__iter__().__next__()" % arg, loc, scope, values)
        elif head == "Callable" and len(terms) == 2:
            self._Bind(terms[1], "(%s)()" % arg, loc, scope, values)

    def _Made(self, cls, inst, args, loc, scope):
        """What a class's call makes: what the class's own __new__ says it
        gives (zip(a, b) a zip[tuple[A, B]]), else the instance."""
        own = self.BoundIn(cls.loc, _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or ""), "__new__")
        if not own or not any(m.IsDef() and (_DefReading(m.ibytes) or (None,))[0] for m in own):
            return [self._Constructed(cls, inst, args, loc, scope)]  # (the class's own __new__ says nothing)
        reached = {}
        news = [m for m in self.Attr(cls, "__new__", reached) if m.IsDef()]
        out = []
        chosen = self._Overloads(news, args, {}, skip_first=True) if len(news) > 1 else news
        for m in chosen:
            read = _DefReading(m.ibytes)
            if read is None or not read[0]:
                continue
            for through in reached.get(m) or [None]:
                out.extend(self._Returned(m, args, loc, scope, through, skip_first=True))
        return [s for s in out if s.IsInstance() or s.IsLiteral()] or [self._Constructed(cls, inst, args, loc,
                                                                                         scope)]

    def _Constructed(self, cls, inst, args, loc, scope):
        """The instance a class's call makes; a generic class not specialised
        is specialised by what its __init__'s arguments bind."""
        if not args or loc is None or "[" in (cls.GetDefinedScopeName() or "") or self.store is None:
            return inst
        try:
            details = self.store.GetClassDetails(cls, self.ctx)
            ordered = list(dict.fromkeys(details.GetOrderedTypeVars(cls.loc) or ())) if details else []
        except Exception:  # noqa: BLE001
            return inst
        if not ordered:
            return inst
        reached = {}
        values = {}
        for init in self.Attr(inst, "__init__", reached):
            info = _si.UnpackDefInfoStr(init.ibytes) if init.IsDef() else None
            if info is None:
                continue
            params = list(info.arg_info_list)[1:]
            for p, arg in _MatchArgs(params, args):
                if p.type_hint:
                    self._Bind(p.type_hint.strip(), arg, loc, scope, values)
        if not any(n in values for n in ordered):
            return inst
        terms = []
        for n in ordered:
            v = values.get(n)
            terms.append(_Placed("(%s)" % v[2] if not v[2].isidentifier() else v[2], v[0], v[1])
                         if v is not None else "Any")
        # an argument's value, not a class: read as the hint of what it gives
        made = self._Specialised(cls, "[%s]" % ", ".join(terms))
        inst = _si.CreateSingleResolvedForInstance(made.loc, made.GetDefinedScopeName())
        return inst

    def _Item(self, single, trailer, loc, scope):
        """A value subscripted: a tuple's item at a literal position, else
        what its __getitem__ gives (of overloads, the one for a slice or the
        others)."""
        inner = trailer.strip()[1:-1].strip()
        if not inner or not (single.IsInstance() or single.IsLiteral()):
            return []
        is_slice = _si.NonNestedFind(inner, ":") >= 0
        if not is_slice:
            found = self._TupleItem(single, inner)
            if found is not None:
                return found
            if inner[:1] in "'\"" and single.IsInstance() and not single.IsLiteral():
                found = self._TypedDictItem(single, inner)
                if found:
                    return found
        reached = {}
        methods = [m for m in self.Attr(single, "__getitem__", reached) if m.IsDef()]
        read = [(m, _si.UnpackDefInfoStr(m.ibytes)) for m in methods]
        read = [(m, info) for m, info in read if info is not None]
        if len(read) > 1:
            def takes_slice(info):
                params = [p for p in info.arg_info_list if p.prefix is None]
                hint = params[1].type_hint if len(params) > 1 else None
                return bool(hint) and "slice" in hint
            picked = [m for m, info in read if takes_slice(info) == is_slice]
            methods = picked or methods
        out = []
        for m in methods:
            for through in reached.get(m) or [None]:
                out.extend(self._Returned(m, [inner] if not is_slice else [], loc, scope, through))
        return out

    def _TypedDictItem(self, single, key_text):
        """A TypedDict's item at a literal key: what the key's annotation in
        its class (or a base) names; nothing for any other value."""
        try:
            key = _si.ObjectForConstantLiteral(key_text)
        except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
            return []
        cls = _si.CreateSingleResolvedForClass(single.loc, single.GetClassNameOfInstance())
        if not isinstance(key, str) or not key.isidentifier() or cls is None:
            return []
        mro = self.Mro(cls)
        if not any(self.TypedDictBase(b) is not None for c in mro if not self._IsBuiltins(c.loc)
                   for b in self._WrittenBases(c)):
            return []
        for c in mro:
            if self._IsBuiltins(c.loc):
                break
            found = self.BoundIn(c.loc, c.GetDefinedScopeName(), key)
            if found:
                return found
        return []

    def _TupleItem(self, single, index):
        """A tuple's item at the literal position (tuple[X, Y], a tuple
        literal, a named tuple's field), or None where it tells nothing."""
        try:
            i = int(index, 0)
        except ValueError:
            return None
        if single.IsLiteral():
            head, _, text = single.ibytes[_si.kPrefixLen:].partition(b": ")
            if not head.startswith(b"tuple"):
                return None
            text = text.decode("utf-8", "replace").strip()
            if not (text.startswith("(") and text.endswith(")")):
                return None
            items = [t for t in _si.NonNestedSplit(text[1:-1], ",") if t.strip()]
            if -len(items) <= i < len(items) and not any(t.strip().startswith("*") for t in items):
                return self.Expr(items[i], single.loc, single.scope_name or "")
            return None
        name = single.GetClassNameOfInstance() or ""
        base, _, subs = _si.SplitScopeNameFromSuffixes(name.rsplit(".", 1)[-1]) if name else ("", "", None)
        if base not in ("tuple", "Tuple") or not subs or not (self.cache.IsBuiltinLoc(single.loc) or
                                                              single.loc == self.cache.GetTypingLoc()):
            return None
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(subs)]
        if len(terms) == 2 and terms[1] == "...":
            term = terms[0]
        elif -len(terms) <= i < len(terms) and terms != ["()"]:
            term = terms[i]
        else:
            return []
        # (a type variable the tuple's class left unbound says nothing of the item)
        return [s for s in self.Hint(term, single.loc, "") if not self._IsTypeVar(s)]

    def _AttrScopes(self, single):
        """(location, scope name) of the scopes an attribute of the single is
        looked up in."""
        kind = single.kind
        if kind == _si.kModuleKind:
            return [(single.loc, "")]
        if single.IsClass():
            return [(c.loc, c.GetDefinedScopeName()) for c in self.Mro(single)]
        if single.IsInstance():
            cls = _si.CreateSingleResolvedForClass(single.loc, single.GetClassNameOfInstance())
            if cls is None:
                return []
            return [(c.loc, _si.GetInstanceNameForClass(c.GetDefinedScopeName())) for c in self.Mro(cls)]
        if single.IsLiteral():
            name = single.ibytes[_si.kPrefixLen:].split(b": ", 1)[0].decode("utf-8", "replace")
            cls = self.BoundIn(self.cache.GetBuiltinLoc(), "", _si.GetClassForInstanceName(name) or name)
            return [(c.loc, _si.GetInstanceNameForClass(c.GetDefinedScopeName()))
                    for s in (cls or []) if s.IsClass() for c in self.Mro(s)]
        return []

    def Attr(self, single, attr, reached=None):
        """The singles of the attribute; `reached` (a dict), when given, gets
        for each def single found what it was reached through (the value,
        the class that defines it). A property read on an instance gives
        what its getter's hint names."""
        if single.kind == _si.kModuleKind:
            found = self.BoundIn(single.loc, "", attr)
            if found is None:
                found = self._FromStarImports(single.loc, attr)
            if not found:
                module = single.ibytes[_si.kPrefixLen:].decode("utf-8", "replace")
                found = self._Module(module + "." + attr, single.loc)
            return found
        for owner in self._Owners(single):
            loc, scope = owner.loc, owner.GetDefinedScopeName()
            if not single.IsClass():
                scope = _si.GetInstanceNameForClass(scope)
            found = self._InstanceValue(single, owner, loc, scope, attr)
            if found:
                if single.IsClass():
                    found = [s.ReplaceInfoBytes(_si.kUnboundMethodPrefix + s.ibytes[_si.kPrefixLen:])
                             if s.kind == _si.kMethodKind else s for s in found]
                elif any(s.IsDef() for s in found):
                    found = self._Properties(single, owner, found)
                if reached is not None:
                    for s in found:
                        if s.IsDef():
                            reached.setdefault(s, []).append((single, owner))
                return found
        return []

    def _InstanceValue(self, single, owner, loc, scope, attr):
        """BoundIn of the attribute, read with the type variables of the
        class that defines it bound as the value's class binds them."""
        if owner is None or not (single.IsInstance() or single.IsClass()):
            return self.BoundIn(loc, scope, attr)
        before = self.subst
        self.subst = _Subst(before, {"Self": self._AsInstances([single])},
                            lambda: self._ClassBindings(single, owner))
        try:
            return self.BoundIn(loc, scope, attr)
        finally:
            self.subst = before

    def _Owners(self, single):
        """The classes an attribute of the class, instance or literal is
        looked up in, in resolution order."""
        if single.IsClass():
            return self.Mro(single)
        if single.IsInstance() and not single.IsLiteral():
            cls = _si.CreateSingleResolvedForClass(single.loc, single.GetClassNameOfInstance())
            return self.Mro(cls) if cls is not None else []
        if single.IsLiteral():
            name = single.ibytes[_si.kPrefixLen:].split(b": ", 1)[0].decode("utf-8", "replace")
            cls = self.BoundIn(self.cache.GetBuiltinLoc(), "", _si.GetClassForInstanceName(name) or name)
            return [c for s in (cls or []) if s.IsClass() for c in self.Mro(s)]
        return []

    def _Properties(self, single, owner, found):
        """The defs found for an attribute of an instance, each property as
        what its getter's hint names."""
        out, props = [], False
        for s in found:
            read = _DefReading(s.ibytes) if s.IsDef() else None
            if read is None or read[1] == kNoProperty:
                out.append(s)
                continue
            props = True
            if read[1] == kPropertyGetter:
                out.extend(self._Returned(s, [], None, None, (single, owner)))
        return out if props else found

    # --- classes -------------------------------------------------------------------------------

    def Bases(self, single):
        """The class singles of the bases, as written, read in the class's scope."""
        return [s for s in (self.NamedTupleBase(s) or self.TypedDictBase(s) or s for s in self._WrittenBases(single))
                if s.IsClass()]

    def _WrittenBases(self, single):
        """What the base texts of the class statement resolve to, as they are
        (keyword entries left out)."""
        info = _si.UnpackClassInfo(single.ibytes)
        bases = info.bases_text if info is not None else ""
        if not bases:
            defined = self._DefinitionOf(single)
            if defined is not None and defined != single:
                info = _si.UnpackClassInfo(defined.ibytes)
                bases = info.bases_text if info is not None else ""
        out = []
        for text in _si.NonNestedSplit(bases, ",") if bases else ():
            text = text.strip()
            if text and not text.startswith("*") and _si.NonNestedFind(text, "=") < 0:
                out.extend(self.Expr(text, single.loc, single.scope_name))
        return out

    def NamedTupleBase(self, s):
        """typing defines NamedTuple as a function: as a base it is the
        NamedTuple class of the typing-class stub, when there is one; None
        for any other single."""
        typing = self.cache.GetTypingLoc()
        if s.kind != _si.kFunctionKind or s.loc != typing or s.scope_name != "" or \
                s.GetDefinedScopeName() != "NamedTuple|0|":
            return None
        class_loc = self.cache.GetTypingClassLoc()
        if class_loc is None or class_loc == typing:
            return None
        return _si.SingleResolvedInfo(_si.kClassPrefix + b"NamedTuple|0|", class_loc, "")

    def TypedDictBase(self, s):
        """typing (and typing_extensions) define TypedDict as a function
        whose classes are dicts: as a base it is the builtin dict class; None
        for any other single."""
        if s.kind != _si.kFunctionKind or s.scope_name != "" or s.GetDefinedScopeName() != "TypedDict|0|" or \
                not self._IsTypingLoc(s.loc):
            return None
        builtins = self.cache.GetBuiltinLoc()
        found = [c for c in (self.BoundIn(builtins, "", "dict") or ()) if c.IsClass()] if builtins else []
        return found[0] if found else None

    def _DefinitionOf(self, single):
        """The class info as its scope's statement wrote it (a specialised or
        made-up class single holds only its leaf)."""
        leaf = _si.RemoveAllScopeNameSubscripts(_Leaf(single))
        name = leaf.split("|", 1)[0]
        info = self.engine.GetScopeInfo(single.loc, single.scope_name, self.ctx)
        ibytes = info.GetInfoBytes(name) if info is not None else None
        for entry in _Entries(ibytes or b""):
            rest = SplitPrefixes(entry)[4]
            if _Kind(rest) == _si.kClassKind and _si.RemoveAllScopeNameSubscripts(
                    rest[_si.kPrefixLen:].split(b" ", 1)[0].decode("utf-8", "replace")) == leaf:
                return _si.SingleResolvedInfo(rest, single.loc, single.scope_name)
        return None

    def Mro(self, single):
        """The class and its bases in resolution order (depth first, each class
        once), the builtin object last."""
        out, seen = [], set()
        key = lambda s: (s.loc, _si.RemoveAllScopeNameSubscripts(s.GetDefinedScopeName() or ""))
        # Classes count against kMaxBases, not against the depth of names
        # followed: each class's bases are resolved one level down from here,
        # however deep the chain (a stack, not the interpreter's).
        todo = [single]
        while todo:
            s = todo.pop()
            k = key(s)
            if k in seen:
                continue
            if len(out) >= self.max_bases:
                self._Incomplete(_ctx.CInferContext.kTooManyTerms)
                break
            seen.add(k)
            out.append(s)
            if not self._Enter(("bases",) + k):
                continue
            try:
                todo.extend(reversed(self.Bases(s)))
            finally:
                self._Leave(("bases",) + k)
        builtins = self.cache.GetBuiltinLoc()
        if builtins is not None and not any(n == "object|0|" and self.cache.IsBuiltinLoc(at) for at, n in seen):
            obj = self.BoundIn(builtins, "", "object")
            out.extend(s for s in (obj or []) if s.IsClass())
        return out

    # --- the other operations ----------------------------------------------------------------------

    @_Entry
    def TypeHintFor(self, resolved, loc, scope):
        names = []
        for s in resolved or ():
            if s.IsClass():
                cls_name, is_type = s.GetDefinedScopeName(), True
            elif s.IsInstance():
                cls_name, is_type = s.GetClassNameOfInstance(), False
            elif s.IsLiteral():
                text = s.ibytes[_si.kPrefixLen:].split(b": ", 1)[0].decode("utf-8", "replace")
                cls_name, is_type = _si.GetClassForInstanceName(text) or text, False
            else:
                continue
            if not cls_name:
                continue
            name = _si.RemoveAllScopeIndicies(cls_name)
            name = "type[%s]" % name if is_type else name
            if s.loc != loc and not self.cache.IsBuiltinLoc(s.loc):  # (the builtins' real stub too)
                # read in the class's own module: the place the hint is read
                # in need not import it
                name = _si.PrefixWithLocationAndScope(name.encode("utf-8"), s.loc, "").decode("utf-8")
            names.append(name)
        names = list(dict.fromkeys(names))
        # (nothing nameable: the hint that allows anything)
        return " | ".join(names).encode("utf-8") if names else b"Any"

    @_Entry
    def ReplaceTypingConstructs(self, resolved):
        typing = self.cache.GetTypingLoc()
        builtins = self.cache.GetBuiltinLoc()
        for s in list(resolved):
            base = self.NamedTupleBase(s) or self.TypedDictBase(s)
            if base is not None:
                resolved.discard(s)
                resolved.add(base)
                continue
            if not s.IsClass() or s.loc != typing or s.scope_name != "":
                continue
            leaf = _Leaf(s)
            bare = _si.RemoveAllScopeNameSubscripts(leaf)
            target = self.aliases.get(bare.split("|", 1)[0])
            if target is None:
                continue
            # (where the builtins' stub defines the class: a real stub read before the generated one)
            found = [c for c in (self.BoundIn(builtins, "", target) or ()) if c.IsClass()] if builtins else []
            resolved.discard(s)
            resolved.add(_si.SingleResolvedInfo(_si.kClassPrefix + (target + "|0|" + leaf[len(bare):]).encode(
                "utf-8"), found[0].loc if found else builtins, ""))

    @_Entry
    def AddForProperty(self, resolved, single):
        if not single.IsDef():
            return False
        read = _DefReading(single.ibytes)
        if read is None or read[1] == kNoProperty:
            return False
        hint, which = read
        if which == kPropertyGetter and hint:
            try:
                resolved.update(self.Hint(hint, single.loc, single.scope_name))
            except _Stop:
                pass
        return True


_kArgumentOfCall = re.compile(r"<arg(\d+) of (.+)>\Z")  # what BuildArgInfo writes
_kMaxCallsRead = 2000  # calls of one class read for the arguments they pass
_kMaxCallSites = 8    # calls of one def read for what they pass as a parameter
_kMaxCallerDepth = 2  # parameters read through their calls, one inside another
_kMaxSiblingFiles = 32  # a directory of more modules is not searched for a def's calls
_kMaxSiblingBytes = 256 * 1024  # the modules beside a def's file read for its calls, their sizes together
_gCallSites = {}      # path of a scanned file -> (the file, its stamp, its calls by what they call, _ScopeCallSites'
#                       parts by scope, those of each key by the value they are read on (_SitesOn), the calls
#                       of each name by its entries (_ScopeCallSites))
_kCallEntryKinds = frozenset([_si.kCalledKind, _si.kDiscardCallResultStatementKind, _si.kPlainEquivKind])


def _CallSites(f):
    """The calls written in the scanned file, by what they call: ("", name)
    for name(...), (".", attr) for x.attr(...); each (its entry, the scope
    it is written in, the value the attribute is read on or None, the
    argument list's text), a call once however many entries tell of it.
    Kept while the file's scan is the same, and each scope's part while its
    information is (a scan of an edited text keeps those of the scopes the
    edit left as they were). Only the path's last scan is kept, so the
    scopes of the texts before it go with it."""
    return _KeptCallSites(f)[2]


def _SitesOn(f, key, receiver):
    """The calls of _CallSites(f) under the key that are read on the value
    written `receiver` (blanks aside), in the file's order: a file of
    thousands of `.append(` calls is gone through once, not for each list."""
    kept = _KeptCallSites(f)
    by_key = kept[4]
    by_receiver = by_key.get(key)
    if by_receiver is None:
        by_receiver = by_key[key] = {}
        for site in kept[2].get(key, ()):
            if site[2] is not None:
                by_receiver.setdefault("".join(site[2].split()), []).append(site)
    return by_receiver.get(receiver, ())


def _KeptCallSites(f):
    """The kept entry of _gCallSites for the file's scan, made when missing.
    A scope whose information is new (the module's, at every edit of a
    text) takes the calls of each name whose entries are as they were in
    the path's last scan from there."""
    stamp = (len(f.scopes), f.lines, f.partial)
    kept = _gCallSites.get(f.path)
    if kept is not None and kept[0] is f and kept[1] == stamp:
        return kept
    before, before_names = (kept[3], kept[5]) if kept is not None else ({}, {})
    index, scopes, names = {}, {}, {}
    for scope_name, info in list(f.scopes.items()):
        part = before.get(id(info))
        if part is None or part[0] is not info:
            part = (info, _ScopeCallSites(scope_name, info, before_names, names))
        scopes[id(info)] = part
        for key, sites in part[1].items():
            found = index.get(key)
            if found is None:
                index[key] = list(sites)
            else:
                found.extend(sites)
    if len(_gCallSites) >= 64 and f.path not in _gCallSites:
        _gCallSites.clear()
    # (one scan a path: an edited text's earlier scans go)
    kept = _gCallSites[f.path] = (f, stamp, index, scopes, {}, names)
    return kept


def _ScopeCallSites(scope_name, info, before, names):
    """_CallSites' part of one scope (a call is told once within its scope).
    Each name's calls are taken from `before` where its entries are the same,
    and put in `names`, both keyed (scope name, name, entries)."""
    index, seen = {}, set()
    for name, ibytes in list((info.type_equivs or {}).items()):
        if b"(" not in ibytes and b":k" not in ibytes:
            continue
        key = (scope_name, name, ibytes)
        calls = before.get(key)
        if calls is None:
            calls = _NameCallSites(scope_name, name, ibytes)
        names[key] = calls
        for same, what, site in calls:
            if same not in seen:
                seen.add(same)
                index.setdefault(what, []).append(site)
    return index


def _NameCallSites(scope_name, name, ibytes):
    """The calls one name's entries tell of, as (what tells them apart
    within the scope, what they call, the site) each."""
    out = []
    for entry in _Entries(ibytes):
        rest = SplitPrefixes(entry)[4]
        kind = _Kind(rest)
        if kind == _si.kSetTrailersKind:  # name[key] = value (name.attr[key] = value)
            store = _ItemStore(entry, scope_name, name, rest)
            if store is not None:
                out.append(store)
            continue
        if kind not in _kCallEntryKinds or b"(" not in rest:
            continue
        try:
            if kind == _si.kCalledKind:  # the name's trailers and the call's arguments
                trailers, args = _si.packedops.UnpackFields(rest)[:2]
                parts = [name] + (_si.SplitTrailers(trailers) if trailers else []) + [args]
            else:  # a call statement, or a value that is a call
                text = _si.packedops.UnpackFields(rest)[0] if kind != _si.kPlainEquivKind else \
                    _si.packedops.UnpackPlainEquiv(rest)
                parts = _si.SplitTrailers(text.strip()) if isinstance(text, str) else None
        except (ValueError, TypeError):
            continue
        if not parts or len(parts) < 2 or not all(isinstance(t, str) for t in parts):
            continue
        args, callee = parts[-1].strip(), parts[-2].strip()
        if not args.startswith("(") or not args.endswith(")"):
            continue
        if len(parts) == 2 and callee.isidentifier():
            key, receiver = ("", callee), None
        elif len(parts) > 2 and callee.startswith(".") and callee[1:].strip().isidentifier():
            key, receiver = (".", callee[1:].strip()), "".join(parts[:-2])
        else:
            continue
        same = (key, receiver and "".join(receiver.split()), "".join(args.split()))
        out.append((same, key, (entry, scope_name, receiver, args)))
    return tuple(out)


def _ItemStore(entry, scope_name, name, rest):
    """An item store (`receiver[key] = value`) as a call under ("[]", ""), or None."""
    try:
        trailers, value = _si.packedops.UnpackFields(rest)[:2]
        parts = _si.SplitTrailers(trailers) if trailers else []
    except (ValueError, TypeError):
        return None
    if not parts or not isinstance(value, str) or not parts[-1].startswith("[") or not parts[-1].endswith("]"):
        return None
    receiver = name + "".join(parts[:-1])
    same = ("[]", "".join(receiver.split()), "".join(parts[-1].split()), value)
    return same, ("[]", ""), (entry, scope_name, receiver, "(%s, %s)" % (parts[-1][1:-1], value))


# what a method of a display's class adds to it: (the argument that holds an item, how it holds it)
_kAdders = {"list": (("append", 0, "%s"), ("insert", 1, "%s"), ("extend", 0, "(%s).__iter__().__next__()")),
            "set": (("add", 0, "%s"), ("update", 0, "(%s).__iter__().__next__()"))}
_kMaxAdded = 8  # items taken from what is added to a display
_kMaxDisplayText = 400  # a display's text written into a subscript at most
_kEmptyDisplays = {"list|0|": "[]", "set|0|": "{}", "dict|0|": "{}"}  # the display of each class's empty call


def _Tokens(text):
    """(type, text, offset) of the tokens of a one-expression text, or None
    where it does not tokenize."""
    starts, at = [0], 0
    for row in text.split("\n"):
        at += len(row) + 1
        starts.append(at)
    out = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type in (tokenize.NL, tokenize.NEWLINE, tokenize.ENDMARKER, tokenize.COMMENT):
                continue
            out.append((tok.type, tok.string, starts[tok.start[0] - 1] + tok.start[1]))
    except (tokenize.TokenError, SyntaxError, IndexError):
        return None
    return out


def _HasFor(inner):
    """Whether a display's inside holds a comprehension's `for` outside its brackets."""
    toks = _Tokens(inner)
    if toks is None:
        return True
    depth = 0
    for kind, text, _ in toks:
        if kind == tokenize.OP and text in "([{":
            depth += 1
        elif kind == tokenize.OP and text in ")]}":
            depth -= 1
        elif depth == 0 and kind == tokenize.NAME and text == "for":
            return True
    return False


def _Comprehension(inner):
    """A comprehension's item (`k: v` of a dict's) with each of its for
    targets replaced by what iterating gives it (the later clauses read the
    earlier targets the same way); None where the text is no comprehension
    or does not read so."""
    toks = _Tokens(inner)
    if not toks:
        return None
    depth, cuts = 0, []   # (offset, keyword) of the clauses' keywords outside brackets
    for kind, text, at in toks:
        if kind == tokenize.OP and text in "([{":
            depth += 1
        elif kind == tokenize.OP and text in ")]}":
            depth -= 1
        elif depth == 0 and kind == tokenize.NAME and text in ("for", "in", "if", "async", "lambda"):
            cuts.append((at, text))
    if not cuts or cuts[0][1] not in ("for", "async") or any(k == "lambda" for _, k in cuts):
        return None
    item = inner[:cuts[0][0]].strip()
    values = {}
    i = 0
    while i < len(cuts):
        at, word = cuts[i]
        if word == "async":
            i += 1
            continue
        if word == "if":
            i += 1
            continue
        if word != "for" or i + 1 >= len(cuts) or cuts[i + 1][1] != "in":
            return None
        target = inner[at + 3:cuts[i + 1][0]].strip()
        end = cuts[i + 2][0] if i + 2 < len(cuts) else len(inner)
        if i + 2 < len(cuts) and cuts[i + 2][1] == "in":
            return None
        source = _Replaced(inner[cuts[i + 1][0] + 2:end].strip(), values)
        if source is None or not target or not source:
            return None
        _TargetValues(target, "(%s).__iter__().__next__()" % source, values)
        i += 2
    if not item or item.startswith("*"):
        return None
    return _Replaced(item, values)


def _TargetValues(target, value, values):
    """Each name of a for target as the text of what it is given from `value`."""
    target = target.strip()
    if target.isidentifier():
        values[target] = value
        return
    if target[:1] in "([" and target[-1:] in ")]":
        target = target[1:-1]
    parts = [t for t in _si.NonNestedSplit(target, ",") if t.strip()]
    if len(parts) < 2 and not target.rstrip().endswith(","):
        if len(parts) == 1 and parts[0].strip() != target.strip():
            _TargetValues(parts[0], value, values)
        return
    for k, part in enumerate(parts):
        if part.strip().startswith("*"):
            return  # (what follows a starred target is not placed by position)
        _TargetValues(part, "(%s)[%d]" % (value, k), values)


def _Replaced(text, values):
    """The text with each name of `values` read as its value's text (not an
    attribute's name, nor a keyword argument's); None where it does not
    tokenize."""
    if not values:
        return text
    toks = _Tokens(text)
    if toks is None:
        return None
    out, last = [], 0
    for n, (kind, word, at) in enumerate(toks):
        if kind != tokenize.NAME or word not in values:
            continue
        if n and toks[n - 1][1] == ".":
            continue
        if n + 1 < len(toks) and toks[n + 1][1] == "=" and n and toks[n - 1][1] in "(,":
            continue
        out.append(text[last:at])
        out.append("(%s)" % values[word])
        last = at + len(word)
    out.append(text[last:])
    return "".join(out)


def _PositionalArgument(text, leaf, pos, keyword=None):
    """The text of argument pos of a call of leaf (`leaf(...)` or
    `mod.leaf(...)`), given by position or by the keyword that names that
    place, or None."""
    parts = _si.SplitTrailers(text.strip())
    if len(parts) < 2 or not parts[-1].startswith("(") or not parts[-1].endswith(")"):
        return None
    if "".join(parts[:-1]).strip().rsplit(".", 1)[-1] != leaf:
        return None
    args = [a.strip() for a in _si.NonNestedSplit(parts[-1][1:-1], ",")]
    by_position = True
    for k, arg in enumerate(args):
        named = re.match(r"([A-Za-z_]\w*)\s*=(?!=)", arg)
        if named is not None:
            by_position = False  # (what stands at pos is no longer told by position)
            if keyword is not None and named.group(1) == keyword:
                return arg[named.end():].strip() or None
        elif arg.startswith("*"):
            by_position = False
        elif by_position and k == pos:
            return arg or None
    return None


def _FieldNames(cls_name):
    """The field names a class made by a named-tuple call carries in its
    subscripts (a constant list of names or of 1-tuples of names), or None."""
    subs = _si.SplitScopeNameFromSuffixes(cls_name)[2] if "[" in cls_name else None
    for term in _si.exprops.SplitSubscriptsIntoTerms(subs) if subs else ():
        term = term.strip()
        if not term.startswith("["):
            continue
        try:
            value = _si.ObjectForConstantLiteral(term)
        except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
            continue
        names = [v[0] if isinstance(v, tuple) and v else v for v in value] if isinstance(value, list) else []
        if names and all(isinstance(n, str) for n in names):
            return names
    return None


def _NameInfoBytes(info, name):
    """A scope's info bytes of a name: its own names', else (an instance's
    scope) its instance names'."""
    ibytes = info.GetInfoBytes(name)
    if ibytes is None and info.inst_type_equivs and _si.IsInstanceScope(info.for_scope):
        ibytes = info.GetInfoBytes(name, None, True)
    return ibytes


def _MatchArgs(params, args):
    """(parameter, argument text) of the arguments of a call that a
    parameter takes by position or by name (starred ones take none)."""
    out = []
    positional = [p for p in params if p.prefix is None]
    by_name = {p.name: p for p in params if p.prefix is None and not p.positional_only}
    i = 0
    for a in args:
        a = a.strip()
        if not a or a.startswith("*"):
            if a.startswith("*") and not a.startswith("**"):
                i = len(positional)  # what follows a starred argument is not placed by position
            continue
        eq = _si.NonNestedFind(a, "=")
        if eq > 0 and a[:eq].strip().isidentifier() and a[eq + 1:eq + 2] != "=" and a[eq - 1] not in "<>!=":
            p = by_name.get(a[:eq].strip())
            if p is not None:
                out.append((p, a[eq + 1:].strip()))
            continue
        if i < len(positional) and not _KeywordOnly(params, positional[i]):
            out.append((positional[i], a))
        i += 1
    return out


def _KeywordOnly(params, param):
    """Whether the parameter comes after a starred one (or a bare star)."""
    for p in params:
        if p is param:
            return False
        if p.prefix == "*":
            return True
    return False


def _Fits(info, args, skip_first):
    """Whether a call's arguments fit the def's parameters (their number,
    the names of keyword arguments, every parameter without a default given)."""
    params = list(info.arg_info_list)
    if skip_first and params and params[0].prefix is None:
        params = params[1:]
    star = any(p.prefix == "*" and p.name for p in params)
    stars = any(p.prefix == "**" for p in params)
    positional = [p for p in params if p.prefix is None and not _KeywordOnly(params, p)]
    names = {p.name for p in params if p.prefix is None and not p.positional_only}
    given, keywords, unpacked = 0, set(), False
    for a in args:
        a = a.strip()
        if not a:
            continue
        if a.startswith("*"):
            unpacked = True
            continue
        eq = _si.NonNestedFind(a, "=")
        if eq > 0 and a[:eq].strip().isidentifier() and a[eq + 1:eq + 2] != "=" and a[eq - 1] not in "<>!=":
            keywords.add(a[:eq].strip())
        else:
            given += 1
    if unpacked:
        return True
    if given > len(positional) and not star:
        return False
    if any(k not in names for k in keywords) and not stars:
        return False
    for p in positional[given:]:
        if p.default_text is None and p.name not in keywords:
            return False
    for p in params:
        if p.prefix is None and _KeywordOnly(params, p) and p.default_text is None and p.name not in keywords:
            return False
    return True


def EntryPlace(cache, entry, loc, scope):
    """(location, scope name, condition or None, info bytes) of one entry:
    its special prefixes decide them, the given ones stand otherwise."""
    url, scope_b, cond, bare, rest = SplitPrefixes(entry)
    if bare is not None:
        loc = cache.GetBuiltinLoc() if bare == _si.kBuiltinModuleKind else cache.GetTypingLoc()
        scope = ""
    if url:
        from zelvobase import location
        loc = location.CreateFromUrl(_si.DecodeUrl(url.decode("utf-8")))
    if scope_b is not None:
        scope = scope_b.decode("utf-8")
    return loc, scope, cond or None, rest


def _BindingEntries(ibytes):
    """The entries of the info bytes that can bind a name (no use, no plain
    set), each as (location its url prefix names or None, scope its scope
    prefix names or None, builtins/typing kind or None, condition or None,
    its own info bytes, their kind); None for prefixes that do not read as
    text (the entries are then placed one by one)."""
    if type(ibytes) is not bytes:
        return None
    return _KeptReading(_gBinding, ibytes, _ReadBindingEntries)


def _ReadBindingEntries(ibytes):
    from zelvobase import location
    out = []
    try:
        for entry in _Entries(ibytes):
            url, scope_b, cond, bare, rest = SplitPrefixes(entry)
            if not rest:
                continue
            kind = _Kind(rest)
            if kind in _kNotBinding or kind == _si.kSetKind:
                continue
            url_loc = location.CreateFromUrl(_si.DecodeUrl(url.decode("utf-8"))) if url else None
            out.append((url_loc, None if scope_b is None else scope_b.decode("utf-8"), bare, cond or None, rest,
                        kind))
    except (ValueError, TypeError):  # UnicodeDecodeError among them
        return None
    return tuple(out)


def _ReadBinds(ibytes):
    for entry in _Entries(ibytes):
        rest = SplitPrefixes(entry)[4]
        if _Kind(rest) not in _kNotBinding and rest:
            return True
    return False


def SplitPrefixes(entry):
    """(url bytes or None, scope bytes or None, condition bytes or None,
    builtins/typing kind or None, the entry's own info bytes)."""
    return _KeptReading(_gSplit, entry, _ReadPrefixes)


def _ReadPrefixes(entry):
    url = scope = cond = bare = None
    i, n = 0, len(entry)
    while i + 1 < n and entry[i] == 0x3A:
        kind = entry[i + 1]
        if kind in (_si.kSpecificUrlKind, _si.kSpecificScopeKind, _si.kConditionalKind):
            if kind == _si.kConditionalKind:
                end = _si.NonNestedFindBytes(entry, b" ", i + 2)
            else:
                end = entry.find(b" ", i + 2)
            if end < 0:
                break
            content = entry[i + 2:end]
            if kind == _si.kSpecificUrlKind:
                url = content
            elif kind == _si.kSpecificScopeKind:
                scope = content
            else:
                cond = content
            i = end + 1
        elif kind in (_si.kBuiltinModuleKind, _si.kTypingModuleKind):
            bare, url, scope = kind, None, None
            i += _si.kPrefixLen
        else:
            break
    return url, scope, cond, bare, entry[i:]
