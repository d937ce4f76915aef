"""What the walker records for a line, against the hints as the lines state
them, and where a hint that does not parse is reported."""

import pytest

from pysource import nodelore as nl, optpgen, symbolinfo
from conftest import analyze, lines_of, new_walker

KEY0 = symbolinfo.BuildArgInfo(0, None).decode() if isinstance(symbolinfo.BuildArgInfo(0, None), bytes) \
    else symbolinfo.BuildArgInfo(0, None)

# source line, plain records, argument records
LINES = [
    ("x = 1  # type: int", [("x", "int")], []),
    ("a, b = 1, 2  # type: int, str", [("a", "int"), ("b", "str")], []),
    ("(a, b), c = f()  # type: (int, str), bool", [("a", "int"), ("b", "str"), ("c", "bool")], []),
    ("x = 1, 2  # type: int, str", [("x", "int, str")], []),
    ("a, b = f()  # type: Tuple[int, str]", [], []),
    ("a[0] = 1  # type: int", [], []),
    ("self.x = 1  # type: int", [("self.x", "int")], []),
    ("a = b = 1  # type: int", [("a", "int")], []),
    ("x = (1,\n     2)  # type: Tuple[int, int]", [("x", "Tuple[int, int]")], []),
    ("x = (1,  # type: int\n     2)", [], []),
    ("x = 1  # type: ignore", [], []),
    ("x = 1  # type: ignore[misc]", [], []),
    ("x = 1  # note: type: int", [], []),
    ("x = 1  # a # type: int", [("x", "int")], []),
    ("x = 1  # type: int  # why", [("x", "int")], []),
    ("x: int = 5", [("x", "int")], []),
    ("x: int = 5  # type: str", [("x", "int")], []),
    ("x += 1  # type: int", [], []),
    ("for i, s in pairs:  # type: int, str", [("i", "int"), ("s", "str")], []),
    ("with open(p) as f:  # type: IO[str]", [("f", "IO[str]")], []),
    ("if x: y = 1  # type: int", [("y", "int")], []),
    # mended: a "#" in a string of the hint; "ignored" is a hint
    ("x = 1  # type: Dict['a#b', int]", [("x", "Dict[a#b, int]")], []),
    ("x = 1  # type: ignored", [("x", "ignored")], []),
    # mended: the comment after a body statement on the header's row is the statement's
    ("for x in y: z = 1  # type: int", [("z", "int")], []),
    ("with a as x: y = 1  # type: int", [("y", "int")], []),
    ("def f(a): x = 1  # type: int", [("x", "int")], []),
    # mended: several with items pair with a tuple hint like a tuple target
    ("with a as x, b as y:  # type: int, str", [("x", "int"), ("y", "str")], []),
    ("with a as x, b as y:  # type: int", [], []),
    ("with a, b as y:  # type: int", [("y", "int")], []),
    # definitions: the records of a definition
    ("def f(a: int, b) -> str: pass", [], [("a", "int"), ("return", "str")]),
    ("def f(a, b):  # type: (int, str) -> bool", [], [("a", "int"), ("b", "str"), ("return", "bool")]),
    ("def f(a):  # type: (int, str) -> None", [], [("a", "int"), (KEY0[:0] + "\x00KEY1", "str"), ("return", "None")]),
    ("def f(a, b):  # type: (...) -> int", [], [("return", "int")]),
    ("def f(a,  # type: int\n      b=2,  # type: str\n      ):", [], [("a", "int"), ("b", "str")]),
    ("def f(a,  # type: int\n      b=2,  # type: str\n      ):  # type: (int, str) -> None", [],
     [("a", "int"), ("b", "str"), ("a", "int"), ("b", "str"), ("return", "None")]),
    # mended: a comment that leaves out self pairs with the names after it
    ("def m(self, x):  # type: (int) -> str", [], [("x", "int"), ("return", "str")]),
    ("def m(self, x):  # type: (A, int) -> str", [], [("self", "A"), ("x", "int"), ("return", "str")]),
    # mended: star types parse, the dummy name after the star
    ("def f(*args, **kw):  # type: (*int, **str) -> None", [], [("args", "int"), ("kw", "str"), ("return", "None")]),
]


def expand(rows):
    key1 = symbolinfo.BuildArgInfo(1, None)
    key1 = key1.decode() if isinstance(key1, bytes) else key1
    return [(key1 if n == "\x00KEY1" else n, h) for n, h in rows]


@pytest.mark.parametrize("src, plain, args", LINES)
def test_records_of_a_line(walker, src, plain, args):
    got = analyze(walker, src + "\n")
    assert got.plain == plain
    assert got.args == expand(args)


def test_hint_names_are_used_names_of_the_line(walker):
    got = analyze(walker, "x = 1  # type: Dict[str, Foo]\n")
    names = [n for n, _ in got.line.fTypeEquivs or []]
    assert b"Foo" in names and b"Dict" in names


def test_python2_tuple_parameters_are_walked():
    w = nl.CTypeHintWalker((2, 7, 18), __import__("conftest").GRAMMAR.replace("3.8", "2.7"), nl.CNodeWalker((2, 7, 18)))
    w._fGeneralNodeWalker._fPy3 = False
    got = analyze(w, "def f((a, b), c=1,  # type: int\n      d=2):\n")
    assert got.args == [("c", "int")]


def test_signature_comment_on_the_first_body_line(walker):
    body = lines_of("# type: (int) -> str\n")[0]
    key0 = symbolinfo.BuildArgInfo(0, None)
    key0 = key0.decode() if isinstance(key0, bytes) else key0
    got = analyze(walker, None, first_in_def=True, line=body)
    assert got.plain == [(key0, "int"), ("return", "str")]
    assert analyze(walker, None, first_in_def=False, line=lines_of("# type: (int) -> str\n")[0]).plain == []


def col_of(src, needle):
    """1-based UTF-8 column of the first `needle` after the line's "type:"."""
    data = src.encode()
    return data.rindex(needle.encode(), data.index(b"type:")) + 1


# source line, the text at which "invalid syntax" points
ERRORS = [
    ("x = 1  # type: int)", ")"),
    ("x = 1  # type: List[int", "int"),
    ("x = 1  # ñé # type: int)", ")"),           # mended: bytes before "type:" count as bytes
    ("x = 1  # type: Dict['é', int])", ")"),
    ("def f(a):  # type: int", "int"),
    ("def f(a):  # type: (int) -> )", ")"),
    ("def f(a,  # type: int int\n      b): pass", "int int"),
    ("x = 1  # type: match x y:", "y:"),          # mended: a position-tuple context
]


@pytest.mark.parametrize("src, at", ERRORS)
def test_invalid_hint_points_into_the_comment(walker, src, at):
    with pytest.raises(SyntaxError) as info:
        analyze(walker, src + "\n")
    err = info.value
    assert err.msg == "invalid syntax"
    row = src[:src.index("type:")].count("\n")
    assert err.lineno == row + 1
    line = src.split("\n")[row]
    if at == "int int":
        assert err.offset == col_of(line, "int int") + 4
    elif at == "x:":
        assert col_of(line, "match") <= err.offset <= len(line.encode()) + 1
    else:
        assert err.offset == col_of(line, at)


def test_missing_return_type_points_past_the_hint(walker):
    src = "def f(a):  # type: (int) ->"
    with pytest.raises(SyntaxError) as info:
        analyze(walker, src + "\n")
    assert info.value.offset == len(src.encode()) + 1


@pytest.mark.parametrize("src", ["x = 1  # type: int)", "def f(a):  # type: (int) -> )"])
def test_hint_error_passes_on_when_the_engine_error_class_is_gone(walker, src, monkeypatch):
    # The hint parser's own error, not the failed look-up of its class, is
    # what the caller sees; it is not turned into a SyntaxError.
    error = optpgen.ParseError
    monkeypatch.delattr(optpgen, "ParseError")
    with pytest.raises(error):
        analyze(walker, src + "\n")


def test_walker_usable_after_errors(walker):
    with pytest.raises(SyntaxError):
        analyze(walker, "x = 1  # type: int)\n")
    assert analyze(walker, "x = 1  # type: int\n").plain == [("x", "int")]
    assert analyze(walker, "y = 2\n").plain == []


@pytest.mark.parametrize("src", [
    "x = 1  # type: y = 2",
    "x = 1  # type: import os",
    "for x in z:  # type: return int",
    "with a as b:  # type: @x",
    "x = 1  # type: int; str",
    "x = 1  # type: if y:",
    "x = 1  # type: \\",
    "def f(a,  # type: y = 2\n      b): pass",
])
def test_statement_hint_records_nothing(walker, src):
    # A hint that is a statement is no type: nothing recorded for it, and the
    # names it would define or use are not walked into the line.
    got = analyze(walker, src + "\n")
    assert got.plain == [] and got.args == []
    assert not [n for n, _ in got.line.fTypeEquivs or [] if n in (b"y", b"os", b"int", b"str")]


def test_general_walker_none_fails_at_the_first_hint():
    w = new_walker(general=False)
    line = lines_of("x = 1  # type: int\n")[0]
    tree = w._ParseHint("x = 1", 0, False)
    try:
        with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'Walk'"):
            w.Walk(tree, line, False)
    finally:
        nl.FinishedWithNode(tree)


# --- hostile calls ---------------------------------------------------------------------------


def test_operations_outside_a_walk_raise(walker):
    for call in [lambda: walker._RaiseHintSyntaxError(-5, 10 ** 9),
                 lambda: walker._RaiseHintSyntaxError(10 ** 12, -3),
                 lambda: walker._AddSymInfo("x", b"y", False),
                 lambda: walker._ParseHint("int)", -1, False)]:
        with pytest.raises(AttributeError):
            call()
    assert walker._FindEndingTypeComment(None) == (None, -1)
    assert walker._ParseHint(None, 0, True) is None
    assert walker._ParseHint("", 0, True) is None


def made_line(toks, types, positions):
    from pysource import logicalline
    return logicalline.CLogicalLine(tuple(toks), tuple(types), tuple(positions))


TOKS = ["x", "=", "1", "# type: int"]
TYPES = [1, 22, 2, 202]


@pytest.mark.parametrize("positions, error", [
    ([(0, 0), (0, 2), (0, 4), (1, 7)], None),           # the comment on another row: not the statement's
    ([(0, 0), (0, 2), (0, 4), None], TypeError),
    ([(0, 0), (0, 2), (0, 4), (0, 7, 9)], TypeError),
    ([(0, 0), (0, 2), ("r", 4), (0, 7)], TypeError),
])
def test_hand_made_lines_raise_never_read_outside(walker, positions, error):
    line = made_line(TOKS, TYPES, positions)
    tree = walker._ParseHint("x = 1", 0, False)
    try:
        if error is None:
            walker.Walk(tree, line, False)
        else:
            with pytest.raises(error):
                walker.Walk(tree, line, False)
    finally:
        nl.FinishedWithNode(tree)
    assert analyze(walker, "x = 1  # type: int\n").plain == [("x", "int")]


@pytest.mark.parametrize("bad", [object(), None, 3])
def test_arg_comment_of_no_parameter(walker, bad):
    with pytest.raises((AttributeError, TypeError)):
        walker._ProcessArgSpecificComment(bad)


def test_walks_one_after_another_are_accepted(walker):
    # (a walk from inside a walk is refused: the name walker's frame tests)
    line = lines_of("x = 1  # type: int\n")[0]
    tree = walker._ParseHint("x = 1", 0, False)
    try:
        assert walker._fGeneralNodeWalker.Walk(tree, line) is None
        assert walker.Walk(tree, line, False) is None
        assert walker.Walk(tree, line, False) is None
    finally:
        nl.FinishedWithNode(tree)
    assert analyze(walker, "x = 1  # type: int\n").plain == [("x", "int")]
