"""tools/check/namescheck.py on a sample of the 3.12 standard library: the
walker's set, annotated, import, global, nonlocal and parameter records per scope agree
with symtable up to the deliberate differences (the whole library is the
tool's own run)."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

import namescheck as nvs  # noqa: E402

SAMPLE = ["json", "argparse.py", "dataclasses.py", "enum.py", "functools.py", "os.py", "typing.py",
          "contextlib.py", "inspect.py", "importlib"]


def test_sample_agrees(capsys):
    lib = os.path.dirname(os.__file__)
    paths = [os.path.join(lib, p) for p in SAMPLE]
    checker = nvs.Checker()
    for path in nvs.py_files(paths):
        checker.check_file(path)
    assert checker.files > 20 and checker.lines > 10000
    # lines the parser cannot take yet (match and case statements) are counted apart
    failed = [f for f in checker.walk_failures + checker.parse_failures if "not available yet" not in f[2]]
    assert failed == []
    assert checker.unexplained == []
    assert checker.reasons["within"] and checker.reasons["read-target"]


def test_scopes_and_reasons():
    import ast
    src = ("import os.path as p\n"
           "def f(a, *b, **c):\n"
           "    global g\n"
           "    g = [x for x in a]\n"
           "    h: int\n"
           "    del k\n"
           "class C:\n"
           "    __z = 1\n"
           "    def m(self): q = 2\n")
    checker = nvs.Checker()
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_sample_src.py")
    with open(path, "w") as f:
        f.write(src)
    try:
        checker.check_file(path)
    finally:
        os.remove(path)
    assert checker.unexplained == []
    assert {r for r, n in checker.reasons.items() if n} == {"within", "read-target", "mangled", "func-global",
                                                            "header-body"}
    assert ast.parse(src)


def test_lambda_walrus_and_walk_limit(tmp_path):
    # an assignment expression in a lambda binds in the lambda for symtable
    # but is recorded set on its line; a table past the walk's 10000 visits
    # keeps only what came before the stop (a for target comes after its items)
    rows = "".join("    (%d, 'v%d'),\n" % (i, i) for i in range(3000))
    src = ("def f(xs):\n"
           "    return sorted(xs, key=lambda x: (r := x * 2) + r)\n"
           "for TABLE in (\n" + rows + "):\n    pass\n")
    path = tmp_path / "sample.py"
    path.write_text(src)
    checker = nvs.Checker()
    checker.check_file(str(path))
    assert checker.unexplained == []
    assert checker.reasons["lambda-named"] == 1
    assert checker.limited == 1 and checker.limit_consequences == 1
