# The reference side of detailscheck.py, run under the interpreter whose
# library is checked. Each line of stdin is "<library root>\t<file>"; for each
# it writes one JSON record of what the running interpreter says of the
# classes and functions defined at that module's top level: each class's
# __mro__, __parameters__, __type_params__, how its bases came to be (typing's
# NamedTuple and TypedDict, __mro_entries__), its methods as
# inspect.getattr_static finds them, and the most derived common base of each
# pair of neighbouring classes where there is one; or "skip" with the reason.
# The module is imported as tools/check/enginecheck_child.py imports it (the
# library's root first on the path).
import ast
import inspect
import os
import sys
import typing

import enginecheck_child as evr


def where(cls):
    """[module, qualified name, source file or None] of a class."""
    try:
        src = inspect.getsourcefile(cls)
    except (TypeError, OSError):
        src = None
    return [getattr(cls, "__module__", None), getattr(cls, "__qualname__", None),
            os.path.realpath(src) if src else None]


def own_classes(module, tree):
    """The classes that a top-level class statement of the file binds (inside
    its if and try blocks too), as the module holds them."""
    written, todo = set(), list(tree.body)
    while todo:
        stmt = todo.pop()
        if isinstance(stmt, ast.ClassDef):
            written.add(stmt.name)
        elif isinstance(stmt, (ast.If, ast.Try, ast.TryStar, ast.With)):
            todo.extend(c for c in ast.iter_child_nodes(stmt) if isinstance(c, ast.stmt))
    for name in sorted(written):
        cls = vars(module).get(name)
        if inspect.isclass(cls) and cls.__qualname__ == name:
            yield name, cls


def how_made(cls):
    """Why the runtime's bases may differ from the class statement's, or None."""
    orig = cls.__dict__.get("__orig_bases__", ())
    if typing.NamedTuple in orig or (orig and getattr(orig[0], "__name__", None) == "NamedTuple"):
        return "NamedTuple"
    if typing.is_typeddict(cls):
        return "TypedDict"
    if any(not isinstance(b, type) and getattr(b, "__origin__", None) not in (typing.Generic, typing.Protocol)
           for b in orig):
        return "__mro_entries__"
    return None


def names_of(params):
    return [getattr(p, "__name__", repr(p)) for p in params] if params else None


def facts_classes(module, path, tree, source):
    out = []
    for name, cls in own_classes(module, tree):
        out.append({
            "name": name,
            "mro": [where(c) for c in cls.__mro__[1:]],
            "parameters": names_of(cls.__dict__.get("__parameters__")) if "__orig_bases__" in cls.__dict__ else None,
            "type_params": names_of(cls.__dict__.get("__type_params__")),
            "made": how_made(cls),
        })
    return out


def facts_functions(module, path, tree, source):
    """Module-level functions defined here that declare type parameters."""
    return [[name, names_of(f.__type_params__)] for name, f in sorted(vars(module).items())
            if inspect.isfunction(f) and f.__module__ == module.__name__ and f.__qualname__ == name
            and getattr(f, "__type_params__", ())]


_KINDS = {classmethod: "classmethod", staticmethod: "staticmethod"}


def facts_methods(module, path, tree, source):
    """Each function, class and static method of a class's own dict, with the
    builtin decorator getattr_static shows (None for any other)."""
    out = []
    for cname, cls in own_classes(module, tree):
        for attr in list(cls.__dict__):
            obj = inspect.getattr_static(cls, attr)
            if inspect.isfunction(obj) or isinstance(obj, (staticmethod, classmethod, property)):
                out.append([cname, attr, _KINDS.get(type(obj))])
    return out


def most_derived_common(a, b):
    common = [c for c in a.__mro__ if c in b.__mro__]
    best = [c for c in common if all(issubclass(c, o) for o in common)]
    return best[0] if len(best) == 1 else None


def facts_common(module, path, tree, source):
    """[class, class, their most derived common base] for neighbouring classes."""
    classes = [c for _, c in own_classes(module, tree)]
    out = []
    for a, b in zip(classes, classes[1:]):
        c = most_derived_common(a, b)
        if c is not None:
            out.append([a.__qualname__, b.__qualname__, where(c)])
    return out


FACTS = {"classes": facts_classes, "functions": facts_functions, "methods": facts_methods, "common": facts_common}


def record(root, path):
    if root not in sys.path:
        sys.path.insert(0, root)
    return evr.one(root, path, FACTS)


def main():
    evr.serve("detailscheck.", record)


if __name__ == "__main__":
    main()
