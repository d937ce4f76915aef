"""tools/check/localcompletionsjedicheck.py: the positions its rule finds in a
file's text, and its tally beside Jedi on a small file."""

import io
import textwrap

import pytest

import localcompletionsjedicheck as lc

SOURCE = textwrap.dedent('''\
    import os


    def f(self, path, size: int = 0, *args, **kwargs):
        """Doc."""
        base = os.path.basename(path)
        items = [1, 2]
        first, rest = path.split("/", 1)
        for entry in os.listdir(path):
            print(entry)
        with open(path) as handle:
            data = handle.read()
        if size: quick = 1
        total: int = 0
        base = 3

        def inner(z):
            inner_local = z
            return inner_local
        return base, items, first, rest, data, total, inner


    class C:
        def m(self, cls, other):
            value = other.attr
            return value
    ''')


def test_candidates_by_rule():
    found = [(fn, name, kind) for fn, name, kind, _, _ in lc.candidates(SOURCE)]
    assert found == [
        ("f", "path", "a parameter"),
        ("f", "size", "an annotated parameter"),
        ("f", "args", "a * or ** parameter"),
        ("f", "kwargs", "a * or ** parameter"),
        ("f", "base", "a call"),                       # the first binding only
        ("f", "items", "a literal or display"),
        ("f", "first", "unpacking a call"),
        ("f", "rest", "unpacking a call"),
        ("f", "entry", "a for target"),
        ("f", "handle", "a with target"),
        ("f", "data", "a call"),
        ("f", "total", "an annotated assignment"),     # `if size: quick = 1` starts no row of its own
        ("inner", "z", "a parameter"),
        ("inner", "inner_local", "a name"),
        ("m", "other", "a parameter"),
        ("m", "value", "an attribute"),
    ]


@pytest.mark.parametrize("name, inserted_before", [
    ("path", "    base = os.path.basename(path)"),           # a parameter: after the docstring
    ("base", "    items = [1, 2]"),                          # an assignment: right after it
    ("entry", "        print(entry)"),                       # a for target: its body's start
    ("handle", "        data = handle.read()"),
])
def test_positions_are_where_the_name_is_bound(name, inserted_before):
    rows = SOURCE.split("\n")
    for _, n, _, at, indent in lc.candidates(SOURCE):
        if n == name:
            assert rows[at] == inserted_before and rows[at].startswith(indent) and \
                not rows[at][len(indent)].isspace()
            return
    raise AssertionError(name)


@pytest.mark.parametrize("count, want", [(3, [0, 3, 6]), (10, list(range(10))), (20, list(range(10))), (1, [0])])
def test_chosen_at_even_steps(count, want):
    assert lc.chosen(list(range(10)), count) == want


def test_tally_beside_jedi(tmp_path):
    from completionsjedicheck import Jedi
    path = tmp_path / "m.py"
    path.write_text("def f():\n    text = 'abc'\n    return text\n", encoding="utf-8")
    jedi = Jedi()
    out = io.StringIO()
    try:
        tally, met = lc.run([str(path)], jedi, 4, True, out=out)
    finally:
        jedi.close()
    assert tally.overall.positions == 1 and tally.by_kind["a literal or display"].positions == 1, out.getvalue()
    assert met and tally.overall.pooled() > 0.9, out.getvalue()


def test_a_request_that_raised_counts_where_jedi_offers_nothing():
    tally = lc.Tally()
    assert tally.add("a call", set(), None, "KeyError: k") is None
    assert tally.add("a call", {"a", "b"}, {"a"}, None) == 0.5
    assert tally.overall.raised["KeyError: k"] == 1 and tally.jedi_empty["a call"] == 1
    assert tally.overall.positions == 1 and tally.by_kind["a call"].raised["KeyError: k"] == 1
