"""The resolver's trailers: an attribute (through a module, or the
resolution order of a class, an instance or a literal's class; a property
read as its getter's hint), a subscript (a class specialised, a typing form
subscripted, a value's item) and, through the calls' part, a call; the
special cases' dispatcher answers each first."""

from pysource import inferencectx as _ctx, symbolinfo as _si
from pysource._engine.displays import _HasFor
from pysource._engine.entries import _DefReading, _Leaf, _Unique, kNoProperty, kPropertyGetter
from pysource._engine.enums import _kValueNames
from pysource._engine.hints import _Subst

__all__ = ["CTrailers"]

# decorators that are never another name of property
_kNoPropertyNames = frozenset(["staticmethod", "classmethod", "overload", "abstractmethod", "final", "override",
                               "property", "contextmanager", "asynccontextmanager", "wraps", "cache", "lru_cache",
                               "cached_property", "deprecated", "dataclass", "total_ordering", "singledispatch"])

# The dispatcher's operation for each kind of trailer (subscript, attribute,
# call).
_kTrailerOps = {"[": 0, ".": 1, "(": 2}


class CTrailers:
    """CResolver's part that applies a trailer to what came before it."""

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
        if any(s.kind == _si.kInferredTypeHintKind for s in singles):
            singles = self._HintsRead(singles)
        if trailer.startswith("[") and any(self._IsCallableForm(s) for s in singles):
            # Callable[[A], R]: a def whose call gives R, read where the subscript is written
            terms = _si.exprops.SplitSubscriptsIntoTerms(trailer)
            if len(terms) == 2:
                made = _si.packedops.PackDefInfo(_si.kFunctionKind, "Callable|0|", self._CallableParams(terms[0]),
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
                    out.extend(self._MetaclassItem(s, trailer, loc, scope) or [self._Specialised(s, trailer, loc,
                                                                                                  scope)])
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

    def _CallableParams(self, params):
        """The parameters of the def a Callable[[A, B], R] stands for: one
        positional-only parameter a type each (their types bind the def's
        type variables to the arguments); of Callable[..., R] any."""
        params = params.strip()
        if not (params.startswith("[") and params.endswith("]")) or not params[1:-1].strip() or \
                _si.NonNestedFind(params[1:-1], "'") >= 0 or _si.NonNestedFind(params[1:-1], '"') >= 0:
            return "*args, **kwargs"
        types = [t.strip() for t in _si.NonNestedSplit(params[1:-1], ",") if t.strip()]
        if any(t.startswith("*") or t == "..." for t in types):
            return "*args, **kwargs"
        return ", ".join("__p%d: %s" % (i, t) for i, t in enumerate(types)) + ", /"

    def _HintsRead(self, singles):
        """The singles with each inferred hint (a named tuple field's
        annotation) read as the instances it names, where it is written."""
        out = []
        for s in singles:
            if s.kind == _si.kInferredTypeHintKind:
                text = s.ibytes[_si.kPrefixLen:].decode("utf-8", "replace")
                out.extend(self.Hint(text, s.loc, s.scope_name or ""))
            else:
                out.append(s)
        return _Unique(out)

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

    def _IsCallableForm(self, single):
        """typing's Callable, or the abstract class Callable of collections.abc."""
        if single.IsInstance() and not single.IsLiteral():
            return single.loc == self.cache.GetTypingLoc() and \
                _si.RemoveAllScopeNameSubscripts(single.GetClassNameOfInstance() or "") == "_CallableType|0|"
        if single.IsClass():
            return _Leaf(single) == "Callable|0|" and (self.cache.GetImportNameForLoc(single.loc) or "") in (
                "_collections_abc", "collections.abc", "typing")
        return False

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
        literal, a named tuple's field), a list display's that the file adds
        nothing to, or None where it tells nothing."""
        try:
            i = int(index, 0)
        except ValueError:
            return None
        if single.IsLiteral():
            head, _, text = single.ibytes[_si.kPrefixLen:].partition(b": ")
            brackets = "()" if head.startswith(b"tuple") else "[]" if head.startswith(b"list") else None
            if brackets is None:
                return None
            text = text.decode("utf-8", "replace").strip()
            if not (text.startswith(brackets[0]) and text.endswith(brackets[1])) or \
                    brackets == "[]" and _HasFor(text[1:-1]):
                return None
            items = [t for t in _si.NonNestedSplit(text[1:-1], ",") if t.strip()]
            if brackets == "[]" and any(t.strip().startswith("(:") for t in items):
                return None  # (items the file adds, written behind their place: no longer told by position)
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
            return found or self._TypeAttr(single, ("ModuleType",), attr, reached)
        member = self._EnumMember(single)
        if member is not None:
            return self._MemberAttr(member, attr, reached)
        found = self._AttrOfOwners(single, attr, reached)
        if attr in _kValueNames and single.IsInstance() and not single.IsLiteral():
            found = self._InstanceEnumValue(single, found)
        return found

    def _AttrOfOwners(self, single, attr, reached):
        """Attr of a class, an instance or a literal through its class's
        resolution order (a class's through its metaclass then, a def's
        through its type in the types module)."""
        untyped = None  # (what a real stub's class has only from its generated stub, its owner)
        for owner in self._Owners(single):
            loc, scope = owner.loc, owner.GetDefinedScopeName()
            if not single.IsClass():
                scope = _si.GetInstanceNameForClass(scope)
            found = self._InstanceValue(single, owner, loc, scope, attr)
            if found and untyped is None and self._OnlyGenerated(found, owner):
                # (the generated stub's def says nothing of what it gives, where a base in the real
                # stubs may: dict's setdefault is MutableMapping's there)
                untyped = (found, owner)
                continue
            if found:
                return self._FoundOn(single, owner, found, reached)
        if untyped is not None:
            return self._FoundOn(single, untyped[1], untyped[0], reached)
        if single.IsClass():
            return self._MetaclassAttr(single, attr, reached)
        if single.IsDef():
            # a method read through its value is a bound method; any other def a function
            kinds = ("MethodType", "FunctionType") if single.kind == _si.kMethodKind else ("FunctionType",)
            return self._TypeAttr(single, kinds, attr, reached)
        return []

    def _FoundOn(self, single, owner, found, reached, bound=False):
        """What Attr gives of the singles found in the owner's scope (a def
        found on a class unbound, but for `bound`: a metaclass's)."""
        if single.IsClass() and not bound:
            found = [s.ReplaceInfoBytes(_si.kUnboundMethodPrefix + s.ibytes[_si.kPrefixLen:])
                     if s.kind == _si.kMethodKind else s for s in found]
        elif any(s.IsDef() for s in found):
            found = self._Properties(single, owner, found)
        if reached is not None:
            for s in found:
                if s.IsDef():
                    reached.setdefault(s, []).append((single, owner))
        return found

    def _OnlyGenerated(self, found, owner):
        """Whether what a class of a real stub has of a name are only defs of
        the stub generated of the running interpreter's module (merged into
        the real stub's class where it lacks them)."""
        state = getattr(self.engine, "_fState", None)
        stub_dir = getattr(state, "stub_dir", None)
        if not stub_dir or not all(s.IsDef() for s in found):
            return False
        import os

        def generated(loc):
            path = state.Path(loc)
            return isinstance(path, str) and os.path.dirname(path) == stub_dir
        return not generated(owner.loc) and all(generated(s.loc) for s in found)

    def _MetaclassAttr(self, single, attr, reached):
        """An attribute a class has from its metaclass (what the class's
        resolution order lacks): read on the class as the metaclass's
        instance, a def of it bound to the class."""
        for meta in self.Metaclass(single):
            for owner in self.Mro(meta):
                scope = _si.GetInstanceNameForClass(owner.GetDefinedScopeName())
                before = self.subst
                self.subst = _Subst(before, {"Self": [single]})
                try:
                    found = self.BoundIn(owner.loc, scope, attr)
                finally:
                    self.subst = before
                if found:
                    return self._FoundOn(single, owner, found, reached, bound=True)
        return []

    def _MetaclassItem(self, single, trailer, loc, scope):
        """A class subscripted where its metaclass defines __getitem__
        (an Enum class's member by its name): what that gives; else nothing
        (the class is specialised)."""
        if self._IsBuiltins(single.loc) or self._IsTypingLoc(single.loc):
            return []
        inner = trailer.strip()[1:-1].strip()
        reached = {}
        out = []
        for m in self._MetaclassAttr(single, "__getitem__", reached):
            if m.IsDef():
                for through in reached.get(m) or [None]:
                    out.extend(self._Returned(m, [inner], loc, scope, through))
        return out

    def _TypeAttr(self, single, kinds, attr, reached):
        """An attribute that a module or a def has as an instance of its type
        in the types module (ModuleType, MethodType, FunctionType): the first
        of `kinds` that the types module (its stub, else the stub the build
        writes of the running interpreter's) defines."""
        for kind in kinds:
            for cls in self._TypesClass(kind):
                inst = _si.CreateSingleResolvedForInstance(cls.loc, cls.GetDefinedScopeName())
                if inst is not None:
                    return self.Attr(inst, attr, reached)
        return []

    def _TypesClass(self, name):
        """The class singles of the types module's class of that name."""
        types_loc = self.cache.GetTypesLoc()
        found = [s for s in (self.BoundIn(types_loc, "", name) or ()) if s.IsClass()] if types_loc else []
        if not found:
            stub = self._TypesClassLoc(types_loc)
            found = [s for s in (self.BoundIn(stub, "", name) or ()) if s.IsClass()] if stub is not None else []
        return found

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
            read = self._PropertyReading(s) if s.IsDef() else None
            if read is None or read[1] == kNoProperty:
                out.append(s)
                continue
            props = True
            if read[1] == kPropertyGetter:
                out.extend(self._Returned(s, [], None, None, (single, owner)))
        return out if props else found

    def _PropertyReading(self, single):
        """_DefReading of a def single, with a decorator that names the
        builtin property or a subclass of it by another name
        (`_magic_enum_attr = property`, an import of it as another name)
        read as property."""
        read = _DefReading(single.ibytes)
        if read is None or read[1] != kNoProperty:
            return read
        info = _si.UnpackDefInfoStr(single.ibytes)
        for d in info.decorators if info is not None else ():
            if d.isidentifier() and d not in _kNoPropertyNames:
                builtin = [c for c in (self.BoundIn(self.cache.GetBuiltinLoc(), "", "property") or ()) if c.IsClass()]
                if builtin and any(c.IsClass() and self._OfClass(c, builtin[0])
                                   for c in self.Name(single.loc, single.scope_name, d)):
                    return read[0], kPropertyGetter
        return read
