# The Python part of pysource.infercalls, run when the module is imported in a
# namespace of its own: the bodies behind the classes' tables (each _Name is
# the operation Name, given its object first). What __all__ names becomes a
# module attribute.
#
# A def's information comes from its info bytes (symbolinfo's
# UnpackDefInfoStr); argument and call texts are split outside brackets and
# string literals and never evaluated.

from pysource import infercalls as _mod, symbolinfo as _si

__all__ = ["kBuiltinMethodDecorators", "kImplicitMethodDecorators"]

kBuiltinMethodDecorators = frozenset(["staticmethod", "classmethod", "property"])
# Methods the interpreter wraps itself, decorated or not.
kImplicitMethodDecorators = {"__new__": "staticmethod", "__init_subclass__": "classmethod",
                             "__class_getitem__": "classmethod"}
_kMethodKinds = frozenset([_si.kMethodKind, _si.kUnboundMethodKind])
_kDefKinds = frozenset([_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind])
_kMaxOverloads = 256      # definitions of one name read for its overloads


def _LocCache(support):
    engine = support._fEngine
    return None if engine is None else getattr(engine, "_fLocCache", None)


def _CheckSingle(single):
    if single is not None and not isinstance(single, _si.CSingleResolvedInfo):
        raise TypeError("Cannot convert %s to pysource.symbolinfo.CSingleResolvedInfo" % type(single).__name__)
    return single


# --- CCallableSupport ----------------------------------------------------------------------------


def _GetUnpackedDefInfo(support, def_single):
    if _CheckSingle(def_single) is None or def_single.kind not in _kDefKinds:
        return None
    lc = _LocCache(support)
    is_stub = bool(lc is not None and lc.IsPyiLocation(def_single.loc))
    return _si.UnpackDefInfoStr(def_single.ibytes, True, is_stub)


def _GetBuiltinMethodDecorator(support, single, ctx):
    if _CheckSingle(single) is None or single.kind not in _kDefKinds:
        return None
    leaf = _si.ParentAndLeafScopeNames(single.GetDefinedScopeName() or "")[1] or ""
    implicit = kImplicitMethodDecorators.get(_si.SplitScopeNameFromSuffixes(leaf)[0]) if leaf else None
    if implicit is not None and single.kind in _kMethodKinds:
        return implicit
    info = support.GetUnpackedDefInfo(single)
    decorators = getattr(info, "decorators", None) or ()
    if not decorators:
        return None
    # The outermost decorator is the one written first; a call (@property()) is no builtin decorator.
    text = decorators[0].strip()
    own, _, accessor = text.partition(".")
    if accessor in ("setter", "getter", "deleter") and own == _si.SplitScopeNameFromSuffixes(leaf)[0]:
        return "property"  # @x.setter on def x: the property x made again
    name = text.rsplit(".", 1)[-1]
    if name not in kBuiltinMethodDecorators or not all(p.isidentifier() for p in text.split(".")):
        return None
    return name if _NamesBuiltin(support, single, text, ctx) else None


def _NamesBuiltin(support, single, text, ctx):
    """Whether the decorator text, read where the def is, is the builtin: what
    the engine resolves it to lies in the builtins; when it resolves to
    nothing, the plain name (or builtins.name) keeps its builtin meaning."""
    plain = "." not in text or text.startswith("builtins.")
    engine = support._fEngine
    if engine is None or single.scope is None:
        return plain
    found = engine.Resolve(single.scope.ExprIn(text), ctx)
    if not found:
        return plain
    lc = _LocCache(support)
    return lc is not None and any(lc.IsBuiltinLoc(s.loc) for s in found)


def _GetTypeHintForScope(support, self_scope, class_scope):
    """The class as its own methods name it: its instance for an instance
    scope, type[...] of it for the class scope itself."""
    for what, value in (("self_scope", self_scope), ("class_scope", class_scope)):
        if value is not None and not isinstance(value, _si.CScope):
            raise TypeError("Argument '%s' has incorrect type (expected pysource.symbolinfo.CScope, got %s)"
                            % (what, type(value).__name__))
    if class_scope is None:
        return None
    expr = class_scope.AsExpr()
    if expr is None or expr.name is None:
        return None
    if self_scope is not None and self_scope.name == class_scope.name:
        return "type[%s]" % expr.name
    return expr.name


def _HintInfo(text, scope):
    return None if text is None else _mod._CHintInfo(text, scope)


def _Overload(support, single):
    info = support.GetUnpackedDefInfo(single)
    if info is None:
        return None
    scope = single.GetDefinedScope()
    args = tuple(_mod._CSingleOverloadArgData(a, _HintInfo(a.type_hint, scope)) for a in info.arg_info_list or ())
    return _mod._COverload(single, info, args, _HintInfo(info.return_type_hint, scope))


def _GetOverloads(support, def_single, ctx):
    if _CheckSingle(def_single) is None or def_single.kind not in _kDefKinds:
        return None
    name = def_single.GetDefinedScopeName()
    parent, leaf = _si.ParentAndLeafScopeNames(name or "")
    base = _si.SplitScopeNameFromSuffixes(leaf)[0] if leaf else None
    engine = support._fEngine
    typing = None if engine is None else getattr(engine, "_fTypingGenericSupport", None)
    singles = []
    if typing is not None and parent is not None and base:
        # Every def of the name in the scope and file, in the order written (index suffixes 0, 1, ...).
        for i in range(_kMaxOverloads):
            scope_name = _si.JoinTwoScopeNames(parent, "%s|%d|" % (base, i))
            found = [s for s in typing._FindAllClsOrDefSingles(def_single.loc, scope_name, def_single.kind, ctx)
                     if s.loc == def_single.loc]
            if not found:
                break
            singles.extend(s for s in found if s not in singles)
    if all(s.GetDefinedScopeName() != name for s in singles):
        singles.insert(0, def_single)
    overloads = tuple(o for o in (_Overload(support, s) for s in singles) if o is not None)
    return _mod._COverloadGroup(name, overloads)


def _MatchCall(support, def_single, trailer, ctx):
    if trailer is None:
        return []
    group = support.GetOverloads(def_single, ctx)
    if group is None:
        return []
    data = _mod._CCallableMatchData(_si.SplitArguments(trailer))
    matches = [data.MatchOverload(o) for o in group.fOverloads]
    return [m for m in matches if m.fMatches]


# --- the call and its bindings ------------------------------------------------------------------


def _SplitCallArgs(arg_texts):
    """(positional texts, keyword texts, whether an argument is starred)."""
    positional, keywords, starred = [], {}, False
    for text in arg_texts or ():
        if not isinstance(text, str):
            raise TypeError("an argument text is a str, not %s" % type(text).__name__)
        text = text.strip()
        if text.startswith("*"):
            starred = True
            continue
        at = _si.NonNestedFind(text, "=")
        name = text[:at].strip() if at > 0 else None
        # "a == b" and "a <= b" are positional comparisons, not keywords.
        if name is not None and name.isidentifier() and text[at + 1:at + 2] != "=" and text[at - 1] not in "<>!=":
            keywords[name] = text[at + 1:].strip()
        else:
            positional.append(text)
    return tuple(positional), keywords, starred


def _MatchOverload(data, overload):
    if not isinstance(overload, _mod._COverload):
        raise TypeError("Cannot convert %s to pysource.infercalls._COverload" % type(overload).__name__)
    args = [d.fArg for d in overload.fArgData if d.fArg.name is not None]
    kind = overload.fSingle.kind if overload.fSingle is not None else None
    if kind == _si.kMethodKind and args and args[0].prefix is None:
        args = args[1:]  # a bound method's self (or cls) is given by the call's object
    bound, ok = {}, True
    positional = list(data.fPositional)
    star = next((a for a in args if a.prefix == "*"), None)
    double_star = next((a for a in args if a.prefix == "**"), None)
    for a in args:
        if a.prefix is not None:
            continue
        if positional and (star is None or a.pos < star.pos):
            bound[a.name] = positional.pop(0)
    if positional:
        if star is not None:
            bound[star.name] = "(" + ", ".join(positional) + ("," if len(positional) == 1 else "") + ")"
        else:
            ok = False
    for name, text in data.fKeywords.items():
        param = next((a for a in args if a.name == name and a.prefix is None and not a.positional_only), None)
        if param is None:
            if double_star is None:
                ok = False
            continue
        if name in bound:
            ok = False
        bound[name] = text
    if not data.fStarred:
        for a in args:
            if a.prefix is None and a.default_text is None and a.name not in bound:
                ok = False
    return _mod._CPerOverloadMatchData(overload, bound, ok)


def _GetBoundText(match, name):
    return (match.fBound or {}).get(name)


def _AsFullyScoped(hint):
    if hint.fText is None or not isinstance(hint.fScope, _si.CScope):
        return None
    return hint.fScope.ExprIn(hint.fText, True)
