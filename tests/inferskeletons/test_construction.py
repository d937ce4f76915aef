"""What the four modules do already: the dispatcher's rule over its handlers,
the handler base's empty answers, the reducer's construction and reset, the
definedness support's 32 filters, the completions builder's and the name
finder's construction and reads."""

import pickle

import capiconsumer as cc
import pytest
import standinconsumer

from pysource import boundprobe, canonicalize, quirkrules as q, suggestforge as sf, symbolinfo as si
from zelvobase import destroyable


def dispatch(d, op, *args):
    return cc.call_slot("pysource.quirkrules", "CSpecialCasedTypesSupport", op, d, *args)


class Answering(q._CSingleSpecialCasedSupport):
    """A handler that answers every resolve with a given value and removes a
    given member from the caller's set."""

    def __init__(self, engine, answer, remove=None, log=None):
        super().__init__(engine, None)
        self.answer, self.remove, self.log = answer, remove, log

    def ResolveGetAttr(self, left_resolved, trailer, ctx):
        self.log.append((self.answer, frozenset(left_resolved)))
        left_resolved.discard(self.remove)
        if isinstance(self.answer, Exception):
            raise self.answer
        return set(self.answer) if isinstance(self.answer, (set, frozenset)) else self.answer


# Answers in list order -> the dispatcher's result.
DISPATCH_CASES = [
    ([None, None], None),
    ([set(), None], set()),
    ([{"a"}, {"a", "b"}], {"a", "b"}),
    ([None, {"b"}, None], {"b"}),
]


def with_handlers(engine, answers, log, removes=()):
    d = q.CSpecialCasedTypesSupport(engine, None)
    removes = list(removes) + [None] * len(answers)
    # (the list is the dispatcher's own: the rule reads it at each dispatch)
    d._fSingleSpecialCasedList[:] = [Answering(engine, a, r, log) for a, r in zip(answers, removes)]
    return d


@pytest.mark.parametrize("answers,want", DISPATCH_CASES)
def test_the_dispatcher_merges_every_answer(engine, answers, want):
    log = []
    d = with_handlers(engine, answers, log)
    got = dispatch(d, "ResolveGetAttr", {"s"}, ".x", None)
    assert got == want and len(log) == len(answers)
    if got is not None:
        assert all(got is not h.answer for h in d._fSingleSpecialCasedList)


def test_each_handler_sees_the_removals_of_those_before_it(engine):
    log = []
    d = with_handlers(engine, [None, None, None], log, removes=["a", "b"])
    left = {"a", "b", "c"}
    assert dispatch(d, "ResolveGetAttr", left, ".x", None) is None
    assert [seen for _, seen in log] == [{"a", "b", "c"}, {"b", "c"}, {"c"}] and left == {"c"}


def test_a_failing_handler_stops_the_dispatch(engine):
    log = []
    d = with_handlers(engine, [{"a"}, KeyError("no"), {"b"}], log)
    with pytest.raises(KeyError):
        dispatch(d, "ResolveGetAttr", set(), ".x", None)
    assert len(log) == 2


@pytest.mark.parametrize("bad", [[object()], None])
def test_a_handler_list_the_rule_cannot_use_is_a_type_error(engine, bad):
    d = q.CSpecialCasedTypesSupport(engine, None)
    if bad is None:
        d = q.CSpecialCasedTypesSupport.__new__(q.CSpecialCasedTypesSupport)  # never constructed
    else:
        d._fSingleSpecialCasedList[:] = bad
    for op, args in [("ResolveGetAttr", (set(), "x", None)), ("AddCompletions", (set(), None, None)),
                     ("_destroy_impl", ())]:
        with pytest.raises(TypeError):
            dispatch(d, op, *args)


def test_the_dispatcher_owns_four_handlers_in_dispatch_order(engine):
    d = q.CSpecialCasedTypesSupport(engine, engine._fTypingSupportImpl)
    handlers = d._fSingleSpecialCasedList
    assert [type(h).__name__ for h in handlers] == ["_CEnumSupport", "_CNamedTupleSupport",
                                                      "_CSpecializedTupleSupport", "_CTypeVarSupport"]
    assert all(h._fEngine is engine and h._fTypingSupport is engine._fTypingSupportImpl and
               h._fLocCache is engine._fLocCache for h in handlers)
    # no handler answers for an empty set
    assert dispatch(d, "ResolveGetItem", set(), "[0]", None) is None
    assert dispatch(d, "_destroy_impl") is None
    assert all(destroyed(h) for h in handlers)


def test_construction_refusals(engine):
    with pytest.raises(AttributeError):
        q._CTypeVarSupport(None, None)  # the engine's location cache cannot be read
    with pytest.raises(TypeError, match="Cannot convert"):
        q.CSpecialCasedTypesSupport(object(), None)
    with pytest.raises(TypeError, match="Cannot convert"):
        q._CEnumSupport(engine, engine)
    with pytest.raises(TypeError):
        q.CNamedTupleDefn("l", 3, [], [])


def test_the_handler_base_answers_nothing(engine):
    h = q._CSingleSpecialCasedSupport(engine, None)
    assert [h.ResolveGetAttr(None, None, None), h.ResolveGetItem(None, None, None), h.ResolveCall(None, None, None),
            h.AddCompletions(None, None, None)] == [None] * 4
    with pytest.raises(TypeError):
        h.ResolveCall([], None, None)


# Python subclasses: allowed for the handler base and the record only.
@pytest.mark.parametrize("cls,allowed", [
    (q.CSpecialCasedTypesSupport, False), (q._CTypeVarSupport, False), (q._CNamedTupleSupport, False),
    (q._CEnumSupport, False), (q._CSpecializedTupleSupport, False), (q._CSingleSpecialCasedSupport, True),
    (q.CNamedTupleDefn, True), (canonicalize.CResolvedReducer, True), (canonicalize.CResolvedReducerImpl, False),
    (boundprobe.CIsDefinedSupport, False), (sf.CSuggestForge, False), (sf.CSingleScopeNameFinder, False),
])
def test_subclassing(cls, allowed):
    if allowed:
        type("Sub", (cls,), {})
    else:
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


# Fresh objects (no constructor run): every property None, every flag False.
FRESH = [
    (q.CSpecialCasedTypesSupport, ["_fEngine", "_fTypingSupport", "_fSingleSpecialCasedList"]),
    (q._CTypeVarSupport, ["_fEngine", "_fTypingSupport", "_fLocCache"]),
    (q.CNamedTupleDefn, ["loc", "cls_name", "field_name_list", "field_hint_list"]),
    (canonicalize.CResolvedReducerImpl, ["_fEngine", "_fTypingSupportImpl", "_fLocCache", "_fKeepHints", "_fKeepAny",
                                         "_fReducedSet", "_fGenericDict", "_fPrimitivesForAddedHints",
                                         "_fSubscriptReducer"]),
    (boundprobe.CIsDefinedSupport, ["_fEngine", "_fLocCache", "_fInfoFilterList"]),
    (sf.CSuggestForge, ["_fEngine", "_fVisibleFrom", "_fForAttrib", "_fLeafOnly", "_fInvocationKeywordArgsOnly",
                        "_fIncludeBuiltins", "_fIncludeUsed", "_fIncludePosOnlyArgs", "_fOnlyTheseNames",
                        "_fFullyScopedDict", "_fResolvedDict", "_fCompletionsDict", "_fIncompleteDict",
                        "_fRewriteScopesIfInstanceScope", "_fIsDefinedSupport"]),
    (sf.CSingleScopeNameFinder, ["_fEngine", "fNamesUsed", "fDefinedNames", "fFromFutureNames", "_fNamesForKind",
                                 "_fIncludeDotted", "_fIncludeSubscripted", "_fIncludePrivate", "_fNamesToSkip",
                                 "_fIsDefinedSupport"]),
]


@pytest.mark.parametrize("cls,props", FRESH, ids=lambda x: getattr(x, "__name__", ""))
def test_fresh_objects_hold_none_and_no_property_is_set(cls, props):
    o = cls.__new__(cls)
    assert [getattr(o, p) for p in props] == [False if p in FLAGS else None for p in props]
    for p in props:
        with pytest.raises(AttributeError):
            setattr(o, p, None)


FLAGS = {"_fKeepHints", "_fKeepAny", "_fForAttrib", "_fLeafOnly", "_fInvocationKeywordArgsOnly", "_fIncludeBuiltins",
         "_fIncludeUsed", "_fIncludePosOnlyArgs", "_fRewriteScopesIfInstanceScope", "_fIncludeDotted",
         "_fIncludeSubscripted", "_fIncludePrivate"}


def test_the_named_tuple_record_pickles_with_its_fields():
    d = q.CNamedTupleDefn(loc="l", cls_name="P", field_name_list=["x", "y"], field_hint_list=["int", None])
    for proto in range(2, 6):
        back = pickle.loads(pickle.dumps(d, proto))
        assert (back.loc, back.cls_name, back.field_name_list, back.field_hint_list) == ("l", "P", ["x", "y"],
                                                                                         ["int", None])


# --- the reducer -----------------------------------------------------------------------------

REDUCER_FIELDS = ["_fEngine", "_fTypingSupportImpl", "_fLocCache", "_fKeepHints", "_fKeepAny", "_fReducedSet",
                  "_fGenericDict", "_fPrimitivesForAddedHints", "_fSubscriptReducer"]


def test_the_factory_and_the_class_make_equal_reducers(engine):
    r = canonicalize.ResolvedReducer(engine, 0, 1)
    assert (r._fKeepHints, r._fKeepAny, r._fReducedSet, r._fGenericDict, r._fPrimitivesForAddedHints,
            r._fSubscriptReducer) == (False, True, set(), {}, set(), None)
    assert r._fTypingSupportImpl is engine._fTypingSupportImpl and r._fLocCache is engine._fLocCache
    a, b = canonicalize.CResolvedReducerImpl(engine), canonicalize.ResolvedReducer(engine, False, False)
    assert [getattr(a, f) for f in REDUCER_FIELDS] == [getattr(b, f) for f in REDUCER_FIELDS]
    with pytest.raises(TypeError):
        canonicalize.ResolvedReducer(engine, 0)
    with pytest.raises(TypeError, match="Cannot convert"):
        canonicalize.CResolvedReducerImpl(3)


def test_clear_empties_the_same_collections_in_place(engine):
    r = canonicalize.CResolvedReducerImpl(engine, keep_hints=True)
    kept = [r._fReducedSet, r._fGenericDict, r._fPrimitivesForAddedHints]
    kept[0].add(1), kept[1].update(k=1), kept[2].add(2)
    assert r.Clear() is None
    assert [r._fReducedSet, r._fGenericDict, r._fPrimitivesForAddedHints] == [set(), {}, set()]
    assert all(x is y for x, y in zip(kept, [r._fReducedSet, r._fGenericDict, r._fPrimitivesForAddedHints]))
    assert r._fKeepHints is True
    with pytest.raises(AttributeError, match="clear"):
        canonicalize.CResolvedReducerImpl.__new__(canonicalize.CResolvedReducerImpl).Clear()


def reduce_natively(reducer, resolved):
    return cc.call_slot("pysource.canonicalize", "CResolvedReducer", "ReduceResolved", reducer, resolved, None)


def test_native_callers_reach_a_python_reducer(engine):
    class Halving(canonicalize.CResolvedReducer):
        def ReduceResolved(self, resolved, ctx=None):
            return {x // 2 for x in resolved}

    class Wrong(canonicalize.CResolvedReducer):
        def ReduceResolved(self, resolved, ctx=None):
            return [1]

    assert reduce_natively(Halving(), {4, 6}) == {2, 3}
    with pytest.raises(TypeError):
        reduce_natively(Wrong(), set())
    for plain in (canonicalize.CResolvedReducer(), type("Plain", (canonicalize.CResolvedReducer,), {})()):
        with pytest.raises(NotImplementedError) as info:
            reduce_natively(plain, set())
        assert info.value.args == ()


# --- the definedness support's filters ----------------------------------------------------

def kinds(*names):
    return {getattr(si, "k%sKind" % n) for n in names}


NAMES = kinds("Set", "SetTypeHint", "Import", "FromImport", "ImportAsName", "Arg")
COMPLETION = kinds("Function", "UnboundMethod", "Method", "Class", "TypedLiteral", "PlainEquiv", "TypeHint")
# index bit -> the kinds it lets through
BITS = {1: NAMES, 2: kinds("TypeParameter"), 4: kinds("Get"), 8: kinds("Global", "Nonlocal"), 16: COMPLETION}
ALL_KINDS = {v for k, v in vars(si).items() if k.startswith("k") and k.endswith("Kind") and isinstance(v, int)}


def accepted(f):
    return {k for k in ALL_KINDS if f.KindMatches(k)}


@pytest.mark.parametrize("index", range(32))
def test_each_prebuilt_filter_lets_through_exactly_its_flags_kinds(engine, index):
    support = boundprobe.CIsDefinedSupport(engine, engine._fLocCache)
    want = set().union(*[k for bit, k in BITS.items() if index & bit])
    assert accepted(support._fInfoFilterList[index]) == want


def test_the_filters_and_their_prefixes(engine):
    support = boundprobe.CIsDefinedSupport(engine=engine, loc_cache=None)
    assert len(support._fInfoFilterList) == 32 and len({id(f) for f in support._fInfoFilterList}) == 32
    assert boundprobe.CIsDefinedSupport._kCompletionPrefixes == (
        si.kFunctionPrefix, si.kUnboundMethodPrefix, si.kMethodPrefix, si.kClassPrefix, si.kTypedLiteralPrefix,
        si.kPlainEquivSpec, si.kTypeHintPrefix)
    with pytest.raises(TypeError, match="Cannot convert"):
        boundprobe.CIsDefinedSupport(engine, engine)
    with pytest.raises(TypeError):
        boundprobe.CIsDefinedSupport(engine)


# --- the completions builder and the name finder ------------------------------------------

# keyword arguments -> (_fForAttrib, _fLeafOnly, _fIncludeBuiltins)
BUILDER_DEFAULTS = [
    ({}, (True, False, False)),
    ({"invocation_keyword_args_only": True}, (False, True, True)),
    ({"for_attrib": False}, (False, False, True)),
    ({"for_attrib": 0, "include_builtins": 0}, (False, False, False)),
    ({"leaf_only": [1], "invocation_keyword_args_only": 1, "for_attrib": 1}, (True, True, False)),
]


@pytest.mark.parametrize("kw,want", BUILDER_DEFAULTS)
def test_the_builder_defaults_follow_from_each_other(engine, kw, want):
    b = sf.CSuggestForge(engine, **kw)
    assert (b._fForAttrib, b._fLeafOnly, b._fIncludeBuiltins) == want


def test_the_builder_as_constructed(engine):
    b = sf.CSuggestForge(engine, include_used=[1])
    assert (b._fIncludeUsed, b._fInvocationKeywordArgsOnly, b._fIncludePosOnlyArgs,
            b._fRewriteScopesIfInstanceScope) == (True, False, False, True)
    assert (b._fVisibleFrom, b._fOnlyTheseNames, b._fFullyScopedDict, b._fResolvedDict, b._fIncompleteDict) == \
        (None,) * 5
    assert b.GetCompletionsDict() == {} and b.GetCompletionsDict() is b._fCompletionsDict
    support = b._fIsDefinedSupport
    assert isinstance(support, boundprobe.CIsDefinedSupport)
    assert support._fEngine is engine and support._fLocCache is engine._fLocCache
    mine = {}
    assert sf.CSuggestForge(engine, resolved_dict=mine)._fResolvedDict is mine
    assert isinstance(b, destroyable.CDestroyable)


@pytest.mark.parametrize("kw,error", [
    ({"resolved_dict": type("D", (dict,), {})()}, "Expected dict, got D"),
    ({"incomplete_dict": []}, "Expected dict, got list"),
    ({"visible_from": "x"}, "Cannot convert str to "),
    ({"bogus": 1}, "unexpected keyword argument 'bogus'"),
])
def test_the_builder_refuses(engine, kw, error):
    with pytest.raises(TypeError, match=error):
        sf.CSuggestForge(engine, **kw)


def test_the_name_finder_as_constructed_and_its_names_by_kind(engine):
    f = sf.CSingleScopeNameFinder(engine)
    assert (f.fNamesUsed, f.fDefinedNames, f.fFromFutureNames, f._fNamesToSkip) == (set(),) * 4
    assert (f._fIncludeDotted, f._fIncludeSubscripted, f._fIncludePrivate) == (True,) * 3
    assert f._fNamesForKind == [None] * 256
    with pytest.raises(TypeError, match="Argument 'engine' has incorrect type"):
        sf.CSingleScopeNameFinder()  # (None, which has no location cache, is refused by the argument's name)
    by_kind = f._fNamesForKind
    a, b = {"x"}, {"y"}
    by_kind[ord("a")], by_kind[ord("b")] = a, b
    assert f.GetNamesForKind(300) is None and f.GetNamesForKind(ord("a")) is a
    assert f.GetNamesForKinds(ord("c"), ord("d")) is None
    assert f.GetNamesForKinds(ord("c"), ord("a")) is a
    both = f.GetNamesForKinds(ord("a"), ord("c"), ord("b"), ord("a"))
    assert both == {"x", "y"} and both is not a and (a, b) == ({"x"}, {"y"})
    with pytest.raises(TypeError):
        f.GetNamesForKinds()
    with pytest.raises(TypeError):
        f.GetNamesForKind("a")


def test_destroy_runs_the_dispatchers_native_step_and_ends_its_handlers(engine):
    d = q.CSpecialCasedTypesSupport(engine, engine._fTypingSupportImpl)
    handlers = list(d._fSingleSpecialCasedList)
    assert d.destroy() is None
    assert destroyed(d) and all(destroyed(h) for h in handlers)
    assert d.destroy() is None  # once only


def destroyed(o):
    return standinconsumer.destroyable_state(o)[0]


def test_no_class_built_on_the_destroyable_base_shows_its_fields(engine):
    store = engine._fDetailsStore if hasattr(engine, "_fDetailsStore") else None
    objects = [q.CSpecialCasedTypesSupport(engine, None), q._CTypeVarSupport(engine, None),
               q._CSingleSpecialCasedSupport(engine, None), sf.CSuggestForge.__new__(sf.CSuggestForge)]
    objects += [store] if store is not None else []
    for o in objects:
        assert isinstance(o, destroyable.CDestroyable)
        assert standinconsumer.destroyable_state(o) == (False, None, False)  # (what the base holds)
        for name in ("_fDestroyed", "_fSignalCatchers", "_fAlwaysDestroyOnMainThread",
                     "_CDestroyable__fDestroyed", "__fDestroyed"):
            assert not hasattr(o, name), (type(o).__name__, name)
            with pytest.raises(AttributeError):
                setattr(o, name, True)
        assert standinconsumer.destroyable_state(o) == (False, None, False)


def test_a_python_subclass_keeps_its_own_destroy_step(engine):
    seen = []

    class Handler(q._CSingleSpecialCasedSupport):
        def _destroy_impl(self):
            seen.append(self)

    h = Handler(engine, None)
    h.destroy()
    assert seen == [h] and destroyed(h)
