# The reference side of completionscheck.py, run under the interpreter
# whose library is checked (through refchildren.child_records). Each line of
# stdin is "<library root>\t<file>", or "<library root>\tcompiled:<name>" for
# a compiled module; for each it writes one JSON record of what the running
# interpreter shows of the imported module: its public attributes, its
# classes' attributes, the fields of its dataclasses and the keyword
# arguments of its callables (inspect.signature). Imports, timeouts and the
# modules left out are enginecheck_child's.
import dataclasses
import inspect
import os
import symtable
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from enginecheck_child import one, quiet_import, serve  # noqa: E402

kMaxClasses = 25     # classes of one module looked at
kMaxCallables = 25   # functions of one module, methods of one class, looked at
kMaxMethods = 4


def _statement_names(source, path):
    """Module-level names a statement binds: assigned, imported, a def or a
    class at the top level, or assigned in a def under a global declaration."""
    top = symtable.symtable(source, path, "exec")
    names = {s.get_name() for s in top.get_symbols() if s.is_assigned() or s.is_imported()}
    stack = list(top.get_children())
    while stack:
        table = stack.pop()
        stack.extend(table.get_children())
        for s in table.get_symbols():
            if s.is_declared_global() and s.is_assigned():
                names.add(s.get_name())
    return names


def _public(names):
    return sorted(n for n in names if not n.startswith("_"))


def _keywords(obj, bound=False):
    """The names inspect.signature gives that a call can pass by keyword
    (through an instance, with `bound`: the first positional one is the
    instance), or None when there is no signature."""
    try:
        params = list(inspect.signature(obj).parameters.values())
    except (TypeError, ValueError, RecursionError):
        return None
    if bound and params and params[0].kind in (params[0].POSITIONAL_ONLY, params[0].POSITIONAL_OR_KEYWORD):
        params = params[1:]
    return [p.name for p in params if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]


def _compiled(cls):
    """Whether a class of the MRO (object left out) comes from no source file."""
    for base in cls.__mro__[1:-1]:
        try:
            if inspect.getsourcefile(base) is None:
                return True
        except TypeError:
            return True
    return False


def facts_attrs(module, path, tree, source):
    bound = _statement_names(source, path) if source is not None else None
    out = []
    for name in _public(dir(module)):
        value = getattr(module, name, None)
        sub = inspect.ismodule(value) and getattr(value, "__name__", "") == module.__name__ + "." + name
        out.append([name, bound is None or name in bound, sub])
    return out


def facts_classes(module, path, tree, source):
    out = []
    for cname, cls in sorted(vars(module).items()):
        if not inspect.isclass(cls) or cls.__module__ != module.__name__ or cls.__qualname__ != cname:
            continue
        fields = [f.name for f in dataclasses.fields(cls)] if dataclasses.is_dataclass(cls) else None
        slots = set()
        for base in cls.__mro__:
            s = base.__dict__.get("__slots__", ())
            slots.update([s] if isinstance(s, str) else list(s))
        out.append({"name": cname, "dir": sorted(dir(cls)), "type_dir": sorted(dir(type(cls))),
                    "metaclass": type(cls).__name__, "compiled_base": _compiled(cls),
                    "slots": sorted(slots), "fields": fields,
                    "own": sorted(cls.__dict__)})
        if len(out) >= kMaxClasses:
            break
    return out


def facts_keywords(module, path, tree, source):
    """[expression, keyword names or None, what may explain a difference]."""
    out = []
    calls = 0
    for name, value in sorted(vars(module).items()):
        if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
            continue
        # a compiled module's class under this module's name: its own constructor is no Python code
        own = [getattr(value.__dict__.get(m), "__func__", value.__dict__.get(m)) for m in ("__init__", "__new__")
               if m in getattr(value, "__dict__", {})] if inspect.isclass(value) else []
        compiled = bool(own) and not any(inspect.isfunction(o) for o in own)
        if inspect.isfunction(value):
            out.append([name, _keywords(value), {"wrapped": hasattr(value, "__wrapped__")}])
        elif inspect.isclass(value) and value.__qualname__ == name:
            own_init = "__init__" in value.__dict__ or "__new__" in value.__dict__
            out.append([name, _keywords(value), {"compiled_base": _compiled(value), "own_init": own_init,
                                                 "compiled": compiled,
                                                 "metaclass": type(value).__name__,
                                                 "signature": "__signature__" in value.__dict__,
                                                 "dataclass": dataclasses.is_dataclass(value),
                                                 "namedtuple": issubclass(value, tuple) and hasattr(value, "_fields")}])
            methods = 0
            for attr, obj in value.__dict__.items():
                if attr.startswith("_") or not inspect.isfunction(obj) or methods >= kMaxMethods:
                    continue
                methods += 1
                note = {"wrapped": hasattr(obj, "__wrapped__")}
                out.append(["%s.%s" % (name, attr), _keywords(obj), note])
                out.append(["%s().%s" % (name, attr), _keywords(obj, bound=True), note])
        else:
            continue
        calls += 1
        if calls >= kMaxCallables:
            break
    return out


FACTS = {"attrs": facts_attrs, "classes": facts_classes, "keywords": facts_keywords}


def compiled(name):
    """The record of a compiled module: its public attributes only (it has
    no source; the engine reads its stub)."""
    try:
        module = quiet_import(name)
    except BaseException as e:
        return {"file": "compiled:" + name, "skip": "import: " + type(e).__name__}
    return {"file": "compiled:" + name, "module": name, "compiled": True,
            "attrs": facts_attrs(module, None, None, None)}


def record(root, path):
    if path.startswith("compiled:"):
        return compiled(path[len("compiled:"):])
    return one(root, path, FACTS)


if __name__ == "__main__":
    serve("completionscheck.", record)
