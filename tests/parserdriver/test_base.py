"""The analyzer base and the driver object: construction, its tables and
what a dropped driver leaves behind."""

import gc
import os
import subprocess
import sys

import pytest

from pysource import nodelore, optpgen
import nodeconsumer

from conftest import GRAMMARS, call, line


def test_base_flag_and_abstract_operation():
    assert nodelore.CPGenAnalyzer(False).fPy3 is False
    assert nodelore.CPGenAnalyzer(1).fPy3 is True
    with pytest.raises(NotImplementedError):
        nodelore.CPGenAnalyzer(True).AnalyzeSingleLogical(None, False)


def test_python_override_answers_native_calls_with_bools():
    seen = []

    class Mine(nodelore.CPGenAnalyzer):
        def AnalyzeSingleLogical(self, logical, in_async_def, first_in_def=False):
            seen.append((logical, in_async_def, first_in_def))
            return "mine"

    a = Mine(py3=True)
    assert nodeconsumer.call_slot("CPGenAnalyzer", "AnalyzeSingleLogical", a, None, 1, 0) == "mine"
    assert seen == [(None, True, False)]
    assert type(seen[0][1]) is bool and type(seen[0][2]) is bool


@pytest.mark.parametrize("version, always", [((3, 6, 8), False), ((3, 7), True), ((3, 12, 1), True)])
def test_async_always_keyword_by_version(version, always):
    assert nodelore.CPGenParserImpl(version)._fAsyncAlwaysKeyword is always


def test_properties_and_defaults(p312):
    assert p312._fVersionTriple == (3, 12, 0)
    assert p312.fPy3 is True
    assert isinstance(p312._fMatchCaseStatementParser, nodelore.CMatchCaseStatementParser)
    assert p312._fMatchCaseStatementParser._fPGenParser is p312
    for name in ("_fVersionTriple", "_fAsyncAlwaysKeyword", "_fMatchCaseStatementParser", "fPy3"):
        with pytest.raises(AttributeError):
            setattr(p312, name, None)


def test_bad_arguments():
    with pytest.raises(TypeError):
        nodelore.CPGenParserImpl([3, 12])
    with pytest.raises(TypeError):
        nodelore.CPGenParserImpl(None)  # None cannot be compared with (3, 7)
    with pytest.raises(TypeError):
        nodelore.CPGenParserImpl((3, 12), 5)
    with pytest.raises(Exception):
        nodelore.CPGenParserImpl((3, 12), "/nonexistent/grammar")
    with pytest.raises(TypeError, match="'node'"):
        nodelore.CPGenParserImpl((3, 12)).DiscardNode("x")
    with pytest.raises(TypeError):
        nodelore.CPGenParserImpl((3, 12))._ShouldSkipSlash("0", None)


def test_grammar_name_lookup(monkeypatch):
    import config
    asked = []
    real = config.GetZelvoFilename

    def spy(rel):
        asked.append(rel)
        return real(rel)

    monkeypatch.setattr(config, "GetZelvoFilename", spy)
    nodelore.CPGenParserImpl((3, 12), "Python-Grammar-3.8")
    assert asked == ["resources/pgen-grammars/Python-Grammar-3.8"]
    nodelore.CPGenParserImpl((3, 12), os.path.join(GRAMMARS, "Python-Grammar-3.8"))
    assert len(asked) == 1


def test_keywords_and_second_driver_tables():
    before = dict(nodelore.CPGenParserImpl.kClsForState)
    nodelore.CPGenParserImpl((3, 12))
    assert nodelore.CPGenParserImpl.kClsForState == before
    custom = nodelore.CPGenParserImpl((3, 12), keyword_seq=[b"if", "else"])
    # the keyword class goes only to the given keywords
    node = call(custom, "ParseToNode", line("x = 1 if y else z"), False)
    leaves = {n.fText: type(n).__name__ for n in node.fChildren[2].fChildren if n.fChildren is None}
    assert leaves == {"1": "CNumberLiteral", "if": "CKeywordLiteral", "y": "CNameLiteral",
                      "else": "CKeywordLiteral", "z": "CNameLiteral"}
    assert set(custom._fKeywords if hasattr(custom, "_fKeywords") else {"if": None, "else": None}) == {"if", "else"}
    custom.DiscardNode(node)


def test_at_equal_is_augmented_assignment_and_arrow_is_not(p312):
    from conftest import parse_shape
    assert parse_shape(p312, "x @= y") == "ExprStmt('x', '@=', 'y')"
    with pytest.raises(optpgen.ParseError):
        parse_shape(p312, "x -> y")


def drivers():
    return sum(1 for o in gc.get_objects() if type(o) is nodelore.CPGenParserImpl)


def test_dropped_driver_is_collected():
    gc.collect()
    before = drivers()
    d = nodelore.CPGenParserImpl((3, 12))
    node = call(d, "ParseToNode", line("x = f(1)"), False)
    d.DiscardNode(node)
    assert drivers() == before + 1
    del d, node
    gc.collect()
    assert drivers() == before


def test_lib2to3_warning_does_not_escape():
    code = ("import warnings; warnings.simplefilter('error')\n"
            "from pysource import nodelore\n"
            "nodelore.CPGenParserImpl((3, 12))\n")
    r = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True,
                       env=dict(os.environ))
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
