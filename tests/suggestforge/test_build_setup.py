"""The completions builder's construction (defaults derived from each other,
the caller's dicts kept), its read-only properties, its argument checks, and
its lifetime: what the collector visits, a builder-engine cycle collected,
and a thousand builds that leave no sub-context open and nothing behind."""

import gc
import sys

import pytest

from pysource import boundprobe, scopewalk as sw, suggestforge as sf, symbolinfo as si

from forgechain import Chain

FIELDS = ["_fEngine", "_fVisibleFrom", "_fForAttrib", "_fLeafOnly", "_fInvocationKeywordArgsOnly", "_fIncludeBuiltins",
          "_fIncludeUsed", "_fIncludePosOnlyArgs", "_fOnlyTheseNames", "_fFullyScopedDict", "_fResolvedDict",
          "_fCompletionsDict", "_fIncompleteDict", "_fRewriteScopesIfInstanceScope", "_fIsDefinedSupport"]
FLAGS = ["_fForAttrib", "_fLeafOnly", "_fInvocationKeywordArgsOnly", "_fIncludeBuiltins", "_fIncludeUsed",
         "_fIncludePosOnlyArgs", "_fRewriteScopesIfInstanceScope"]


@pytest.fixture(scope="module")
def chain():
    return Chain()


# (keyword arguments, the flags they give: for_attrib, leaf_only, include_builtins)
DEFAULTS = [
    ({}, (True, False, False)),
    ({"invocation_keyword_args_only": True}, (False, True, True)),
    ({"for_attrib": False}, (False, False, True)),
    ({"for_attrib": 0, "include_builtins": 0}, (False, False, False)),
    ({"invocation_keyword_args_only": True, "for_attrib": True}, (True, True, False)),
    ({"invocation_keyword_args_only": [1], "leaf_only": 0}, (False, False, True)),
    ({"for_attrib": "", "include_builtins": None}, (False, False, True)),
]


@pytest.mark.parametrize("kwargs,want", DEFAULTS)
def test_defaults_derive_from_each_other(chain, kwargs, want):
    b = chain.forge(**kwargs)
    assert (b._fForAttrib, b._fLeafOnly, b._fIncludeBuiltins) == want
    assert all(type(getattr(b, f)) is bool for f in FLAGS)


def test_a_new_builder(chain):
    b = chain.forge()
    assert b._fEngine is chain.engine
    assert (b._fInvocationKeywordArgsOnly, b._fIncludeUsed, b._fIncludePosOnlyArgs,
            b._fRewriteScopesIfInstanceScope) == (False, False, False, True)
    assert b._fVisibleFrom is b._fOnlyTheseNames is b._fFullyScopedDict is b._fResolvedDict is b._fIncompleteDict is None
    assert b.GetCompletionsDict() == {} and b.GetCompletionsDict() is b._fCompletionsDict
    support = b._fIsDefinedSupport
    assert type(support) is boundprobe.CIsDefinedSupport
    assert support._fEngine is chain.engine and support._fLocCache is chain.engine._fLocCache
    assert chain.forge(include_used=[1])._fIncludeUsed is True


def test_caller_dicts_are_kept_not_copied(chain):
    dicts = [{}, {}, {}]
    b = chain.forge(None, None, None, None, None, None, *dicts)
    assert [b._fFullyScopedDict, b._fResolvedDict, b._fIncompleteDict] == dicts
    assert all(x is y for x, y in zip([b._fFullyScopedDict, b._fResolvedDict, b._fIncompleteDict], dicts))


class SubDict(dict):
    pass


# (arguments, error type, message)
REFUSED = [
    (("engine-text",), TypeError, "Cannot convert str to pysource.inferenceengine.CInferenceEngine"),
    ((None, "vf"), TypeError, "Cannot convert str to pysource.symbolinfo.CFullyScopedName"),
    ((None,) + (None,) * 8 + (SubDict(),), TypeError, "Expected dict, got SubDict"),
    ((None,) + (None,) * 6 + ([],), TypeError, "Expected dict, got list"),
    ((), TypeError, None),
    ((None,) * 12, TypeError, None),
]


@pytest.mark.parametrize("args,error,message", REFUSED)
def test_refused_arguments(chain, args, error, message):
    args = tuple(chain.engine if i == 0 and a is None else a for i, a in enumerate(args))
    with pytest.raises(error) as info:
        sf.CSuggestForge(*args)
    if message:
        assert str(info.value) == message


def test_an_engine_of_none_is_refused_by_its_name():
    # (None, which has no location cache to read, once failed with that read's AttributeError)
    with pytest.raises(TypeError, match=r"^Argument 'engine' has incorrect type \(expected "
                                         r"pysource\.inferenceengine\.CInferenceEngine, got NoneType\)$"):
        sf.CSuggestForge(None)
    with pytest.raises(TypeError, match="Argument 'engine'"):
        sf.CSuggestForge(engine=None, for_attrib=True)


@pytest.mark.parametrize("field", FIELDS)
def test_properties_are_read_only(chain, field):
    b = chain.forge()
    with pytest.raises((AttributeError, TypeError)):
        setattr(b, field, getattr(b, field))


def test_no_subclass(chain):
    with pytest.raises(TypeError):
        type("Sub", (sf.CSuggestForge,), {})


def test_docstrings():
    assert sf.CSuggestForge.__doc__ == " Used to implement GetCompletionNames() "
    assert sf.CSuggestForge.GetCompletionsDict.__doc__ == (" Get the return dice.  Should be called after Build is "
                                                           "complete ")


def test_collector_visits_the_eight_references(chain):
    dicts = [{}, {}, {}]
    vf = si.FullyScopedName(chain.single("Shape").loc, "", "x")
    b = chain.forge(vf, None, None, True, None, None, *dicts)
    b.Build(chain.resolve("Shape"), chain.ctx)  # sets the name restriction
    refs = gc.get_referents(b)
    want = [chain.engine, vf, b._fOnlyTheseNames, dicts[0], dicts[1], b._fCompletionsDict, dicts[2],
            b._fIsDefinedSupport]
    assert [id(r) for r in refs[-8:]] == [id(w) for w in want]


def count_builders():
    gc.collect()
    return sum(1 for o in gc.get_objects() if type(o) is sf.CSuggestForge)


def test_a_builder_engine_cycle_is_collected():
    chain = Chain()
    before = count_builders()
    b = chain.forge()
    chain.engine.fLog = b.GetCompletionsDict  # engine -> bound method -> builder -> engine
    b.Build(chain.resolve("Shape"), chain.ctx)
    del b, chain
    assert count_builders() == before


def test_a_thousand_builds_leave_nothing_open():
    chain = Chain()
    iters = (sw.CInfoBytesIter, sw.CScopeInfoIter, sw.CSingleResolvedIter)

    def live():
        gc.collect()
        return sum(1 for o in gc.get_objects() if type(o) in iters)

    resolved = chain.resolve("shape") | chain.resolve("Shape")
    for _ in range(50):
        chain.forge().Build(resolved, chain.ctx)
    blocks, objects = sys.getallocatedblocks(), live()
    for _ in range(1000):
        b = chain.forge()
        b.Build(resolved, chain.ctx)
    assert chain.ctx.fOpenSubContexts == 0
    assert live() <= objects + 100
    assert sys.getallocatedblocks() - blocks < 2000


# (method, arguments): every operation of a builder the constructor never ran
# on (all its references None) fails with an exception, never a crash.
UNINITIALISED = [
    ("Build", (set(), None)),
    ("_AddAllNamesFromResolved", (set(), 0, None)),
    ("_FindInvocationKeywordArgs", ({1}, None)),
    ("_AddToCompletionNames", ([None, 1], None)),
    ("_AddNamesFromInfoBytesDict", (None, None, False, True, False, None)),
    ("_MaybeAddSingleName", (None, None, "x", b":s", False, "", False, False, None)),
    ("_AddToResolved", (None, set(), None)),
    ("_AddFullyScopedToDicts", (si.FullyScopedName(None, "", "x"), (), None, None)),
]


@pytest.mark.parametrize("method,args", UNINITIALISED, ids=[u[0] for u in UNINITIALISED])
def test_a_builder_without_its_constructor(method, args):
    b = sf.CSuggestForge.__new__(sf.CSuggestForge)
    assert b._fEngine is None and b._fCompletionsDict is None
    with pytest.raises((AttributeError, TypeError)):
        getattr(b, method)(*args)


def test_a_builder_without_its_constructor_finds_no_scope(chain):
    b = sf.CSuggestForge.__new__(sf.CSuggestForge)
    assert b._GetScopeIter(si.SingleResolvedInfo(b":sx", None, "", None), None) is None
    with pytest.raises(AttributeError, match="_fEngine"):
        b._GetScopeIter(chain.single("Shape"), None)
    with pytest.raises(AttributeError, match="_fLocCache"):
        b._AddToDomainsFromSingleNameResolved(set(), [chain.single("shape")])
