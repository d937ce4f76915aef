"""The resolver's Enum classes: a member (the Literal form the special
cases make of `Color.RED`) read as an instance of its class, and what its
`value` holds where the stubs say nothing of it (Any): the value its class
statement assigns it (`auto()` what the class's `_generate_next_value_`
gives, an int by the runtime's default), of an instance that is no known
member the values of all the class's members."""

from pysource import symbolinfo as _si
from pysource._engine.entries import _PlaceOf, _Unique

__all__ = ["CEnums"]

_kValueNames = frozenset(["value", "_value_"])
_kMaxMembers = 32  # members whose values an instance of an enum class may hold
_kMaxViews = 256  # enum instance scopes kept without their members
_gWithoutMembers = {}  # an enum class's instance scope information -> the one without its members


class CEnums:
    """CResolver's part that reads Enum members and their values."""

    def _EnumMember(self, single):
        """(the enum class single, the member's name) of an enum member's
        single, else None."""
        if not single.IsInstance() or single.IsLiteral() or single.loc != self.cache.GetTypingLoc():
            return None
        base, _, subs = _si.SplitScopeNameFromSuffixes(single.GetClassNameOfInstance() or "")
        if base != "Literal" or not subs:
            return None
        terms = _si.exprops.SplitSubscriptsIntoTerms(subs)
        placed = _PlaceOf(terms[0].strip()) if len(terms) == 1 else None
        if placed is None:
            return None
        loc, scope, text = placed[0] or single.loc, placed[1], placed[2].strip()
        if text.isidentifier():  # the name, read in its class's scope
            cls = _si.CreateSingleResolvedForClass(loc, scope) if scope else None
            return (cls, text) if cls is not None and self._IsEnumClass(cls) else None
        head, dot, name = text.rpartition(".")
        if not dot or not name.isidentifier():
            return None
        for cls in self.Expr(head, loc, scope):
            if cls.IsClass() and self._IsEnumClass(cls):
                return cls, name
        return None

    def _IsEnumClass(self, cls):
        if self.store is None:
            return False
        try:
            return self.store.GetClassDetailsIfEnumSubClass(cls, self.ctx) is not None
        except Exception:  # noqa: BLE001  (details that cannot be made say it is none)
            return False

    def _MemberAttr(self, member, attr, reached):
        """An attribute of an enum member: its class's instance's, but a
        `value` the stubs say nothing of, which is the member's own."""
        cls, name = member
        inst = _si.CreateSingleResolvedForInstance(cls.loc, cls.GetDefinedScopeName())
        if inst is None:
            return []
        found = self._AttrOfOwners(inst, attr, reached)
        if attr in _kValueNames:
            return self._EnumValue(found, cls, [name])
        return found

    def _InstanceEnumValue(self, single, found):
        """`value` of an instance of a class, where the stubs say nothing of
        it: of an enum class's instance, what its members' values are."""
        if not found or all(self._IsAny(s) for s in found):
            cls = _si.CreateSingleResolvedForClass(single.loc, single.GetClassNameOfInstance())
            if cls is not None and self._IsEnumClass(cls):
                return self._EnumValue(found, cls, None)
        return found

    def _EnumValue(self, found, cls, names):
        """The `value` of an instance of the enum class: what the stubs (or
        the class) say it is (`found`), else the values of the members named
        (of all the class's members for None)."""
        if found and not all(self._IsAny(s) for s in found):
            return found
        if self._DefinesNew(cls):
            return []  # (its own __new__ says what a member's value is)
        if names is None:
            names = self._MemberNames(cls)
        out = []
        for name in names[:_kMaxMembers]:
            out.extend(self._AssignedValue(cls, name))
        return self._Bounded(_Unique(out))

    def _AssignedValue(self, cls, name):
        """What the class statement assigns the member: auto() as what the
        class's _generate_next_value_ says it gives (an int where it says
        nothing)."""
        found = self.BoundIn(cls.loc, cls.GetDefinedScopeName(), name) or []
        out = []
        for s in found:
            if s.IsInstance() and not s.IsLiteral() and \
                    _si.RemoveAllScopeNameSubscripts(s.GetClassNameOfInstance() or "") == "auto|0|" and \
                    self.cache.GetImportNameForLoc(s.loc) == "enum":
                made = self._Called(self._GeneratedNext(cls))
                out.extend(made if made and not all(self._IsAny(m) for m in made) else self._Literal("int", None))
            else:
                out.append(s)
        return out

    def _GeneratedNext(self, cls):
        found = [s for s in self.Attr(cls, "_generate_next_value_") if s.IsDef()]
        return found[0] if found else cls

    def _HasDataType(self, cls):
        """Whether a class of the enum's resolution order other than the enum
        module's, an enum class or object makes its members' values (defines
        __new__: int of an IntEnum, str of `class E(str, Enum)`)."""
        for c in self.Mro(cls):
            scope = _si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or "")
            if self.cache.GetImportNameForLoc(c.loc) == "enum" or scope == "object|0|" and self._IsBuiltins(c.loc):
                continue
            info = self.engine.GetScopeInfo(c.loc, scope, self.ctx)
            if info is not None and info.GetInfoBytes("__new__") is not None and not self._IsEnumClass(c):
                return True
        return False

    def _DefinesNew(self, cls):
        """Whether a class of the enum's resolution order outside the enum
        module defines __new__."""
        for c in self.Mro(cls):
            if self._IsBuiltins(c.loc) or self.cache.GetImportNameForLoc(c.loc) == "enum":
                continue
            info = self.engine.GetScopeInfo(c.loc, _si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or ""),
                                            self.ctx)
            if info is not None and info.GetInfoBytes("__new__") is not None and \
                    self._Binds(info.GetInfoBytes("__new__")):
                return True
        return False

    def _MemberNames(self, cls):
        """The names of the enum class's members, as the special cases tell them."""
        info = self.engine.GetScopeInfo(cls.loc, _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or ""),
                                        self.ctx)
        handler = self._EnumHandler()
        if info is None or handler is None or self.store is None:
            return []
        try:
            details = self.store.GetClassDetailsIfEnumSubClass(cls, self.ctx)
        except Exception:  # noqa: BLE001
            return []
        if details is None:
            return []
        names = []
        for name, ibytes in info.type_equivs.items():
            if len(names) >= _kMaxMembers or not self._Binds(ibytes):
                continue
            try:
                if handler._GetFullyScopedForEnumValue(details, name, self.ctx) is not None:
                    names.append(name)
            except Exception:  # noqa: BLE001  (a name the special cases cannot read is no member)
                continue
        return names

    def _WithoutMembers(self, info, cls):
        """An enum class's instance scope information without its members,
        where the class has no data type (a member of it lists none of them
        as its names, as the runtime's dir() of it does not; one of an
        IntEnum lists its int's names and the members); any other as it is."""
        if self.cache.GetImportNameForLoc(cls.loc) == "enum" or self._IsBuiltins(cls.loc):
            return info
        kept = _gWithoutMembers.get(info)
        if kept is not None:
            return kept
        if not self._IsEnumClass(cls) or self._HasDataType(cls):
            return info
        members = set(self._MemberNames(cls)) & set(info.type_equivs)
        if not members:
            return info
        from pysource import scopeinfo as _sci
        names = {k: v for k, v in info.type_equivs.items() if k not in members}
        made = _sci.CScopeInfo(info.key, names, info.disk_mtime, info.incomplete)
        for name, ibytes in (info.inst_type_equivs or {}).items():
            made._SetInstInfoBytes(name, ibytes)
        made.scope_kind = info.scope_kind
        made.FinishedBuilding()
        if self.ctx is None or not self.ctx.fIncomplete:
            if len(_gWithoutMembers) >= _kMaxViews:
                _gWithoutMembers.clear()
            _gWithoutMembers[info] = made  # (by the very information: one read again is another)
        return made

    def _EnumHandler(self):
        from pysource import quirkrules
        special = self.engine._fSpecialCasedTypesSupport
        for handler in getattr(special, "_fSingleSpecialCasedList", None) or ():
            if isinstance(handler, quirkrules._CEnumSupport):
                return handler
        return None
