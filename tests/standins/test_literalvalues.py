"""pysource.literalvalues: static values of names and expressions, found
from the name walker's info bytes of real lines, read as literals and never
run."""

import ast

import pytest

import versionneeds

from pysource import literalvalues as lv, symbolinfo as si, utils

nl = versionneeds.nodelore()


class FileEngine:
    """An engine over one file's module scope: each name's entries in line
    order, as the name walker records them."""

    def __init__(self, text, extra=None):
        an = nl.CPGenAnalyzerImpl((3, 12, 0))
        entries = {}
        for line in utils.GetLogicalsFromText(text):
            an.AnalyzeSingleLogical(line, False)
            for name, info in line.fTypeEquivs:
                entries.setdefault(name.decode(), []).append(info)
        for name, info in (extra or {}).items():
            entries.setdefault(name, []).append(info)
        self.infos = {k: b";".join(v) for k, v in entries.items()}
        self.asked = []

    def GetScopeInfo(self, loc, scope_name, ctx):
        self.asked.append((loc, scope_name, ctx))
        return self if scope_name == "" else None

    def GetInfoBytes(self, name):
        return self.infos.get(name)


def values(text, name, extra=None):
    finder = lv.CreateValueFinder(FileEngine(text, extra))
    try:
        return finder.FindValues(si.FullyScopedName("m.py", "", name), None)
    finally:
        finder.destroy()


@pytest.mark.parametrize("text, name, expected", [
    ("__all__ = ['a', 'b']\n", "__all__", (["a", "b"],)),
    ("__all__ = ['a']\n__all__ += ['b', 'c']\n", "__all__", (["a", "b", "c"],)),
    ("A = ('x',)\nB = A + ('y',)\n__all__ = list(B)\n", "B", (("x", "y"),)),
    ("A = 1\nB = -A + 2\n", "B", (1,)),
    ("X = {'k': [1, (2, 3)], 'j': None}\n", "X", ({"k": [1, (2, 3)], "j": None},)),
    ("S = b'ab' + b'c'\n", "S", (b"abc",)),
    ("a = b = 0x10\n", "b", (16,)),
    ("x = 1\nx = 'two'\n", "x", ("two",)),
    # not static: calls, attributes, unknown names, operators other than +, a name bound to itself
    ("__all__ = list('ab')\n", "__all__", ()),
    ("x = os.sep\n", "x", ()),
    ("x = y\n", "x", ()),
    ("x = 2 * 3\n", "x", ()),
    ("x = x + [1]\n", "x", ()),
    ("x = [1] + 'a'\n", "x", ()),
    ("x: int\n", "x", ()),
    ("__all__ += ['a']\n", "__all__", ()),
    ("x = __import__('os').system('echo no')\n", "x", ()),
])
def test_values_of_names_from_real_lines(text, name, expected):
    assert values(text, name) == expected
    # the reference: what the file's own top level binds, where it is static
    if expected and "os" not in text:
        ns = {}
        exec(compile(text, "m.py", "exec"), {}, ns)
        assert expected == (ns[name],)


@pytest.mark.parametrize("condition", [b"'x'", b"(sys.platform == 'win32')"])  # (the engine's hold blanks)
def test_conditional_bindings_add_alternatives_and_augment_each(condition):
    cond = si.kConditionalPrefix + condition + b" "
    extra = {"v": cond + si.kPlainEquivSpec + b"\"['b']\""}
    text = "v = ['a']\n"
    assert sorted(values(text, "v", extra)) == [["a"], ["b"]]
    extra2 = dict(extra)
    got = values("v = ['a']\nw = v + ['z']\n", "w", extra2)
    assert sorted(got) == [["a", "z"], ["b", "z"]]


def test_augmented_assignment_is_not_read_as_an_expression():
    # both carry the expression kind: the augmented one has two fields
    infos = FileEngine("__all__ = ['a']\n__all__ += ['b']\nY = A+(1, 2)\n").infos
    assert infos["__all__"].count(si.kExpressionEquivPrefix) == 1
    assert values("__all__ = ['a']\n__all__ += ['b']\n", "__all__") == (["a", "b"],)


def test_values_of_texts_and_nodes_and_the_bounds():
    finder = lv.CreateValueFinder(FileEngine("A = (1, 2)\n"))
    scope = si.Scope("m.py", "")
    assert finder.FindValuesFromText("A + (3,)", scope, None) == ((1, 2, 3),)
    assert finder.FindValuesFromText(b"[A, 'x']", scope, None) == ([(1, 2), "x"],)
    assert finder.FindValuesFromText("[" * 150 + "]" * 150, scope, None) == ()
    assert finder.FindValuesFromText("'a' + " * 40000 + "'a'", scope, None) == ()
    with pytest.raises(TypeError):
        finder.FindValuesFromText(3, scope, None)
    with pytest.raises(TypeError):
        finder.FindValues("A", None)
    for n in (40000, 100000):  # within and past the length bound: the parser's own nesting limit, or the bound
        assert finder.FindValuesFromText("[" * n + "]" * n, scope, None) == ()


def test_literal_texts_against_literal_eval():
    finder = lv.CreateValueFinder(FileEngine(""))
    scope = si.Scope("m.py", "")
    for text in ["1", "-1.5", "1j", "'a\\n'", "b'\\x00'", "(1, 'a', None, True)", "[[], {}]", "{1, 2}",
                 "{'a': (1,)}", "0o17", "1_000", "r'\\d'", "'é'"]:
        assert finder.FindValuesFromText(text, scope, None) == (ast.literal_eval(text),), text


def test_literal_support_adds_the_single_when_nothing_resolves():
    support = lv.CLiteralSupport(None)
    single = si.SingleResolvedInfo(si.kTypedLiteralPrefix + b"list(): [1]", "m.py", "")
    resolved = set()
    support._AddResolvedsForLiteralSingle(resolved, single, None)
    assert resolved == {single}
