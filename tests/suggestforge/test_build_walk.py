"""A build over the fixture files analysed by the whole chain: the scope each
kind of single walks, private names by the place completions are asked
from, the keyword restriction over one and two builds, the names a scope
never offers, the domain words of class and instance leaves, and the enum
handler's calls back into a real builder."""

import sys

import pytest

from pysource import inferenceengine as ie, scopeinfo, suggestforge as sf, symbolinfo as si

from forgechain import FIXTURES, SHAPES, STDLIB, Chain, loc_of
from walkfixtures import url_prefix

STUB = loc_of(FIXTURES / "stubbed.pyi")
sys.path.insert(0, str(FIXTURES.parents[1] / "quirkrules"))  # the enum tests' engine


@pytest.fixture(scope="module")
def chain():
    return Chain()


def public(d):
    return {k for k in d if not k.startswith("_")}


# (expression, the leaf scope its walk starts from, or None for no walk)
SCOPES = [
    ("os", ""),                       # a module's top level
    ("Shape", "Shape|0|"),            # a class's own scope
    ("plain", "plain|0|"),            # a function's
    ("Shape.grow", "Shape|0|.grow|0|"),
    ("shape.grow", "Shape|0|.grow|0|"),
    ("shape", "Shape|0|()"),          # an instance: its class's instance scope
    ("text", "str|0|()"),             # a literal: an instance of its class among the builtins
    ("number", "int|0|()"),
]


@pytest.mark.parametrize("expr,leaf", SCOPES)
def test_the_scope_a_single_walks(chain, expr, leaf):
    it = chain.forge()._GetScopeIter(chain.single(expr), chain.ctx)
    assert it.fLeafScope == leaf
    if expr in ("text", "number"):
        assert chain.engine._fLocCache.IsBuiltinLoc(it.fLeafLoc)
    it.Done()


def hint(text):
    return si.SingleResolvedInfo(si.kTypeHintPrefix + text, SHAPES, "", None)


# singles that have no scope to walk
NO_SCOPE = [
    ("a hint that is no single name", lambda c: hint(b"list[int]")),
    ("a plain entry", lambda c: si.SingleResolvedInfo(b":sx", SHAPES, "", None)),
    ("a class without a scope name", lambda c: si.SingleResolvedInfo(b":cC|0| ()", SHAPES, None, None)),
]


@pytest.mark.parametrize("make", [n[1] for n in NO_SCOPE], ids=[n[0] for n in NO_SCOPE])
def test_singles_without_a_scope(chain, make):
    assert chain.forge()._GetScopeIter(make(chain), chain.ctx) is None


def test_a_single_name_hint_walks_its_instance_scope(chain):
    it = chain.forge()._GetScopeIter(hint(b"Shape"), chain.ctx)
    assert it.fLeafScope == "Shape()" and it.fLeafIsInstance
    it.Done()


def test_a_single_name_hint_of_a_name_walk_reaches_the_class_instance_scope(chain):
    # "Shape()" is recorded only as "Shape|0|()": the walk finds it by its index
    it = chain.forge(for_attrib=False)._GetScopeIter(hint(b"Shape"), chain.ctx)
    assert "Shape|0|()" in [info.key.for_scope for info in it if info is not None]


def test_a_single_name_hint_of_an_attribute_walk_reaches_the_class_instance_scope(chain):
    it = chain.forge()._GetScopeIter(hint(b"Shape"), chain.ctx)
    assert "Shape|0|()" in [info.key.for_scope for info in it if info is not None]


# (where completions are asked from, the private names offered on a Shape instance)
PRIVATE = [
    (None, {"__secret", "__peek", "__mine", "__hidden"}),
    (si.FullyScopedName(SHAPES, "Shape|0|", "grow|0|"), {"__secret", "__peek", "__mine"}),
    (si.FullyScopedName(SHAPES, "Base|0|", "inherited_method|0|"), {"__hidden"}),
    (si.FullyScopedName(SHAPES, "", "plain|0|"), set()),  # every scope up to the module is a def
    (si.FullyScopedName(loc_of(FIXTURES / "pkg" / "__init__.py"), "", "value"), set()),
]


@pytest.mark.parametrize("visible_from,want", PRIVATE)
def test_private_names_by_the_place_they_are_asked_from(chain, visible_from, want):
    d = chain.complete("shape", visible_from)
    assert {k for k in d if si.IsPrivateName(k)} == want
    assert "_semi" in d  # one underscore is no private name


def test_dunder_names_are_not_private(chain):
    d = chain.complete("Shape", si.FullyScopedName(SHAPES, "", "plain|0|"))
    assert "__init__" in d and "mro" in d  # the walk ends in type's instance scope


def kw_builder(chain):
    return chain.forge(invocation_keyword_args_only=True)


# (callee, the keyword names of a call of it)
KEYWORDS = [
    ("plain", {"a", "b", "c"}),            # *args and **kw are no keywords
    ("posonly", {"z"}),                    # before "/"
    ("shape.grow", {"by"}),                # the bound self is left out
    ("Shape.grow", {"self", "by"}),        # an unbound method's self is a keyword
    ("shape.__init__", {"colour", "filled"}),
]


@pytest.mark.parametrize("callee,want", KEYWORDS)
def test_keyword_names(chain, callee, want):
    b = kw_builder(chain)
    assert b._FindInvocationKeywordArgs(chain.resolve(callee), chain.ctx) == want
    b.Build(chain.resolve(callee), chain.ctx)
    assert b._fOnlyTheseNames == want
    assert set(b.GetCompletionsDict()) <= want


def test_stub_arguments_with_two_underscores_are_positional(chain):
    (single,) = chain.resolve("hidden_args", STUB)
    assert kw_builder(chain)._FindInvocationKeywordArgs({single}, chain.ctx) == {"b"}


def test_keyword_names_of_a_hand_built_definition(chain):
    # Shape.hand(self, a, /, b, *args, c=1, **kw): self stands before "/" as
    # a does, so whatever the reference's kind (method, function, unbound
    # method) neither is a keyword; grow's self shows the kinds apart.
    text = b"('self, a, /, b, *args, c=1, **kw' None None None)"
    b = kw_builder(chain)
    for prefix, want in [(b":m", {"b", "c"}), (b":q", {"b", "c"}), (b":v", {"b", "c"})]:
        single = si.SingleResolvedInfo(prefix + b"hand|0| " + text, SHAPES, "Shape|0|", None)
        assert b._FindInvocationKeywordArgs({single}, chain.ctx) == want, prefix
    assert b._FindInvocationKeywordArgs(chain.resolve("shape.hand"), chain.ctx) == {"b", "c"}


def test_keyword_restriction_over_two_builds(chain):
    b = kw_builder(chain)
    b.Build(chain.resolve("Shape.grow"), chain.ctx)
    first = dict(b.GetCompletionsDict())
    assert b._fOnlyTheseNames == {"self", "by"}
    b.Build(chain.resolve("shape.grow"), chain.ctx)
    assert b._fOnlyTheseNames == {"by"}
    assert set(first) <= set(b.GetCompletionsDict())  # the result only grows


def test_no_definition_gives_an_empty_restriction(chain):
    b = kw_builder(chain)
    b.Build(chain.resolve("number"), chain.ctx)
    assert b._fOnlyTheseNames == set() and b.GetCompletionsDict() == {}


def test_depth_one_never_restricts(chain):
    b = kw_builder(chain)
    b._AddAllNamesFromResolved(chain.resolve("plain"), 1, chain.ctx)
    assert b._fOnlyTheseNames is None
    b._AddAllNamesFromResolved(chain.resolve("plain"), 0.0, chain.ctx)
    assert b._fOnlyTheseNames == {"a", "b", "c"}


def test_a_set_that_reduces_to_nothing(chain):
    b = chain.forge()
    got = b._AddAllNamesFromResolved(set(), 0, chain.ctx)
    assert got == set() and type(got) is set
    assert b.Build(set(), chain.ctx) is None and b.GetCompletionsDict() == {}
    assert b._AddAllNamesFromResolved(chain.resolve("plain"), 0, chain.ctx) is None


class CountingEngine(ie.CInferenceEngine):
    made = 0

    def NewContext(self):
        CountingEngine.made += 1
        return ie.CInferenceEngine.NewContext(self)


def test_build_without_a_context_takes_one_from_the_engine():
    engine = CountingEngine([str(FIXTURES), STDLIB])
    ctx = ie.CInferenceEngine.NewContext(engine)
    resolved = engine.Resolve(si.FullyScopedName(SHAPES, "", "Shape"), ctx)
    CountingEngine.made = 0
    sf.CSuggestForge(engine).Build(resolved, None)
    assert CountingEngine.made == 1
    sf.CSuggestForge(engine).Build(resolved, ctx)
    assert CountingEngine.made == 1 and ctx.fOpenSubContexts == 0


def test_every_sub_context_is_ended(chain):
    ctx = chain.engine.NewContext()
    for expr in ("shape", "Shape", "os", "text"):
        chain.forge().Build(chain.resolve(expr), ctx)
    assert ctx.fOpenSubContexts == 0


def made_info(names, scope="Shape|0|"):
    return scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(SHAPES, scope), names, 0.0, False)


def leaf_iter(chain, expr="Shape"):
    """A scope iterator standing on its first scope information, as the walk
    hands it on (its flags describe that information)."""
    it = chain.forge()._GetScopeIter(chain.single(expr), chain.ctx)
    next(it)
    return it


def test_names_a_scope_never_offers(chain):
    names = {n: b":s" for n in ("kept", "return", "", "a.b", "x[0]")}
    b = chain.forge()
    b._AddNamesFromInfoBytesDict(leaf_iter(chain), made_info(names), False, True, False, chain.ctx)
    assert set(b.GetCompletionsDict()) == {"kept"}


# (builder arguments, include_private, the names recorded of {plain, __private, _semi, used})
FILTERS = [
    ({}, True, {"plain", "__private", "_semi"}),
    ({}, False, {"plain", "_semi"}),
    ({"include_used": True}, True, {"plain", "__private", "_semi", "used"}),
]


@pytest.mark.parametrize("kwargs,include_private,want", FILTERS)
def test_name_filters(chain, kwargs, include_private, want):
    names = {"plain": b":s", "__private": b":s", "_semi": b":s", "used": b":g"}
    b = chain.forge(**kwargs)
    b._AddNamesFromInfoBytesDict(leaf_iter(chain), made_info(names), False, include_private, False, chain.ctx)
    assert set(b.GetCompletionsDict()) == want


def test_an_empty_restriction_lets_no_name_through(chain):
    b = kw_builder(chain)
    b.Build(chain.resolve("number"), chain.ctx)  # no definition: the restriction is empty
    b._AddNamesFromInfoBytesDict(leaf_iter(chain), made_info({"x": b":s"}), False, True, False, chain.ctx)
    assert b.GetCompletionsDict() == {}


def test_a_recorded_name_gains_nothing_from_later_scopes(chain):
    b = chain.forge()
    b._AddFullyScopedToDicts(si.FullyScopedName(SHAPES, "", "x"), ("first",), None, None)
    b._AddNamesFromInfoBytesDict(leaf_iter(chain), made_info({"x": b":s"}), False, True, True, chain.ctx)
    assert b.GetCompletionsDict() == {"x": ("first",)}


def test_a_missing_dictionary_adds_nothing(chain):
    b = chain.forge()
    assert b._AddNamesFromInfoBytesDict(leaf_iter(chain), made_info({"x": b":s"}), True, True, False, chain.ctx) is None
    assert b.GetCompletionsDict() == {}


def test_the_answer_of_maybe_add(chain):
    b = chain.forge()
    info = made_info({})
    assert b._MaybeAddSingleName(leaf_iter(chain), info, "x", b":s", False, "Shape|0|", False, False, chain.ctx) is None
    assert b._MaybeAddSingleName(leaf_iter(chain), info, "y", b":g", False, "Shape|0|", False, False,
                                 chain.ctx) is False
    assert b._MaybeAddSingleName(leaf_iter(chain), info, "z", b":G", False, "Shape|0|", False, False,
                                 chain.ctx) is False  # a global declaration
    assert set(b.GetCompletionsDict()) == {"x"}


OWN, IN_STUB = "own", "stub"


def entries(*parts):
    """Compound info bytes of (where, entry) parts: at the scope's own place or in the stub."""
    return b";".join((url_prefix(STUB) if where == IN_STUB else b"") + entry for where, entry in parts)


# (entries of a name, recorded by a plain builder, by a keyword-only one, where its fully-scoped name points)
STUB_VERDICTS = [
    ([(IN_STUB, b":s")], True, True, IN_STUB),             # only a stub's match: the stub's name
    ([(OWN, b":s")], True, True, OWN),
    ([(IN_STUB, b":s"), (OWN, b":s")], True, True, OWN),   # a match outside the stub wins
    ([(OWN, b":ix"), (IN_STUB, b":s")], False, True, IN_STUB),  # the verdict is the stub's location
    ([(IN_STUB, b":s"), (IN_STUB, b":ix")], False, True, IN_STUB),
    ([(IN_STUB, b":ix")], False, False, None),
]


@pytest.mark.parametrize("parts,plain,keyword_only,where", STUB_VERDICTS)
def test_a_stub_verdict_is_recorded_only_for_keywords(chain, parts, plain, keyword_only, where):
    for kw, want in ((False, plain), (True, keyword_only)):
        fully_scoped = {}
        b = sf.CSuggestForge(chain.engine, None, True, False, kw, fully_scoped_dict=fully_scoped)
        got = b._MaybeAddSingleName(leaf_iter(chain), made_info({}), "w", entries(*parts), False, "Shape|0|",
                                    False, False, chain.ctx)
        assert got is (None if want else False), kw
        assert set(fully_scoped) == ({"w"} if want else set()), kw
        if want:
            assert fully_scoped["w"].loc == (STUB if where == IN_STUB else SHAPES), kw
            assert fully_scoped["w"].scope.name == "Shape|0|"


# (expression, name, words it must have, words it must not have)
LEAF_WORDS = [
    ("Shape", "sides", {"attrib", "class"}, {"inherited"}),
    ("Shape", "shared", {"attrib", "class", "inherited"}, set()),
    ("Shape", "grow", {"attrib", "method"}, {"inherited"}),
    ("shape", "area", {"attrib", "instance", "float"}, {"class", "method"}),  # a property: what its getter returns
    ("shape", "inherited_method", {"attrib", "inherited", "method"}, set()),
    ("os", "path", {"module"}, {"attrib", "class"}),
    ("os", "getcwd", {"function"}, {"attrib"}),  # the stub's def, or the source's star import
    ("os", "sep", set(), {"attrib", "imported"}),
    ("text", "upper", {"attrib", "method"}, {"inherited"}),  # str's own method, not the metaclass's
]


@pytest.mark.parametrize("expr,name,has,lacks", LEAF_WORDS)
def test_domain_words(chain, expr, name, has, lacks):
    words = chain.complete(expr)[name]
    assert has <= set(words) and not lacks & set(words), words
    assert len(set(words)) == len(words)


def test_caller_dicts_after_a_build(chain):
    dicts = [{}, {}, {}]
    d = chain.complete("Shape", None, None, None, None, None, None, *dicts)
    assert set(dicts[0]) == set(d)
    assert dicts[0]["grow"] == si.FullyScopedName(SHAPES, "Shape|0|", "grow")
    assert {s.GetDefinedScopeName() for s in dicts[1]["grow"]} == {"Shape|0|.grow|0|"}
    assert set(dicts[1]) <= set(d)


def test_resolving_fails_cleanly_on_a_wrong_context(chain):
    b = chain.forge()
    with pytest.raises(TypeError, match="Argument 'ctx' has incorrect type"):
        b._AddAllNamesFromResolved(chain.resolve("Shape"), 0, 5)
    with pytest.raises(TypeError, match="Expected set, got frozenset"):
        b._AddAllNamesFromResolved(frozenset(chain.resolve("Shape")), 0, chain.ctx)


class TestEnum:
    """The enum handler calls back into the builder: only the enum's own
    values are marked "instance", and the resolved dict is keyed by name."""

    @pytest.fixture(scope="class")
    def lib(self):
        from enumsupport import Lib
        return Lib(FIXTURES, STDLIB)

    def test_analysed_python_2_marks_nothing(self):
        from enumsupport import Lib
        old = Lib(FIXTURES, version=(2, 7))
        b = sf.CSuggestForge(old.engine)
        b.Build(old.resolve(FIXTURES / "shapes.py", "Color"), old.ctx())
        assert "RED" in b.GetCompletionsDict()
        assert not any("instance" in words for words in b.GetCompletionsDict().values())

    def test_only_the_enums_own_values_are_instances(self, lib):
        resolved_dict = {}
        b = sf.CSuggestForge(lib.engine, resolved_dict=resolved_dict)
        b.Build(lib.resolve(FIXTURES / "shapes.py", "Color"), lib.ctx())
        d = b.GetCompletionsDict()
        own = {k for k, v in d.items() if "instance" in v}
        assert own == {"RED", "GREEN"}
        assert "describe" in d and "instance" not in d["describe"]
        assert d["RED"] == ("instance",)
        assert {s.GetClassNameOfInstance() for s in resolved_dict["RED"]} == {"Color|0|"}
        assert {"RED", "GREEN"} <= set(resolved_dict) and all(type(k) is str for k in resolved_dict)
