"""tools/check/typedcompletionscheck.py: its markers, the values its
runtime child takes at them, and its tally of ours and Jedi's names."""

import io
import os
import sys
import textwrap

import pytest

import typedcompletions_positions as tp
import typedcompletionscheck as tcr
from completions_recall import Recall
from refchildren import child_records

PROGRAM = """\
import collections
top = "text"
#? top
counts = collections.Counter("aab")
#?~ counts


class Holder:
    size: int = 3
    #? size
    label = "x"

    def __init__(self, items: list[str]) -> None:
        self.items = items
        #? self.items
        print(len(items))

    def each(self) -> None:
        for i, item in enumerate(self.items):
            #? item
            print(i)


def outer(value: bytes) -> None:
    def inner() -> None:
        #? value
        print(len(value))
    inner()
    #? nosuch
    print(1)


def last(n: int) -> None:
    print(n)
    #? n


for thing in [1, "a"]:
    #? thing
    print(thing)
Holder(["a", "b"]).each()
outer(b"x")
last(1)
"""


def write(tmp_path, text=PROGRAM, name="prog.py"):
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return str(path)


@pytest.mark.parametrize("row, found", [
    ("#? x", ("", "x", True)),
    ("    #?~ a.b[0]  ", ("    ", "a.b[0]", False)),
    ("\t#?  f(1).g", ("\t", "f(1).g", True)),
    ("#?x", None),
    ("# ? x", None),
    ("x = 1  #? x", None),
    ("#?", None),
])
def test_markers(row, found):
    got = tp.markers("a = 1\n" + row + "\n")
    assert [(m.indent, m.expr, m.exact) for m in got] == ([found] if found else [])
    if found:
        text, line, column = tp.edited("a = 1\n" + row + "\n", got[0])
        assert text.split("\n")[1] == found[0] + found[1] + "." and (line, column) == (2, len(text.split("\n")[1]))


def runtime(path):
    recs = [r for r in child_records(sys.executable, tcr.CHILD, ["%s\t%s" % (os.path.dirname(path), path)], 1)
            if "file" in r]
    assert len(recs) == 1, recs
    return recs[0]


def test_child_takes_each_value_in_its_frame(tmp_path, capfd):
    rec = runtime(write(tmp_path))
    assert rec["failed"] is None
    got = {p["expr"]: p for p in rec["positions"]}
    assert got["top"]["type"] == "builtins.str" and "upper" in got["top"]["dir"]
    assert not any(n.startswith("_") for n in got["top"]["dir"])
    assert got["counts"]["type"] == "collections.Counter" and not got["counts"]["exact"]
    assert got["size"]["type"] == "builtins.int"                    # in the class body
    assert got["self.items"]["type"] == "builtins.list"             # in a method
    assert got["item"]["count"] == 2 and got["item"]["type"] == "builtins.str"   # each round of the loop
    assert got["value"]["type"] == "builtins.bytes"                 # a free variable of a nested def
    assert got["thing"]["types"] == ["builtins.int", "builtins.str"]  # the first round's value is the one kept
    assert got["thing"]["type"] == "builtins.int"
    assert got["nosuch"]["error"].startswith("NameError") and "dir" not in got["nosuch"]
    assert "no statement after" in got["n"]["error"]
    assert capfd.readouterr() == ("", "")  # the program's own output goes nowhere


def test_a_failing_program_is_reported(tmp_path):
    rec = runtime(write(tmp_path, "x = 1\n#? x\nraise KeyError('k')\n"))
    assert rec["failed"] == "KeyError: 'k'" and rec["positions"][0]["type"] == "builtins.int"


def test_recall():
    r = Recall()
    assert r.add({"a", "b", "c", "d"}, {"a", "b", "z"}) == 0.5
    assert r.add({"a"}, set()) == 0.0
    assert r.add(set(), {"a"}) is None          # no reference names: no position
    r.add({"a", "b"}, set(), raised="KeyError: x")
    assert (r.positions, r.wanted, r.found, r.extra, r.empty) == (3, 7, 2, 1, 2)
    assert r.pooled() == 2 / 7 and r.below(0.9) == 3 and r.raised["KeyError: x"] == 1


def test_tool_without_jedi(tmp_path):
    path = write(tmp_path, textwrap.dedent("""\
        import pathlib
        name = "abc"
        #? name
        where = pathlib.PurePosixPath("/a/b")
        #? where
        data: list[int] = []
        #?~ data
        print(name, where, data)
        """))
    out = io.StringIO()
    sides, not_taken = tcr.run([path], sys.executable, None, 4, False, out=out)
    report = out.getvalue()
    assert not not_taken, report
    assert sides.ours["exact"].positions == 2 and sides.ours["all"].positions == 3, report
    assert sides.jedi["all"].positions == 0
    # a literal's and a library class's names are offered today
    assert sides.ours["exact"].pooled() > 0.9, report
    assert "goal on the exact positions" in report


def test_tool_beside_jedi(tmp_path):
    from completionsjedicheck import Jedi
    path = write(tmp_path, 'word = "abc"\n#? word\nprint(word)\n')
    jedi = Jedi()
    try:
        sides, _ = tcr.run([path], sys.executable, jedi, 4, True, out=io.StringIO())
    finally:
        jedi.close()
    assert sides.jedi["exact"].positions == 1 and sides.jedi["exact"].pooled() > 0.9


def test_corpus_markers_have_a_statement_after_them():
    for path in tp.program_files([tp.CORPUS, tcr.KINDS["shaped"], tcr.KINDS["heldout"]]):
        with open(path, encoding="utf-8") as f:
            source = f.read()
        found = tp.markers(source)
        assert found, path
        assert None not in tp.evaluation_points(source, found), path
