"""The match/case parser: case patterns judged by 3.10+'s ast (accepted and
refused alike, the same pattern shapes), the tokens set aside without
renumbering, the parse errors, and every Python-visible operation checked
against the real token tuple."""

import ast
import glob
import os
import random
import re
import sys

import pytest

PY313 = sys.version_info >= (3, 13)
pytestmark = pytest.mark.skipif(PY313, reason="nodelore does not import on 3.13")

if not PY313:
    from conftest import KEYWORDS, OPS, TOK_NAMES, walk
    from pysource import logicalline, nodelore, optpgen, utils
    import matchprobe
    import nodeconsumer
    from matchshapes import ast_pattern, ours, theirs


@pytest.fixture(scope="module")
def factory(g38):
    return nodelore.CNodeFactory(g38, nodeconsumer.build_cls_for_state_list(g38), KEYWORDS, TOK_NAMES, OPS)


@pytest.fixture
def parser(factory):
    return matchprobe.detached(factory)


def line(src):
    (one,) = [l for l in utils.GetLogicalsFromText(src) if l.fToks]
    return one


def call(p, name, *args):
    return nodeconsumer.call(p, name, *args)


def pattern_of(p, logical):
    """The pattern tree of a case line, built over the line's own token
    indexes (comments and continuations set aside first)."""
    toks, positions = p._RemoveSkipToks(logical.fToks, logical.fPositions)
    colon = logicalline.NonNestedFindTokenIndex(":", toks, 1)
    guard = logicalline.NonNestedFindTokenIndex("if", toks, 1, colon)
    end = guard if guard >= 0 else colon
    return matchprobe.within(p, toks, positions, call, p, "_NodeForPattern", 1, end, True)


def our_pattern(p, pattern_text):
    """Our plain form of `case <pattern_text>:`, or None where it is refused:
    a parse error, or no colon outside brackets (the line is not taken for a
    case clause, and the grammar refuses it)."""
    try:
        node = call(p, "ParseCaseStmt", *_toks("case %s:" % pattern_text))
    except optpgen.ParseError:
        return None
    if node is None:
        return None
    assert isinstance(node, nodelore.CCaseStmt)
    return ours(node.GetPattern())


def _toks(src):
    l = line(src)
    return l.fToks, l.fPositions


# Patterns over every form, valid and not; 3.12's ast.parse judges each.
CORPUS = [
    # captures, wildcard, literals, singletons, values
    "x", "_", "match", "case", "None", "True", "False", "0", "-0", "1.5", "-1.5e3", "0x1F", "1_000", "3j", "-3j",
    "1 + 2j", "-1 - 2.5j", "'s'", "b'x'", "r'\\d'", "f'x'", "'a' 'b'", "'a' \"b\" 'c'", "b'a' b'b'", "a.b", "a.b.c",
    # sequences, open sequences, stars
    "[]", "()", "[a]", "[a,]", "(a,)", "[a, b, *rest]", "[*_]", "[*_, last]", "(a, *b)", "[[a, b], (c, d)]",
    "a, b", "a,", "1, *rest", "*a, b", "a, *_", "a as b, c", "1 | 2, 3", "[a, *b, *c]", "(*a, *b)",
    # groups, as, or
    "(x)", "((x))", "(x as y)", "(x) as y", "[a] as b", "1 | 2 | 3", "1 | 2 as x", "(1 | 2) as x", "[1 | 2, x]",
    "a | b", "'a' | None | x.y",
    # mappings
    "{}", "{'a': 1}", "{'a': 1,}", "{'a': x, 'b': [y, *z]}", "{'a': 1, **rest}", "{**rest}", "{**rest,}",
    "{1: x, -2: y, 1+2j: z, a.b: w, None: n, 'x' 'y': s}",
    # classes
    "P()", "P(a)", "P(a,)", "P(a, b)", "P(x=1)", "P(a, x=1, y=[b])", "a.b.P(c, d=e)", "P(Q(r), s=T(u=v))",
    "P(x=1, x=2)", "P(x=y as z)",
    # refused: Python refuses these, and so does the parser
    "1 2", "a b", "| 1", "1 ||2", "x as", "x as 1", "x as _", "x as None", "x as y as z", "(", "[", "{", "(1",
    "[1", "{1: x", "[1)", "(1]", "[1,,2]", "[,]", "P(", "P(a", "P(,)", "P(a,,b)", "P(1=x)", "P(x.y=1)",
    "P(x=)", "P(x=1, y)", "P(*a)", "P(**a)", "{'a'}", "{'a':}", "{:1}", "{**_}", "{**rest, 'a': 1}",
    "{**r, **s}", "{**[a]}", "{'a': *x}", "{,}", "(*a)", "1 | *a", "*a as b", "a.", ".a", "a..b", "a.1",
    "-", "- x", "1 +", "1 + x", "1 + 2j + 3j", "--1", "pass", "if", "x.if", "'a' b'b'", "b'a' 'b'", "1 'a'",
    "a, , b", ", a", "*", "* 1", "*(a)", "@", "x := 1", "a[0]", "a()", "f(x)(y)", "lambda: 1",
]

# Where the parser is more lenient than Python by design, and says so: a
# star pattern at the top, a trailing `|`, the two parts of a complex
# literal taken as any numbers, a leading `+`, and a capture name as a
# mapping key.
LENIENT = {"*a", "1 |", "1 + 2", "2j + 1", "1j - 1", "+1", "{a: 1}", "{_: 1}", "{x: y, **r}"}


@pytest.mark.parametrize("pattern", CORPUS + sorted(LENIENT))
def test_patterns_as_ast_judges_them(parser, pattern):
    expected = ast_pattern(pattern)
    got = our_pattern(parser, pattern)
    if pattern in LENIENT:
        assert expected is None and got is not None
    else:
        assert got == expected
    assert parser._fToks is None and parser._fPositions is None


_MATCH_HEADER = re.compile(r"^[ \t]*match\b.*:[ \t]*(#.*)?$", re.M)
_FILES = []


def _stdlib_files():
    """(path, ast tree, logical lines) of each file of the 3.10-3.13 libraries
    with a match statement that 3.12's ast reads; made once."""
    if _FILES:
        return _FILES
    for version in ("3.10", "3.11", "3.12", "3.13"):
        for prefix in glob.glob(os.path.expanduser("~/.pyenv/versions/%s.*" % version))[:1]:
            lib = os.path.join(prefix, "lib", "python" + version)
            for path in glob.glob(os.path.join(lib, "**", "*.py"), recursive=True):
                if "site-packages" in path:
                    continue
                try:
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                except (OSError, UnicodeDecodeError):
                    continue
                if not _MATCH_HEADER.search(text):
                    continue
                try:
                    tree = ast.parse(text)
                except (SyntaxError, ValueError):
                    continue  # newer syntax than this interpreter's ast
                _FILES.append((path, tree, utils.GetLogicalsFromText(text)))
    return _FILES


def test_every_case_line_of_the_standard_libraries(parser):
    """Each case clause that 3.10-3.13's libraries hold (test_patma.py among
    them) builds the pattern ast finds there."""
    files = _stdlib_files()
    assert files, "no standard library with match statements found"
    checked = 0
    for path, tree, logicals in files:
        by_line = {}
        for node in ast.walk(tree):
            if isinstance(node, ast.match_case):
                by_line.setdefault(node.pattern.lineno, []).append(node.pattern)
        for logical in logicals:
            if logical.fType != logicalline.kCase:
                continue
            rows = range(logical.fFirstLine, logical.fFirstLine + logical.fLineCount)
            found = [p for r in rows for p in by_line.get(r, ())]
            if len(found) != 1:
                continue  # `case` used as a name, or two clauses on one line
            node = pattern_of(parser, logical)
            assert ours(node) == theirs(found[0]), (path, logical.fFirstLine, logical.fToks)
            checked += 1
    assert checked > 1500  # 1722 clauses in 3.10-3.13


# --- statement shapes and the tokens set aside --------------------------------------------

@pytest.mark.parametrize("src, kids", [
    ("case 1:", ["case", "1", ":"]),
    ("case [a, *rest]:", ["case", None, ":"]),
    ("case {'a': 1}:  # trailing comment", ["case", None, ":"]),
])
def test_case_statement_children(parser, src, kids):
    node = call(parser, "ParseCaseStmt", *_toks(src))
    assert isinstance(node, nodelore.CCaseStmt)
    assert [c.fText for c in node.fChildren] == kids
    assert node.fClsInfo is None and node.fContext is None


def test_set_aside_tokens_keep_every_index(parser):
    # A comment inside the brackets and a continuation: None in their place,
    # the positions untouched, every leaf's context its own token's position.
    src = "case [1,  # one\n      2] \\\n  | x:\n"
    l = line(src)
    toks, positions = parser._RemoveSkipToks(l.fToks, l.fPositions)
    assert len(toks) == len(l.fToks) and positions is l.fPositions
    assert [i for i, t in enumerate(toks) if t is None] == [i for i, t in enumerate(l.fToks) if t[0] in "#\\"]
    node = call(parser, "ParseCaseStmt", l.fToks, l.fPositions)
    leaves = []

    def walk(n):
        if n.fChildren is None:
            leaves.append(n)
        for c in n.fChildren or ():
            walk(c)
    walk(node)
    for leaf in leaves:
        i = l.fPositions.index(leaf.fContext)
        assert l.fToks[i] == leaf.fText
    assert ours(node.GetPattern()) == ("or", [("seq", [("value", 1), ("value", 2)]), ("as", None, "x")])


def test_skip_tokens_without_a_change_keep_the_tuples(parser):
    l = line("case [a, b]:")
    toks, positions = parser._RemoveSkipToks(l.fToks, l.fPositions)
    assert toks is l.fToks and positions is l.fPositions
    # A backslash followed by a token on its own row stays (the grammar refuses it).
    same_row = ("case", "\\", "x", ":")
    rows = ((0, 0), (0, 5), (0, 7), (0, 8))
    assert parser._RemoveSkipToks(same_row, rows)[0] == same_row
    assert parser._RemoveSkipToks(same_row, None)[0] == ("case", None, "x", ":")
    with pytest.raises(TypeError):
        parser._RemoveSkipToks(("case", 1), None)
    with pytest.raises(ValueError):
        parser._RemoveSkipToks(("case", "x", ":"), ((0, 0),))


@pytest.mark.parametrize("src", ["case = 1", "case.x = 1", "case(x)", "match = 2", "case x"])
def test_soft_keyword_used_as_a_name_is_left_to_the_grammar(parser, src):
    name = "ParseMatchStmt" if src.startswith("match") else "ParseCaseStmt"
    assert call(parser, name, *_toks(src)) is None


# --- parse errors ----------------------------------------------------------------------------

@pytest.mark.parametrize("pattern, at", [
    ("1 2", 2), ("a b", 2), ("| 1", 1), ("x as 1", 3), ("x as _", 3), ("[1)", 3), ("[1,,2]", 4),
    ("P(x=1, y)", 7), ("P(1=x)", 3), ("{**_}", 3), ("{**r, 'a': 1}", 5), ("a.", 2), ("- x", 2), ("1 +", 2),
    ("'a' b'b'", 2), ("()()", 2), ("P(,)", 3),
])
def test_parse_error_names_the_offending_token(parser, pattern, at):
    toks, positions = _toks("case %s:" % pattern)
    with pytest.raises(optpgen.ParseError) as e:
        call(parser, "ParseCaseStmt", toks, positions)
    assert e.value.msg == "Invalid syntax"
    assert (e.value.value, e.value.context) == (toks[at], positions[at])
    assert parser._fToks is None and parser._fPositions is None


# --- Python-visible operations against the real tuple -------------------------------------

BUILDERS = ["_NodeForClassPattern", "_NodeForDottedNameValue", "_NodeForNumberPattern"]


def test_operations_without_a_statement_fail_cleanly(parser):
    for op in [lambda: parser._TokNode(0), lambda: parser._ParseExceptionAt(0), parser._ParseCaseStmtImpl,
               parser._ParseMatchStmtImpl] + [lambda b=b: getattr(parser, b)(0, 0) for b in BUILDERS]:
        with pytest.raises(ValueError):
            op()


@pytest.mark.parametrize("op, args, error", [
    ("_TokNode", (-1,), IndexError), ("_TokNode", (3,), IndexError), ("_TokNode", (1,), ValueError),
    ("_ParseExceptionAt", (3,), IndexError), ("_ParseExceptionAt", (-1,), IndexError),
    ("_ParseExceptionAt", ("0",), TypeError),
    ("_NodeForDottedNameValue", (0, 4), ValueError), ("_NodeForDottedNameValue", (2, 1), ValueError),
    ("_NodeForNumberPattern", (-1, 2), ValueError), ("_NodeForClassPattern", (0, 9), ValueError),
])
def test_indexes_are_checked(parser, op, args, error):
    toks, positions = ("case", None, "-"), ((0, 0), (0, 5), (0, 6))
    with pytest.raises(error):
        matchprobe.within(parser, toks, positions, getattr(parser, op), *args)


@pytest.mark.parametrize("op, args, at", [
    ("_NodeForDottedNameValue", (0, 0), 0),   # an empty range at 0
    ("_NodeForDottedNameValue", (3, 3), 2),   # an empty range past the last token
    ("_NodeForNumberPattern", (2, 3), 2),     # a sign at the end: nothing is read past the range
    ("_NodeForClassPattern", (2, 3), 2),
])
def test_empty_and_short_ranges_are_parse_errors(parser, op, args, at):
    toks, positions = ("case", None, "-"), ((0, 0), (0, 5), (0, 6))
    with pytest.raises(optpgen.ParseError) as e:
        matchprobe.within(parser, toks, positions, getattr(parser, op), *args)
    assert e.value.context == positions[at]


def test_empty_statement_has_no_token_to_blame(parser):
    with pytest.raises(ValueError):
        matchprobe.within(parser, (), (), parser._NodeForDottedNameValue, 0, 0)


def test_builders_on_arbitrary_ranges_never_crash(parser):
    rng = random.Random(1234)
    alphabet = ["case", "x", "_", "1", "2j", "'s'", "(", ")", "[", "]", "{", "}", ",", ":", "|", "as", "*", "**",
                "-", "+", ".", "=", "if", None, "#c", "\\", "None", "pass"]
    ops = BUILDERS + ["_NodeForPattern", "_NodeForSequencePattern", "_NodeForMappingPattern"]
    for _ in range(3000):
        toks = tuple(rng.choice(alphabet) for _ in range(rng.randint(0, 9)))
        positions = tuple((0, i) for i in range(len(toks)))
        n = len(toks)
        start, end = rng.randint(-2, n + 2), rng.randint(-2, n + 2)
        op = rng.choice(ops)
        try:
            r = matchprobe.within(parser, toks, positions, call, parser, op, start, end, *(
                (True,) if op == "_NodeForPattern" else ()))
            assert isinstance(r, nodelore.CNode)
        except (optpgen.ParseError, ValueError, IndexError):
            pass
        try:
            r = call(parser, "ParseCaseStmt", ("case",) + toks, ((0, 0),) + positions)
            assert r is None or isinstance(r, nodelore.CCaseStmt)
        except (optpgen.ParseError, ValueError, IndexError, AttributeError):
            pass  # AttributeError: this parser has no driver for a guard or a body
        assert parser._fToks is None and parser._fPositions is None


def test_constructor_takes_a_driver():
    with pytest.raises(TypeError):
        nodelore.CMatchCaseStatementParser(object())
    with pytest.raises(AttributeError):
        nodelore.CMatchCaseStatementParser(None)


# --- whole lines through the parser driver -------------------------------------------------

@pytest.fixture(scope="module")
def driver():
    return nodelore.CPGenParserImpl((3, 12, 0))


def parse_line(driver, logical):
    return nodeconsumer.call_slot("CPGenParserImpl", "ParseToNode", driver, logical, False)


def brief(n):
    if n is None or n.fChildren is None:
        return None if n is None else n.fText
    return (type(n).__name__, [brief(c) for c in n.fChildren])


@pytest.mark.parametrize("src, expected", [
    ("match x:", ("CMatchStmt", ["match", "x", ":"])),
    ("match x:  # c", ("CMatchStmt", ["match", "x", ":"])),
    ("match (x):", ("CMatchStmt", ["match", ("CAtom", ["(", "x", ")"]), ":"])),
    ("match a, b:", ("CMatchStmt", ["match", ("CTestListStarExpr", ["a", ",", "b"]), ":"])),
    ("match *a, b:", ("CMatchStmt", ["match", ("CTestListStarExpr", [("CStarExpression", ["*", "a"]), ",", "b"]),
                                     ":"])),
    ("match x[*a]:", ("CMatchStmt", ["match", ("CAtomExpr", ["x", ("CTrailer", ["[", "a", "]"])]), ":"])),
    ("case [a, *rest]:", ("CCaseStmt", ["case", ("CSequencePatternNode", ["[", "a", ",", ("CPatternNode",
                                                                                          ["*", "rest"]), "]"]), ":"])),
    ("case [*_]:", ("CCaseStmt", ["case", ("CSequencePatternNode", ["[", ("CPatternNode", ["*", "_"]), "]"]), ":"])),
    ("case P(xs=[*r]):", ("CCaseStmt", ["case", ("CClassPatternNode", [("CExpression", ["P"]), "(", (
        "CClassArgumentPatternNode", ["xs", "=", ("CSequencePatternNode", ["[", ("CPatternNode", ["*", "r"]), "]"])])]),
        ":"])),
    ("case 1, *rest:", ("CCaseStmt", ["case", ("CSequencePatternNode", ["1", ",", ("CPatternNode", ["*", "rest"])]),
                                      ":"])),
    ("case 1 if y:", ("CCaseStmt", ["case", "1", ("CIfStmt", ["if", "y", ":", "pass"]), ":"])),
    ("case 1: return x", ("CCaseStmt", ["case", "1", ":", ("CReturnStmt", ["return", "x"])])),
    ("case 1 if y: z = await f()", ("CCaseStmt", ["case", "1", ("CIfStmt", ["if", "y", ":", "pass"]), ":", (
        "CExprStmt", ["z", "=", ("CAtomExpr", ["await", "f", ("CTrailer", ["(", ")"])])])])),
    ("case [a]: x[*a] = 1", ("CCaseStmt", ["case", ("CSequencePatternNode", ["[", "a", "]"]), ":", (
        "CExprStmt", [("CAtomExpr", ["x", ("CTrailer", ["[", "a", "]"])]), "=", "1"])])),
    ("case {'k': v} if v: pass", ("CCaseStmt", ["case", ("CMappingPatternNode", ["{", "'k'", ":", "v", "}"]), (
        "CIfStmt", ["if", "v", ":", "pass"]), ":", "pass"])),
    ("match = 1", ("CExprStmt", ["match", "=", "1"])),
    ("case(1)", ("CAtomExpr", ["case", ("CTrailer", ["(", "1", ")"])])),
])
def test_lines_through_the_driver(driver, src, expected):
    tree = parse_line(driver, line(src))
    try:
        assert brief(tree) == expected
    finally:
        driver.DiscardNode(tree)
    mc = driver._fMatchCaseStatementParser
    assert mc._fToks is None and mc._fPositions is None


def test_guard_and_body_leaves_carry_the_line_indexes(driver):
    # After a comment-free continuation and inside the guard and the body, the
    # driver's leaves carry the line's own token indexes.
    l = line("case [a] \\\n    if a > b: c = a\n")
    tree = parse_line(driver, l)
    try:
        leaves = [n for n in walk(tree.GetGuard()) + walk(tree.GetBody()) if n.fChildren is None]
        for leaf in leaves:
            if leaf.fText != "pass":  # the guard's synthesized body
                assert l.fToks[leaf.fContext] == leaf.fText
    finally:
        driver.DiscardNode(tree)


def test_guard_error_names_its_line_token(driver):
    l = line("case 1 if \\\n  2 2:")
    with pytest.raises(optpgen.ParseError) as e:
        parse_line(driver, l)
    assert l.fToks[e.value.context] == "2" and e.value.context == len(l.fToks) - 2


def test_every_match_and_case_line_of_the_standard_libraries(driver):
    """Every match header and case clause of the 3.10-3.13 libraries that
    3.12's ast accepts parses through the driver, with a guard and a body
    exactly where ast has them."""
    counts = {"match": 0, "case": 0}
    for path, tree, logicals in _stdlib_files():
        guards = {}
        for node in ast.walk(tree):
            if isinstance(node, ast.match_case):
                guards.setdefault(node.pattern.lineno, []).append(node.guard is not None)
        for logical in logicals:
            kind = logical.fType
            if kind not in (logicalline.kMatch, logicalline.kCase):
                continue
            node = parse_line(driver, logical)
            try:
                if kind == logicalline.kMatch:
                    assert isinstance(node, nodelore.CMatchStmt), (path, logical.fFirstLine)
                    counts["match"] += 1
                    continue
                found = guards.get(logical.fFirstLine, [])
                if len(found) != 1:
                    continue
                assert isinstance(node, nodelore.CCaseStmt), (path, logical.fFirstLine)
                assert (node.GetGuard() is not None) == found[0], (path, logical.fFirstLine)
                counts["case"] += 1
            finally:
                driver.DiscardNode(node)
    assert counts["match"] > 300 and counts["case"] > 1500, counts


def test_without_positions_the_leaves_have_none(parser):
    toks = ("case", "[", "a", "]", ":")
    node = call(parser, "ParseCaseStmt", toks, None)
    assert [c.fContext for c in node.GetPattern().fChildren] == [None, None, None]
    with pytest.raises(optpgen.ParseError) as e:
        call(parser, "ParseCaseStmt", ("case", "1", "2", ":"), None)
    assert (e.value.value, e.value.context) == ("2", None)


def test_a_case_clause_inside_another_is_refused_with_assertions(parser):
    toks, positions = _toks("case 1:")
    if sys.flags.optimize:
        node = matchprobe.within(parser, toks, positions, call, parser, "ParseCaseStmt", toks, positions)
        assert isinstance(node, nodelore.CCaseStmt)
    else:
        with pytest.raises(AssertionError):
            matchprobe.within(parser, toks, positions, call, parser, "ParseCaseStmt", toks, positions)
    assert parser._fToks is None
