"""The resolver's classes: a class's bases as written (typing's NamedTuple
and TypedDict functions as the classes they make), its resolution order,
and classes and instances read as one another."""

from pysource import inferencectx as _ctx, symbolinfo as _si
from pysource._engine.entries import SplitPrefixes, _Entries, _Kind, _Leaf

__all__ = ["CClasses"]


class CClasses:
    """CResolver's part that reads classes and their bases."""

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
        if not any(n == "object|0|" and self.cache.IsBuiltinLoc(at) for at, n in seen):
            out.extend(self._ObjectClass())
        return out

    def _ObjectClass(self):
        """The builtin object class: the builtins' real stub's, whose members
        are typed, where there is one, else the generated stub's."""
        state = getattr(self.engine, "_fState", None)
        for at in (getattr(state, "real_builtins", None), self.cache.GetBuiltinLoc()):
            found = [s for s in (self.BoundIn(at, "", "object") or ()) if s.IsClass()] if at is not None else []
            if found:
                return found
        return []

    def Metaclass(self, single):
        """The metaclass of a class single: the most derived of the
        `metaclass=` of its class statement and its bases' (the typing
        module's own left out: its stub's classes are no runtime's bases),
        else the builtin type."""
        best = None
        for c in self.Mro(single):
            if self._IsBuiltins(c.loc) or self._IsTypingLoc(c.loc):
                continue
            text = self._MetaclassText(c)
            found = [s for s in self.Expr(text, c.loc, c.scope_name) if s.IsClass()][:1] if text else []
            if found and (best is None or self._OfClass(found[0], best[0]) and not self._OfClass(best[0], found[0])):
                best = found
        if best is not None:
            return best
        builtins = self.cache.GetBuiltinLoc()
        return [s for s in (self.BoundIn(builtins, "", "type") or ()) if s.IsClass()] if builtins else []

    def _MetaclassText(self, single):
        """The text of the `metaclass=` keyword of the class statement, or None."""
        info = _si.UnpackClassInfo(single.ibytes)
        bases = info.bases_text if info is not None else ""
        if not bases:
            defined = self._DefinitionOf(single)
            info = _si.UnpackClassInfo(defined.ibytes) if defined is not None and defined != single else None
            bases = info.bases_text if info is not None else ""
        for text in _si.NonNestedSplit(bases, ",") if bases else ():
            eq = _si.NonNestedFind(text, "=")
            if eq > 0 and text[:eq].strip() == "metaclass":
                return text[eq + 1:].strip() or None
        return None

    def _OfClass(self, single, cls):
        """Whether the single is the class, a subclass or an instance of either."""
        if single.IsInstance() and not single.IsLiteral():
            single = _si.CreateSingleResolvedForClass(single.loc, single.GetClassNameOfInstance())
        if single is None or not single.IsClass():
            return False
        want = _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "")
        return any(c.loc == cls.loc and _si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or "") == want
                   for c in self.Mro(single))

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
