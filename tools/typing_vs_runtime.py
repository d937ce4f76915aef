"""The typing and callable supports against the running interpreter, over a library.

The engine (pysource.inferenceengine over the library directory) reads every
module; a reference child (typing_vs_runtime_child.py, under pyenv's 3.12)
imports each one. The checks, one row each in CHECKS:

    typevar     for every module-level name, IsTypeVar (and the kind
                GetTypeVarInfo gives) equals isinstance(obj, typing.TypeVar),
                ParamSpec or TypeVarTuple of the imported object
    decorator   for every function, static method, class method and property
                of a module-level class's own dict, GetBuiltinMethodDecorator
                of the last def of that name in the class equals what
                inspect.getattr_static shows

Differences that follow from what reading the text cannot see are counted
under their reason; every other difference is unexplained:

    no-def        the class attribute is not made by a def in the class body
                  (an assignment, a loop, a conditional class) or the class
                  is not at its first definition's scope
    metaclass     a metaclass replaced __new__ in the class's dict after the
                  interpreter made it a static method (enum's)

Usage: typing_vs_runtime.py [--build DIR] [--lib DIR] [--jobs N] [--show N] [module ...]
(default: every module of the 3.12 standard library); exit status 1 when an
unexplained difference was found.
"""

import argparse
import collections
import os
import subprocess
import sys

from refchildren import child_records, pyenv_exe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHILD = os.path.join(ROOT, "tools", "typing_vs_runtime_child.py")


def module_names(lib):
    """The importable module names of a library directory (site-packages left out)."""
    names = []
    for dirpath, dirnames, filenames in os.walk(lib):
        dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__", "test", "tests")
                             and d.isidentifier())
        rel = os.path.relpath(dirpath, lib)
        package = [] if rel == "." else rel.split(os.sep)
        if package and "__init__.py" not in filenames:
            continue
        for f in sorted(filenames):
            stem, ext = os.path.splitext(f)
            if ext == ".py" and stem.isidentifier():
                names.append(".".join(package + ([] if stem == "__init__" else [stem])))
    return [n for n in names if n]


class Ours:
    def __init__(self, lib):
        from pysource import inferenceengine, symbolinfo
        self.si = symbolinfo
        self.engine = inferenceengine.CInferenceEngine([lib])
        self.typing = self.engine._fTypingGenericSupport
        self.calls = self.engine._fCallableSupport

    def module(self, name):
        loc = self.engine.GetLocForNameInImportNamespace(name, None, self.engine.NewContext())
        return None if loc is None else self.si.Scope(loc, "")

    def typevar(self, scope, name):
        info = self.typing.GetTypeVarInfo(scope.ExprIn(name), self.engine.NewContext())
        return None if info is None else info.kind

    def decorator(self, scope, cls, attr):
        mangled = "_%s__" % cls.lstrip("_")
        if attr.startswith(mangled) and not attr.endswith("__"):
            attr = attr[len(mangled) - 2:]  # the class body spells a private name unmangled
        last = None
        for i in range(64):
            found = self.typing._FindAllClsOrDefSingles(scope.loc, "%s|0|.%s|%d|" % (cls, attr, i),
                                                        self.si.kMethodKind, self.engine.NewContext())
            found = [s for s in found if s.loc == scope.loc]
            if not found:
                break
            last = found[0]
        if last is None:
            return "no-def"
        return self.calls.GetBuiltinMethodDecorator(last, self.engine.NewContext())


def check_typevars(ours, scope, rec):
    for name in rec.get("names", ()):
        want = rec["typevars"].get(name)
        got = ours.typevar(scope, name)
        yield name, want, got, None if got == want else "unexplained"


def check_decorators(ours, scope, rec):
    for key, want in rec.get("methods", {}).items():
        cls, attr = key.split(".", 1)
        got = ours.decorator(scope, cls, attr)
        if got == want:
            reason = None
        elif got == "no-def":
            reason = "no-def"
        elif attr == "__new__" and want is None and got == "staticmethod":
            reason = "metaclass"
        else:
            reason = "unexplained"
        yield key, want, got, reason


CHECKS = [("typevar", check_typevars), ("decorator", check_decorators)]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("modules", nargs="*")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--lib", help="the library directory (default: 3.12's standard library)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--show", type=int, default=20)
    args = parser.parse_args(argv)
    sys.path.insert(0, os.path.join(args.build, "pkg"))
    exe = pyenv_exe("3.12.1")
    lib = args.lib or subprocess.run([exe, "-c", "import os; print(os.path.dirname(os.__file__))"],
                                     capture_output=True, text=True).stdout.strip()
    names = args.modules or module_names(lib)
    ours = Ours(lib)
    counts = {name: collections.Counter() for name, _ in CHECKS}
    shown = {name: [] for name, _ in CHECKS}
    modules = collections.Counter()
    for rec in child_records(exe, CHILD, names, args.jobs):
        if "statuses" in rec:
            continue
        if rec.get("skipped") or "error" in rec or not (rec.get("file") or "").endswith(".py"):
            modules["not read (skipped, not importable here, or compiled)"] += 1
            continue
        scope = ours.module(rec["module"])
        if scope is None:
            modules["not found by the engine"] += 1
            continue
        modules["checked"] += 1
        for check, fn in CHECKS:
            for key, want, got, reason in fn(ours, scope, rec):
                counts[check][reason or "agree"] += 1
                if reason == "unexplained" and len(shown[check]) < args.show:
                    shown[check].append("%s %s: runtime %r, ours %r" % (rec["module"], key, want, got))
    print("modules: " + ", ".join("%s %d" % kv for kv in sorted(modules.items())))
    failed = False
    for check, _ in CHECKS:
        c = counts[check]
        total = sum(c.values())
        print("%s: %d compared, %d agree (%.2f%%); %s" % (
            check, total, c["agree"], 100.0 * c["agree"] / total if total else 100.0,
            ", ".join("%s %d" % (k, v) for k, v in sorted(c.items()) if k != "agree") or "no difference"))
        for line in shown[check]:
            print("  " + line)
        failed = failed or c["unexplained"] > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
