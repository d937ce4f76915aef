"""pysource.symbolinfo's readers of analysed text and scope names, and
strutils' byte and name-list tests: splitters against `ast` segments of real
code, scope-name suffixes against the records, location prefixes through a
reader of the info-bytes format, literals against ast.literal_eval."""

import ast
import io
import os
import sysconfig
import tokenize

import pytest

import versionneeds

from infobytes import split_entries
from pysource import strutils, symbolinfo as si

STDLIB = sysconfig.get_paths()["stdlib"]


@pytest.mark.parametrize("text, sep, strip, parts", [
    ("a, (b, c), 'd,e', f", ",", True, ["a", "(b, c)", "'d,e'", "f"]),
    ("x[1, 2].y(z, w)", ".", False, ["x[1, 2]", "y(z, w)"]),
    ("", ",", False, [""]),
    ("a,,b", ",", False, ["a", "", "b"]),
    ("f'{a, b}', c", ",", True, ["f'{a, b}'", "c"]),
    ("'unclosed, x", ",", False, ["'unclosed, x"]),
    ("a :: b", "::", True, ["a", "b"]),
])
def test_non_nested_split(text, sep, strip, parts):
    assert si.NonNestedSplit(text, sep, strip) == parts
    assert si.NonNestedSplit(text.encode(), sep.encode(), strip) == [p.encode() for p in parts]


@pytest.mark.parametrize("text, sub, chars, utf8", [
    ("é(x)[y]x", "x", 7, 8), ("a[b]", "[", 1, 1), ("'x' x", "x", 4, 4), ("(x", "x", -1, -1), ("", "x", -1, -1),
    ("ab", "", 0, 0),
])
def test_non_nested_find_in_characters_and_bytes(text, sub, chars, utf8):
    assert si.NonNestedFind(text, sub) == chars
    assert si.NonNestedFindBytes(text, sub) == utf8
    assert si.NonNestedFindBytes(text.encode(), sub.encode()) == utf8
    assert si.NonNestedFind("x" + text, sub, 1) == (chars + 1 if chars >= 0 else -1)


class _Str(str):
    def encode(self, *args):  # (a subclass reaches the Python form, which calls this)
        return b"a;b"


class _Bytes(bytes):
    pass


class _Falsy:
    def __bool__(self):
        raise ArithmeticError("no truth")


# Calls the module answers natively for exact str and bytes (and passes on
# otherwise): (native, its Python form, arguments). Each pair must give equal
# values of the same types or raise the same exception with the same text.
NATIVE_VS_PYTHON = [("NonNestedSplit", args) for args in [
    ("a, (b, c), 'd,e', f", ",", True), (b"a;(b;c);'d;e'", b";", None), ("x(y)z(w)", "(", None),
    ("aaaa", "aa", None), ("a, b", b", ", None), (b"a, b", ", ", 1), ("\xa0a\xa0, b\t", ",", True),
    ("é;è", b"\xa9", None), (b"\xff;\xfe", b";", True), ("'unclosed; x", ";", None), ("f'{a;b}';c", ";", None),
    ("x", "", None), ("x", b"", None), ("x", 1, None), (None, ",", None), (1, ",", None), ("\ud800,", ",", None),
    ("a,\ud800", "\ud800", None), (_Str("x,y"), ",", None), (_Bytes(b"x,y"), b",", True), (b"x,y", _Bytes(b","), None),
    (bytearray(b"x,y"), b",", None), ("a , b", ",", _Falsy()), ("((a, b", ",", None), ("[a, 'b]', c], d", ",", True),
]] + [("SplitEntryPrefixes", (entry,)) for entry in [
    b"", b":", b":W", b":Wurl", b":Wurl :ss", b":Wa :Sb|0| :?(x and y) :E:o:cC|0|", b":?'x y' z", b":?(a b",
    b":?(a) ", b":S:s", b":Ex", b":o", b"plain", ":Wx y", None, 1, bytearray(b":Ea"), _Bytes(b":Ea"),
    b":?\"a (\" b", b":?x\xff y", b":W\xe9 :cC",
]] + [("SplitScopeNameFromSuffixes", (name,)) for name in [
    "", "f|0|", "a|0|.C|1|[int]", "D|0|[KT,VT].m|0|", "Pair|type|[int]", "C|0|[Literal['a.b|1|']]", "a[x]b",
    "|0|", "a||", "[x]", ".[x]", "a.b|", "a.|0|", ".", "a.", "x|1|[a][b]", "é|0|.ü|2|[ß]", b"a|0|.C|1|[int]", b"\xff",
    None, 1, _Str("a|0|"), "C|0|[']", "C|0|['.'].d|0|",
    # plain names, split without the general walk, and the edges where it hands over
    "a", "a.b.C", "a.b.C|12|", ".a", ".a|0|", "..a", "a..b", "a.b.", "f|", "f||", "a|b|", "a.b|c|d|", "|", "a.|",
    "x|0|y", "a.x|0|y", "a b.c", "a(b).c", "a.b{c}", "a.'b'", "\t.x|1|",
    # instance names: the suffixes are the subscripts and the "()" after them
    "C[int]()", "C|0|[int]()", "C|0|()", "a|0|.C|1|()", "C()", "()", "a.()", "C|0|(", "C|0|[']()", b"C|0|[x]()",
    "\x00)[5].e", "C)[x]()", "C](x)[y]", "C[x]]()",  # a closing bracket nothing opened
]] + [("NonNestedFind", args) for args in [
    ("é(x)[y]x", "x"), ("é(x)[y]x", "x", 2), ("é(x)[y]x", "x", -1), ("é(x)[y]x", "x", 0, -1), ("éé'x'", "x", 1, 99),
    ("ab", "", 5), ("ab", "", 1, 0), ("ab", "b", -9, -9), ("aé", "é"), ("'é' é", "é"), (b"a(x)x", "x"), ("a(x)x", b"x"),
    ("ax", "x", True), ("ax", "x", 1.0), ("ax", "x", 2 ** 70), (None, "x"), ("x", None), ("\ud800x", "x"),
    (_Str("a(x)x"), "x"), ("ab", "b", None, None),
]] + [("SplitScopeNames", (name,)) for name in ["", "a", "a|0|.C|1|[x.y]", "a..b", ".", b"a.b", None, _Str("a.b")]] + [("AppendScopeSuffixes", args) for args in [
    ("a.C", "|1|", "[int]"), ("a", None, None), ("", "", ""), ("a", b"|0|", None), (b"a", "|0|", None),
    (None, "|0|", None), ("a", 1, None), ("a", None, 1), ("a", "\ud800", None), (_Str("a"), None, None),
]] + [("JoinTwoScopeNames", args) for args in [
    ("a", "b"), ("", "b"), ("a", ""), ("", ""), (b"a", "b"), ("a", None), (None, "b"), (_Str("a"), "b"),
]] + [(name, (text,)) for name in ("IsInstanceScope", "GetClassForInstanceName", "IsPrivateName",
                                   "IsSemiPrivateName") for text in [
    "", "()", "a()", "a.C|0|()", "a(", "_", "__", "___", "__a", "__a__", "_a", "a_", b"a()", b"__a", b"\xff",
    None, 1, _Str("a()"), "é()",
]]


@pytest.mark.parametrize("name, args", NATIVE_VS_PYTHON)
def test_native_readers_answer_as_their_python_forms(name, args):
    import symbolreaderscheck as check
    py = getattr(si, "_%sPy" % name)
    assert check.outcome(getattr(si, name), *args) == check.outcome(py, *args)


def test_native_readers_over_the_scans_of_some_library_files():
    """The native readers against their Python forms over every info-bytes
    buffer and scope name the scan writes for a sample of the library (the
    tool runs the whole library)."""
    versionneeds.nodelore()  # the scanner's analyzer
    import symbolreaderscheck as check
    names = ("argparse.py", "dataclasses.py", "typing.py", "json/decoder.py", "email/message.py")
    checker = check.run([os.path.join(STDLIB, n) for n in names], show=5)
    assert not checker.differing, checker.differing[:5]
    assert min(checker.counts.get(k, 0) for k in ("split", "find", "prefixes", "suffixes", "names", "domains")) > 100, checker.counts


class Source:
    """A file's lines, for the text of a node on one line (what
    ast.get_source_segment gives, without splitting the file at each call)."""

    def __init__(self, text):
        self.lines = [line.encode("utf-8") for line in text.split("\n")]

    def line(self, node):
        return self.lines[node.lineno - 1].decode("utf-8")

    def segment(self, node):
        if node.lineno != node.end_lineno:
            return None
        return self.lines[node.lineno - 1][node.col_offset:node.end_col_offset].decode("utf-8")


def _class_and_call_nodes(limit):
    """(source, node) of base lists, subscripts and calls of some real files."""
    found = []
    for name in ("argparse.py", "dataclasses.py", "typing.py", "enum.py"):
        path = os.path.join(STDLIB, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        src = Source(text)
        for node in ast.walk(ast.parse(text)):
            if isinstance(node, (ast.ClassDef, ast.Call, ast.Subscript)):
                found.append((src, node))
    return found[:limit]


def _wanted_arguments(src, args):
    out = []
    for a in args:
        if isinstance(a, ast.keyword):
            text = src.segment(a.value)
            out.append("**" + text if a.arg is None else a.arg + "=" + text)
        else:
            out.append(src.segment(a))
    return out


def test_splitters_against_ast_segments_of_real_code():
    """Base lists, subscripts and call arguments written on one line."""
    checked = {"class": 0, "subscript": 0, "call": 0}
    for src, node in _class_and_call_nodes(6000):
        if isinstance(node, ast.ClassDef):
            line = src.line(node)
            at = line.find("class " + node.name) + len("class " + node.name)
            if line[at:at + 1] != "(" or node.end_lineno == node.lineno or not line.rstrip().endswith(":") \
                    or "#" in line:
                continue
            seg, open_at, want = line, at, _wanted_arguments(src, node.bases + node.keywords)
            kind = "class"
        else:
            seg = src.segment(node)
            if seg is None or "\n" in seg or "#" in seg:
                continue
            head = node.value if isinstance(node, ast.Subscript) else node.func
            open_at = len(src.segment(head))
            if seg[open_at:open_at + 1] != ("[" if isinstance(node, ast.Subscript) else "("):
                continue  # a parenthesised head
            if isinstance(node, ast.Subscript):
                elts = node.slice.elts if isinstance(node.slice, ast.Tuple) and \
                    not seg[open_at + 1:].lstrip().startswith("(") else [node.slice]
                want, kind = [src.segment(e) for e in elts], "subscript"
            else:
                if any(isinstance(a, ast.GeneratorExp) for a in node.args):
                    continue  # its segment takes the call's parentheses
                want, kind = _wanted_arguments(src, node.args + node.keywords), "call"
        split = si.SplitSubscripts if kind == "subscript" else si.SplitArguments
        got = [g.replace(" = ", "=").replace("= ", "=") for g in split(seg, open_at)]
        want = [w.replace(" = ", "=").replace("= ", "=") for w in want]
        # (a starred argument's segment is its value: the star is compared apart)
        assert [g.lstrip("*") for g in got] == [w.lstrip("*") for w in want], (seg, got, want)
        checked[kind] += 1
    assert min(checked.values()) > 50, checked


@pytest.mark.parametrize("name", ["", "f|0|", "a|0|.C|1|[int]", "D|0|[KT,VT].m|0|", "Pair|type|[int]",
                                  "C|0|[Literal['a.b|1|']]", "f|0|.<def-line>", "x", "a.b", "C|0|()",
                                  "C|0|[int]()", "a.C()"])
def test_scope_name_suffixes_agree_with_the_records(name):
    base, index, subs = si.SplitScopeNameFromSuffixes(name)
    assert si.AppendScopeSuffixes(base, index, subs) == name
    if name and si.IsInstanceScope(name):
        # an instance name splits as its class's, "()" ending its suffixes
        name = si.GetClassForInstanceName(name)
        assert subs.endswith("()") and si.SplitScopeNameFromSuffixes(name) == (base, index, subs[:-2] or None)
        subs = subs[:-2] or None
    assert si.AppendScopeSuffixes(base, index, None) == si.RemoveAllScopeNameSubscripts(name) or subs is None
    if name:
        leaf = si.Scope("m", name).UnspecializedLeaf().LeafName(True)
        assert si.ParentAndLeafScopeNames(si.AppendScopeIndex(base, index))[1] == leaf
    assert subs == (si.Scope("m", name).LeafSubscripts() if name else None)


def test_a_typed_literal_has_the_class_scope_its_info_places():
    from zelvobase import location
    here, there = location.CreateFromUrl("file:///m.py"), location.CreateFromUrl("file:///lib/b.pyi")
    plain = si.SingleResolvedInfo(si.BuildLiteralInfo("str()", "'a'"), here, "", None)
    assert plain.GetClassScope() is None and plain.GetClassNameOfInstance() == "str|0|"
    placed = si.BuildLiteralInfo(si.PrefixWithLocationAndScope(b"str()", there, "").decode(), "'a: b'")
    single = si.SingleResolvedInfo(placed, here, "", None)
    assert single.GetClassScope() == si.Scope(there, "str|0|")
    assert si.packedops.UnpackTypedLiteral(placed) == ("str|0|", "'a: b'")  # the class named without its place
    inner = si.SingleResolvedInfo(si.BuildLiteralInfo(":Sf|0| C()", None), here, "", None)
    assert inner.GetClassScope() == si.Scope(here, "f|0|.C|0|") and inner.GetClassNameOfInstance() == "C|0|"
    for bad in [":W", ":Wx", ":Wx ", ":Wx a b"]:  # a place without a name, or no dotted name behind it
        with pytest.raises(ValueError):
            si.BuildLiteralInfo(bad, None)


def test_parent_scope_name_strictly_shortens():
    for name in ["a|0|.b|0|", "a", ".", "..", "a.", ".a", "[.]", "C|0|[x.y].z", "'.'", "a.'b"]:
        seen = [name]
        while True:
            parent = si.ParentScopeName(seen[-1])
            if parent is None:
                break
            assert len(parent) < len(seen[-1]), seen
            seen.append(parent)
        assert len(seen) <= len(name) + 2


@pytest.mark.parametrize("name, joined", [
    ("a|0|.C|1|[int]", "a.C[int]"), ("", ""), ("f|0|.<def-line>", "f.<def-line>"), ("Pair|type|", "Pair"),
    ("a|0|.C|1|[int]()", "a.C[int]()"), ("C|2|()", "C()"),
])
def test_scope_indices_removed(name, joined):
    assert si.RemoveAllScopeIndicies(name) == joined


def test_scope_name_helpers():
    assert si.SplitScopeNames("a|0|.C|0|[x.y]") == ["a|0|", "C|0|[x.y]"] and si.SplitScopeNames("") == []
    assert si.JoinTwoScopeNames("", "a") == "a" and si.JoinTwoScopeNames("a", "") == "a"
    assert si.JoinScopeNames("a", "", "b|0|") == "a.b|0|"
    assert si.GetSpecializedClassName("a|0|.C|0|[int].m|0|") == "a|0|.C|0|[int]"
    assert si.GetSpecializedClassName("a|0|.C|0|") is None
    assert si.GetSpecializedClassName("a|0|.C|0|()") is None  # an instance suffix is no subscript
    assert si.SplitScopeNameFromSuffixes("C[int]()") == ("C", "", "[int]()")  # the subscripts whole
    assert si.GetSpecializedClassName("a|0|.C|0|[int]()") == "a|0|.C|0|[int]()"
    assert si.IsInstanceScope("a.C()") and not si.IsInstanceScope("()") and not si.IsInstanceScope("a.C")
    assert si.GetClassForInstanceName("a.C()") == "a.C" and si.GetClassForInstanceName(b"C()") == b"C"
    assert si.GetClassForInstanceName("C") is None
    assert si.IsPrivateName("__x") and not si.IsPrivateName("__x__") and si.IsSemiPrivateName("_x")
    assert si.ScopeNameMatches("C|0|[int]", "C|0|") and not si.ScopeNameMatches("C|0|", "D|0|")
    assert si.scopenameops.DefLineName("f|0|") == "f|0|.<def-line>" and si.scopenameops.DefLineName("") is None
    assert si.IsSingleNameToken("abc") and si.IsSingleNameToken("if") and not si.IsSingleNameToken("a.b")
    with pytest.raises(TypeError):
        si.SplitScopeNames(None)


def test_records_from_scope_names_in_both_call_shapes():
    c = si.CreateSingleResolvedForClass("m", "a|0|.C|0|")
    assert c.IsClass() and c.GetDefinedScopeName() == "a|0|.C|0|" and c.GetClassScope() == si.Scope("m", "a|0|.C|0|")
    i = si.CreateSingleResolvedForInstance(si.Scope("m", "a|0|.C|0|"))
    assert i == si.CreateSingleResolvedForInstance("m", "a|0|.C|0|")
    assert i.IsInstance() and i.GetClassScope() == si.Scope("m", "a|0|.C|0|")
    assert si.CreateSingleResolvedForClass("m", "") is None
    assert si.FullyScopedForScopeName("m", "a|0|.C|0|") == si.Scope("m", "a|0|.C|0|").AsExpr()


class Loc:
    def __init__(self, url):
        self.fUrl = url


@pytest.mark.parametrize("url", ["file:///home/u/my project/a.py", "file:///x;y/it's [a](b).py", "file:///%41%20.py",
                                 "file:///d\u00e9j\u00e0/\u00fc.py"])
def test_location_prefixes_are_percent_encoded_and_read_back(url):
    ibytes = si.PrefixWithLocationAndScope(si.kClassPrefix + b"C|0|", Loc(url), "a|0|")
    compound = ibytes + b";" + si.kSetPrefix
    assert split_entries(compound) == [ibytes, si.kSetPrefix]  # one entry, whatever the URL holds
    body = ibytes[len(si.kSpecificUrlPrefix):]
    encoded, rest = body.split(b" ", 1)
    assert si.DecodeUrl(encoded).decode("utf-8") == url and si.DecodeUrl(encoded.decode()) == url
    assert rest == si.kSpecificScopePrefix + b"a|0| " + si.kClassPrefix + b"C|0|"
    with pytest.raises(ValueError):
        si.PrefixWithLocationAndScope(b":cC", Loc(url), "a b")


@pytest.mark.parametrize("ibytes, unpacked", [
    (si.packedops.PackAugAssignment("+", "['b']"), ("+", "['b']")),
    (si.packedops.PackAugAssignment("//", "x"), ("//", "x")),
    (si.kExpressionEquivPrefix + b"A+(1, 2)", (None, "A+(1, 2)")),
    (si.kExpressionEquivPrefix + b"'a' 'b'", (None, "'a' 'b'")),  # two literals, no operator: an expression
    (si.kExpressionEquivPrefix + b"'x'", (None, "x")),
])
def test_unpack_expression_tells_augmented_assignments_apart(ibytes, unpacked):
    assert si.packedops.UnpackExpression(ibytes) == unpacked


def test_other_unpackers():
    p = si.packedops
    assert p.UnpackTypedLiteral(b":lint(): 3") == ("int|0|", "3") and \
        p.UnpackTypedLiteral(b":ltuple()") == ("tuple|0|", None)
    assert p.UnpackTypeHint(b":yList[int]") == "List[int]"
    assert p.UnpackPlainEquiv(b"a.b") == "a.b" and p.UnpackPlainEquiv(p.PackPlainEquiv(":x; y")) == ":x; y"
    name, params, definition = p.UnpackTypeAlias(p.PackTypeAlias("P", "[T: int, *Ts, U = str]", "list[T]"))
    assert (name, definition) == ("P", "list[T]")
    assert [(t.name, t.prefix, t.expr, t.default) for t in params] == [
        ("T", None, "int", None), ("Ts", "*", None, None), ("U", None, None, "str")]
    assert p.PackTypeAlias(name, params, definition) == p.PackTypeAlias("P", "[T: int, *Ts, U = str]", "list[T]")
    assert p.UnpackTypeAlias(p.PackTypeAlias("P", None, "int")) == ("P", None, "int")
    with pytest.raises(ValueError):
        p.UnpackTypeHint(b":lint()")


def _literal_tokens(limit):
    out = []
    for name in ("tokenize.py", "string.py", "decimal.py", "fractions.py", "_pydecimal.py", "locale.py"):
        path = os.path.join(STDLIB, name)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            for tok in tokenize.tokenize(io.BytesIO(f.read()).readline):
                if tok.type in (tokenize.STRING, tokenize.NUMBER):
                    out.append(tok.string)
    return out[:limit]


def test_constant_literals_against_literal_eval_and_never_run():
    tokens = _literal_tokens(20000)
    assert len(tokens) > 3000
    for text in tokens:
        want = ast.literal_eval(text)
        assert si.ObjectForConstantLiteral(text) == want, text
        if text[:1] in "'\"bBrRuU":
            assert si.DecodeStringLiteral(text) == want, text
    for bad in ["__import__('os').system('x')", "f(1)", "a", "[x for x in y]", "'a' * 3", "x" * 200000]:
        with pytest.raises(ValueError):
            si.ObjectForConstantLiteral(bad)
    for bad in ["'open", "1 +", "(1,"]:  # no valid expression: the parser's own verdict
        with pytest.raises(SyntaxError):
            si.ObjectForConstantLiteral(bad)
    with pytest.raises((RecursionError, MemoryError, SyntaxError)):
        si.ObjectForConstantLiteral("(" * 50000 + ")" * 50000)


def test_possibly_none_lists_and_sets():
    assert si.AppendToPossiblyNoneList(None, 1) == [1]
    lst = [0]
    assert si.AppendToPossiblyNoneList(lst, 1) is lst and lst == [0, 1]
    assert si.AddToPossiblyNoneSet(None, 1) == {1} and si.UpdatePossiblyNoneSet(None, [1, 2]) == {1, 2}
    s = {0}
    assert si.UpdatePossiblyNoneSet(s, (1,)) is s and s == {0, 1}


def test_logical_index_from_info_bytes():
    assert si.GetLogicalIndexFromInfoBytes(si.kLogicalIndexPrefix + b"12 " + si.kSetPrefix) == 12
    assert si.GetLogicalIndexFromInfoBytes(si.kSetPrefix) == si.kUnknownLogicalIndex


@pytest.mark.parametrize("value, expected", [
    ("abc", False), (b"ab", False), (["a", "b"], True), (("a",), True), ([], True), (["a", 1], False),
    (iter(["a"]), False), ({"a"}, False), (None, False),
])
def test_is_sequence_of_strings_is_false_for_a_str(value, expected):
    assert strutils.IsSequenceOfStrings(value) is expected


def test_get_one_byte():
    assert strutils.GetOneByte("\xe9", 0) == 0xC3 and strutils.GetOneByte(b"\xff", 0) == 255
    assert strutils.GetOneByte(bytearray(b"ab"), 1) == ord("b")
    for bad in [(b"", 0), (b"a", -1), (b"a", 1)]:
        with pytest.raises(IndexError):
            strutils.GetOneByte(*bad)
    with pytest.raises(TypeError):
        strutils.GetOneByte(3, 0)


@pytest.mark.parametrize("ibytes, entries", [
    (b":s;x;:c C|0| ('a;b' None)", [(b":s", []), (b"x", []), (b":c C|0| ('a;b' None)", [])]),
    (b":?(a) :s;;:Wfile:///m.py :SC|0| y", [(b":s", [(ord("?"), b"(a)")]),
                                            (b"y", [(ord("W"), b"file:///m.py"), (ord("S"), b"C|0|")])]),
    (b":E:Iint|0|;[1;2]", [(b":Iint|0|", [(ord("E"), None)]), (b"[1;2]", [])]),
    (b":Wfile:///runs-on", [(None, [])]),
    (b":?(a and (b or 'c d')) :s", [(b":s", [(ord("?"), b"(a and (b or 'c d'))")])]),
])
def test_entries_and_their_prefixes(ibytes, entries):
    assert [si.SplitEntryPrefixes(e) for e in si.SplitInfoBytesEntries(ibytes)] == entries
    with pytest.raises(TypeError):
        si.SplitInfoBytesEntries("text")


def test_splitters_agree_with_ast_over_a_sample(tmp_path):
    import splitterscheck as sva
    own = tmp_path / "own.py"
    own.write_text("f(x for a, b in y)\n"
                   "g(1, lambda p, q: 0, k=[2, 3],)\n"
                   "class C(Base,  # a comment between bases\n"
                   "        metaclass=M): pass\n"
                   "t[1:2, (3, 4), ...]\n"
                   "u[(5, 6)]\n"
                   "h('a, b', \\\n"
                   "  (c))\n")
    checker = sva.Checker()
    lib = sysconfig.get_paths()["stdlib"]
    for path in [str(own)] + [os.path.join(lib, p) for p in ("typing.py", "dataclasses.py", "argparse.py")]:
        checker.check_file(path)
    assert checker.differences == []
    assert checker.explained["generator"] and checker.explained["lambda"]
    assert min(checker.counts[k] for k in sva.KINDS) > 50 and checker.unlocated == 0


# The bytes road of NonNestedFindBytes is answered natively, a str one by the
# Python body: for ASCII text the two must agree on every bound.
FIND_BYTES = [
    (b"a b", b" ", None, None), (b"(a b) c", b" ", None, None), (b"'a b' c", b" ", None, None),
    (b"[a, (b c)] d e", b" ", 3, None), (b"(a b", b" ", None, None), (b"'a b", b" ", None, None),
    (b"x (y) z", b"(", None, None), (b"abc", b"", None, None), (b"abc", b"", 3, None), (b"a b c", b" ", -3, None),
    (b"a b c", b" ", -99, 2), (b"a b c", b" ", 0, -2), (b"a b c", b" ", 2, 99), (b"a b", b"a b c", None, None),
    (b'"a\\" b" c', b" ", None, None), (b"{'k': v} w", b" ", 1, None),
]


@pytest.mark.parametrize("text, sub, start, end", FIND_BYTES)
def test_find_bytes_native_road_agrees_with_the_body(text, sub, start, end):
    assert si.NonNestedFindBytes(text, sub, start, end) == si.NonNestedFindBytes(text.decode(), sub.decode(), start,
                                                                                 end)
