"""The resolver's names: the scopes a name is looked up in (the scope, the
enclosing defs, the module, the builtins), star imports (by the target's
literal __all__, else its public names), the typing module's own names and
aliases, and what the info bytes of a name bind it to (assignments, imports,
annotations, globals, parameters)."""

from pysource import inferencectx as _ctx, symbolinfo as _si
from pysource._engine.entries import EntryPlace, SplitPrefixes, _BindingEntries, _Entries, _Kind, _KeptReading
from pysource._engine.entries import _NameInfoBytes, _ReadBinds, _Unique, _gBinds, _kDefKinds, _kNone, _kNotBinding
from pysource._engine import reads as _reads
from pysource._engine.hints import _Subst

__all__ = ["CNames"]

# annotations that say how a name is declared, not what it holds
_kDeclarationOnly = frozenset(["TypeAlias", "Final", "ClassVar"])
_gTypingStubs = {}  # directory of the standard library's stubs -> the location of its typing stub, or None
# what the typing stub reads from typing itself
_kTypingOwn = frozenset(["TypeVar", "ParamSpec", "TypeVarTuple", "Generic", "Protocol", "overload", "Self",
                         "NamedTuple", "TypedDict"])


class CNames:
    """CResolver's part that looks names up and reads what binds them."""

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
        elif scope == "" and found and self._IsTypingLoc(loc) and all(
                s.IsInstance() and _si.RemoveAllScopeNameSubscripts(s.GetClassNameOfInstance() or "") ==
                "_SpecialForm|0|" for s in found):
            # a stub's special form (typing_extensions' `Literal: _SpecialForm`) is typing's own
            typing = self.cache.GetTypingLoc()
            own = self.BoundIn(typing, "", name) if typing is not None and typing != loc else None
            found = own or found
        return self._Decorated(found, loc, scope, name)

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

    def _IsTypingLoc(self, loc):
        """Whether the location is typing's (or typing_extensions')."""
        return loc == self.cache.GetTypingLoc() or self.cache.GetImportNameForLoc(loc) in ("typing",
                                                                                        "typing_extensions")

    def _IsBuiltins(self, loc):
        """Whether the location is the builtins' (their generated stub or the real one)."""
        return self.cache.IsBuiltinLoc(loc) or self.cache.GetImportNameForLoc(loc) == "builtins"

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
        of the star entries at loc: kept while the listings the modules were
        found from stand (a star import is read for every name looked up
        through it)."""
        state = getattr(self.engine, "_fState", None)
        if state is None:
            return self._StarModules(loc, stars)
        return _reads.Found(state, state.star_targets, (loc, stars), lambda: self._StarModules(loc, stars))

    def _StarModules(self, loc, stars):
        kept = []
        for entry in _Entries(stars):
            _, _, cond, _, rest = SplitPrefixes(entry)
            if _Kind(rest) == _si.kFromImportKind:
                module = rest[_si.kPrefixLen:].split(b" ", 1)[0].decode("utf-8", "replace")
                kept.append((cond, module, self.engine.GetLocForNameInImportNamespace(module, loc, self.ctx)))
        return tuple(kept)

    def _AllNames(self, target):
        """The names the target module's __all__ holds (a frozenset), or None
        where it holds no sequence of strings: found once per context, and
        kept while what finding them read stands where they read no editor's
        text (as the engine keeps resolutions)."""
        state = getattr(self.engine, "_fState", None)
        if state is None:
            return self._FindAll(target)
        names = state.star_values.Get(state, target, _kNone)
        if names is not _kNone:
            return names
        warm, found = state.all_values
        if warm is not self.engine._fWarmScopes:
            found = {}
            state.all_values = (self.engine._fWarmScopes, found)
        kept = found.get(target)
        if kept is not None:
            state.text_reads += kept[1]  # (what reads them read an editor's text when they did)
            _reads.Note(state, kept[2])
            return kept[0]
        reads = state.text_reads
        token = _reads.Open(state)
        try:
            names = self._FindAll(target)
        finally:
            snap = _reads.Close(state, token)
        read_text = state.text_reads != reads
        if snap is not None:
            found[target] = (names, read_text, snap)
            if not read_text and (self.ctx is None or not self.ctx.fIncomplete):
                state.star_values.Put(target, names, snap)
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
            before = self.subst
            if params and before is None:
                # a parameter's hint is read as its def's: a type variable its call does not bind
                # stands for its bound or constraints
                self.subst = _Subst(None)
            try:
                for text, at, in_scope in hints:
                    hinted.extend(self.Hint(form % text, at, in_scope))
            finally:
                self.subst = before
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
