"""The resolver's reading of which overloads a call's arguments fit by
their types, where several fit by their number and names: an argument fits
a parameter's hint unless what it is known to be is plainly none of what
the hint allows (no class of it derives from a class the hint names, with
int taken where float or complex is, and a constant where a Literal names
other constants). Whatever is not known (an argument that resolves to
nothing, a type variable, a protocol, Any, a callable) fits."""

from pysource import symbolinfo as _si
from pysource._engine.arguments import _IsLambda, _MatchArgs

__all__ = ["COverloads"]

# a value of the first is taken where the second is asked for
_kPromotions = {"int|0|": ("float|0|", "complex|0|"), "float|0|": ("complex|0|",), "bool|0|": ("float|0|",
                                                                                               "complex|0|"),
                "bytearray|0|": ("bytes|0|",), "memoryview|0|": ("bytes|0|",)}
_kAnything = frozenset(["Any", "object", "typing.Any", "...", "Callable", "Hashable"])
_kNoValue = object()
# the builtin class of a constant's value (by its type's name)
_kConstantClasses = {"bool": "bool", "int": "int", "float": "float", "complex": "complex", "str": "str",
                     "bytes": "bytes"}


# what a protocol's class statement may define that is no member a value must have
_kNoMembers = frozenset(["__init__", "__new__", "__class_getitem__", "__init_subclass__", "__subclasshook__",
                         "__slots__", "__hash__"])


class COverloads:
    """CResolver's part that tells the overloads a call's arguments fit by their types."""

    def _TypedFits(self, overloads, args, loc, scope, skips, receiver):
        """The (def, unpacked info) overloads whose parameters the arguments
        fit by their types: the first of them where what decides it is
        known of every argument (as a type checker takes the first that
        fits), else all that may fit. `skips(d, info)` tells whether the call
        passes the first parameter itself, `receiver(d)` the value it is
        called on (or None)."""
        if loc is None or len(overloads) < 2:
            return overloads
        known = {}  # argument text -> (its classes or None where not known, its constant value)
        matched = []
        for d, info in overloads:
            params = list(info.arg_info_list)
            bound = {}
            if skips(d, info) and params and params[0].prefix is None:
                first = (params[0].type_hint or "").strip()
                on = receiver(d)
                if first.isidentifier() and on is not None:
                    # (a type variable the value it is called on binds: `self: _D, other: _D`)
                    bound[first] = self._ClassesOf([on]) if not on.IsClass() else []
                params = params[1:]
            matched.append((d, info, bound, [(p.type_hint.strip(), arg) for p, arg in _MatchArgs(params, args,
                                                                                                  starred=True)
                                             if p.type_hint]))
        # (an argument nothing is known of leaves the choice open only where the hints differ)
        hints = {}
        for _, _, _, pairs in matched:
            for hint, arg in pairs:
                hints.setdefault(arg, set()).add(hint)
        out, certain = [], True
        for d, info, bound, pairs in matched:
            fits, sure = True, True
            for hint, arg in pairs:
                fit = self._ArgFits(hint, arg, loc, scope, d, known, bound)
                if fit is False:
                    fits = False  # (ruled out for certain, whatever else is not known)
                    break
                sure = sure and (fit is not None or len(hints[arg]) == 1)
            if fits:
                out.append((d, info))
                certain = certain and sure
                if certain:
                    return out
        return out

    def _ArgFits(self, hint, arg, loc, scope, single, known, bound):
        """True where the argument fits the hint, False where it does not,
        None where what is known of it does not tell."""
        hint = hint.strip()
        if hint[:1] in "'\"" and hint[-1:] == hint[:1]:
            hint = hint[1:-1].strip()
        if arg not in known:
            known[arg] = self._ArgClasses(arg, loc, scope)
        classes, value = known[arg]
        if classes is None and value is _kNoValue:
            return None
        answers = [self._AlternativeFits(alt.strip(), classes, value, single, bound)
                   for alt in self._Alternatives(hint)]
        return True if True in answers else None if None in answers else False

    def _Alternatives(self, hint):
        """The alternatives of a union hint (X | Y, Union[X, Y], Optional[X])."""
        alternatives = _si.NonNestedSplit(hint, "|")
        if len(alternatives) > 1:
            return [a for alt in alternatives for a in self._Alternatives(alt.strip())]
        parts = _si.SplitTrailers(hint)
        if len(parts) == 2 and parts[1].strip().startswith("["):
            head = parts[0].strip().rsplit(".", 1)[-1]
            terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(parts[1].strip())]
            if head == "Optional" and len(terms) == 1:
                return self._Alternatives(terms[0]) + ["None"]
            if head == "Union":
                return [a for t in terms for a in self._Alternatives(t)]
        return [hint]

    def _ArgClasses(self, arg, loc, scope):
        """(the classes of what the argument is, its constant value or
        _kNoValue) or (None, _) where something of it is not known."""
        try:
            value = _si.ObjectForConstantLiteral(arg) if arg[:1] in "'\"-0123456789TFNb" or arg[:2] in (
                "rb", "br") else _kNoValue
        except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
            value = _kNoValue
        if value is None and self.cache.FetchSingleResolveds() and self.cache.fNoneClassSingle is not None:
            return [self.cache.fNoneClassSingle], value
        if value is not _kNoValue and type(value).__name__ in _kConstantClasses:
            builtins = self.cache.GetBuiltinLoc()
            found = [c for c in (self.BoundIn(builtins, "", _kConstantClasses[type(value).__name__]) or ())
                     if c.IsClass()] if builtins is not None else []
            return (found or None), value
        if _IsLambda(arg):
            return (self._TypesClass("FunctionType") or None), value  # (a function: never None, nor a constant)
        singles = self.Expr(arg, loc, scope)
        if not singles or any(not (s.IsInstance() or s.IsLiteral()) or self._IsAny(s) or self._IsTypeVar(s)
                              for s in singles):
            return None, value
        classes = self._ClassesOf(singles)
        return (classes if len(classes) == len(singles) else None), value

    def _AlternativeFits(self, alt, classes, value, single, bound):
        """Whether an argument of those classes (None: not known) and that
        constant value fits one alternative of a hint: True, False, or None
        where it does not tell."""
        if not alt or alt in _kAnything:
            return None
        if alt == "None":
            if value is None or any(self._IsNoneClass(c) for c in classes or ()):
                return True
            return False if value is not _kNoValue or classes is not None else None
        parts = _si.SplitTrailers(alt)
        head = parts[0].strip().rsplit(".", 1)[-1]
        if len(parts) == 2 and parts[1].strip().startswith("[") and head == "Literal":
            if value is _kNoValue:
                return None
            try:
                wanted = [_si.ObjectForConstantLiteral(t.strip())
                          for t in _si.exprops.SplitSubscriptsIntoTerms(parts[1].strip())]
            except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
                return None
            return any(type(w) is type(value) and w == value for w in wanted)
        if classes is None:
            return None
        if alt in bound:
            wanted = bound[alt]
        elif len(parts) > 2 or head in ("type", "Type", "Callable", "TypeGuard", "Unpack") or \
                alt.isidentifier() and self._NamesTypeVar(single.loc, single.scope_name, alt):
            return None
        elif alt in ("Self", "typing.Self", "typing_extensions.Self", "_typeshed.Self"):
            # (the value the method is called on: of the class that defines it, or a subclass)
            owner = _si.CreateSingleResolvedForClass(single.loc, single.scope_name) if single.scope_name else None
            wanted = [owner] if owner is not None and single.kind in (_si.kMethodKind, _si.kUnboundMethodKind) else []
        else:
            hinted = self.Hint(alt, single.loc, single.scope_name)
            forms = [self._LiteralTerms(s) for s in hinted]
            if any(f is not None for f in forms):
                # an alias of a Literal form (OpenTextMode): the constants it names
                if value is _kNoValue:
                    return None
                if any(type(w) is type(value) and w == value for f in forms if f for w in f):
                    return True
                return None if any(f is None for f in forms) else False
            wanted = self._ClassesOf(hinted)
        loose = [w for w in wanted if self._IsAny(w) or self._IsProtocolClass(w) and not self._LacksMembers(classes, w)]
        if any(self._Derives(c, w) for c in classes for w in wanted if w not in loose):
            return True
        return None if loose or not wanted else False

    def _LiteralTerms(self, single):
        """The constants a Literal form's instance names (a list), or None
        for any other single."""
        if not single.IsInstance() or single.IsLiteral() or not self._IsTypingLoc(single.loc):
            return None
        base, _, subs = _si.SplitScopeNameFromSuffixes(single.GetClassNameOfInstance() or "")
        if base != "Literal" or not subs:
            return None
        try:
            return [_si.ObjectForConstantLiteral(t.strip()) for t in _si.exprops.SplitSubscriptsIntoTerms(subs)]
        except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
            return None

    def _Derives(self, cls, wanted):
        if self._OfClass(cls, wanted):
            return True
        name = _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "")
        promoted = _kPromotions.get(name) if self._IsBuiltins(cls.loc) else None
        return bool(promoted) and self._IsBuiltins(wanted.loc) and \
            _si.RemoveAllScopeNameSubscripts(wanted.GetDefinedScopeName() or "") in promoted

    def _IsNoneClass(self, cls):
        return self._IsBuiltins(cls.loc) and _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "") == \
            "NoneType|0|"

    def _LacksMembers(self, classes, protocol):
        """Whether each of the classes, all of the builtins (whose members the
        stub writes out), lacks a method the protocol's class statement
        declares (str is no PathLike: it has no __fspath__)."""
        if not classes or not all(self._IsBuiltins(c.loc) for c in classes):
            return False
        scope = _si.RemoveAllScopeNameSubscripts(protocol.GetDefinedScopeName() or "")
        info = self.engine.GetScopeInfo(protocol.loc, scope, self.ctx)
        names = [n for n in (info.type_equivs if info is not None else ()) if n not in _kNoMembers and
                 any(s.IsDef() for s in self.BoundIn(protocol.loc, scope, n) or ())]
        if not names:
            return False
        for c in classes:
            inst = _si.CreateSingleResolvedForInstance(c.loc, c.GetDefinedScopeName())
            if inst is None or all(self.Attr(inst, n, {}) for n in names):
                return False
        return True

    def _IsProtocolClass(self, cls):
        """Whether the class is a protocol: typing's Protocol among the bases
        its class statement writes (a class derived from a protocol is none)."""
        for c in self._WrittenBases(cls):
            if c.IsClass() and _si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or "") == "Protocol|0|" and \
                    self._IsTypingLoc(c.loc):
                return True
        return False
