"""The inference engine's resolver (installed as pysource._engineresolve):
expressions read in a scope become sets of resolved singles, through the
engine's own operations (GetScopeInfo, GetLocForNameInImportNamespace), so a
Python subclass's overrides are followed. Expressions are split with
symbolinfo's non-nested splitters, never evaluated; every walk is bounded
(kMaxResolveDepth, kMaxResults, kMaxBases of pysource.inferenceengine)."""

import re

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
    word = single.ibytes[_si.kPrefixLen:].split(b" ", 1)[0]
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


class CResolver:
    """One resolution under one context."""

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

    def Resolve(self, fsn):
        return set(self.ResolveSeq(fsn))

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

    def ResolveHint(self, fsn):
        text = fsn.name
        if not isinstance(text, str):
            return set()
        try:
            return set(self.Hint(text, fsn.loc, fsn.scope_name))
        except _Stop:
            return set()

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

    def InstanceScopeList(self, loc, inst_scope_name, fallback_loc):
        if not isinstance(inst_scope_name, str):
            raise TypeError("instance scope name must be str, not %s" % type(inst_scope_name).__name__)
        cls_name = _si.GetClassForInstanceName(inst_scope_name)
        if cls_name is None:
            return None
        single = None
        for at in (loc, fallback_loc):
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

    # --- expressions -----------------------------------------------------------------------

    def Expr(self, text, loc, scope):
        text = text.strip()
        if not text or scope is None:
            return []
        if text[0] == ":":
            # an expression carried over from elsewhere reads where its
            # location and scope prefixes say
            entry = text.encode("utf-8")
            at, where, _, rest = EntryPlace(self.cache, entry, loc, scope)
            if rest != entry:
                return self.Expr(rest.decode("utf-8"), at, where)
        passed = _kArgumentOfCall.match(text)
        if passed is not None:
            return self._ArgumentsPassed(loc, passed.group(2), int(passed.group(1)))
        key = ("expr", loc, scope, text)
        if not self._Enter(key):
            return []
        try:
            parts = _si.SplitTrailers(text)
            head = parts[0].strip()
            if head.startswith("(") and head.endswith(")") and len(parts) >= 1:
                inner = head[1:-1]
                if inner.strip() and len(_si.NonNestedSplit(inner, ",")) == 1:
                    singles = self.Expr(inner, loc, scope)
                else:
                    singles = self._Literal("tuple", head)
            elif head.isidentifier():
                singles = self.Name(loc, scope, head)
            else:
                singles = self._LiteralHead(head)
            for i in range(1, len(parts)):
                if not singles:
                    break
                singles = self.Trailer(singles, parts[i].strip(), loc, scope, "".join(parts[:i + 1]))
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
        state = self.engine._fState
        path = state.Path(loc)
        given = state.texts.get(path)
        f = given[1] if given is not None else state.files.get(path)
        needle, named, out, seen = (leaf + "(").encode("utf-8"), repr(leaf), [], 0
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
                    arg = _PositionalArgument(text, leaf, pos)
                    if arg is not None and any(s.IsClass() and named in (s.GetDefinedScopeName() or "")
                                               for s in self.Expr(text[:text.index("(")], at, where)):
                        out.extend(self.Expr(arg, at, where))
        return self._Bounded(_Unique(out))

    def _LiteralHead(self, head):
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
            return self._Literal("list", None)
        if c == "{":
            inner = head[1:-1].strip()
            is_dict = not inner or _si.NonNestedFind(inner, ":") >= 0 or inner.startswith("**")
            return self._Literal("dict" if is_dict else "set", None)
        return []

    def _Literal(self, type_name, text):
        return [_si.SingleResolvedInfo(_si.BuildLiteralInfo(type_name + "()", text), self.cache.GetBuiltinLoc(), "")]

    def Hint(self, text, loc, scope):
        """The instances a type-hint text names."""
        text = text.strip()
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
            if head.rsplit(".", 1)[-1] == "type" and len(parts) == 2 and self._IsBuiltinType(head, loc, scope):
                # type[C]: the value is the class C itself
                out = []
                for term in _si.SplitSubscripts(parts[-1].strip()):
                    for s in self.Hint(term, loc, scope):
                        made = _si.CreateSingleResolvedForClass(s.loc, s.GetClassNameOfInstance()) \
                            if s.IsInstance() else None
                        if made is not None:
                            out.append(made)
                return self._Bounded(_Unique(out))
        return self._AsInstances(self.Expr(text, loc, scope))

    def _IsBuiltinType(self, head, loc, scope):
        builtins = self.cache.GetBuiltinLoc()
        return any(s.IsClass() and s.loc == builtins and s.GetDefinedScopeName() == "type|0|"
                   for s in self.Expr(head, loc, scope))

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
        info = self.engine.GetScopeInfo(loc, scope, self.ctx)
        if info is None:
            return None
        ibytes = _NameInfoBytes(info, name)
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
            return self.InfoBytes(ibytes, loc, scope, name)
        finally:
            self._Leave(key)

    def _FromStarImports(self, loc, name):
        info = self.engine.GetScopeInfo(loc, "", self.ctx)
        stars = info.GetInfoBytes("*") if info is not None else None
        if stars is None:
            return []
        out = []
        for entry in _Entries(stars):
            _, _, cond, _, rest = SplitPrefixes(entry)
            if _Kind(rest) != _si.kFromImportKind or not self._Holds(loc, "", cond):
                continue
            module = rest[_si.kPrefixLen:].split(b" ", 1)[0].decode("utf-8", "replace")
            target = self.engine.GetLocForNameInImportNamespace(module, loc, self.ctx)
            if target is None:
                self._Incomplete(_ctx.CInferContext.kMissingImportStar)
                continue
            if not self._StarBrings(target, name):
                continue
            key = ("star", target, name)
            if not self._Enter(key):
                continue
            try:
                found = self.BoundIn(target, "", name)
                if found is None:
                    found = self._FromStarImports(target, name)
                if not found:  # a package's submodule (its __all__ naming it): the import brings it in
                    found = self._Module(module + name if module.endswith(".") else module + "." + name, loc)
                out.extend(found)
            finally:
                self._Leave(key)
            if out:
                break
        return out

    def _StarBrings(self, target, name):
        """Whether a star import of the target brings the name: its literal
        __all__ names it, or, without one, the name is public."""
        from pysource import literalvalues
        finder = literalvalues.CreateValueFinder(self.engine)
        try:
            values = finder.FindValues(_si.FullyScopedName(target, "", "__all__"), self.ctx)
        finally:
            finder.destroy()
        if values:
            from pysource import strutils
            first = values[0]
            if strutils.IsSequenceOfStrings(first):
                return name in first
        return not name.startswith("_")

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
        out, hints = [], []
        for at, in_scope, cond, rest, kind in self._Placed(ibytes, loc, scope):
            if kind in _kNotBinding or kind == _si.kSetKind or not self._Holds(at, in_scope, cond):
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
                hints.append((rest[_si.kPrefixLen:].decode("utf-8", "replace"), at, in_scope))
            elif kind == _si.kGlobalKind:
                found = self.BoundIn(at, "", name)
                out.extend(found or [])
            elif kind == _si.kNonlocalKind:
                parent = _si.ParentScopeName(in_scope)
                if parent is not None:
                    out.extend(self.Name(at, parent, name))
            if len(out) > self.max_results:
                break
        if not out:
            for text, at, in_scope in hints:
                out.extend(self.Hint(text, at, in_scope))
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
        answered, singles = self._SpecialCases(singles, trailer, loc, scope, whole)
        out = list(answered)
        if trailer.startswith("."):
            attr = trailer[1:].strip()
            if not attr.isidentifier():
                return []
            for s in singles:
                out.extend(self.Attr(s, attr))
        elif trailer.startswith("["):
            for s in singles:
                if s.IsClass():
                    out.append(self._Specialised(s, trailer, loc, scope))
                else:
                    out.extend(self._SubscriptedForm(s, trailer, loc, scope))
        elif trailer.startswith("("):
            for s in singles:
                out.extend(self._Called(s))
        return self._Bounded(_Unique(out))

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
        if answer is None:
            return (), singles
        return list(answer), [s for s in singles if s in left]

    def _Specialised(self, single, trailer, loc=None, scope=None):
        terms = _si.exprops.SplitSubscriptsIntoTerms(trailer)
        terms = ["".join(t.split()) if "'" not in t and '"' not in t else t for t in terms]
        if loc is not None and (loc, scope) != (single.loc, single.scope_name):
            # a class's subscripts are read where the class is defined: one
            # written elsewhere that reads otherwise there carries the place
            # it was written
            terms = [self._PlacedTerm(t, loc, scope, single.loc, single.scope_name) for t in terms]
        subscripts = "[%s]" % ",".join(terms)
        leaf = _si.RemoveAllScopeNameSubscripts(_Leaf(single))
        return single.ReplaceInfoBytes(_si.kClassPrefix + (leaf + subscripts).encode("utf-8"))

    def _PlacedTerm(self, term, loc, scope, at, at_scope):
        if not term or term.startswith(":"):
            return term
        if set(self.Expr(term, loc, scope)) == set(self.Expr(term, at, at_scope or "")):
            return term
        return _si.PrefixWithLocationAndScope(term.encode("utf-8"), loc, scope).decode("utf-8")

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
        if single.IsClass():
            inst = _si.CreateSingleResolvedForInstance(single.loc, single.GetDefinedScopeName())
            return [] if inst is None else [inst]
        if single.IsDef():
            read = _DefReading(single.ibytes)
            if read is not None and read[0]:
                return self.Hint(read[0], single.loc, single.scope_name)
        return []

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

    def Attr(self, single, attr):
        if single.kind == _si.kModuleKind:
            found = self.BoundIn(single.loc, "", attr)
            if found is None:
                found = self._FromStarImports(single.loc, attr)
            if not found:
                module = single.ibytes[_si.kPrefixLen:].decode("utf-8", "replace")
                found = self._Module(module + "." + attr, single.loc)
            return found
        for loc, scope in self._AttrScopes(single):
            found = self.BoundIn(loc, scope, attr)
            if found:
                if single.IsClass():
                    found = [s.ReplaceInfoBytes(_si.kUnboundMethodPrefix + s.ibytes[_si.kPrefixLen:])
                             if s.kind == _si.kMethodKind else s for s in found]
                return found
        return []

    # --- classes -------------------------------------------------------------------------------

    def Bases(self, single):
        """The class singles of the bases, as written, read in the class's scope."""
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
            if not text or text.startswith("*") or _si.NonNestedFind(text, "=") >= 0:
                continue
            found = self.Expr(text, single.loc, single.scope_name)
            out.extend(s for s in (self.NamedTupleBase(s) or s for s in found) if s.IsClass())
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

        def visit(s):
            k = key(s)
            if k in seen or len(out) >= self.max_bases:
                return
            seen.add(k)
            out.append(s)
            if not self._Enter(("bases",) + k):
                return
            try:
                for b in self.Bases(s):
                    visit(b)
            finally:
                self._Leave(("bases",) + k)

        visit(single)
        builtins = self.cache.GetBuiltinLoc()
        if builtins is not None and (builtins, "object|0|") not in seen:
            obj = self.BoundIn(builtins, "", "object")
            out.extend(s for s in (obj or []) if s.IsClass())
        return out

    # --- the other operations ----------------------------------------------------------------------

    def TypeHintFor(self, resolved, loc, scope):
        names = []
        builtins = self.cache.GetBuiltinLoc()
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
            if s.loc != loc and s.loc != builtins:
                # read in the class's own module: the place the hint is read
                # in need not import it
                name = _si.PrefixWithLocationAndScope(name.encode("utf-8"), s.loc, "").decode("utf-8")
            names.append(name)
        names = list(dict.fromkeys(names))
        # (nothing nameable: the hint that allows anything)
        return " | ".join(names).encode("utf-8") if names else b"Any"

    def ReplaceTypingConstructs(self, resolved):
        typing = self.cache.GetTypingLoc()
        builtins = self.cache.GetBuiltinLoc()
        for s in list(resolved):
            base = self.NamedTupleBase(s)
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
            resolved.discard(s)
            resolved.add(_si.SingleResolvedInfo(_si.kClassPrefix + (target + "|0|" + leaf[len(bare):]).encode(
                "utf-8"), builtins, ""))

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


def _PositionalArgument(text, leaf, pos):
    """The text of positional argument pos of a call of leaf (`leaf(...)` or
    `mod.leaf(...)`), or None."""
    parts = _si.SplitTrailers(text.strip())
    if len(parts) < 2 or not parts[-1].startswith("(") or not parts[-1].endswith(")"):
        return None
    if "".join(parts[:-1]).strip().rsplit(".", 1)[-1] != leaf:
        return None
    args = [a.strip() for a in _si.NonNestedSplit(parts[-1][1:-1], ",")]
    for k, arg in enumerate(args):
        if arg.startswith("*") or re.match(r"[A-Za-z_]\w*\s*=(?!=)", arg) is not None:
            return None  # (what stands at pos is no longer told by position)
        if k == pos:
            return arg or None
    return None


def _NameInfoBytes(info, name):
    """A scope's info bytes of a name: its own names', else (an instance's
    scope) its instance names'."""
    ibytes = info.GetInfoBytes(name)
    if ibytes is None and info.inst_type_equivs and _si.IsInstanceScope(info.for_scope):
        ibytes = info.GetInfoBytes(name, None, True)
    return ibytes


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
