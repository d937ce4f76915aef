"""The words a resolved single gives, the merge of two records of one name
into the builder's dicts, and the resolution of one term under a sub-context
(an out-of-time context, an incomplete reason, every sub-context ended)."""

import pytest

from pysource import inferencectx, symbolinfo as si

from forgechain import SHAPES, Chain


@pytest.fixture(scope="module")
def chain():
    return Chain()


def words_of(chain, singles):
    domains = set()
    assert chain.forge()._AddToDomainsFromSingleNameResolved(domains, singles) is None
    return domains


def builtin(chain):
    return chain.engine._fLocCache.GetBuiltinLoc()


# (how the single is made, the words it gives)
WORDS = [
    ("instance of int at builtins", lambda c: si.SingleResolvedInfo(b":Iint|0|", builtin(c), "", None),
     {"instance", "int"}),
    ("instance of str at builtins", lambda c: si.SingleResolvedInfo(b":Istr|0|", builtin(c), "", None),
     {"instance", "string"}),
    ("instance of unicode at builtins", lambda c: si.SingleResolvedInfo(b":Iunicode|0|", builtin(c), "", None),
     {"instance", "string"}),
    ("instance of an Error at builtins", lambda c: si.SingleResolvedInfo(b":IKeyError|0|", builtin(c), "", None),
     {"instance", "exception"}),
    ("instance of exception at builtins", lambda c: si.SingleResolvedInfo(b":Iexception|0|", builtin(c), "", None),
     {"instance", "exception"}),
    ("instance of int elsewhere", lambda c: si.SingleResolvedInfo(b":Iint|0|", SHAPES, "", None), {"instance"}),
    ("instance of a user class", lambda c: c.single("shape"), {"instance"}),
    ("typed str literal", lambda c: c.single("text"), {"literal", "string"}),
    ("typed int literal", lambda c: c.single("number"), {"literal", "int"}),
    ("class dict at builtins", lambda c: c.single("dict"), {"class", "dict"}),
    ("user class named like a basic type", lambda c: si.SingleResolvedInfo(b":cdict|0| ()", SHAPES, "", None),
     {"class"}),
    ("module", lambda c: c.single("os"), {"module"}),
    ("package", lambda c: c.single("pkg"), {"module", "package"}),
    ("function", lambda c: c.single("plain"), {"function"}),
    ("unbound method", lambda c: c.single("Shape.grow"), {"method"}),
    ("bound method", lambda c: c.single("shape.grow"), {"method"}),
    ("type hint", lambda c: si.SingleResolvedInfo(b":hint", SHAPES, "", None), set()),
]


@pytest.mark.parametrize("make,want", [w[1:] for w in WORDS], ids=[w[0] for w in WORDS])
def test_words_of_a_single(chain, make, want):
    single = make(chain)
    assert words_of(chain, [single]) == want
    assert words_of(chain, (single,)) == want
    assert words_of(chain, {single}) == want


def test_words_from_a_package_need_its_init_file(chain):
    # The module single of a package is at its __init__ file.
    assert chain.single("pkg").loc.fUrl.endswith("/pkg/__init__.py")


class Adder:
    def __init__(self):
        self.seen = []

    def add(self, word):
        self.seen.append(word)


def test_words_go_through_the_add_method(chain):
    adder = Adder()
    chain.forge()._AddToDomainsFromSingleNameResolved(adder, iter([chain.single("pkg"), chain.single("plain")]))
    assert adder.seen == ["module", "package", "function"]


BAD_MEMBERS = [(None, AttributeError, "'NoneType' object has no attribute 'kind'"),
               ("x", TypeError, "Cannot convert str to pysource.symbolinfo.CSingleResolvedInfo")]


@pytest.mark.parametrize("bad,error,message", BAD_MEMBERS)
def test_words_before_a_bad_member_stay(chain, bad, error, message):
    domains = set()
    with pytest.raises(error, match=message):
        chain.forge()._AddToDomainsFromSingleNameResolved(domains, [chain.single("plain"), bad])
    assert domains == {"function"}


def fsn(name):
    return si.FullyScopedName(SHAPES, "", name)


def test_merging_two_records_of_one_name(chain):
    dicts = [{}, {}, {}]
    b = chain.forge(None, None, None, None, None, None, *dicts)
    first, second = fsn("n"), fsn("n")
    r1, r2 = {chain.single("plain")}, {chain.single("Shape")}
    b._AddFullyScopedToDicts(first, ("class",), r1, "early")
    b._AddFullyScopedToDicts(second, ("attrib", "class"), r2, None)
    words = b.GetCompletionsDict()["n"]
    assert sorted(words) == ["attrib", "class"] and len(words) == 2
    assert dicts[0]["n"] is first
    assert dicts[1]["n"] is r1 and r1 == {chain.single("plain"), chain.single("Shape")}
    assert dicts[2]["n"] == "early"  # a later None leaves the earlier reason
    b._AddFullyScopedToDicts(second, (), None, "late")
    assert dicts[2]["n"] == "late" and sorted(b.GetCompletionsDict()["n"]) == ["attrib", "class"]


# (words recorded first, words recorded next, the words after both)
MERGES = [((), (), ()), ((), ("a",), ("a",)), (("a",), (), ("a",)), (("a", "b"), ("b", "c"), ("a", "b", "c")),
          (("a",), ["a", "a"], ("a",))]


@pytest.mark.parametrize("first,second,want", MERGES)
def test_merges_are_sets_of_words(chain, first, second, want):
    b = chain.forge()
    b._AddFullyScopedToDicts(fsn("n"), first, None, None)
    b._AddFullyScopedToDicts(fsn("n"), second, None, None)
    got = b.GetCompletionsDict()["n"]
    assert type(got) is tuple and sorted(got) == sorted(want)


def test_a_tuple_of_a_new_name_is_stored_unchanged(chain):
    b = chain.forge()
    words = ("x", "y")
    b._AddFullyScopedToDicts(fsn("n"), words, None, None)
    b._AddFullyScopedToDicts(fsn("m"), (), None, None)
    assert b.GetCompletionsDict()["n"] is words and b.GetCompletionsDict()["m"] == ()


def test_without_caller_dicts_only_the_result_changes(chain):
    b = chain.forge()
    b._AddFullyScopedToDicts(fsn("n"), ("w",), {chain.single("plain")}, "why")
    assert b.GetCompletionsDict() == {"n": ("w",)}
    assert b._fFullyScopedDict is b._fResolvedDict is b._fIncompleteDict is None


class OutOfTime(inferencectx.CInferContext):
    def OutOfTime(self):
        return True


def test_an_out_of_time_context_resolves_nothing(chain):
    ctx = OutOfTime()
    resolved = set()
    assert chain.forge()._AddToResolved(fsn("plain"), resolved, ctx) is None
    assert resolved == set() and ctx.fOpenSubContexts == 0
    ctx.MarkAsIncomplete("budget")
    assert chain.forge()._AddToResolved(fsn("plain"), resolved, ctx) == "budget"
    assert resolved == set()


def test_resolving_a_term(chain):
    ctx = chain.engine.NewContext()
    resolved = set()
    assert chain.forge()._AddToResolved(fsn("plain"), resolved, ctx) is None
    assert resolved == {chain.single("plain")}
    assert ctx.fOpenSubContexts == 0


def test_a_failing_resolve_still_ends_its_sub_context(chain):
    ctx = chain.engine.NewContext()
    with pytest.raises(TypeError):
        chain.forge()._AddToResolved(fsn("plain"), frozenset(), ctx)
    assert ctx.fOpenSubContexts == 0
    with pytest.raises(AttributeError, match="OutOfTime"):
        chain.forge()._AddToResolved(fsn("plain"), set(), None)


def test_failures_name_the_operation(chain):
    with pytest.raises(AttributeError) as info:
        chain.forge()._AddToResolved(fsn("plain"), set(), None)
    names = []
    tb = info.tb
    while tb:
        names.append((tb.tb_frame.f_code.co_filename, tb.tb_frame.f_code.co_name))
        tb = tb.tb_next
    assert ("suggestforge.py", "pysource.suggestforge.CSuggestForge._AddToResolved") in names
