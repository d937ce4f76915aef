#!/usr/bin/env python3
"""Enum members against the runtime: for every class statement of a library
whose real class derives from enum.Enum, the names the enum handler accepts
as values against the real class's __members__.

    enumcheck.py --lib DIR [--python PY] [--jobs N] [FILE ...]
    enumcheck.py --version 3.11 [--version 3.13 ...] [--jobs N]

The library's modules are imported in child interpreters (tools/check/refchildren.py
children running tools/check/enumcheck_child.py under PY, by default the one
running this tool; with --version, each pyenv interpreter of that version
over its own standard library) that report each enum class's members;
modules that cannot be imported are counted. The analysis reads the same
files with the inference engine over DIR, for the analysed version of the
child's interpreter, and asks its enum handler for each name. A name is asked about when the class body
binds it or the runtime lists it. Every difference is given a reason from
the class body where one of the known ones applies; the rest are listed as
unexplained (and make the exit status 1).
"""

import argparse
import ast
import os
import pathlib
import subprocess
import sys

import refchildren

TOOLS = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(TOOLS, "enumcheck_child.py")


def module_name(lib, path):
    rel = os.path.relpath(path, lib)[:-3].replace(os.sep, ".")
    return rel[: -len(".__init__")] if rel.endswith(".__init__") else rel


def class_paths(tree):
    """(dotted path, ClassDef) for the classes at module level and nested in classes."""
    found = []

    def walk(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                path = prefix + node.name
                found.append((path, node))
                walk(node.body, path + ".")

    walk(tree.body, "")
    return found


def body_names(cls):
    """Names the class body binds at its top level, with the bound value node."""
    names = {}
    for node in cls.body:
        targets = []
        if isinstance(node, ast.Assign):
            targets = [(t, node.value) for t in node.targets]
        elif isinstance(node, (ast.AnnAssign, ast.AugAssign)):
            targets = [(node.target, node.value)]
        for target, value in targets:
            for t in ast.walk(target):
                if isinstance(t, ast.Name):
                    names.setdefault(t.id, value)
    return names


def ignored(cls):
    """The names the body's _ignore_ lists."""
    for name, value in body_names(cls).items():
        if name == "_ignore_" and isinstance(value, ast.Constant) and isinstance(value.value, str):
            return set(value.value.replace(",", " ").split())
        if name == "_ignore_" and isinstance(value, (ast.List, ast.Tuple)):
            return {e.value for e in value.elts if isinstance(e, ast.Constant)}
    return set()


def call_name(value):
    if isinstance(value, ast.Call):
        f = value.func
        return f.attr if isinstance(f, ast.Attribute) else getattr(f, "id", None)
    return None


def reason(cls, name, accepted):
    """Why the handler and the runtime differ on a name, or None when unexplained."""
    value = body_names(cls).get(name)
    if accepted:
        if name == "_ignore_" or name in ignored(cls):
            return "_ignore_ (a name the class removes at run time)"
        if name.startswith("_") and name.endswith("_"):
            return "_sunder_/__dunder__ name (never a member at run time)"
        if call_name(value) == "nonmember":
            return "enum.nonmember(...) value"
        if isinstance(value, ast.Lambda) or call_name(value) in ("property", "classmethod", "staticmethod"):
            return "descriptor value (a function or property is no member)"
        return None
    for node in cls.body:
        if isinstance(node, ast.ClassDef) and node.name == name:
            return "nested class (a member up to 3.12, none from 3.13: never a value here)"
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.name == name:
            return "def made a member by enum.member (a def is never a value here)"
    if call_name(value) == "member":
        return "enum.member(...) of a def or class"
    if value is None:
        return "member made at run time (no binding in the class body)"
    return None


def not_enum_reason(module, cls):
    """Why a class the runtime has as an enum class is none to the details store, or None."""
    for deco in cls.decorator_list:
        target = deco.func if isinstance(deco, ast.Call) else deco
        if getattr(target, "id", getattr(target, "attr", None)) == "_simple_enum":
            return "made an enum class at run time by the _simple_enum decorator"
    if module == "enum" and cls.name == "Enum":
        return "the enum module's Enum itself (no enum base among its bases)"
    return None


class Checker:
    def __init__(self, lib, version=None):
        from pysource import quirkrules
        from pysource import symbolinfo as si
        from zelvobase import location

        self.si, self.location = si, location
        # a library other than the standard library is read before it
        stdlib = os.path.dirname(os.__file__)
        paths = [lib] if os.path.samefile(lib, stdlib) else [lib, stdlib]
        from pysource import inferenceengine as ie
        self.engine = ie.CInferenceEngine(paths, version)
        self.store = self.engine._fDetailsStore
        self.handler = self.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList[0]
        assert isinstance(self.handler, quirkrules._CEnumSupport)

    def accepted(self, path, cls_path, names):
        """The names accepted as values, or None when the class is no enum class here."""
        ctx = self.engine.NewContext()
        loc = self.location.CreateFromUrl(pathlib.Path(os.path.abspath(path)).as_uri())
        singles = self.engine.Resolve(self.si.FullyScopedName(loc, "", cls_path), ctx) or set()
        for single in singles:
            details = self.store.GetClassDetailsIfEnumSubClass(single, ctx)
            if details is not None:
                return {n for n in names if self.handler._GetFullyScopedForEnumValue(details, n, ctx) is not None}
        return None


def child_answers(python, lib, work, jobs):
    """The child's record for each (path, classes) of `work`, by path."""
    if TOOLS not in sys.path:
        sys.path.insert(0, TOOLS)
    from refchildren import child_records
    answers = {}
    for rec in child_records(python, CHILD, ["%s\t%s" % (os.path.abspath(lib), p) for p, _ in work], jobs):
        if "statuses" in rec:
            if any(rec["statuses"]):
                raise RuntimeError("reference children failed: %s" % rec["statuses"])
            continue
        answers[rec["file"]] = ({"error": rec["skip"]} if "skip" in rec else
                                {"error": "members: " + "; ".join(rec["errors"])} if rec.get("members") is None
                                else {"members": rec["members"]})
    return answers


def check_files(lib, files, python=sys.executable, jobs=2, version=None):
    """Counts and the differences found: a dict. `version` is the analysed
    version (that of `python` when it is not the running interpreter)."""
    checker = Checker(lib, version)
    work = []
    for path in files:
        try:
            with open(path, "rb") as f:
                tree = ast.parse(f.read())
        except (SyntaxError, ValueError, OSError):
            continue
        classes = class_paths(tree)
        if classes:
            work.append((path, classes))
    by_file = child_answers(python, lib, work, jobs)
    answers = [by_file.get(path, {"error": "no record"}) for path, _ in work]
    report = {"modules": len(work), "not_imported": [], "classes": 0, "equal": 0, "not_enum_here": [],
              "explained": [], "unexplained": []}
    for (path, classes), answer in zip(work, answers):
        if "error" in answer:
            report["not_imported"].append((module_name(lib, path), answer["error"]))
            continue
        by_path = dict(classes)
        for cls_path, members in answer["members"].items():
            node = by_path[cls_path]
            report["classes"] += 1
            names = set(body_names(node)) | set(members)
            got = checker.accepted(path, cls_path, names)
            where = "%s:%s" % (module_name(lib, path), cls_path)
            if got is None:
                why = not_enum_reason(module_name(lib, path), node)
                report["not_enum_here"].append((where, why))
                if not why:
                    report["unexplained"].append((where, "", "not an enum class to the details store", None))
                continue
            diffs = [(n, True) for n in sorted(got - set(members))] + [(n, False) for n in sorted(set(members) - got)]
            if not diffs:
                report["equal"] += 1
            for name, extra in diffs:
                why = reason(node, name, extra)
                entry = (where, name, "accepted, no member" if extra else "member, not accepted", why)
                report["explained" if why else "unexplained"].append(entry)
    return report


# Modules whose import does more than define names (opens a browser, prints,
# runs a program or a GUI): never imported.
SKIPPED_FILES = {"antigravity.py", "this.py", "__main__.py"}
SKIPPED_DIRS = {"site-packages", "__pycache__", "idlelib", "turtledemo"}


def library_files(lib):
    """The library's modules that may hold an enum class (their text names one)."""
    for path in refchildren.library_files(lib, SKIPPED_DIRS):
        rel = os.path.relpath(path, lib)
        if os.path.basename(path) in SKIPPED_FILES or any(p.startswith(".") for p in rel.split(os.sep)[:-1]):
            continue
        with open(path, "rb") as f:
            text = f.read().lower()
        if b"enum" in text or b"flag" in text:
            yield path


def report(r, out=sys.stdout):
    print("modules with classes: %d, not imported: %d" % (r["modules"], len(r["not_imported"])), file=out)
    why_not = {}
    for _, error in r["not_imported"]:
        why_not[error] = why_not.get(error, 0) + 1
    for error, n in sorted(why_not.items(), key=lambda kv: -kv[1]):
        print("  %4d  %s" % (n, error), file=out)
    print("enum classes: %d, members equal: %d, not an enum class to the store: %d" %
          (r["classes"], r["equal"], len(r["not_enum_here"])), file=out)
    for where, why in r["not_enum_here"]:
        print("  not an enum class here: %s (%s)" % (where, why or "unexplained"), file=out)
    reasons = {}
    for _, _, _, why in r["explained"]:
        reasons[why] = reasons.get(why, 0) + 1
    print("explained differences: %d" % len(r["explained"]), file=out)
    for why, n in sorted(reasons.items()):
        print("  %4d  %s" % (n, why), file=out)
    print("unexplained differences: %d" % len(r["unexplained"]), file=out)
    for where, name, what, _ in r["unexplained"]:
        print("  %s %s: %s" % (where, name, what), file=out)


def pyenv_interpreter(version):
    """(interpreter, its standard library, its version triple) of the pyenv
    interpreter of a major.minor version."""
    sys.path.insert(0, TOOLS)
    from refchildren import pyenv_exe
    root = subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    full = max((v for v in os.listdir(os.path.join(root, "versions")) if v.startswith(version + ".")),
               key=lambda v: [int(x) for x in v.split(".") if x.isdigit()], default=None)
    if full is None:
        sys.exit("no pyenv interpreter %s" % version)
    exe = pyenv_exe(full)
    lib = subprocess.run([exe, "-c", "import os; print(os.path.dirname(os.__file__))"], capture_output=True,
                         text=True).stdout.strip()
    return exe, lib, tuple(int(x) for x in full.split("."))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--lib")
    p.add_argument("--python", default=sys.executable)
    p.add_argument("--version", action="append", help="major.minor of a pyenv interpreter (again for more)")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("files", nargs="*")
    a = p.parse_args(argv)
    if not a.lib and not a.version:
        p.error("give --lib or --version")
    runs = [(a.python, a.lib, None)] if a.lib else [pyenv_interpreter(v) for v in a.version]
    status = 0
    for python, lib, version in runs:
        files = [os.path.join(lib, f) for f in a.files] or list(library_files(lib))
        print("== %s (%s)" % (lib, "analysed as %d.%d" % version[:2] if version else python))
        r = check_files(lib, files, python, a.jobs, version)
        report(r)
        status |= 1 if r["unexplained"] else 0
    return status


if __name__ == "__main__":
    sys.exit(main())
