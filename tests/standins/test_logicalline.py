"""pysource.logicalline, pysource.utils.GetLogicalsFromText and
pysource.logicalinspect.TextFromTokens; the logical lines of the standard
library against tokenize (tools/check/logicalcheck.py runs all of it)."""

import gc
import random
import time

import pytest

import versionneeds

import logicalcheck
import tokcheck
from pysource import _quickbits, logicalinspect, logicalline as ll, utils

SRC = ('x = (1,\n  2) \\\n + f"a{b!r:>{w}}" # c\n\n# only\nif a: pass\n'
       'def f(a: "int", b) -> "str":  # type: (int) -> str\n    match x:\n')


def test_kinds_are_published_str_in_binding_order():
    names = list(ll.__zelvo_capi__)
    assert names[0] == "kUnknown" and names[31:33] == ["kTypeStatement", "kErrorTokenPrefix"]
    assert names[33:] == ["FindMatchOrCaseType", "NonNestedFindTokenIndex"]
    kinds = [getattr(ll, n) for n in names[:33]]
    assert all(isinstance(k, str) for k in kinds) and len(set(kinds)) == 33


def test_lines_of_a_text_with_their_tokens_positions_and_kinds():
    lines = utils.GetLogicalsFromText(SRC)
    assert [l.fType for l in lines] == [ll.kAssignment, ll.kBlankLine, ll.kComment, ll.kIfBeginning,
                                         ll.kFunctionDef, ll.kMatch]
    first = lines[0]
    assert first.fToks == ("x", "=", "(", "1", ",", "2", ")", "\\", "+", 'f"a{b!r:>{w}}"', "# c")
    assert first.fPositions[5] == (1, 2) and first.fPositions[8] == (2, 1)
    assert (first.fFirstLine, first.fLineCount, first.fTokenCount) == (1, 3, 11)
    assert [l.fFirstLine for l in lines] == [1, 4, 5, 6, 7, 8]
    assert logicalinspect.TextFromTokens(first) == 'x = (1,\n  2) \\\n + f"a{b!r:>{w}}" # c'
    assert logicalinspect.TextFromTokens(lines[5]) == "    match x:"
    assert ll.IsScopeStartLogical(lines[4]) and not ll.IsScopeStartLogical(lines[3])


def test_embedded_lines_have_their_own_tokens_positions_and_first_line():
    lines = utils.GetLogicalsFromText(SRC)
    fields = lines[0].GetExpLogicals()
    assert [(e.fType, e.fToks, e.fPositions, e.fFirstLine) for e in fields] == [
        (ll.kFstringFieldExp, ("b",), ((0, 7),), 3), (ll.kFstringFieldExp, ("w",), ((0, 13),), 3)]
    hints = lines[4].GetExpLogicals()
    assert [(e.fType, e.fToks) for e in hints] == [
        (ll.kStringifiedTypeHint, ("int",)), (ll.kStringifiedTypeHint, ("str",)),
        (ll.kCommentedTypeHint, ("(", "int", ")", "->", "str"))]
    assert hints[2].fPositions[0] == (0, 38)
    assert lines[4].GetExpLogicals() is hints  # made once
    one = utils.GetLogicalsFromText('f"{x + f\'{y}\'} {z=} {{no}} {a[\'k\']!s:{w}.{p}}"\n')[0].GetExpLogicals()
    assert [e.fToks for e in one] == [("x", "+", "f'{y}'"), ("z",), ("a", "[", "'k'", "]"), ("w",), ("p",)]
    assert utils.GetLogicalsFromText("x = 1  # type: ignore\n")[0].GetExpLogicals() == ()


def test_records_and_their_operations():
    line = utils.GetLogicalsFromText("a = 1\n")[0]
    line.AppendTypeEquiv(b"a", b"int()")
    assert line.fTypeEquivs == [(b"a", b"int()")]
    line.ClearDerivedInfo()
    assert line.fTypeEquivs == [] and line.fArgTypeEquivs == [] and not line.fParsed
    with pytest.raises(ValueError):
        ll.CLogicalLine(("a",), (), ((0, 0),))
    with pytest.raises(TypeError):
        ll.CLogicalLine(None, (), ())


@pytest.mark.parametrize("toks, kind", [
    (("match", "x", ":"), "kMatch"), (("match", "(", "x", ")", ":"), "kMatch"), (("case", "[", "a", "]", ":"), "kCase"),
    (("case", "_", ":", "# c"), "kCase"), (("match", "=", "1"), "kUnknown"), (("match", ":", "int", "=", "1"), "kUnknown"),
    (("match", "(", "x", ")"), "kUnknown"), (("match", ".", "group", "(", ")", ":"), "kUnknown"), (("match",), "kUnknown"),
    # a case clause with its body on the line; tokens set aside (None) are passed over
    (("case", "1", ":", "pass"), "kCase"), (("case", None, "x", ":"), "kCase"), (("match", "x", ":", None), "kMatch"),
    (("match", "[", "x", "]", ":", "int", "=", "1"), "kUnknown"), (("case", None, "=", "1"), "kUnknown"),
])
def test_match_or_case(toks, kind):
    assert ll.FindMatchOrCaseType(toks, 0, len(toks)) == getattr(ll, kind)


@pytest.mark.parametrize("args, expected", [
    ((")", ("(", "a", ",", "(", "b", ")", ")"), 1), 6),
    ((",", ("f", "(", "a", ",", "b", ")", ",", "c")), 6),
    ((",", ("a", ")", ",", "b"), 0, 4), 2),
    (("x", ("a", None, "x")), 2),
    (("x", ("a", "b")), -1),
    (("b", ("a", "b", "c"), 0, 1), -1),
])
def test_non_nested_find_token_index(args, expected):
    assert ll.NonNestedFindTokenIndex(*args) == expected


@pytest.mark.parametrize("call", [
    lambda: ll.NonNestedFindTokenIndex("a", ("a",), 0, 2),
    lambda: ll.NonNestedFindTokenIndex("a", ("a",), -1, 1),
    lambda: ll.NonNestedFindTokenIndex("a", ("a", "b"), 2, 1),
    lambda: ll.FindMatchOrCaseType(("match", "x", ":"), 0, 4),
    lambda: ll.FindMatchOrCaseType(("match",), -1, 1),
    lambda: ll.FindMatchOrCaseType("match x:", 0, 1),
])
def test_positions_are_checked_against_the_token_tuple(call):
    with pytest.raises((ValueError, TypeError)):
        call()


@pytest.fixture(scope="module")
def sample():
    files = tokcheck.stdlib_files()
    wanted = ("test_fstring.py", "test_tokenize.py", "py2_test_grammar.py", "test_grammar.py", "test_patma.py")
    return sorted(set([f for f in files if f.endswith(wanted)] + random.Random(7).sample(files, 120)))


def test_logical_lines_of_the_standard_library_match_tokenize(sample):
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    lines = logicalcheck.check(sample, counts, report)
    assert report == [] and lines > 10000


def test_characters_that_end_no_line_of_python_keep_the_columns(tmp_path):
    # str.splitlines ends a line at a form feed or a line separator; tokenize does not.
    path = tmp_path / "feeds.py"
    path.write_text("x = 1\n\x0c\nclass C(B):\n    s = '\u2028\x1c'; t = (1,\n 2)\n", encoding="utf-8")
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    assert logicalcheck.check([str(path)], counts, report) == 4 and report == []


# (line, the tokens of each string hint it has): only annotation places give
# one; a run of adjacent literals is one hint, as the interpreter joins it.
HINTS = [
    ('d = {"a": "b c"}\n', []),
    ('x = y[1:"a b"]\n', []),
    ('f = lambda: "a b"\n', []),
    ('f = lambda x, y: "a b"\n', []),
    ('g(key=lambda k: "a b")\n', []),
    ('def f(a=lambda: "a b", b={"k": "v w"}): pass\n', []),
    ('def f(a=lambda b, c: "a b", d: "int" = "e f"): pass\n', [("int",)]),
    ('if x: "a b"\n', []),
    ('class C: "a b"\n', []),
    ('case {"k": "a b"}:\n', []),
    ('print(x, end = "a b")\n', []),
    ('x = 1 if y else "a b"  # type: ignore\n', []),
    ('x = {**y, "k": "a b"}\n', []),
    ('def f(a: "List[int]", *b: "T", **c: "U") -> "R": pass\n', [("List", "[", "int", "]"), ("T",), ("U",), ("R",)]),
    ('async def f(a: "int" = 1, /, *, b: "str"): pass\n', [("int",), ("str",)]),
    ('def f[T: "Bound"](a: "T"): pass\n', [("T",)]),
    ('def f(a: dict["k", "v"], b: "X" "Y") -> "A" "B": x: "I" = "a b"; y: "J"\n', [("XY",), ("AB",), ("I",), ("J",)]),
    ('def f(\n    a: "int",  # the count\n    b: \\\n      "str",\n): pass\n', [("int",), ("str",)]),
    ('x: "int"\n', [("int",)]),
    ('x: "int" = "a b"\n', [("int",)]),
    ('self.x: "int" = 1  # note\n', [("int",)]),
    ('a.b[0].c: "int"\n', [("int",)]),
    ('(x): "int" = 1\n', [("int",)]),
    ('match: "int" = 1\n', [("int",)]),
    ('x = 1; y: "int" = 2\n', [("int",)]),
    ('class C: x: "int"\n', [("int",)]),
    ('x: b"int" = 1\n', []),
    ('x: f"{y}" = 1\n', []),
    ('x: "List[" "int]"\n', [("List", "[", "int", "]")]),
]


@pytest.mark.parametrize("text, hints", HINTS)
def test_string_hints_only_where_annotations_stand(text, hints):
    exps = utils.GetLogicalsFromText(text)[0].GetExpLogicals()
    assert [e.fToks for e in exps if e.fType == ll.kStringifiedTypeHint] == hints


def test_string_hint_positions_follow_the_source():
    # escapes, a continued line and a second literal: each token where its text begins
    src = 'x: "Dict[\\x73tr, \\\n int]" \\\n  "[T]"\n'
    [hint] = utils.GetLogicalsFromText(src)[0].GetExpLogicals()
    assert hint.fToks == ("Dict", "[", "str", ",", "int", "]", "[", "T", "]")
    assert hint.fFirstLine == 1
    assert hint.fPositions == ((0, 4), (0, 8), (0, 9), (0, 15), (1, 1), (1, 4), (2, 3), (2, 4), (2, 5))
    [hint] = utils.GetLogicalsFromText('def f(a: """\n  List[int]""") -> None: pass\n')[0].GetExpLogicals()
    assert (hint.fFirstLine, hint.fPositions) == (2, ((0, 2), (0, 6), (0, 7), (0, 10)))


# (f-string line, per field its tokens and the line and UTF-8 column of its first)
FIELDS = [
    ('f"\\N{EM DASH} {y}"\n', [(("y",), (1, 15))]),  # a named character, not a field
    ('rf"\\N{x}"\n', [(("x",), (1, 6))]),  # raw: a field
    ('fR"\\N{x}" Rf"{y}"\n', [(("x",), (1, 6)), (("y",), (1, 14))]),
    ('f"\\\\N{x}"\n', [(("x",), (1, 6))]),  # the backslash escaped
    ('f"\\{x}\\}}"\n', [(("x",), (1, 4))]),  # a brace after a backslash keeps its meaning
    ('f"{x:\\N{EM DASH}>9}"\n', [(("x",), (1, 3))]),
    ('f"{{x}} {{{y}}} }}{{"\n', [(("y",), (1, 11))]),
    ('f"{x:{{}}>10}"\n', [(("x",), (1, 3)), (("{", "}"), (1, 6))]),  # no "{{" in a format spec
    ('f"{x = }{y=!r:>{w}}{z!r }"\n', [(("x",), (1, 3)), (("y",), (1, 9)), (("w",), (1, 16)), (("z",), (1, 20))]),
    ('f"{a == b}{a != b}{a <= b}{a >= b}{(c := 1)}"\n', [(("a", "==", "b"), (1, 3)), (("a", "!=", "b"), (1, 11)),
                                                        (("a", "<=", "b"), (1, 19)), (("a", ">=", "b"), (1, 27)),
                                                        (("(", "c", ":=", "1", ")"), (1, 35))]),
    ('f"{x:{y:{z}}}"\n', [(("x",), (1, 3)), (("y",), (1, 6)), (("z",), (1, 9))]),
    ('f"{f"{f"{x}"}"}" + f"{d["k"]}"\n', [(('f"{f"{x}"}"',), (1, 3)), (("d", "[", '"k"', "]"), (1, 22))]),
    ('f"{f\'{x!r}\'!s:>{w}}"\n', [(("f'{x!r}'",), (1, 3)), (("w",), (1, 16))]),
    ('f"""{3 # it\'s "odd" {\n* 2}"""\n', [(("3", "# it's \"odd\" {", "*", "2"), (1, 5))]),
    ('f"""{\n  x = # shown\n}"""\n', [(("x",), (2, 2))]),
    ('f"{a # c\r}"\n', [(("a", "# c\r"), (1, 3))]),  # a lone carriage return ends the comment
    ('f"{a # c\r>10}"\n', [(("a", "# c\r", ">", "10"), (1, 3))]),
    ('f"{a # c\r\n}"\n', [(("a", "# c"), (1, 3))]),
    ('f"""a\n{b}\n  {c:{d}}"""\n', [(("b",), (2, 1)), (("c",), (3, 3)), (("d",), (3, 6))]),
    ('f"é{ü}"\n', [(("ü",), (1, 5))]),
]


@pytest.mark.parametrize("text, fields", FIELDS)
def test_fstring_fields_as_the_interpreter_finds_them(text, fields):
    exps = utils.GetLogicalsFromText(text)[0].GetExpLogicals()
    assert all(e.fType == ll.kFstringFieldExp for e in exps)
    assert [(e.fToks, (e.fFirstLine, e.fPositions[0][1])) for e in exps] == fields
    assert all(e.fPositions[0][0] == 0 for e in exps)


def test_embedded_lines_of_the_standard_library_match_ast(sample):
    import embeddedcheck
    wanted = ("test_fstring.py", "test_typing.py", "test_grammar.py", "typing.py", "dataclasses.py")
    files = sorted(set(sample + [f for f in tokcheck.stdlib_files() if f.endswith(wanted)]))
    report = []
    fields = hints = 0
    for path in files:
        f, h = embeddedcheck.check_text(embeddedcheck.read_text(path), path, report)
        fields, hints = fields + f, hints + h
    assert report == [] and fields > 500 and hints > 20


# The native cutter against the Python reference of tools/check/logicalcheck.py,
# on texts at the edges of the cut: brackets closed too often, a backslash
# at the end, comments in brackets, CR and CRLF and form feeds, unterminated
# strings and f-strings, a bare "\r", non-ASCII names and lone surrogates.
ODD_TEXTS = [
    "", "\n", "\n\n", "x", "x\\", "\\", "\\\n", "x = 1 \\\n\n", ")))\nx = 1\n", "a = [\n# c\n]\n",
    "if x: # c\n  pass\n", "a\r\nb = (\r\n1)\r\n", "a\rb\n", "\x0cx = 1\n\x0c\n", "x = 'abc\ny = 2\n",
    's = """\n\n', 'f"{', 'x = f"{a', 'f"{x:{"', 'f"{x!r:>{w}}" f"{f"{1}"}"\n', "é = ü + 1\n",
    "x = 1  # \ud800\n", "a\ud800b = '\udcff' # type: \ud83d\n", "x = []  # type: List[\ud800]\n",
    'def f(a: "\udc80") -> "\ud800": pass\n', "\x00\n", "\t\x0b x\n", b"x = 1\n", b"\xc3\xa9 = 2\n",
    # text being typed: strings cut at a line end, brackets that never close, lone carriage returns
    "'", "'\r", "'\r\n\n", "x = 'a\\\r\nb\n", "f'{a}\\\nb'\n", "f'{x:{y}\n}'\n", "f'{'\nz\n", "(\n\n\n",
    "x = (1, \\\n\n\ny = 2\n", "foo(\n\ndef g(): pass\n", "(\n a\n\nb\n c\n  (\n", "[\n]\n(\n# c\nx\n",
    "# c\rx = (\r1)\r\r", "if x:\r\n  y = [\r\n  z\r\n", "print('\u00e9\ud800\n(\n",
    "f'{a # c\r\n  return 1\n", "f'{a!r\nclass C: pass\n", "f'''{a\ndef g(): pass\n'''\n", "f'{f'{x\nimport os\n",
]


# Text being typed: (text, the first line and tokens of each line that has any).
TYPED = [
    # a single-quoted string ends at its first unescaped line end, as the
    # interpreter's tokenizer ends it, and takes its line with it
    ("x = 'abc\ny = 2\n", [(1, ("x", "=", "'abc")), (2, ("y", "=", "2"))]),
    ("print('abc\ny = 2\n", [(1, ("print", "(", "'abc")), (2, ("y", "=", "2"))]),
    ("'\nclass C: pass\n", [(1, ("'",)), (2, ("class", "C", ":", "pass"))]),
    ("x = ('a', 'b\r\ny = [1]\n", [(1, ("x", "=", "(", "'a'", ",", "'b")), (2, ("y", "=", "[", "1", "]"))]),
    ("s = 'a\\\nb\nc = 1\n", [(1, ("s", "=", "'a\\\nb")), (3, ("c", "=", "1"))]),
    ("s = 'a\\\\\nc = 1\n", [(1, ("s", "=", "'a\\\\")), (2, ("c", "=", "1"))]),
    ("x = f'ab{c}\ny = 2 '\n", [(1, ("x", "=", "f'ab{c}")), (2, ("y", "=", "2", "'"))]),
    ("x = f'ab{c\ny = 2\n", [(1, ("x", "=", "f'ab{c")), (2, ("y", "=", "2"))]),
    ("x = f'{a +\n b}'\n", [(1, ("x", "=", "f'{a +\n b}'"))]),  # a field may go on, as in 3.12,
    ("x = f'{a:>\n}'\n", [(1, ("x", "=", "f'{a:>\n}'"))]),  # and so may its format spec
    ("x = f'{a:>\ny = 2\n", [(1, ("x", "=", "f'{a:>")), (2, ("y", "=", "2"))]),
    ("x = f'ab{c\ndef g(): pass\n", [(1, ("x", "=", "f'ab{c")), (2, ("def", "g", "(", ")", ":", "pass"))]),
    # (a field that takes rows and then cannot close gives them back)
    ('x = f"{a!r:{b\nfor i in y:\n    z = 1\n', [(1, ("x", "=", 'f"{a!r:{b')), (2, ("for", "i", "in", "y", ":")),
                                               (3, ("z", "=", "1"))]),
    # (a string left open in a field ends at its line end, and the f-string
    # with it: its quote pairs with none of the rows after it)
    ("x = f'{a['k\ny = 'v'\nz = '}'\n", [(1, ("x", "=", "f'{a['k")), (2, ("y", "=", "'v'")), (3, ("z", "=", "'}'"))]),
    ("x = f'{a + '\ny = 1\n'''doc'''\nw = '}'\n", [(1, ("x", "=", "f'{a + '")), (2, ("y", "=", "1")),
                                                 (3, ("'''doc'''",)), (4, ("w", "=", "'}'"))]),
    ('x = f"{(w+1)*\'\n# it\'s\nreturn [w, "-c"]\n', [(1, ("x", "=", 'f"{(w+1)*\'')), (2, ("# it's",)),
                                                     (3, ("return", "[", "w", ",", '"-c"', "]"))]),
    ("x = f'''a\nb'''\n", [(1, ("x", "=", "f'''a\nb'''"))]),
    # a lone carriage return ends a row, in positions as in lines
    ("class A:\r    x = 1\rdef g(): pass\n", [(1, ("class", "A", ":")), (2, ("x", "=", "1")),
                                            (3, ("def", "g", "(", ")", ":", "pass"))]),
    ("x = 1 # c\ry = 2\n", [(1, ("x", "=", "1", "# c")), (2, ("y", "=", "2"))]),
    # brackets that never close hold no row that starts at their line's
    # indentation, nor one that opens a statement
    ("def f():\n    y = foo(a,\n        b\n    z = 1\n", [(1, ("def", "f", "(", ")", ":")),
                                                       (2, ("y", "=", "foo", "(", "a", ",", "b")),
                                                       (4, ("z", "=", "1"))]),
    ("x = [\n1,\n]\ny = (\n", [(1, ("x", "=", "[", "1", ",", "]")), (4, ("y", "=", "("))]),
    ("def f[\nclass C[T\n    x = 1\n    def m(self): pass\n",
     [(1, ("def", "f", "[")), (2, ("class", "C", "[", "T", "x", "=", "1")),
      (4, ("def", "m", "(", "self", ")", ":", "pass"))]),
    ("foo(a,\n# note\n)\nx = (\n", [(1, ("foo", "(", "a", ",", "# note", ")")), (4, ("x", "=", "("))]),
]


@pytest.mark.parametrize("text, lines", TYPED, ids=[repr(t[0]) for t in TYPED])
def test_text_being_typed_costs_its_own_lines_only(text, lines):
    got = [(line.fFirstLine, line.fToks) for line in utils.GetLogicalsFromText(text) if line.fToks]
    assert got == lines
    assert logicalcheck.cut_difference(text) is None


def test_positions_and_line_counts_count_a_lone_carriage_return_as_a_line_end():
    a, b = [x for x in utils.GetLogicalsFromText("s = '''a\rb'''; t = (1,\r  2)\rz\n") if x.fToks]
    assert a.fPositions[3:5] == ((1, 4), (1, 6)) and a.fPositions[-1] == (2, 3)
    assert a.fLineCount == 3 and b.fFirstLine == 4
    assert logicalinspect.TextFromTokens(a) == "s = '''a\rb'''; t = (1,\n  2)"


def test_open_strings_and_brackets_in_the_standard_library_match_tokenize(sample):
    # Rows that leave strings open, put in at logical lines' starts: cut as
    # tokenize reads the text (the string ends at its row's end), and the
    # native cutter as its Python form, brackets left open too.
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    checked = logicalcheck.check_edits(sample, counts, report, per_file=2)
    assert report == [] and checked > 300 and counts["reference-cannot-read"] < checked // 20


@pytest.mark.parametrize("text", ODD_TEXTS)
def test_the_native_cutter_gives_the_records_of_the_python_cutter(text):
    assert logicalcheck.cut_difference(text) is None


def test_the_native_cutter_matches_the_python_cutter_on_the_standard_library(sample):
    files, lines, report = logicalcheck.check_reference(sample)
    assert report == [] and files == len(sample) and lines > 10000


def test_a_lone_surrogate_in_a_comment_is_a_character_like_any_other():
    # It has no UTF-8 form: the cut once raised UnicodeEncodeError.
    [line] = utils.GetLogicalsFromText("x = 'é'  # \ud800 done\n")
    assert line.fToks == ("x", "=", "'é'", "# \ud800 done") and line.fPositions[3] == (0, 10)
    [hint] = utils.GetLogicalsFromText("x = []  # type: List[\udcff]\n")[0].GetExpLogicals()
    assert hint.fType == ll.kCommentedTypeHint and hint.fToks == ("List", "[", "\udcff", "]")
    assert hint.fPositions[2] == (0, 21)


def test_a_long_dict_literal_is_cut_in_time_linear_in_its_length():
    # One line of 400,000 tokens: the cut once took about 19 s for it, growing
    # with the square of the tokens (some 60 times the tokenizer's own time);
    # now a few times the tokenizer's time.
    n = 100000
    text = "d = {" + ", ".join("%d: 'é%d'" % (i, i) for i in range(n)) + "}\n"
    start = time.process_time()
    _quickbits.Tokenize(text, [], [], False)
    tokenized = time.process_time()
    [line] = utils.GetLogicalsFromText(text)
    took, tokenize_took = time.process_time() - tokenized, tokenized - start
    assert line.fTokenCount == 4 * n + 3 and line.fType == ll.kAssignment
    assert line.fPositions[-1] == (0, len(text[:-2].encode("utf-8")))
    assert took < max(20 * tokenize_took, 2.0), (took, tokenize_took)


def test_records_made_natively_equal_the_class_call_and_come_fresh_when_reused():
    text = "x = f(a)  # type: int\n\nclass C(B): pass\n"

    def fields(line):
        return (type(line), line.fType, line.fToks, line.fTokTypes, line.fPositions, line.fTokenCount,
                line.fParsed, line.fFirstLine, line.fLineCount, line.fTypeEquivs, line.fArgTypeEquivs)

    def called(line):
        return ll.CLogicalLine(line.fToks, line.fTokTypes, line.fPositions, line.fFirstLine, line.fLineCount)

    first = utils.GetLogicalsFromText(text)
    expected = [fields(called(x)) for x in first]
    assert [fields(x) for x in first] == expected
    assert all(gc.is_tracked(x) and gc.is_tracked(x.fTypeEquivs) and gc.is_tracked(x.fArgTypeEquivs) for x in first)
    nodelore = versionneeds.nodelore()
    analyzer = nodelore.CPGenAnalyzerImpl((3, 12, 0))
    for x in first:
        analyzer.AnalyzeSingleLogical(x, False)
        x.fArgTypeEquivs.append((b"a", b"str()"))
    assert first[0].fParsed and first[0].fTypeEquivs and first[0].GetExpLogicals()
    kept_list = first[2].fTypeEquivs  # held elsewhere: never handed to another line
    kept_list.clear()
    first[1].fArgTypeEquivs.clear()  # emptied but its own: as good as a new list
    del first, x
    for _ in range(3):
        again = utils.GetLogicalsFromText(text)
        assert [fields(x) for x in again] == expected
        assert all(gc.is_tracked(x) and gc.is_tracked(x.fTypeEquivs) for x in again)
        assert all(lst is not kept_list for x in again for lst in (x.fTypeEquivs, x.fArgTypeEquivs))
        lists = [id(lst) for x in again for lst in (x.fTypeEquivs, x.fArgTypeEquivs)]
        assert len(set(lists)) == len(lists)
        assert [len(x.GetExpLogicals()) for x in again] == [1, 0, 0]

    class Line(ll.CLogicalLine):
        pass
    sub = Line(("a",), (1,), ((0, 0),))
    sub.extra = 1  # a subclass instance is never taken for a pooled record
    del sub
    assert all(type(x) is ll.CLogicalLine for x in utils.GetLogicalsFromText(text * 50))


@pytest.mark.parametrize("text, error", [(None, TypeError), (1, TypeError), (bytearray(b"x"), TypeError),
                                         (b"\xff = 1\n", UnicodeDecodeError), (["x"], TypeError)])
def test_the_cutter_refuses_what_is_not_text(text, error):
    with pytest.raises(error):
        utils.GetLogicalsFromText(text)
