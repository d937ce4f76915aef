"""Reference child of typing_vs_runtime.py: for each module named on stdin (one
a line), imports it and writes one JSON record: its module-level names, which
of them are type variables (name -> TypeVar, ParamSpec or TypeVarTuple) and,
for each class it defines at module level, the builtin decorator
inspect.getattr_static shows for each function, static method, class method
and property of the class's own dict."""

import contextlib
import inspect
import io
import json
import sys
import typing
import warnings

KINDS = (typing.TypeVar, typing.ParamSpec, typing.TypeVarTuple)
DECORATORS = (staticmethod, classmethod, property)
# Modules whose import acts on the world (a browser, a window, the terminal),
# and the packages of the GUI demos and editor.
SKIP = {"antigravity", "this", "__main__"}
SKIP_PACKAGES = ("idlelib", "turtledemo")


def record(name):
    out = {"module": name}
    if name in SKIP or name.endswith(".__main__") or name.split(".")[0] in SKIP_PACKAGES:
        out["skipped"] = True
        return out
    try:
        with warnings.catch_warnings(), contextlib.redirect_stdout(io.StringIO()), \
                contextlib.redirect_stderr(io.StringIO()):
            warnings.simplefilter("ignore")
            module = __import__(name, fromlist=["_"])
    except BaseException as e:  # a module that does not import here is left out
        out["error"] = type(e).__name__
        return out
    out["file"] = getattr(module, "__file__", None)
    out["names"] = sorted(k for k in vars(module) if not (k.startswith("__") and k.endswith("__")))
    out["typevars"] = {k: next(c.__name__ for c in KINDS if isinstance(v, c))
                       for k, v in vars(module).items() if isinstance(v, KINDS)}
    methods = {}
    for cname, cls in vars(module).items():
        if not inspect.isclass(cls) or getattr(cls, "__module__", None) != name or cls.__qualname__ != cname:
            continue
        for attr in list(cls.__dict__):
            obj = inspect.getattr_static(cls, attr)
            if inspect.isfunction(obj) or isinstance(obj, DECORATORS):
                methods["%s.%s" % (cname, attr)] = next((d.__name__ for d in DECORATORS if isinstance(obj, d)),
                                                        None)
    out["methods"] = methods
    return out


def main():
    sys.stdout.write("typing_vs_runtime child\n")
    sys.stdout.flush()
    real_stdout = sys.stdout
    for line in sys.stdin:
        name = line.strip()
        if name:
            real_stdout.write(json.dumps(record(name)) + "\n")
            real_stdout.flush()


if __name__ == "__main__":
    main()
