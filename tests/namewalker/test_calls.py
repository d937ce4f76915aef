"""Returns, yields, calls, statements that only call, decorators, isinstance
tests, class lines and except clauses: the record table, the two raised
SyntaxErrors, and the mended cases (a trailing comment, Python 2 targets)."""

import pytest

from visits import walk_line, parse, driver
from pysource import nodelore as nl

CASES = [
    ("return a.b", ["return: a.b", "a: get", "a.b: get"]),
    ("return", []),
    ("yield v", ["yield: v", "v: get"]),
    ("yield", []),
    ("yield None", ["yield: literal None None"]),
    ("yield from v", ["yield: from v", "v: get"]),
    ("x = f(a, b)", ["x: set", "x: f(a, b)", "f: Called(, (a,b))", "f: get", "a: get", "b: get"]),
    ("x = a.b.f(1, k)", ["x: set", "x: a.b.f(1, k)", "a: Called(.b.f, (1,k))", "a: get", "a.b: get", "a.b.f: get",
                         "k: get"]),
    ("x = f(a, k=1)", ["x: set", "x: f(a, k=1)", "f: get", "a: get"]),
    ("x = f(*a)", ["x: set", "x: f(*a)", "f: get", "a: get"]),
    ("x = f()", ["x: set", "x: f()", "f: get"]),
    ("f(a)", ["f: Called(, (a))", "f: Discard(f(a))", "f: get", "a: get"]),
    ("f()", ["f: Discard(f())", "f: get"]),
    ("a.b.f()", ["a: Discard(a.b.f())", "a: get", "a.b: get", "a.b.f: get"]),
    ("f(a).b()", ["f: Called(, (a))", "f: Discard(f(a).b())", "f: get", "a: get", "f(a).b: get"]),
    ("f(a) + 1", ["f: Called(, (a))", "f: get", "a: get"]),
    # The call still ends the line when a comment or a continuation follows it.
    ("f(a)  # note", ["f: Called(, (a))", "f: Discard(f(a))", "f: get", "a: get"]),
    ("isinstance(x, A)", ["x: A()", "isinstance: Called(, (x,A))", "isinstance: Discard(isinstance(x, A))",
                          "isinstance: get", "x: get", "A: get"]),
    ("ok = isinstance(x.y, (A, b.B))", ["ok: set", "ok: isinstance(x.y, (A, b.B))", "x.y: A()", "x.y: b.B()",
                                        "isinstance: Called(, (x.y,(A, b.B)))", "isinstance: get", "x: get",
                                        "x.y: get", "A: get", "b: get", "b.B: get"]),
    ("ok = isinstance(f(), A)", ["ok: set", "ok: isinstance(f(), A)", "isinstance: Called(, (f(),A))",
                                 "isinstance: get", "f: get", "A: get"]),
    ("@deco(a)", ["deco: Called(, (a))", "deco: get", "a: get"]),
    ("@m.deco(a)", ["m: Called(.deco, (a))", "m: get", "m.deco: get", "a: get"]),
    ("@deco", ["deco: get"]),
    ("@deco()", ["deco: get"]),
    ("class C(B, metaclass=M):", ["C: set", "B: get", "M: get"]),
    ("class C:", ["C: set"]),
    ("except E as e:", ["e: set", "e: E()", "E: get"]),
    ("except (E, F) as e:", ["e: set", "e: E()", "e: F()", "E: get", "F: get"]),
    ("except E:", ["E: get"]),
    ("except:", []),
    ("f(x for x in s)", ["x: WithinExpr 4", "f: Called(, (x for x in s))", "f: Discard(f(x for x in s))", "f: get",
                         "x: get", "s: get"]),
    ("f((x for x in s), 1)", ["x: WithinExpr 5", "f: Called(, ((x for x in s),1))",
                              "f: Discard(f((x for x in s), 1))", "f: get", "x: get", "s: get"]),
]


@pytest.mark.parametrize("text,expected", CASES, ids=[c[0] for c in CASES])
def test_records(text, expected):
    assert walk_line(text)[0] == expected


def chain(n, unit=".b"):
    return "x = a" + unit * n


def test_a_chain_of_a_hundred_trailers_records_every_prefix():
    recs = walk_line(chain(99) + "(k)")[0]
    assert recs[:3] == ["x: set", "x: " + chain(99)[4:] + "(k)", "a: Called(%s, (k))" % (".b" * 99)]
    assert recs[3:] == ["a%s: get" % (".b" * i) for i in range(100)] + ["k: get"]


@pytest.mark.parametrize("unit", [".b", ".b()", ".b(c.d, k=e)", "(1)", "[i]"])
def test_a_long_chain_costs_its_length(unit):
    # A chain is one node: past a hundred trailers a trailer adds no record of
    # its own (the records do not grow with the square of the chain), and
    # what its brackets hold is still read.
    short, long_ = walk_line(chain(100, unit))[0], walk_line(chain(8000, unit))[0]
    assert long_[0] == "x: set" and long_[1] == "x: " + chain(8000, unit)[4:]
    assert sorted(set(long_[2:])) == sorted(set(short[2:]))
    assert sum(len(r) for r in long_) < 3 * len(chain(8000, unit)) + sum(len(r) for r in short)


def test_arguments_past_the_recorded_trailers_are_read():
    recs = walk_line(chain(150) + "(k, m.n)")[0]
    assert recs[-3:] == ["k: get", "m: get", "m.n: get"]
    assert not [r for r in recs if "Called" in r]


@pytest.mark.parametrize("text,column", [("f(x for x in s, 1)", 3), ("f(1, x for x in s)", 6)])
def test_generator_must_be_parenthesized(text, column):
    with pytest.raises(SyntaxError) as e:
        walk_line(text)
    assert e.value.msg == "Generator expression must be parenthesized if not sole argument"
    assert (e.value.lineno, e.value.offset, e.value.text) == (1, column, text)


def test_except_target_must_be_a_name_under_python3_only():
    # Python 2 binds the attribute; the grammar of 2.7 accepts the form and
    # only a walker of Python 3 code refuses it, after reading the type.
    assert walk_line("except E, self.x:", py3=False)[0] == ["self.x: set", "self.x: E()", "E: get"]
    node, lg = parse("except E, self.x:", py3=False)
    w = nl.CNodeWalker((3, 0))
    try:
        with pytest.raises(SyntaxError) as e:
            w.Walk(node, lg)
    finally:
        driver(False).DiscardNode(node)
    assert e.value.msg == "Name in except clause must be a simple name"
    assert (e.value.lineno, e.value.offset) == (1, 11)
    assert lg.fTypeEquivs == []  # E was read, but get records come only at a walk's end
    assert w._fPy3 and w.Walk(None, None) is None  # the walker is idle again


def first(node, cls):
    stack = [node]
    while stack:
        n = stack.pop(0)
        if isinstance(n, cls):
            return n
        stack.extend(n.fChildren or ())


def test_outside_a_walk():
    w = nl.CNodeWalker((3, 12))
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'AppendTypeEquiv'"):
        w._ProcessIsInstanceCall(nl.GetUsedArgInfoList(first(parse("f(x, A)")[0], nl.CTrailer).GetNestedNode()))
    with pytest.raises(TypeError, match="object of type 'NoneType' has no len"):
        w._ProcessIsInstanceCall(None)
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        w._ProcessFunctionCall(b"f", b"", None)
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CArgInfo"):
        w._ProcessFunctionCall(b"f", b"", [3])
