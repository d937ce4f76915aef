"""CNodeToTextConverter: the table of texts by flags and options, the hint
special cases, the safe-character rule, the depth guard, and its failures.
Every text is bytes or None."""

import unicodedata

import pytest

from pysource import nodelore as nl, symbolinfo
import nodeconsumer as nc

from conftest import build, leaf, sym

OFF, BRACKETS, HINTS, ALL = (0, 0, 0), (1, 0, 0), (1, 1, 0), (1, 1, 1)
DEPTH_LINE = "Exceeded max depth in TextForNode()\n"

# (source, converter flags, TextForNode options, text). Where `await` or a
# power's exponent is involved the text holds them (brackets on) or there is
# none (brackets off, dotted names only): `a ** 2` is never `a`.
GOLDEN = [
    # all flags off, default options
    ("x", OFF, {}, b"x"),
    ("a.b.c", OFF, {}, b"a.b.c"),
    ("f(x, y)", OFF, {}, b"f()"),
    ("x[1]", OFF, {}, b"x[]"),
    ("[1, 2]", OFF, {}, b"[]"),
    ("{1: 2}", OFF, {}, b"{}"),
    ("{1, 2}", OFF, {}, b"{}"),
    ("a + b", OFF, {}, None),
    ("'abc'", OFF, {}, b"''"),
    ("rb'x'", OFF, {}, b"rb''"),
    ("'ab' 'cd'", OFF, {}, b"''"),
    ("(a)", OFF, {}, b"a"),
    ("()", OFF, {}, None),
    ("None", OFF, {}, b"None"),
    ("1.5", OFF, {}, b"1.5"),
    ("a ** 2", OFF, {}, None),
    ("await f(x)", OFF, {}, None),
    ("await x", OFF, {}, None),
    ("f(x).y[0]()", OFF, {}, b"f().y[]()"),
    # dotted names only
    ("a.b", OFF, {"dotted_name_only": True}, b"a.b"),
    ("a.b()", OFF, {"dotted_name_only": True}, None),
    ("a[0]", OFF, {"dotted_name_only": True}, None),
    ("(a).b", OFF, {"dotted_name_only": True}, None),
    ("(a)", OFF, {"dotted_name_only": True}, b"a"),
    ("None", OFF, {"dotted_name_only": True}, None),
    ("1", OFF, {"dotted_name_only": True}, None),
    ("a + b", BRACKETS, {"dotted_name_only": True}, None),
    ("a ** 2", BRACKETS, {"dotted_name_only": True}, None),
    ("await a.b", BRACKETS, {"dotted_name_only": True}, None),
    # parentheses kept when asked
    ("(a)", BRACKETS, {"discard_simple_parens": False}, b"(a)"),
    ("(a)", OFF, {"discard_simple_parens": False}, None),
    ("((a)).b", BRACKETS, {}, b"((a)).b"),
    # brackets on
    ("()", BRACKETS, {}, b"( )"),
    ("f(x, y)", BRACKETS, {}, b"f()"),
    ("x[1]", BRACKETS, {}, b"x[1]"),
    ("x[1:2, ::3]", BRACKETS, {}, b"x[1:2, ::3]"),
    ("[1, 2]", BRACKETS, {}, b"[1, 2]"),
    ("{1: 2}", BRACKETS, {}, b"{1:2}"),
    ("a + b * c", BRACKETS, {}, b"a+b*c"),
    ("-x", BRACKETS, {}, b"-x"),
    ("not a", BRACKETS, {}, b"not a"),
    ("x if y else z", BRACKETS, {}, b"x if y else z"),
    ("lambda x: x", BRACKETS, {}, b"lambda x:x"),
    ("[i for i in y if i]", BRACKETS, {}, b"[i for i in y if i]"),
    ("'abc'", BRACKETS, {}, b"''"),
    ("a ** 2", BRACKETS, {}, b"a**2"),
    ("2 * a ** 2", BRACKETS, {}, b"2*a**2"),
    ("a.b[c] ** -d", BRACKETS, {}, b"a.b[c]**-d"),
    ("await f(x)", BRACKETS, {}, b"await f()"),
    ("await x ** 2", BRACKETS, {}, b"await x**2"),
    ("a + b", BRACKETS, {"add_parens_if_operator": True}, b"(a+b)"),
    ("-a", BRACKETS, {"add_parens_if_operator": True}, b"(-a)"),
    ("a ** b", BRACKETS, {"add_parens_if_operator": True}, b"(a**b)"),
    ("a + (b * c)", BRACKETS, {"add_parens_if_operator": True}, b"(a+(b*c))"),
    ("a.b", BRACKETS, {"add_parens_if_operator": True}, b"a.b"),
    # every flag on
    ("f(x, y)", ALL, {}, b"f(x, y)"),
    ("f(*a, k=1, **kw)", ALL, {}, b"f(*a, k=1, **kw)"),
    ("'abc'", ALL, {}, b"'abc'"),
    ("b'x y'", ALL, {}, b"b'x y'"),
    ("'a-b'", ALL, {}, b"''"),
    ("'a\\\\b'", ALL, {}, b"''"),
    ("u'\u00e9\u00b2'", ALL, {}, "u'\u00e9\u00b2'".encode()),
    ("'ab' 'cd'", ALL, {}, b"'ab'"),
    ("'a-b' 'cd'", ALL, {}, b"''"),
    ("a.b(c)[d].e", ALL, {}, b"a.b(c)[d].e"),
    ("await f(x) ** 2", ALL, {}, b"await f(x)**2"),
    # a yield keeps its parentheses, an integer its blank before a dot
    ("(yield x)", ALL, {}, b"(yield x)"),
    ("f((yield))", ALL, {}, b"f((yield))"),
    ("f((yield 1), 2)", ALL, {}, b"f((yield 1), 2)"),
    ("6 .real", ALL, {}, b"6 .real"),
    ("1_0 .real.imag", OFF, {}, b"1_0 .real.imag"),
    ("1.5.real", ALL, {}, b"1.5.real"),
    ("0x1.real", ALL, {}, b"0x1.real"),
    ("x[Literal['a']]", ALL, {}, b"x[Literal['a']]"),
]


def converter(flags):
    return nl.CNodeToTextConverter(*flags)


@pytest.mark.parametrize("source, flags, options, text", GOLDEN)
def test_golden_table(parse, source, flags, options, text):
    conv = converter(flags)
    node = parse(source)
    got = conv.TextForNode(node, **options)
    assert got == text and (got is None or type(got) is bytes)
    assert conv._fRecursionDepth == 0
    # the same through the class's table, as importers call it
    order = ("dotted_name_only", "discard_simple_parens", "literal_only", "add_parens_if_operator",
             "hint_unstringify")
    defaults = {"discard_simple_parens": True}
    args = [options.get(k, defaults.get(k, False)) for k in order]
    assert nc.call_slot("CNodeToTextConverter", "TextForNode", conv, node, *args) == text
    # literal_only has no effect through TextForNode
    assert conv.TextForNode(node, **dict(options, literal_only=True)) == text


@pytest.mark.parametrize("source, text", [
    ("a.b(c)", b"a.b(c)"),
    ("a.b ** 2", b"a.b**2"),
    ("x[1] ** y(2)", b"x[1]**y(2)"),
])
def test_python2_powers_are_atoms_with_trailers_and_keep_their_exponent(parse27, source, text):
    node = parse27(source)
    assert type(node) is nl.CPower
    assert converter(ALL).TextForNode(node) == text
    assert converter(OFF).TextForNode(node) == (b"a.b()" if text == b"a.b(c)" else None)


HINTS_TABLE = [
    ("'Foo'", b"Foo"),
    ("List['Foo']", b"List[Foo]"),
    ("'ab' 'cd'", b"abcd"),
    ("Literal['a', 'b']", b"Literal['a', 'b']"),
    ("Annotated['Foo', 'meta']", b"Annotated[Foo,'meta']"),
    ("Annotated['Foo', 'meta',]", b"Annotated[Foo,'meta']"),
    ("Annotated['Foo', 'x', 'y']", b"Annotated[Foo, x, y]"),
    ("Annotated['Foo']", b"Annotated[Foo]"),
    ("typing.Literal['a']", b"typing.Literal['a']"),
    ("t.Annotated['Foo', 'm']", b"t.Annotated[Foo,'m']"),
    ("f()['a']", b"f()[a]"),
    ("Dict['str', List['int']]", b"Dict[str, List[int]]"),
    ("Literal['a-b']", b"Literal['']"),
    ("Optional['a-b']", b"Optional[a-b]"),
]


@pytest.mark.parametrize("source, text", HINTS_TABLE)
def test_hint_texts(parse, source, text):
    conv = converter(HINTS)
    node = parse(source)
    assert conv.TextForHintNode(node) == text
    assert conv.TextForNode(node, hint_unstringify=True) == text
    assert nc.call_slot("CNodeToTextConverter", "TextForHintNode", conv, node) == text


def test_hints_need_bracket_text_for_the_special_cases(parse):
    # without bracket text a subscript is "[]", special or not
    assert converter((0, 1, 0)).TextForHintNode(parse("Literal['a']")) == b"Literal[]"
    assert converter((0, 1, 0)).TextForHintNode(parse("'Foo'")) == b"Foo"


def test_special_case_directly(parse):
    conv = converter(HINTS)
    trailer = parse("Annotated['Foo', 'm']").GetTrailers()[0]
    assert conv._SpecialCaseUnstringifySubscripts(b"Annotated", trailer, False) == b"[Foo,'m']"
    assert conv._SpecialCaseUnstringifySubscripts(b"Literal", trailer, False) == b"['Foo', 'm']"
    assert conv._SpecialCaseUnstringifySubscripts(b"typing.Literal", trailer, False) is None
    assert conv._SpecialCaseUnstringifySubscripts(None, None, False) is None
    with pytest.raises(AttributeError):
        conv._SpecialCaseUnstringifySubscripts(b"Literal", None, False)
    with pytest.raises(TypeError, match="expected bytes, got str"):
        conv._SpecialCaseUnstringifySubscripts("Literal", trailer, False)
    assert conv._SpecialCaseUnstringifySubscripts.__doc__.startswith("Implements special case for Literal[ ]")


def test_trailer_lists_and_atoms_directly(parse):
    conv = converter(ALL)
    node = parse("(a).b(c)[d]")
    atom, trailers = node.GetAtom(), node.GetTrailers()
    assert conv.BytesForAtomPlusTrailers(atom, trailers) == b"(a).b(c)[d]"
    assert conv.BytesForAtomPlusTrailers(atom, []) == b"a"
    assert conv.BytesForAtomPlusTrailers(atom, [], discard_simple_parens=False) == b"(a)"
    assert conv.BytesForAtomPlusTrailers(atom, trailers, literal_only=True) is None
    assert conv.BytesForAtomPlusTrailers(atom, trailers[1:], literal_only=True) == b"(a)(c)[d]"
    assert conv.BytesForTrailerList(trailers) == b".b(c)[d]"
    assert conv.BytesForTrailerList(trailers, prepend=b"x") == b"x.b(c)[d]"
    assert conv.BytesForTrailerList(trailers, literal_only=True) is None
    assert conv.BytesForTrailerList(trailers[:1], dotted_name_only=True) == b".b"
    assert conv.BytesForTrailerList(trailers, dotted_name_only=True) is None
    assert conv.BytesForTrailerList([]) == b""
    assert converter(OFF).BytesForTrailerList(trailers) == b".b()[]"


def test_string_literals(parse):
    off, on = converter(OFF), converter(ALL)
    for source, plain, contents in [("'x'", b"''", b"'x'"), ("Rb'x'", b"Rb''", b"Rb'x'"),
                                    ('f"a b"', b"f''", b'f"a b"'), ("'a{b}'", b"''", b"''"),
                                    ('"it\'s"', b"''", b'"it\'s"'), ("'a\\tb'", b"''", b"''")]:
        lit = parse(source)
        assert type(lit) is nl.CStringLiteral
        assert (off._BytesForStringLiteral(lit), on._BytesForStringLiteral(lit)) == (plain, contents)
    with pytest.raises(TypeError, match="incorrect type"):
        on._BytesForStringLiteral(parse("x"))
    with pytest.raises(TypeError, match="incorrect type"):
        on._BytesForStringLiteral(None)
    assert on._BytesForStringLiteral.__doc__ == "Get string for literal"


def test_the_safe_characters_are_the_interpreters_alphanumerics_and_six_more():
    conv = converter(ALL)
    points = list(range(0x10000)) + list(range(0x10000, 0x110000, 97))
    wrong = []
    for cp in points:
        if 0xD800 <= cp < 0xE000:
            continue
        ch = chr(cp)
        text = conv._BytesForStringLiteral(build(leaf("'a%s'" % ch, nl.CStringLiteral)))
        safe = ch.isalnum() or ch in " \"',._"
        if (text != b"''") != safe:
            wrong.append((hex(cp), unicodedata.category(ch), text))
    assert wrong == []


# --- the depth guard -------------------------------------------------------------------------

def chain(length, bottom=None):
    """`length` nested compound nodes over a leaf: length + 1 nested calls."""
    tree = bottom or leaf("a")
    for _ in range(length):
        tree = sym(nl.CExpression, tree)
    return build(tree)


def test_101_nested_calls_are_made_and_the_102nd_is_refused(capsys):
    conv = converter(BRACKETS)
    assert (conv._fMaxDepth, conv._fRecursionDepth) == (100, 0)
    assert conv.TextForNode(chain(100)) == b"a"
    assert capsys.readouterr().out == ""
    assert conv.TextForNode(chain(101)) is None
    assert capsys.readouterr().out == DEPTH_LINE
    assert conv._fRecursionDepth == 0
    assert conv.TextForNode(chain(100)) == b"a"  # usable afterwards
    # a text that holds the cut-off part is None as a whole
    assert conv.TextForNode(build(sym(nl.CExpression, leaf("b"), leaf("+", nl.CNode), chain(100)))) is None
    assert capsys.readouterr().out == DEPTH_LINE


def test_the_count_is_restored_when_a_nested_call_fails(capsys):
    conv = converter(BRACKETS)
    with pytest.raises(ValueError, match="Atom node with no children") as info:
        conv.TextForNode(chain(50, (nl.CAtom, None, None, [])))
    assert conv._fRecursionDepth == 0
    assert "pysource.nodelore.CNodeToTextConverter.TextForNode" in [e.name for e in info.traceback]
    bad = build(sym(nl.CExpression, leaf("a")))
    nc.set_children(bad, [None])
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fText'"):
        conv.TextForNode(bad)
    assert conv._fRecursionDepth == 0
    assert capsys.readouterr().out == ""


def test_the_depth_line_goes_through_print_as_it_is_at_the_time(monkeypatch):
    import builtins
    printed = []
    monkeypatch.setattr(builtins, "print", lambda *a: printed.append(a))
    assert converter(BRACKETS).TextForNode(chain(101)) is None
    assert printed == [(DEPTH_LINE[:-1],)]


# --- construction, arguments and failures -----------------------------------------------------

def test_construction_takes_truth_values():
    c = nl.CNodeToTextConverter([1], "", include_arg_text=2)
    assert (c._fIncludeBracketText, c._fIncludeStringContents, c._fIncludeArgText) == (True, False, True)
    c = nl.CNodeToTextConverter()
    assert (c._fIncludeBracketText, c._fIncludeStringContents, c._fIncludeArgText, c._fMaxDepth) == (
        False, False, False, 100)
    with pytest.raises(TypeError):
        nl.CNodeToTextConverter(1, 2, 3, 4)
    with pytest.raises(AttributeError):
        c._fRecursionDepth = 3

    class Bad:
        def __bool__(self):
            raise ValueError("no truth")

    with pytest.raises(ValueError, match="no truth"):
        nl.CNodeToTextConverter(Bad())


def test_the_class_is_final():
    with pytest.raises(TypeError):
        class Sub(nl.CNodeToTextConverter):
            pass
    assert nl.CNodeToTextConverter.TextForNode.__doc__ == (
        "Gets the text to represent the node.  If dotted_name_only is true\n"
        "return None if code for node isn't a name or name.name identifier.\n"
        "Drops any simple parens by default.")


def test_argument_types_are_checked_first(parse):
    conv = converter(ALL)
    node = parse("a.b")
    cases = [
        (lambda: conv.TextForNode(1), "Argument 'node' has incorrect type", "TextForNode"),
        (lambda: conv.TextForHintNode("x"), "Argument 'node' has incorrect type", "TextForHintNode"),
        (lambda: conv.TextForHintNode(node, True), "takes exactly 1 positional argument", "TextForHintNode"),
        (lambda: conv.BytesForAtomPlusTrailers(node, ()), "Argument 'trailers' has incorrect type",
         "BytesForAtomPlusTrailers"),
        (lambda: conv.BytesForAtomPlusTrailers(node, None), "has no len", "BytesForAtomPlusTrailers"),
        (lambda: conv.BytesForTrailerList(None), "not iterable", "BytesForTrailerList"),
        (lambda: conv.BytesForTrailerList([node]), "Cannot convert pysource.nodelore.CAtomExpr to "
                                                   "pysource.nodelore.CTrailer", "BytesForTrailerList"),
        (lambda: conv.BytesForTrailerList([], prepend="x"), "Argument 'prepend' has incorrect type",
         "BytesForTrailerList"),
    ]
    for call, msg, name in cases:
        with pytest.raises(TypeError, match=msg) as info:
            call()
        assert "pysource.nodelore.CNodeToTextConverter." + name in [e.name for e in info.traceback]
    assert conv._fRecursionDepth == 0


def test_a_bad_trailer_and_a_none_node_fail(parse):
    conv = converter(ALL)
    bad = build(sym(nl.CTrailer, leaf("!", nl.CNode), leaf("x")))
    with pytest.raises(ValueError, match="^Bad trailer node$"):
        conv.BytesForTrailerList([bad])
    with pytest.raises(ValueError, match="Trailer node with no children"):
        conv.BytesForTrailerList([build(sym(nl.CTrailer))])
    with pytest.raises(AttributeError):
        conv.TextForNode(None)
    assert conv._fRecursionDepth == 0


def test_join_tokens_must_give_bytes_or_none(parse, monkeypatch):
    conv = converter(BRACKETS)
    node = parse("a + b")
    monkeypatch.setattr(symbolinfo, "JoinTokens", lambda parts: None)
    assert conv.TextForNode(node) is None
    monkeypatch.setattr(symbolinfo, "JoinTokens", lambda parts: "a+b")
    with pytest.raises(TypeError):
        conv.TextForNode(node)
    assert conv._fRecursionDepth == 0


def test_texts_of_leaves_are_utf8(parse):
    assert converter(OFF).TextForNode(parse("\u00e9t\u00e9")) == "\u00e9t\u00e9".encode()
    assert converter(ALL).TextForNode(parse("'\u00e9t\u00e9'")) == "'\u00e9t\u00e9'".encode()
    assert converter(HINTS).TextForHintNode(parse("'\u00e9-t'")) == "\u00e9-t".encode()
