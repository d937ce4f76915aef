"""What the accessors read in place rather than through the interpreter: token
texts compared with their ASCII texts or with each other, class tests of
subclasses that bring other bases, the index sums of GetPostEqualsTestExpr,
and argument and import records handed out again after their last reference
went."""

import gc
import weakref

import pytest

from conftest import L, S, T, build, nc, nl, p38, src  # noqa: F401


class Text(str):
    pass


# Rows: the text of the token between two arguments, whether it separates them.
SEPARATORS = [
    (",", True),
    (Text(","), True),  # a str subclass is compared by its characters
    ("\uff0c", False),  # the full-width comma: one character, two bytes a character
    ("\u00e9", False),  # one character of one byte, not ASCII
    (",,", False),
    ("", False),
    (None, False),
]


@pytest.mark.parametrize("text,separates", SEPARATORS)
def test_token_texts_are_compared_by_their_characters(text, separates):
    args = build(S(nl.CUsedArglistNode, L("a"), T(text), L("b")))
    got = nl.GetUsedArgInfoList(args)
    assert len(got) == (2 if separates else 1)
    assert got[-1].value.fText == "b"


@pytest.mark.parametrize("first,second,joined", [
    ("not", "in", "not in"),
    ("is", "not", "is not"),
    (Text("not"), "in", "not in"),
    ("in", "not", "in not"),  # any other pair is joined as it stands
    ("\u00e9", "\U0001d400", "\u00e9 \U0001d400"),
])
def test_two_word_operators(first, second, joined):
    node = build(S(nl.COperatorExpression, L("a"), S(nl.CNode, T(first), T(second)), L("b")))
    assert node.GetOperatorStr(0) == joined == nc.call(node, "GetOperatorStr", 0)
    assert type(node.GetOperatorStr(0)) is str


def model_post_equals(children, equal_num):
    """fChildren[2 + 2 * equal_num] as the accessor's own steps say it."""
    index = 2 + 2 * equal_num
    if index >= len(children):
        raise ValueError("Not enough ='s")
    return children[index]


@pytest.mark.parametrize("equal_num", [0, 1, 2, 3, -1, -2, -3, -4, True, False, 2 ** 40 - 1, 2 ** 40, -(2 ** 40),
                                       2 ** 70, -(2 ** 70), 1.0, "1"])
def test_post_equals_index(p38, equal_num):
    stmt = p38.stmt("a = b = c")
    assert len(stmt.fChildren) == 5
    try:
        expected = model_post_equals(stmt.fChildren, equal_num)
    except Exception as e:  # noqa: BLE001 - the same error is expected
        with pytest.raises(type(e)) as got:
            stmt.GetPostEqualsTestExpr(equal_num)
        assert str(got.value) == str(e)
    else:
        assert stmt.GetPostEqualsTestExpr(equal_num) is expected


class Loose(str):
    """A text equal to every other."""

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


# Rows: the children's texts, the text looked for (exactly a str or None).
# Exact texts are compared in place; a subclass's own equality answers as `==`
# does in Python.
MATCHING = [
    (["a", "x", "x"], "x"),
    (["a", Text("x")], "x"),
    (["a", "\u00e9", "x"], "\u00e9"),
    (["\u00e9", "\U0001d400"], "\U0001d400"),
    ([Loose("a"), "x"], "x"),
    (["a", None, Loose("b")], "q"),
    ([Loose("a")], None),
    ([None, "x"], None),
    (["a"], "b"),
]


@pytest.mark.parametrize("texts,text", MATCHING)
def test_matching_child_token_compares_as_python(texts, text):
    node = build(S(nl.CNode, *[T(t) for t in texts]))
    # None finds a child without text only.
    expected = next((i for i, c in enumerate(node.fChildren)
                     if (c.fText is None if text is None else c.fText == text)), -1)
    assert nl._GetMatchingChildToken(node, text) == expected


class Mixin:
    pass


class NameThenMixin(nl.CNameLiteral, Mixin):
    """The node classes come first in the lookup order, the mixin after CNode."""


class MixinThenName(Mixin, nl.CNameLiteral):
    pass


@pytest.mark.parametrize("cls", [nl.CNameLiteral, NameThenMixin, MixinThenName])
def test_subclasses_with_other_bases(cls):
    params = build(S(nl.CDefiningArglistNode, L("a", cls), T(","), L("b", cls)))
    assert [r.name.fText for r in nl.GetDefiningArgInfoList(params)] == ["a", "b"]
    trailer = build(S(nl.CTrailer, T("."), L("x", cls)))
    assert trailer.GetDotName() == "x"
    op = build(S(nl.COperatorExpression, L("a", cls), T("+"), L("b", cls)))
    assert op.GetTerm(1).fText == "b" and type(op.GetTerm(1)) is cls


def test_records_handed_out_again_are_new():
    tree = build(S(nl.CDefiningArglistNode, L("a"), T(","), L("b")))
    # More than are kept for reuse, changed before they go.
    for _ in range(3):
        lists = [nl.GetDefiningArgInfoList(tree) for _ in range(150)]
        for records in lists:
            for r in records:
                r.prefix = "*"
                r.value = tree
                r.type_expr = tree
        del lists, records, r
        again = nl.GetDefiningArgInfoList(tree)
        assert [(r.name.fText, r.value, r.prefix, r.type_expr) for r in again] == [("a", None, None, None),
                                                                                     ("b", None, None, None)]
        assert all(gc.is_tracked(r) for r in again)
    assert nl.CArgInfo().name is None and gc.is_tracked(nl.CArgInfo())


class Held(nl.CNameLiteral):
    """A name node whose release can be seen (and, with on_del, runs code)."""
    on_del = None

    def __del__(self):
        if Held.on_del:
            Held.on_del()


def test_a_parked_record_holds_nothing_it_held():
    freed = []
    tree = build(S(nl.CDefiningArglistNode, L("a", Held), T(","), L("b")))
    records = nl.GetDefiningArgInfoList(tree)
    node = records[0].name
    node_ref = weakref.ref(node, freed.append)
    records[0].value = records[0].type_expr = node
    del tree, node
    assert not freed
    del records  # the records park; what they held goes with them
    gc.collect()
    assert freed and node_ref() is None
    assert [(r.name, r.value, r.prefix, r.type_expr) for r in [nl.CArgInfo() for _ in range(3)]] == [
        (None, None, None, None)] * 3


def test_records_made_while_a_record_is_released():
    # Releasing a record's node runs code that makes and drops more records
    # than are kept for reuse: the pool fills while the record goes.
    made = []

    def churn():
        Held.on_del = None
        many = [nl.CArgInfo() for _ in range(300)]
        made.append(len(many))
        del many

    records = nl.GetDefiningArgInfoList(build(S(nl.CDefiningArglistNode, L("a", Held), T(","), L("b"))))
    Held.on_del = churn
    del records
    gc.collect()
    Held.on_del = None
    assert made == [300]
    again = [nl.CArgInfo() for _ in range(300)]
    assert all(r.name is None and r.value is None and gc.is_tracked(r) for r in again)
    assert [r.name.fText for r in nl.GetDefiningArgInfoList(build(S(nl.CDefiningArglistNode, L("c"))))] == ["c"]


def test_import_records_handed_out_again_are_new(p38):
    stmt = p38.stmt("import os.path as osp, sys")
    for _ in range(3):
        kept = [stmt.GetAsNameList() for _ in range(150)]
        del kept
        records = stmt.GetAsNameList()
        assert [nc.as_name_fields(r) for r in records] == [("os.path", "osp"), ("sys", None)]
        assert not any(gc.is_tracked(r) for r in records)


class PlainNode(nl.CNode):
    pass


def outcome(call):
    try:
        got = call()
    except Exception as e:  # noqa: BLE001 - compared with the other road's
        return (type(e), str(e))
    return got


def arg_fields(records, arg):
    return [(src(r.name), "self" if r.value is arg else src(r.value), r.prefix) for r in records]


# Rows: the children of one argument, as the parser makes them and as only a
# tree built by hand holds them.
ARGUMENTS = [
    [L("a")],
    [T("*"), L("a")],
    [T("**"), L("a")],
    [T(Text("*")), L("a")],
    [T("*a"), L("a")],
    [L("x"), T("="), L("1")],
    [L("x"), T("=")],
    [L("x"), T("="), None],
    [L("x"), T("="), 5],
    [L("x"), T("="), L("1"), L("2")],
    [L("x"), T(":="), L("1")],
    [L("x"), None],
    [None, L("a")],
    [5, L("a")],
    [],
    None,
]


@pytest.mark.parametrize("children", ARGUMENTS)
def test_argument_records_answer_as_the_accessors(children):
    # The class takes no subclasses: its record is what its own accessors say.
    arg = build((nl.CSingleUsedArgumentNode, None, None, children))
    model = outcome(lambda: [(src(arg.GetName()), "self" if arg.GetValue() is arg else src(arg.GetValue()),
                              arg.GetPrefix())])
    assert outcome(lambda: arg_fields(nl.GetUsedArgInfoList(arg), arg)) == model
    listed = build(S(nl.CUsedArglistNode, T("*"), L("b"), T(","), (nl.CSingleUsedArgumentNode, None, None, children)))
    got = outcome(lambda: arg_fields(nl.GetUsedArgInfoList(listed), listed.fChildren[-1]))
    # The last argument of a list goes in only with a value.
    assert got == (model if isinstance(model, tuple) else [(None, "b", "*")] + [m for m in model if m[1]])


# Rows: the children of one imported name.
IMPORTED = [
    [L("a"), T("as"), L("b")],
    [S(nl.CDottedName, L("a"), T("."), L("b")), T("as"), L("c")],
    [L("a"), T("is"), L("b")],
    [L("a"), T(Text("as")), L("b")],
    [L("a"), T("as"), None],
    [L("a"), None, L("b")],
    [None, T("as"), L("b")],
    [L("a"), T("as"), 5],
    [L("a"), T("as")],
    [L("a"), T("as"), L("b"), L("c")],
    [],
    None,
]


@pytest.mark.parametrize("children", IMPORTED)
def test_imported_names_read_in_place_as_through_the_table(children):
    def fields(cls):
        return outcome(lambda: nc.as_name_fields(nl._ProcessSingleModuleNameAs(build((cls, "m", None, children)))))
    assert fields(nl.CNode) == fields(PlainNode)


class AliasedText(nl.CNode):
    def GetChildText(self, i):
        return "as" if i == 1 else nl.CNode.GetChildText(self, i)

    def GetChildCount(self):
        return 3


def test_overrides_still_answer():
    # A subclass's own child texts and count decide what the name is.
    node = build((AliasedText, None, None, [L("a"), T(","), L("b")]))
    assert nc.as_name_fields(nl._ProcessSingleModuleNameAs(node)) == ("a", "b")
