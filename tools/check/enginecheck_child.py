# The reference side of enginecheck.py, run under the interpreter whose
# library is checked. Each line of stdin is "<library root>\t<file>"; for each
# it writes one JSON record of what the running interpreter says of that
# file's module: what each fact function of FACTS gives (a function may add
# its own), or "skip" with the reason when the module is not imported. The
# first line names the interpreter's version.
#
# The module is imported here (this is the runtime the engine is checked
# against); modules that open windows, print on import or are test suites are
# left out, and an import is given 20 seconds.
import ast
import importlib
import importlib.util
import inspect
import io
import json
import os
import signal
import symtable
import sys
import warnings

LEFT_OUT = ("antigravity", "this", "idlelib", "tkinter", "turtle", "turtledemo", "test", "lib2to3.tests",
            "ctypes.test", "distutils.tests", "unittest.test", "sqlite3.test", "tkinter.test", "pydoc_data",
            "xxlimited", "__phello__", "__hello__", "ensurepip._bundled")


def module_name(root, path):
    rel = os.path.relpath(path, root)[:-3].replace(os.sep, ".")
    return rel[:-len(".__init__")] if rel.endswith(".__init__") else rel


def facts_defs(module, path, tree, source):
    """Module-level classes and functions whose source file is this one."""
    out = []
    for name, value in sorted(vars(module).items()):
        if not (inspect.isclass(value) or inspect.isfunction(value)):
            continue
        try:
            src = inspect.getsourcefile(value)
        except (TypeError, OSError):
            continue
        if src and os.path.realpath(src) == os.path.realpath(path):
            out.append([name, "class" if inspect.isclass(value) else "function", src])
    return out


def _origin(spec):
    if spec is None:
        return None, "none"
    if spec.origin == "frozen":
        filename = getattr(spec.loader_state, "filename", None)
        return filename, "frozen" if filename else "frozen, no file"
    if spec.origin in (None, "namespace") and spec.submodule_search_locations:
        return None, "namespace"
    if spec.origin == "built-in":
        return None, "built-in"
    return spec.origin, "extension" if spec.origin.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)) else "file"


def facts_imports(module, path, tree, source):
    """Every import of the file as written, with what find_spec finds for it."""
    package = module.__spec__.parent if module.__spec__ else None
    if os.path.basename(path) == "__init__.py":
        package = module.__name__
    out = []
    seen = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names = [a.name for a in node.names]
        elif isinstance(node, ast.ImportFrom):
            names = ["." * node.level + (node.module or "")]
        else:
            continue
        for written in names:
            if written in seen:
                continue
            seen.add(written)
            try:
                absolute = importlib.util.resolve_name(written, package) if written.startswith(".") else written
                spec = importlib.util.find_spec(absolute)
            except (ImportError, ValueError, AttributeError, ModuleNotFoundError):
                spec = None
            except Exception:  # a package whose import fails while its submodule is looked for
                spec = None
            origin, how = _origin(spec)
            if spec is not None and spec.name != absolute:
                how = "installed"  # a module another installs under this name (os.path)
            out.append([written, origin, how])
    return out


def _locals(table):
    names = set()
    for sym in table.get_symbols():
        if sym.is_assigned() or sym.is_imported() or sym.is_parameter():
            names.add(sym.get_name())
    return sorted(names)


def facts_names(module, path, tree, source):
    """symtable's locals of the module and of each class and def, by the scope
    name the engine gives (index-suffixed leaves), with the names that
    comprehensions bind inside it."""
    top = symtable.symtable(source, path, "exec")
    out = []

    def visit(table, scope_name):
        out.append([scope_name, _locals(table)])
        counts = {}
        # symtable lists a try's else before its handlers; the engine counts in source order
        for child in sorted(table.get_children(), key=lambda t: t.get_lineno()):
            kind = child.get_type()
            if kind not in ("class", "function") or child.get_name().strip("<>") in (
                    "lambda", "genexpr", "listcomp", "setcomp", "dictcomp"):
                continue  # (the engine's scopes are the classes and defs)
            name = child.get_name()
            leaf = "%s|%d|" % (name, counts.get(name, 0))
            counts[name] = counts.get(name, 0) + 1
            visit(child, leaf if not scope_name else scope_name + "." + leaf)

    visit(top, "")
    return out


def facts_all(module, path, tree, source):
    value = getattr(module, "__all__", None)
    if isinstance(value, (list, tuple)) and all(isinstance(v, str) for v in value):
        return list(value)
    return None


_TYPEVAR_KINDS = ("TypeVar", "ParamSpec", "TypeVarTuple")
_DECORATORS = (staticmethod, classmethod, property)


def facts_typevars(module, path, tree, source):
    """Every module-level name (dunders left out), with the typing class it
    is an instance of when it is a type variable, else None."""
    import typing
    kinds = [getattr(typing, k) for k in _TYPEVAR_KINDS]
    return [[k, next((c.__name__ for c in kinds if isinstance(v, c)), None)]
            for k, v in sorted(vars(module).items()) if not (k.startswith("__") and k.endswith("__"))]


def facts_methods(module, path, tree, source):
    """For each class defined at module level here, each function, static
    method, class method and property of its own dict, with the builtin
    decorator type inspect.getattr_static shows (None for a function)."""
    out = []
    for cname, cls in sorted(vars(module).items()):
        if not inspect.isclass(cls) or cls.__module__ != module.__name__ or cls.__qualname__ != cname:
            continue
        for attr in list(cls.__dict__):
            obj = inspect.getattr_static(cls, attr)
            if inspect.isfunction(obj) or isinstance(obj, _DECORATORS):
                out.append([cname, attr, next((d.__name__ for d in _DECORATORS if isinstance(obj, d)), None)])
    return out


FACTS = {"defs": facts_defs, "imports": facts_imports, "names": facts_names, "__all__": facts_all,
         "typevars": facts_typevars, "methods": facts_methods}


def quiet_import(name):
    """The module `name` imported with its warnings and what it prints kept
    from the parent, in 20 seconds at most (serve's alarm raises
    TimeoutError past them)."""
    signal.alarm(20)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            saved = sys.stdout, sys.stderr
            sys.stdout = sys.stderr = io.StringIO()
            try:
                return importlib.import_module(name)
            finally:
                sys.stdout, sys.stderr = saved
    finally:
        signal.alarm(0)


def one(root, path, facts=None):
    name = module_name(root, path)
    if not all(p.isidentifier() for p in name.split(".")):
        return {"file": path, "skip": "no module name"}
    if any(name == p or name.startswith(p + ".") for p in LEFT_OUT) or name.endswith("__main__"):
        return {"file": path, "skip": "left out"}
    try:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(source)
    except (SyntaxError, UnicodeDecodeError, ValueError):
        return {"file": path, "skip": "no source"}
    try:
        module = quiet_import(name)
    except BaseException as e:  # not importable here (a platform's, a missing dependency, a timeout)
        return {"file": path, "skip": "import: " + type(e).__name__}
    if os.path.realpath(getattr(module, "__file__", "") or "") != os.path.realpath(path):
        return {"file": path, "skip": "another file"}
    rec = {"file": path, "module": name}
    for key, fact in (FACTS if facts is None else facts).items():
        try:
            rec[key] = fact(module, path, tree, source)
        except Exception as e:
            rec[key] = None
            rec.setdefault("errors", []).append("%s: %s" % (key, type(e).__name__))
    return rec


def serve(prefix, record):
    """Answers the parent: a header line with the interpreter's version, then
    for each "root<TAB>path" line on stdin the JSON record `record(root, path)`
    gives (a skip record when it raises), in a fresh working directory."""
    def timeout(*_):
        raise TimeoutError()
    signal.signal(signal.SIGALRM, timeout)
    import tempfile
    os.chdir(tempfile.mkdtemp(prefix=prefix))  # what an import writes where it stands goes there
    out = sys.stdout
    out.write(json.dumps({"version": list(sys.version_info[:3])}) + "\n")
    out.flush()
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line:
            continue
        root, path = line.split("\t", 1)
        try:
            rec = record(root, path)
        except BaseException as e:
            rec = {"file": path, "skip": "reference: " + type(e).__name__}
        out.write(json.dumps(rec) + "\n")
        out.flush()


def main():
    serve("enginecheck.", one)


if __name__ == "__main__":
    main()
