"""The analyzer's per-line road: construction, argument checks, the parsed
flag, the four handlers in their order, the wrapped ValueError, requests to
stop passing through, and the tree handed back on every path."""

import gc

import pytest

from conftest import make, VERSION, line, ll, nl, reflect

import analyzerprobe


def free_total(an, warm_text=None):
    """The nodes on the line driver's free lists; with `warm_text`, after a
    line of that text has been analysed once (so its nodes exist)."""
    if warm_text is not None:
        an.AnalyzeSingleLogical(line(warm_text), False)
    return sum(analyzerprobe.free_counts(analyzerprobe.drivers(an)[0]).values())


class Raising(ll.CLogicalLine):
    """A line whose embedded-expression step raises: the failure then comes
    from inside the walks' protected region."""
    exc = None

    def GetExpLogicals(self):
        raise self.exc


def raising(text, exc):
    src = line(text)
    out = Raising(src.fToks, src.fTokTypes, src.fPositions, src.fFirstLine, src.fLineCount, src.fType)
    out.exc = exc
    return out


def test_construction():
    an = make(VERSION)
    assert an.fPy3 is True
    assert isinstance(an._fNodeWalker, nl.CNodeWalker)
    assert isinstance(an._fTypeHintWalker, nl.CTypeHintWalker)
    assert an._fTypeHintWalker._fGeneralNodeWalker is an._fNodeWalker
    assert make((2, 7, 18), "Python-Grammar-2.7", None, False).fPy3 is False
    assert make(version_triple=VERSION, py3_grammar=0).fPy3 is False
    bare = nl.CPGenAnalyzerImpl.__new__(nl.CPGenAnalyzerImpl)
    assert (bare._fNodeWalker, bare._fTypeHintWalker, bare.fPy3) == (None, None, False)
    with pytest.raises(TypeError):
        type("Sub", (nl.CPGenAnalyzerImpl,), {})
    with pytest.raises(AttributeError):
        an._fNodeWalker = None


def test_constructor_failures_propagate():
    with pytest.raises(Exception):
        nl.CPGenAnalyzerImpl(VERSION, "no-such-grammar")
    with pytest.raises(TypeError):
        nl.CPGenAnalyzerImpl()


def test_unconstructed_analyzer_fails_cleanly():
    bare = nl.CPGenAnalyzerImpl.__new__(nl.CPGenAnalyzerImpl)
    with pytest.raises(AttributeError, match="ParseToNode"):
        bare._InspectSingleLogical(line("x = 1\n"), False)
    with pytest.raises(ValueError, match="no attribute 'Walk'"):  # inside the walks: wrapped
        bare._InspectSingleLogical(line("# c\n"), False)
    with pytest.raises(AttributeError):
        bare.ParseTokenListToNode(["x"], False)


def test_argument_checks(analyzer):
    with pytest.raises(AttributeError, match="fParsed"):
        analyzer.AnalyzeSingleLogical(None, False)
    with pytest.raises(TypeError):
        analyzer.AnalyzeSingleLogical("x = 1", False)
    with pytest.raises(AttributeError, match="fType"):
        analyzer._InspectSingleLogical(None, False)
    with pytest.raises(TypeError):
        analyzer._InspectSingleLogical(line("x\n"))
    with pytest.raises(TypeError):
        analyzer.ParseToNode(("x",), False)
    with pytest.raises(TypeError):
        analyzer.ParseTokenListToNode(("x",), False)
    with pytest.raises(TypeError):
        analyzer.GetTypeParameterNodes(["T"])
    with pytest.raises(TypeError):
        analyzer._InspectEmbeddedExpressions(line("x\n"), None, False)


def test_parsed_line_is_left_alone(analyzer):
    good = line("import os\n")
    assert analyzer.AnalyzeSingleLogical(good, False) is None
    assert good.fParsed and good.fTypeEquivs
    records = list(good.fTypeEquivs)
    assert analyzer.AnalyzeSingleLogical(good, False) is None
    assert good.fTypeEquivs == records  # analysed once: nothing cleared or added
    bad = line("x = = 1\n")
    assert isinstance(analyzer.AnalyzeSingleLogical(bad, False), SyntaxError)
    assert bad.fParsed
    assert analyzer.AnalyzeSingleLogical(bad, False) is None


@pytest.mark.parametrize("text, lineno, offset", [
    ("x = = 1\n", 1, 5),
    ("def f(:\n", 1, 7),
    ("x = (1,\n     2 2)\n", 2, 8),
    ("x = (\n", 1, 6),  # the end of the line: past its last token
])
def test_grammar_error(analyzer, text, lineno, offset):
    src = line(text)
    src.AppendTypeEquiv(b"stale", b"record")
    err = analyzer.AnalyzeSingleLogical(src, False)
    assert type(err) is SyntaxError and err.msg == "invalid syntax"
    assert (err.filename, err.lineno, err.offset) == ("<string>", lineno, offset)
    assert src.fParsed and src.fTypeEquivs == [] and src.fArgTypeEquivs == []


@pytest.mark.parametrize("text", ["x = = 1\n", "def f(:\n", "x = (1,\n     2 2)\n", "f(a, [b, c d], e)\n",
                                  "class C(B,, D):\n", "for x in a, , b:\n", "with (a as b): x = = 1\n",
                                  "@x, y\n", "s += 0, *l, = 1\n", "x = [[[[[[1 2]]]]]]\n"])
def test_refused_line_costs_a_warm_analyzer_no_nodes(analyzer, text):
    # The partial trees of a parse the grammar refuses come back to the free
    # lists: none is lost to the engine, and once warm the same refused line
    # creates no node.
    before = free_total(analyzer, "class C(B, D): x = f(a, [b, c, d], e) + [[[[[[1, 2]]]]]]\n")
    assert isinstance(analyzer.AnalyzeSingleLogical(line(text), False), SyntaxError)
    warm = free_total(analyzer)
    assert warm >= before
    assert isinstance(analyzer.AnalyzeSingleLogical(line(text), False), SyntaxError)
    assert free_total(analyzer) == warm


def test_walker_syntax_error_is_returned(analyzer):
    src = line("f(x for x in s, 1)\n")
    before = free_total(analyzer, "f(x for x in s, 1)\n")
    err = analyzer.AnalyzeSingleLogical(src, False)
    assert type(err) is SyntaxError and "Generator expression must be parenthesized" in err.msg
    assert (err.lineno, err.offset) == (1, 3)
    assert src.fTypeEquivs == []
    assert free_total(analyzer) == before  # handed back


def test_comment_line(analyzer, reported):
    src = line("# a comment\n")
    assert src.fType == ll.kComment
    before = free_total(analyzer)
    assert analyzer.AnalyzeSingleLogical(src, False) is None
    assert src.fParsed and src.fTypeEquivs == [] and not reported
    assert free_total(analyzer) == before
    assert analyzer._InspectSingleLogical(src, False) is True


def test_first_in_def_reaches_the_type_comment_walker(analyzer):
    off, on = line("# type: (int) -> str\n"), line("# type: (int) -> str\n")
    assert analyzer.AnalyzeSingleLogical(off, False, False) is None
    assert analyzer.AnalyzeSingleLogical(on, False, first_in_def=True) is None
    assert off.fTypeEquivs == [] and off.fArgTypeEquivs == []
    assert on.fTypeEquivs or on.fArgTypeEquivs


def test_in_async_def_reaches_the_parser():
    an = make((3, 6, 8))
    assert isinstance(an.AnalyzeSingleLogical(line("x = await y\n"), False), SyntaxError)
    assert an.AnalyzeSingleLogical(line("x = await y\n"), True) is None


def test_no_tree_no_walk(analyzer):
    # A line the driver makes no tree of (two statements): nothing walked or recorded.
    src = ll.CLogicalLine(("x", "\n", "y"), (1, 4, 1), ((0, 0), (0, 1), (1, 0)))
    assert analyzer.ParseToNode(src, False) is None
    assert analyzer._InspectSingleLogical(src, False) is True
    assert src.fTypeEquivs == []


# A type comment whose hint is a statement names no type: the line keeps its
# own records (those of the line without the comment), records no hint and
# nothing that the hint would define, and reports nothing.
STATEMENT_HINTS = ["y = 2", "import os", "return int", "@x", "int; str", "if y:", "\\", "x: int", "del a"]
HINTED_LINES = [
    "x = 1  # type: {}\n",
    "for x in y:  # type: {}\n",
    "with a as b:  # type: {}\n",
    "def f(a,  # type: {}\n      b): pass\n",
]


@pytest.mark.parametrize("hint", STATEMENT_HINTS)
@pytest.mark.parametrize("template", HINTED_LINES)
def test_statement_hint_is_no_type(analyzer, reported, capsys, template, hint):
    text = template.format(hint)
    plain = line(text.replace("  # type: " + hint, ""))
    assert analyzer.AnalyzeSingleLogical(plain, False) is None
    before = free_total(analyzer, text)
    src = line(text)
    assert analyzer.AnalyzeSingleLogical(src, False) is None
    assert src.fTypeEquivs == plain.fTypeEquivs and src.fArgTypeEquivs == plain.fArgTypeEquivs
    assert not reported and capsys.readouterr() == ("", "")
    assert free_total(analyzer) == before  # the hint's tree went back too


@pytest.mark.parametrize("exc, wrapped", [
    (KeyError("k"), True),
    (RecursionError("deep"), True),  # raised in the walks: wrapped, not printed
    (type("Odd", (BaseException,), {})(), False),
])
def test_other_failures_are_reported(analyzer, reported, capsys, exc, wrapped):
    src = raising("x = f(y)\n", exc)
    before = free_total(analyzer, "x = f(y)\n")
    assert analyzer.AnalyzeSingleLogical(src, False) is None
    assert src.fParsed and src.fTypeEquivs == []
    assert free_total(analyzer) == before
    [(etype, value, tb, suppress_gui)] = reported
    assert suppress_gui is True
    if wrapped:
        assert etype is ValueError
        assert str(value) == "Could not analyze logical -- inner exception is %r\n  logical tokens: x = f ( y )" % exc
        assert tb is not None
    else:
        assert value is exc
    capsys.readouterr()  # the stand-in report's print


def test_inspection_raises_the_wrapped_error(analyzer):
    src = raising("a . b\n", KeyError("k"))
    before = free_total(analyzer, "a . b\n")
    with pytest.raises(ValueError, match=r"inner exception is KeyError\('k'\)\n  logical tokens: a \. b$") as info:
        analyzer._InspectSingleLogical(src, False)
    assert isinstance(info.value.__context__, KeyError)
    assert free_total(analyzer) == before
    # the embedded step is skipped for an embedded line, so nothing fails
    assert analyzer._InspectSingleLogical(src, False, True) is True


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_requests_to_stop_pass_through(analyzer, reported, exc):
    src = raising("x = 1\n", exc)
    before = free_total(analyzer, "x = 1\n")
    with pytest.raises(exc):
        analyzer.AnalyzeSingleLogical(src, False)
    assert src.fParsed and src.fTypeEquivs == [] and not reported
    assert free_total(analyzer) == before


def test_a_returning_raise_helper_still_fails(analyzer, reported, monkeypatch, capsys):
    class Reflect:
        gReported = reported
        ReportCurrentException = staticmethod(reflect.ReportCurrentException)

        @staticmethod
        def RaiseWithTraceback(exc, tb):
            return None

    monkeypatch.setattr(nl, "reflect", Reflect)
    with pytest.raises(ValueError, match="inner exception is KeyError") as info:
        analyzer._InspectSingleLogical(raising("x\n", KeyError("k")), False)
    assert info.value.__traceback__ is not None
    assert analyzer.AnalyzeSingleLogical(raising("x\n", KeyError("k")), False) is None
    assert [r[0] for r in reported] == [ValueError]
    capsys.readouterr()


def test_forwarding_methods(analyzer):
    tree = analyzer.ParseToNode(line("x = 1\n"), False)
    assert isinstance(tree, nl.CExprStmt)
    nl.FinishedWithNode(tree)
    tree = analyzer.ParseTokenListToNode(["x", "=", "1"], False)
    assert isinstance(tree, nl.CExprStmt)
    nl.FinishedWithNode(tree)
    assert analyzer.ParseToNode(ll.CLogicalLine((), (), ()), False) is None


def test_dropped_analyzer_is_collected():
    kinds = (nl.CPGenAnalyzerImpl, nl.CPGenParserImpl, nl.CNodeWalker, nl.CTypeHintWalker,
             nl.CMatchCaseStatementParser)

    def census():
        gc.collect()
        return [sum(1 for o in gc.get_objects() if type(o) is k) for k in kinds]

    before = census()
    an = make(VERSION)
    an.AnalyzeSingleLogical(line("x = f(y)  # type: int\n"), False)
    assert census() == [b + n for b, n in zip(before, (1, 2, 1, 1, 2))]
    del an
    assert census() == before
