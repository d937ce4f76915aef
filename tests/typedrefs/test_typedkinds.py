"""tools/check/typedcompletionscheck.py's cursor markers (a completion
inside the text written on the line: a comprehension, a lambda) and its
report by kind with the kinds' goal."""

import io
import sys

import pytest

import typedcompletions_positions as tp
import typedcompletionscheck as tcr
from completions_recall import Recall
from refchildren import child_records


@pytest.mark.parametrize("row, expr, line_text", [
    ("#? [w.$strip() for w in words]", "[w.strip() for w in words]", "[w."),
    ("    #?~ sorted(xs, key=lambda x: x.$)", "sorted(xs, key=lambda x: x.)", "sorted(xs, key=lambda x: x."),
    ("#? names = {k: v.$ for k, v in d.items()}", "names = {k: v. for k, v in d.items()}", "names = {k: v."),
])
def test_cursor_markers(row, expr, line_text):
    source = "a = 1\n" + row + "\nb = 2\n"
    [marker] = tp.markers(source)
    assert (marker.expr, marker.cursor, marker.exact) == (expr, len(line_text), "#?~" not in row)
    assert marker.key() == "2: " + row.lstrip()[len("#?~ " if "#?~" in row else "#? "):]
    text, line, column = tp.edited(source, marker)
    rows = text.split("\n")
    assert line == 2 and rows[1] == marker.indent + expr and rows[1][len(marker.indent):column] == line_text
    assert rows[0] == "a = 1" and rows[2] == "b = 2"


class Rec:
    def __init__(self, **fields):
        self.__dict__.update(fields)


USERS = [Rec(name="ann", age=3, tags=["x", "y"]), Rec(name="bo", age=5, tags=[])]


@pytest.mark.parametrize("written, first", [
    ("[w.$strip() for w in words]", " a "),
    ("names = [w.$ for w in words if w.strip()]", " a "),              # an assignment's value
    ("[t for u in users for t in u.$tags]", USERS[0]),                  # a later for clause's iterable
    ("[t.$upper() for u in users for t in u.tags]", "x"),               # its target, in the element
    ("[u for u in users if u.$age > 4]", USERS[0]),                     # a condition sees every item
    ("sorted(users, key=lambda u: u.$age * weight)", USERS[0]),         # a lambda called, a local read in it
    ("(u.$name for u in users)", USERS[0]),                             # a generator expression is run
    ("sum(len(u.$name) for u in users)", USERS[0]),
    ("{k: v.$ for k, v in zip(words, users)}", USERS[0]),
    ("users[1].$name", USERS[1]),                                       # a subscript before the dot
    ("[(i, u.$) for i, u in enumerate(users)]", USERS[0]),
])
def test_cursor_values(written, first):
    [marker] = tp.markers("#? " + written + "\n")
    seen = []
    env = {"words": [" a ", "b"], "users": USERS, "weight": 2, tp.kTake: lambda v: seen.append(v) or v}
    eval(tp.cursor_code(marker), env)
    assert seen and seen[0] == first


@pytest.mark.parametrize("written", [".$x", "for u in users: u.$name", "[u.$ for u in"])
def test_cursor_text_that_is_no_expression(written):
    [marker] = tp.markers("#? " + written + "\n")
    with pytest.raises(SyntaxError):
        tp.cursor_code(marker)


PROGRAM = """\
def main() -> None:
    words = ["  a ", "b  "]
    scale = 2
    #? [w.$strip() for w in words]
    #? sorted(words, key=lambda w: len(w.$strip()) * scale)
    #? (w.$ for w in words)
    #? [w.$ for w in words if not w]
    #? [w.$ for w in
    print(words)


main()
"""


def test_child_takes_the_cursors_value_in_its_frame(tmp_path):
    path = tmp_path / "prog.py"
    path.write_text(PROGRAM, encoding="utf-8")
    recs = [r for r in child_records(sys.executable, tcr.CHILD, ["%s\t%s" % (tmp_path, path)], 1) if "file" in r]
    got = [(p.get("type"), p.get("error", "").split(":")[0]) for p in recs[0]["positions"]]
    assert got == [("builtins.str", ""), ("builtins.str", ""), ("builtins.str", ""),
                   (None, "LookupError"), (None, "SyntaxError")]


def test_kind_of():
    assert tcr.kind_of("/x/typedkinds/match_shapes.py") == ("typedkinds", "match")
    assert tcr.kind_of("/x/held/misc.py") == ("held", "misc")


def tally(found, wanted, extra=0, empty=0, positions=10):
    r = Recall()
    r.found, r.wanted, r.extra, r.empty, r.positions = found, wanted, extra, empty, positions
    return r


@pytest.mark.parametrize("ours, jedi, missed", [
    (tally(93, 100, extra=10), tally(90, 100), []),
    (tally(91, 100), tally(80, 100), ["recall 91.0% < 92%"]),
    (tally(95, 100), tally(93, 100), ["2.0 points ahead of Jedi < 3"]),
    (tally(95, 100, empty=2, positions=36), tally(90, 100), ["nothing at 2 of 36 positions > 1 in 35"]),
    (tally(95, 100, empty=2, positions=70), tally(90, 100), []),
    (tally(95, 100, extra=14), tally(90, 100), ["precision 87.2% < 88%"]),
])
def test_kinds_goal(ours, jedi, missed):
    sides = tcr.Sides()
    sides.ours["all"], sides.jedi["all"] = ours, jedi
    assert sides.kinds_missed(True) == missed
    assert "Jedi not run" in sides.kinds_missed(False)


def test_precision_and_merge():
    a, b = Recall(), Recall()
    a.add({"x", "y"}, {"x", "z"})
    b.add({"x"}, set(), raised="E")
    assert a.precision() == 0.5 and b.precision() == 1.0
    a.merge(b)
    assert (a.positions, a.wanted, a.found, a.extra, a.empty, a.raised["E"]) == (2, 3, 1, 1, 1, 1)


def test_report_by_kind(tmp_path):
    for where, name, text in [("shaped", "alpha_one.py", 'w = "a"\n#? w\nprint(w)\n'),
                              ("shaped", "beta_one.py", "n = 1\n#? n\nprint(n)\n"),
                              ("held", "alpha_two.py", "xs = [1]\n#? xs\nprint(xs)\n")]:
        (tmp_path / where).mkdir(exist_ok=True)
        (tmp_path / where / name).write_text(text, encoding="utf-8")
    files = tp.program_files([str(tmp_path / "shaped"), str(tmp_path / "held")])
    out = io.StringIO()
    sides, not_taken = tcr.run(files, sys.executable, None, 4, True, out=out, kinds=True)
    report = out.getvalue()
    assert not not_taken, report
    assert sorted(sides.kinds, key=lambda k: (k[0], k[1] or "")) == [("all sets", None), ("all sets", "alpha"), ("all sets", "beta"),
                                   ("held", None), ("held", "alpha"), ("shaped", None), ("shaped", "alpha"),
                                   ("shaped", "beta")], report
    assert sides.kinds[("all sets", "alpha")].ours["all"].positions == 2
    assert "  shaped / beta " in report and "  held, all kinds " in report and "Jedi not run" in report
