"""The resolver's hints and type variables. Typed code is read as its
hints say: a hint names instances (a union each of its alternatives, a
qualifier its first term, `type[C]` the class), read with Self and the type
variables in force (a _Subst: a specialised class's, bound through the class
details of the details store, and a def's own, bound by a call's arguments).
A subscript term written in another module than the class it specialises is
written behind the location and scope it is read in (entries' _Placed)."""

import re

from pysource import symbolinfo as _si
from pysource._engine.displays import _HasFor, _kMaxDisplayText
from pysource._engine.entries import EntryPlace, SplitPrefixes, _Entries, _Kind, _kNone, _PlaceOf, _Placed
from pysource._engine.entries import _UnionTerms, _Unique

__all__ = ["CHints"]

_kUnions = frozenset(["Union", "Optional"])
# annotations whose first subscript term is what the name holds
_kQualifiers = frozenset(["Final", "ClassVar", "Annotated", "Required", "NotRequired", "ReadOnly"])
_kTypeVarClasses = frozenset(["TypeVar", "ParamSpec", "TypeVarTuple"])
# names a subscript term may hold that read the same in every module
_kEverywhere = frozenset(["int", "str", "bytes", "float", "complex", "bool", "object", "None", "list", "dict", "set",
                          "frozenset", "tuple", "type", "bytearray", "memoryview", "range", "slice", "Ellipsis"])
_kIdentifier = re.compile(r"(?<![\w.:])([^\W\d]\w*)")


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


class CHints:
    """CResolver's part that reads hints, with the type variables in force."""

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
        alternatives = _UnionTerms(text)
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
        if text.isidentifier() and self.subst is not None and self.subst.Get(text) is not _kNone:
            found = self.Name(loc, scope, text)
            if text == "Self" or not found or any(self._IsTypeVar(s) for s in found):
                # a type variable in force: its value was read as a hint where it was bound (of
                # type[C] the class)
                return self._TypeVarValue(text, found, loc)
        return self._AsInstances(self._Builtins(self._Aliased(self.Expr(text, loc, scope))))

    def _Builtins(self, singles):
        """typing's aliases of builtin classes (List[int]) as the builtin classes."""
        typing = self.cache.GetTypingLoc()
        if not any(s.IsClass() and s.loc == typing for s in singles):
            return singles
        found = set(singles)
        self.ReplaceTypingConstructs(found)
        return [s for s in singles if s in found] + [s for s in found if s not in singles]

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

    def _IsAny(self, single):
        """Whether the single is typing's Any (or its class), which says nothing of a value."""
        if single.IsLiteral() or not (single.IsInstance() or single.IsClass()):
            return False
        name = single.GetClassNameOfInstance() if single.IsInstance() else single.GetDefinedScopeName()
        return _si.RemoveAllScopeNameSubscripts(name or "") == "Any|0|" and self._IsTypingLoc(single.loc)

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

    def _NamesTypeVar(self, loc, scope, name):
        """Whether the name is bound to a type variable where it is read, told
        from the text it is bound to (a TypeVar call, a type parameter, an
        import of one) without resolving it."""
        for _, _, rest, kind in self._WrittenBindings(loc, scope, name):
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
        return False

    def _WrittenBindings(self, loc, scope, name, depth=0):
        """(location, scope name, its own info bytes, their kind) of each
        entry of the first scope that binds the name where it is read, an
        import of it followed into the module it comes from (3 deep)."""
        for at, s in self._NameScopes(loc, scope):
            info = self.engine.GetScopeInfo(at, s, self.ctx)
            ibytes = info.GetInfoBytes(name) if info is not None else None
            if ibytes is None or not self._Binds(ibytes):
                continue
            for entry in _Entries(ibytes):
                rest = SplitPrefixes(entry)[4]
                kind = _Kind(rest)
                if kind != _si.kFromImportKind:
                    yield at, s, rest, kind
                elif depth < 3:
                    module, _, imported = rest[_si.kPrefixLen:].decode("utf-8", "replace").partition(" ")
                    target = self.engine.GetLocForNameInImportNamespace(module, at, self.ctx)
                    if target is not None:
                        yield from self._WrittenBindings(target, "", imported.strip() or name, depth + 1)
            return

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

    def _TermText(self, term, loc, scope, cls_loc):
        if loc is None or not term or term.startswith(":") or term == "...":
            return term
        if term[0] in "'\"":
            # a forward reference: read where it is written
            return term if loc == cls_loc and not scope else _Placed(term, loc, scope)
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
            if term in names:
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
        return " | ".join(texts[:4]) if texts else "Any"  # (nothing known of it: no value the hint names)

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
            found = [d for d in [details] + list(getattr(details, "fAllBaseDetailsList", None) or ())
                     if d.fDefinedScope is not None and
                     _si.RemoveAllScopeNameSubscripts(d.fDefinedScopeName or "") == want]
            bound = None
            for d in found:
                if d.fDefinedScope.loc != owner.loc:
                    continue
                if not d.fSubscripts:
                    return {}
                bound = dict(d.GetTypeVarSubstitionDict(owner.loc, d.fSubscripts) or {})
                break
            for d in found if bound is None else ():
                if d.fSubscripts and self._SameAbstractClass(d.fDefinedScope.loc, owner.loc):
                    # the typing stub's class stands for the collections.abc one the details read
                    # (typing's alias of it): its type variables in the order of the subscripts
                    terms = d.fSubscripts if not isinstance(d.fSubscripts, str) else \
                        _si.exprops.SplitSubscriptsIntoTerms(d.fSubscripts)
                    bound = {name: (cls.loc, "", term.strip()) for name, term in zip(self._OrderedTypeVars(owner),
                                                                                      terms)}
                    break
            if bound and found[0] is not details and details.fSubscripts:
                bound = self._UnderOwnBindings(bound, details, cls)
            return bound or {}
        except Exception:  # noqa: BLE001  (details that cannot be made bind nothing)
            return {}

    def _UnderOwnBindings(self, bound, details, cls):
        """A base's type variables bound to texts that name the specialised
        class's own type variables (Foo[int] of `class Foo(Base[list[T]])`),
        with those read as what the class binds them to."""
        own = dict(details.GetTypeVarSubstitionDict(cls.loc, details.fSubscripts) or {})
        if not own:
            own = self._NestedTypeVars(cls, details.fSubscripts)
        if not own:
            return bound
        values = _Subst(None, own)
        out = {}
        for name, value in bound.items():
            if isinstance(value, tuple):
                at, in_scope, text = value
            elif isinstance(value, list):
                out[name] = value
                continue
            else:
                at, in_scope, text = value.loc, value.scope_name, value.name
            placed = _PlaceOf(text)
            body = placed[2] if placed is not None else text
            if not any(n in own for n in _kIdentifier.findall(body)):
                out[name] = value
                continue
            if placed is not None:
                at, in_scope = placed[0] or at, placed[1]
            body = _kIdentifier.sub(lambda m: self._ValueText(m.group(1), values) if m.group(1) in own else
                                    m.group(1), body)
            out[name] = (at, in_scope, body)
        return out

    def _NestedTypeVars(self, cls, subscripts):
        """A specialised class's own type variables bound to its subscript's
        terms, where they are found only inside its bases' subscripts
        (`class Foo(Base[list[T]])`): in the order they come in there, or
        Generic's."""
        info = _si.UnpackClassInfo(cls.ibytes)
        bases = info.bases_text if info is not None else ""
        if not bases:
            defined = self._DefinitionOf(cls)
            info = _si.UnpackClassInfo(defined.ibytes) if defined is not None else None
            bases = info.bases_text if info is not None else ""
        texts = [t.strip() for t in _si.NonNestedSplit(bases, ",")] if bases else []
        generic = [t for t in texts if t.split("[", 1)[0].strip().rsplit(".", 1)[-1] == "Generic"]
        names = [n for t in (generic or texts) if "[" in t for n in _kIdentifier.findall(t[t.index("["):])]
        names = [n for n in dict.fromkeys(names) if n not in _kEverywhere and
                 self._NamesTypeVar(cls.loc, cls.scope_name, n)]
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(subscripts)] if isinstance(
            subscripts, str) else list(subscripts)
        if not names or len(names) != len(terms):
            return {}
        return {n: (cls.loc, cls.scope_name, t) for n, t in zip(names, terms)}

    def _SameAbstractClass(self, loc, owner_loc):
        """Whether a class of that name at loc is the typing stub's one at
        owner_loc (collections.abc's abstract classes, which typing aliases)."""
        return self._IsTypingLoc(owner_loc) and self.cache.GetImportNameForLoc(loc) in (
            "_collections_abc", "collections.abc", "typing")

    def _OrderedTypeVars(self, cls):
        """The distinct type variables of the class, in order, from its details."""
        try:
            details = self.store.GetClassDetails(cls, self.ctx) if self.store is not None else None
            return list(dict.fromkeys(details.GetOrderedTypeVars(cls.loc) or ())) if details is not None else []
        except Exception:  # noqa: BLE001  (details that cannot be made name none)
            return []
