# The reference side of typedcheck.py, run under the interpreter whose
# library is checked. Each line of stdin is "<library root>\t<file>"; for each
# it writes one JSON record of what the running interpreter says of the typed
# parts of that module: each generic class statement's __parameters__ and the
# type variables that each of its __orig_bases__' arguments holds
# (typing.get_args), and the classes that typing.get_type_hints names for
# the return of each function and method and for each annotated class
# attribute defined here; or "skip" with the reason. The module is imported
# as tools/check/enginecheck_child.py imports it.
import inspect
import sys
import types
import typing

import detailscheck_child as dcc
import enginecheck_child as evr

kMaxHints = 200  # hints of one module


def where(cls):
    return dcc.where(cls)


def _params(obj):
    if isinstance(obj, (typing.TypeVar, typing.ParamSpec, typing.TypeVarTuple)):
        return [obj.__name__]
    return [p.__name__ for p in getattr(obj, "__parameters__", ()) or ()]


def _head(base):
    """The name a base is written with: a typing alias's own (ContextManager,
    not contextlib's AbstractContextManager), else its class's."""
    origin = typing.get_origin(base) or base
    return getattr(base, "_name", None) or getattr(origin, "__name__", None) or repr(origin)


def facts_generics(module, path, tree, source):
    out = []
    for name, cls in dcc.own_classes(module, tree):
        params = cls.__dict__.get("__parameters__")
        if not params or "__orig_bases__" not in cls.__dict__:
            continue
        made = dcc.how_made(cls)
        out.append({"name": name, "parameters": [p.__name__ for p in params], "bound_args": bound_args(params),
                    "bases": [[_head(b), [_params(a) for a in typing.get_args(b)]] for b in cls.__orig_bases__],
                    "made": made if made in ("NamedTuple", "TypedDict") else None,
                    "declared": bool(cls.__dict__.get("__type_params__"))})
    return out


# The classes a generic class is subscripted with to check what its
# type-variable hints give: builtin classes, each named once
_kBoundArgs = ["int", "str", "bytes", "float", "complex", "bytearray", "frozenset", "range"]


def bound_args(params):
    """Distinct builtin class names that the type parameters accept, one
    per parameter (a constrained one's constraint, a bounded one's bound or
    a subclass of it in _kBoundArgs), or None."""
    import builtins
    out = []
    for p in params:
        if not isinstance(p, typing.TypeVar):
            return None
        accepted = list(p.__constraints__) or ([p.__bound__] if p.__bound__ is not None else [])
        names = [getattr(c, "__name__", None) for c in accepted if getattr(builtins, getattr(c, "__name__", ""), None)
                 is c] if accepted else _kBoundArgs
        if p.__bound__ is not None and inspect.isclass(p.__bound__):
            names = names + [n for n in _kBoundArgs if issubclass(getattr(builtins, n), p.__bound__)]
        name = next((n for n in names if n not in out), None)
        if name is None:
            return None
        out.append(name)
    return out


_kSpecial = {typing.Any: "Any", typing.NoReturn: "NoReturn", getattr(typing, "Never", None): "NoReturn",
             getattr(typing, "Self", None): "Self", getattr(typing, "LiteralString", None): "str"}


# Forms that qualify the hint they wrap
_kQualifiers = tuple(f for f in (typing.ClassVar, typing.Final, getattr(typing, "Required", None),
                                 getattr(typing, "NotRequired", None)) if f is not None)


def describe(hint):
    """{"classes": [[what, module, qualname, file]...]} for a hint that names
    instances ("instance") or classes ("class": type[C]) of classes, its
    alternatives for a union, or {"special": kind} for one that names none."""
    if hint is None or hint is type(None):
        return {"classes": [["instance"] + where(type(None))]}
    special = _kSpecial.get(hint) if isinstance(hint, typing.Hashable) else None
    if special == "str":
        return {"classes": [["instance"] + where(str)]}
    if special:
        return {"special": special}
    if isinstance(hint, (typing.TypeVar, typing.ParamSpec, typing.TypeVarTuple)):
        return {"special": "type variable"}
    if isinstance(hint, typing.ForwardRef) or isinstance(hint, str):
        return {"special": "a forward reference left as text"}
    origin, args = typing.get_origin(hint), typing.get_args(hint)
    if origin in (typing.Union, types.UnionType):
        found = [describe(a) for a in args]
        if any("special" in f for f in found):
            return next(f for f in found if "special" in f)
        return {"classes": [c for f in found for c in f["classes"]]}
    if origin is typing.Annotated:
        return describe(args[0])
    if origin is typing.Literal:
        return {"classes": [["instance"] + where(type(a)) for a in args]}
    if origin is type:
        if args and inspect.isclass(args[0]):
            return {"classes": [["class"] + where(args[0])]}
        return {"special": "type[...] of a non-class"}
    if origin in _kQualifiers:
        return describe(args[0]) if args else {"special": "a bare qualifier"}
    if origin is not None and inspect.isclass(origin):
        if origin.__module__ == "collections.abc" or getattr(origin, "__abstractmethods__", None):
            return {"special": "an abstract class"}
        return {"classes": [["instance"] + where(origin)]}
    if origin is not None:
        return {"special": "the form %s" % getattr(origin, "_name", None) or repr(origin)}
    if isinstance(hint, typing.NewType if isinstance(typing.NewType, type) else ()):
        return {"special": "a NewType"}
    if inspect.isclass(hint):
        if hint.__module__ in ("typing", "collections.abc") or getattr(hint, "__abstractmethods__", None):
            return {"special": "an abstract class"}
        if getattr(hint, "_is_protocol", False):
            return {"special": "a protocol"}
        return {"classes": [["instance"] + where(hint)]}
    return {"special": "not a class: %s" % type(hint).__name__}


def bound(cls, hint):
    """{"bound": i} when the hint is the class's i-th type parameter (a
    subscript of the class binds it), else {}; only for a class whose
    parameters are all plain type variables."""
    params = getattr(cls, "__parameters__", None) or () if cls is not None else ()
    if params and all(isinstance(p, typing.TypeVar) for p in params) and hint in params:
        return {"bound": params.index(hint)}
    return {}


def _hints(obj):
    try:
        return typing.get_type_hints(obj), None
    except Exception as e:  # a forward reference the runtime cannot evaluate either
        return None, type(e).__name__


def _kind(raw):
    if isinstance(raw, staticmethod):
        return "staticmethod", raw.__func__
    if isinstance(raw, classmethod):
        return "classmethod", raw.__func__
    if isinstance(raw, property):
        return "property", raw.fget
    return "method", raw


def _own(obj, module):
    return getattr(obj, "__module__", None) == module.__name__


def facts_hints(module, path, tree, source):
    """[expression, how it is reached, description or {"error": ...}]: each
    function's and method's return hint, each class's own annotations."""
    out = []

    def add(expr, how, fn, cls=None):
        if len(out) >= kMaxHints:
            return
        inner = inspect.unwrap(fn) if callable(fn) else fn
        written = getattr(inner, "__annotations__", {}) or {}
        if "return" not in written:
            return
        hints, error = _hints(inner)
        if hints is None:
            out.append([expr, how, {"error": error}])
        else:
            out.append([expr, how, dict(describe(hints["return"]), wrapped=inner is not fn,
                                        **bound(cls, hints["return"]))])

    for name, value in sorted(vars(module).items()):
        if inspect.isfunction(value) and _own(value, module) and value.__qualname__ == name:
            add(name, "function", value)
    for cname, cls in dcc.own_classes(module, tree):
        for attr, raw in list(cls.__dict__.items()):
            how, fn = _kind(raw)
            if inspect.isfunction(fn) and not attr.startswith("__"):
                add("%s.%s" % (cname, attr), how, fn, cls)
        own = cls.__dict__.get("__annotations__", {})
        if own:
            hints, error = _hints(cls)
            for attr in own:
                if attr.startswith("__") or len(out) >= kMaxHints:
                    continue
                if hints is None:
                    out.append(["%s.%s" % (cname, attr), "attribute", {"error": error}])
                elif attr in hints:
                    out.append(["%s.%s" % (cname, attr), "attribute", dict(describe(hints[attr]),
                                                                            **bound(cls, hints[attr]))])
    return out


FACTS = {"generics": facts_generics, "hints": facts_hints}


def record(root, path):
    if root not in sys.path:
        sys.path.insert(0, root)
    return evr.one(root, path, FACTS)


if __name__ == "__main__":
    evr.serve("typedcheck.", record)
