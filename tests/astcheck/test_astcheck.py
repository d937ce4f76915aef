"""tools/check/astcheck.py: the facts its reference side takes from each
interpreter's ast, the lone-line feeding of our side, and the check over a
sample of the libraries with 0 unexplained differences."""
import io
import json
import os
import subprocess

import pytest

from conftest import GRAMMARS, astcheck, have


def child_facts(full, source, tmp_path):
    if not have(full):
        pytest.skip("no Python %s here" % full)
    path = tmp_path / "snippet.py"
    path.write_bytes(source.encode("utf-8"))
    exe = astcheck.nodecheck.pyenv_exe(full)
    out = subprocess.run([exe, astcheck.CHILD], input=str(path) + "\n", capture_output=True, text=True,
                         encoding="utf-8", check=True).stdout.splitlines()
    rec = json.loads(out[1])
    assert "skip" not in rec, rec
    return rec


def facts_of(rec, kind):
    return [f for f in rec["facts"] if f[0] == kind]


# (interpreter, source, fact kind, index among that kind, expected [line, start, end, fields subset])
FACTS = [
    # a chain of one precedence level is one fact, a term of another level its own
    ("3.12.1", "x = a + b - c * d\n", "BinOp", 0, [0, 2, 9, {"ops": ["+", "-"], "terms": [[0, 2, 3], [0, 4, 5],
                                                                                        [0, 6, 9]]}]),
    ("3.12.1", "x = a + b - c * d\n", "BinOp", 1, [0, 6, 9, {"ops": ["*"]}]),
    ("3.12.1", "a < b is not c\n", "Compare", 0, [0, 0, 6, {"ops": ["<", "is not"]}]),
    # arguments in source order, a keyword before a later star
    ("3.12.1", "f(a, x=1, *b, **c)\n", "Chain", 0,
     [0, 0, 14, {"trailers": [["(", [[None, None, [0, 2, 3], "plain"], [None, "x", [0, 6, 7], "kw"],
                                     ["*", None, [0, 8, 10], "star"], ["**", None, [0, 12, 13], "dstar"]]]]}]),
    # a parenthesised inner chain is the atom of the outer one
    ("3.12.1", "(a.b).c\n", "Chain", 0, [0, 0, 7, {"atom": [0, 1, 4], "trailers": [[".", "c"]]}]),
    ("3.12.1", "await x.y\n", "Chain", 0, [0, 1, 4, {"awaited": True}]),
    ("3.12.1", "def f(a, /, b=1, *, c, **d) -> r: pass\n", "Def", 0,
     [0, 0, 22, {"params": [[None, "a", [0, 3, 4], None, None], ["/"], [None, "b", [0, 7, 8], [0, 9, 10], None],
                            ["*"], [None, "c", [0, 13, 14], None, None], ["**", "d", [0, 16, 17], None, None]],
                 "returns": [0, 19, 20]}]),
    # 3.12 splits f-strings into pieces; they are joined into one STRING token
    ("3.12.1", "x = f'{a!r:>{w}}' 'b'\n", "Assign", 0, [0, 0, 4, {"value": [0, 2, 4]}]),
    ("3.8.18", "x = {**a, 'b': 1}\n", "Dict", 0, [0, 2, 10, {"dstar": True}]),
    # 2.7: starts only; tuple parameters nested, with their default
    ("2.7.18", "def f((a, b)=(1, 2), *c): pass\n", "Def", 0,
     [0, 0, None, {"params": [[[None, "a", [0, 4, None], None, None], [None, "b", [0, 6, None], None, None],
                               ["default", [0, 10, None]]], ["*", "c", None, None, None]]}]),
    ("2.7.18", "try: pass\nexcept E, e: pass\n", "Except", 0, [1, 0, None, {"name": "e", "name_span": [1, 3, None]}]),
    ("2.7.18", "with a as b, c as d: pass\n", "With", 0,
     [0, 1, None, {"items": [[[0, 1, None], [0, 3, None]], [[0, 5, None], [0, 7, None]]]}]),
]


@pytest.mark.parametrize("full, source, kind, index, expected", FACTS)
def test_the_reference_side_places_ast_facts_on_tokens(full, source, kind, index, expected, tmp_path):
    fact = facts_of(child_facts(full, source, tmp_path), kind)[index]
    assert fact[1:4] == expected[:3]
    for key, value in expected[3].items():
        assert fact[4][key] == value, (key, fact)


@pytest.fixture(scope="module")
def ours38():
    return astcheck.Ours("3.8", os.path.join(GRAMMARS, "Python-Grammar-3.8"))


def toks(line):
    import tokenize
    out = []
    for t in tokenize.generate_tokens(io.StringIO(line).readline):
        kind = tokenize.tok_name[t.type]
        if kind in ("NEWLINE", "NL", "ENDMARKER", "COMMENT", "INDENT", "DEDENT"):
            continue
        out.append([kind, t.string])
    return out


# (line, texts fed before the line's own first token, texts fed after its last, class of the statement)
LONE_LINES = [
    ("elif x:", [], ["pass"], "CIfStmt"),
    ("else:", ["if", "0", ":", "pass", "\n"], ["pass"], "CIfStmt"),
    ("except ValueError as e:", ["try", ":", "pass", "\n"], ["pass"], "CNode"),
    ("finally:", ["try", ":", "pass", "\n"], ["pass"], "CNode"),
    ("try:", [], ["pass", "\n", "finally", ":", "pass"], "CNode"),
    ("try: x = 1", [], ["\n", "finally", ":", "pass"], "CNode"),
    ("@dec(1)", [], ["\n", "def", "function", "(", ")", ":", "pass"], "CSingleDecorator"),
    ("for x in y:", [], ["pass"], "CForStmt"),
    ("x = 1", [], [], "CExprStmt"),
]


@pytest.mark.parametrize("line, before, after, cls", LONE_LINES)
def test_lone_lines_are_completed_as_the_driver_completes_them(ours38, line, before, after, cls):
    t = toks(line)
    feed, _ = ours38.feed_line(t)
    texts = [x[1] for x in feed]
    n = len(t)
    assert texts[:len(before)] == before
    assert texts[len(before) + n:] == after + ["\n", None]
    assert all(x[2] == 0 for x in feed[:len(before)]) and all(x[2] == n for x in feed[len(before) + n:])
    root, stmt = ours38.parse(t)
    try:
        assert type(stmt).__name__ == cls
    finally:
        ours38.finished(root)


def run_files(full, version, files):
    out = io.StringIO()
    code = astcheck.run(version, [(full, files)], os.path.join(GRAMMARS, "Python-Grammar-" + version), out, jobs=1)
    return code, out.getvalue()


def test_lines_the_grammar_refuses_are_counted_by_kind(tmp_path):
    if not have("3.12.1"):
        pytest.skip("no Python 3.12 here")
    path = tmp_path / "newer.py"
    path.write_text("match x:\n    case 1: pass\nwith (a as b, c as d): pass\ntry: pass\nexcept* E: pass\n"
                    "def f[T](x): pass\ntype X = int\n@a[0].b\ndef g(): pass\nx = 1\n")
    code, report = run_files("3.12.1", "3.8", [str(path)])
    for kind, n in [("match/case", 2), ("parenthesised with", 1), ("except*", 1), ("type parameters", 2),
                    ("relaxed decorators", 1)]:
        assert "lines the grammar refuses, %s: %d\n" % (kind, n) in report, report
    assert "refuses, other" not in report and code == 0, report


@pytest.mark.parametrize("version, sample", [("3.8", 4), ("2.7", 12)])
def test_a_sample_of_the_libraries_has_no_unexplained_difference(version, sample):
    if not all(have(full) for full in astcheck.LIBRARIES[version]):
        pytest.skip("not every interpreter of %s here" % version)
    corpora = astcheck.corpus(version, sample, seed=5)
    out = io.StringIO()
    code = astcheck.run(version, corpora, os.path.join(GRAMMARS, "Python-Grammar-" + version), out)
    report = out.getvalue()
    assert code == 0 and "unexplained: 0\n" in report, report
    lines = int(report.split(" logical lines")[0].rsplit(", ", 1)[1])
    assert lines > 100 * sample, report


def test_an_accessor_that_is_not_built_is_an_unexplained_difference(tmp_path, monkeypatch):
    if not have("3.12.1"):
        pytest.skip("no Python 3.12 here")
    path = tmp_path / "factor.py"
    path.write_text("x = -a\n")

    def not_built(L, fact):
        raise NotImplementedError("GetUnaryOperator")

    monkeypatch.setitem(astcheck.ROWS_FOR_KIND, "Factor", [("factors", ("Factor",), not_built)])
    code, report = run_files("3.12.1", "3.8", [str(path)])
    assert code == 1 and "NotImplementedError: GetUnaryOperator" in report, report
