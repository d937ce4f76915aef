"""tools/check/quirkcheck.py on samples: named tuples of a few standard-library
files against the classes a child interpreter imports, under 3.12 and the
oldest and newest libraries, and the table of real instances."""

import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parents[2] / "tools" / "check"))
import quirkcheck  # noqa: E402
import refchildren  # noqa: E402

# files with class statements, module-level calls of both kinds, calls in
# bases and field names given by names and expressions
SAMPLE = ["inspect.py", "tokenize.py", "sched.py", "urllib/parse.py", "platform.py", "functools.py", "ssl.py",
          "typing.py", "dis.py", "selectors.py", "tomllib/_parser.py"]


def run(version, exe):
    lib = quirkcheck._stdlib(exe)
    files = [os.path.join(lib, f) for f in SAMPLE if os.path.exists(os.path.join(lib, f))]
    tally = refchildren.Tally(set(quirkcheck.EXPECTED))
    quirkcheck.check(lib, files, version, exe, 2, tally)
    return tally


def unexplained(tally):
    return {(check, kind): tally.examples[(check, kind)] for check, kinds in tally.kinds.items() for kind in kinds
            if kind and kind.startswith("unexplained")}


@pytest.mark.parametrize("version", ["3.12", "3.8", "3.13"])
def test_sample_agrees_with_the_runtime(version):
    exe = sys.executable if version == "%d.%d" % sys.version_info[:2] else None
    if exe is None:
        root = os.popen("pyenv root").read().strip()
        exe = os.path.join(root, "versions", quirkcheck.VERSIONS[version], "bin", "python" + version)
        if not os.path.exists(exe):
            pytest.skip("no interpreter %s" % version)
    tally = run(version, exe)
    assert unexplained(tally) == {}
    assert tally.total["imports"] == tally.agree["imports"]
    # most of what the sample makes is read as Python makes it
    assert tally.agree["collections"] >= 10
    if tuple(map(int, version.split("."))) >= (3, 11):  # tomllib's NamedTuple classes
        assert tally.agree["class"] >= 1


def test_table_of_real_instances():
    rows = quirkcheck.table()
    assert [r[0] for r in rows if not r[3]] == []
    fields = {r[0]: r[1] for r in rows}
    assert fields["p.x"] == "int" and fields["n[1]"] == "bytes"
    assert fields["p.m"].startswith("left") and fields["p[-1]"] == "left"


@pytest.mark.parametrize("text, want", [
    ("('P',\n    'x y')  # c", "('P', 'x y')"),
    ("(\n 'P', '''a\nb''')", "('P', '''a\nb''')"),
])
def test_one_line(text, want):
    assert quirkcheck.one_line(text) == want
