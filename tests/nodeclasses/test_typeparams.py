"""Type parameters and the two pseudo statements that carry them, built as the
parser driver builds them (pseudo nodes without class info around factory
nodes), then handed back."""

import pytest

from conftest import S, build, idle, nc, nl, src

INFOS = {}


@pytest.fixture(autouse=True)
def fresh_infos(g38):
    """Class infos of this test only, so that their free lists hold what it parks."""
    INFOS.update(NAME=nl.CNodeClassInfo(nl.CNameLiteral, 1, "NAME"), OP=nl.CNodeClassInfo(nl.CNode, 54, "OP"),
                 ATOM=nl.CNodeClassInfo(nl.CAtom, 300, "atom"),
                 factory=nl.CNodeFactory(g38, [nl.CNode] * 3, {}, {}, {}))


def parked(info, count):
    """The nodes the factory takes back off `info`'s free list (most recent first)."""
    return [nc.new_node(INFOS["factory"], info, 1, "t", None, None) for _ in range(count)]


def name(text):
    return (INFOS["NAME"], text, 0, None)


def op(text):
    return (INFOS["OP"], text, 0, None)


def param(*children):
    return (nl.CTypeParameter, None, None, list(children))


def constraint():
    return (INFOS["ATOM"], None, None, [op("("), S(nl.CTestListStarExpr, name("int"), op(","), name("str")), op(")")])


# children (made in the test), prefix, name index, name, spec (leaf texts), default (leaf texts)
PARAMS = [
    (lambda: [name("T")], None, 0, "T", None, None),
    (lambda: [op("*"), name("Ts")], "*", 1, "Ts", None, None),
    (lambda: [op("**"), name("P")], "**", 1, "P", None, None),
    (lambda: [name("T"), op(":"), name("int")], None, 0, "T", "int", None),
    (lambda: [name("T"), op("="), name("int")], None, 0, "T", None, "int"),
    (lambda: [name("T"), op(":"), constraint(), op("="), name("int")], None, 0, "T", "( int , str )", "int"),
    (lambda: [op("*")], "*", -1, None, None, None),
    (lambda: [], None, -1, None, None, None),
]


@pytest.mark.parametrize("children, prefix, index, text, spec, default", PARAMS)
def test_type_parameter_layouts(children, prefix, index, text, spec, default):
    p = build(param(*children()))
    assert (p.GetPrefix(), p._GetNameIndex(), p.GetName()) == (prefix, index, text)
    assert p.GetNameNode() is (None if index < 0 else p.fChildren[index])
    assert src(p.GetSpecNode()) == spec and src(p.GetDefaultNode()) == default
    if default and spec:
        assert p.GetDefaultNode() is p.fChildren[4]
    assert p.GetStateName() == "CTypeParameter"
    for slot in ("GetPrefix", "_GetNameIndex", "GetName", "GetNameNode", "GetSpecNode", "GetDefaultNode"):
        assert nc.call(p, slot) == getattr(p, slot)()
    leaves = [c for c in p.fChildren if c.fClsInfo is not None and c.fChildren is None]
    nl.FinishedWithNode(p)
    # the pseudo node is cleared, not parked; its token leaves are parked
    assert p.fChildren is None and p.fClsInfo is None and p.fNextFree is None
    assert all(c.fText is None and c.fContext is None for c in leaves)
    taken = parked(INFOS["NAME"], 8) + parked(INFOS["OP"], 8)
    assert {id(c) for c in leaves} <= {id(c) for c in taken}
    assert p not in taken


def test_type_parameter_accessors_see_each_others_overrides():
    class Starred(nl.CTypeParameter):
        def GetPrefix(self):
            return "*"

    p = build((Starred, None, None, [name("x"), name("T"), op(":"), name("int")]))
    assert p._GetNameIndex() == 1 and p.GetName() == "T" and src(p.GetSpecNode()) == "int"
    assert nc.call(p, "GetName") == "T"

    class Shifted(nl.CTypeParameter):
        def _GetNameIndex(self):
            return 2

    p = build((Shifted, None, None, [op("*"), name("x"), name("T"), op("="), name("d")]))
    assert p.GetName() == "T" and src(p.GetDefaultNode()) == "d"

    class Bad(nl.CTypeParameter):
        def GetPrefix(self):
            return 7

    with pytest.raises(TypeError):
        build((Bad, None, None, [name("T")])).GetName()


def test_type_parameter_of_an_idle_or_odd_node():
    p = idle(nl.CTypeParameter)
    assert (p.GetPrefix(), p._GetNameIndex(), p.GetName(), p.GetSpecNode(), p.GetDefaultNode()) == \
        (None, -1, None, None, None)
    with pytest.raises(AttributeError):
        build(param(None, name("T"))).GetPrefix()


def test_class_with_type_parameters():
    stmt = S(nl.CClassdefStmt, (nl.CKeywordLiteral, "class", 0, None), name("C"), op(":"), (nl.CPassStmt, None,
                                                                                             None, [name("pass")]))
    n = build((nl.CWithTypeParameters, None, None, [param(name("T")), param(name("U")), stmt]))
    params = n.GetTypeParameters()
    assert [p.GetName() for p in params] == ["T", "U"] and params is not n.GetTypeParameters()
    assert type(n.GetTypeParameterScopedStatement()) is nl.CClassdefStmt
    assert [k for k in vars(nl.CWithTypeParameters) if k[0].isupper()] == \
        ["GetTypeParameters", "GetTypeParameterScopedStatement"]
    assert nc.slots(nl.CWithTypeParameters) == nc.slots(nl.CStmt)
    names = [c for p in params for c in p.fChildren]
    nl.FinishedWithNode(n)
    assert n.fChildren is None and all(p.fChildren is None and p.fNextFree is None for p in params)
    taken = parked(INFOS["NAME"], 4)  # pre-order T, U, C, pass; taken back last first
    assert taken[2] is names[1] and taken[3] is names[0]
    empty = build((nl.CWithTypeParameters, None, None, []))
    assert empty.GetTypeParameters() == []
    with pytest.raises(IndexError):
        empty.GetTypeParameterScopedStatement()
    with pytest.raises(TypeError, match="not subscriptable"):
        idle(nl.CWithTypeParameters).GetTypeParameters()


def test_type_alias():
    a = build((nl.CTypeAliasStmt, None, None, [name("A"), op("="), name("list")]))
    assert a.GetTypeParameters() == [] and a.GetAliasName().fText == "A" and a.GetAliasDefinition().fText == "list"
    a = build((nl.CTypeAliasStmt, None, None, [name("A"), param(name("T")), op("="),
                                               (nl.CPower, None, None, [name("list"), S(nl.CTrailer, op("["),
                                                                                          name("T"), op("]"))])]))
    (p,) = a.GetTypeParameters()
    assert p.GetName() == "T" and src(a.GetAliasDefinition()) == "list [ T ]"
    assert nc.call(a, "GetTypeParameters") == [p] and nc.call(a, "GetAliasName") is a.fChildren[0]
    assert nc.slots(nl.CTypeAliasStmt)[7:] == ["GetTypeParameters", "GetAliasName", "GetAliasDefinition"]
    for n in (2, 1, 0):
        short = build((nl.CTypeAliasStmt, None, None, [name("A"), op("="), name("x")][:n]))
        assert short.GetTypeParameters() == []
    with pytest.raises(IndexError):
        short.GetAliasName()
    with pytest.raises(IndexError):
        short.GetAliasDefinition()
    with pytest.raises(TypeError, match="Cannot convert int"):
        build((nl.CTypeAliasStmt, None, None, [3, op("="), name("x")])).GetAliasName()

    class Alias(nl.CTypeAliasStmt):
        def GetTypeParameters(self):
            return "not a list"

    with pytest.raises(TypeError):
        nc.call(build((Alias, None, None, [name("A"), op("="), name("x")])), "GetTypeParameters")
    nl.FinishedWithNode(a)
    assert a.fChildren is None and a.fClsInfo is None
