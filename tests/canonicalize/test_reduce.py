"""The reduction of resolved sets: the main loop's rules, the grouping of
generics and the reduction of type hints, over an engine's real resolutions."""

import sys

import pytest

from pysource import canonicalize as cz, symbolinfo as si


def single(prefix, text, loc, scope=""):
    return si.SingleResolvedInfo(prefix + text, loc, scope, None)


def names(result):
    """Each member as (kind letter, class or scope name)."""
    out = set()
    for s in result:
        if s.IsInstance():
            out.add(("I", s.GetClassNameOfInstance()))
        elif s.IsClass():
            out.add(("c", s.GetDefinedScopeName()))
        else:
            out.add((chr(s.kind), bytes(s.ibytes)))
    return out


def test_factory_flags_and_fresh_state(world):
    engine, _ = world
    r = cz.ResolvedReducer(engine, 0, 1)
    assert (r._fKeepHints, r._fKeepAny) == (False, True)
    assert r._fReducedSet == set() and r._fGenericDict == {} and r._fSubscriptReducer is None
    assert r.ReduceResolved(set()) == set()


# Hint text -> what the hint stands for without hints kept.
HINTS = [
    (b"C", {("I", "C|0|")}),
    (b"int", {("I", "int|0|")}),
    (b"Union[int, C]", {("I", "int|0|"), ("I", "C|0|")}),
    (b"Tuple[int, str]", {("I", "Tuple|0|[int,str]")}),  # the subscripts reduced and written back
    (b"Any", set()),
    (b"Optional[C]", {("I", "C|0|")}),
    (b"Type[int]", {("c", "int|0|")}),                 # a Type form stands for the class itself
    (b"Union[int, Any]", {("I", "int|0|")}),           # Any goes without keep-Any
    (b"T", {("I", "int|0|"), ("I", "str|0|")}),        # a constrained type variable: its constraints
    (b"List[int]", {("I", "list|0|[int]")}),           # the alias's subscripts, read where they were written
    (b"Tuple[int, nosuch]", {("I", "Tuple|0|[int,Any]")}),  # a position naming nothing allows anything
    (b"G[int, nosuch]", {("I", "G|0|[int,Any]")}),
    (b"f", set()),                                     # a hint naming a function stands for nothing
    (b"typing", set()),                                # nor one naming a module
]


@pytest.mark.parametrize("hint,expected", HINTS, ids=[h.decode() for h, _ in HINTS])
def test_type_hints_stand_for_instances(world, hint, expected):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    assert names(r.ReduceResolved({single(si.kTypeHintPrefix, hint, loc)})) == expected


def test_kept_hint_hides_what_it_stands_for(world):
    engine, loc = world
    hint = single(si.kTypeHintPrefix, b"C", loc)
    instance = si.CreateSingleResolvedForInstance(loc, "C|0|")
    kept = cz.ResolvedReducer(engine, 1, 0)
    assert kept.ReduceResolved({hint, instance}) == {hint}
    plain = cz.ResolvedReducer(engine, 0, 0)
    assert plain.ReduceResolved({hint, instance}) == {instance}


def test_add_to_reduced_set_only_passes_its_context_on(world):
    """Any object is taken as the context of _AddToReducedSet: kinds that
    need none reduce with it, and a hint, which hands it to the resolver,
    refuses one that is no inference context."""
    engine, loc = world
    fn = single(si.kFunctionPrefix, b"f", loc)
    for ctx in (None, engine.NewContext(), "not a context", 7):
        r = cz.ResolvedReducer(engine, 0, 0)
        assert r._AddToReducedSet({fn}, ctx) is None
        assert r._fReducedSet == {fn}
    r = cz.ResolvedReducer(engine, 0, 0)
    r._AddToReducedSet({single(si.kTypeHintPrefix, b"C", loc)}, engine.NewContext())
    assert names(r._fReducedSet) == {("I", "C|0|")}
    with pytest.raises(TypeError, match="Cannot convert str to"):
        r._AddToReducedSet({single(si.kTypeHintPrefix, b"C", loc)}, "not a context")
    with pytest.raises(TypeError, match="incorrect type"):
        r._AddToReducedSet([fn], None)


def test_any_kept_only_with_keep_any(world):
    engine, loc = world
    hint = single(si.kTypeHintPrefix, b"Any", loc)
    assert cz.ResolvedReducer(engine, 0, 0)._ReduceTypeHintSingleResolved(hint, None) == set()
    assert len(cz.ResolvedReducer(engine, 0, 1)._ReduceTypeHintSingleResolved(hint, None)) == 1


def test_generic_group_keeps_the_specialised_class(world):
    engine, loc = world
    plain = si.CreateSingleResolvedForClass(loc, "C|0|")
    special = si.CreateSingleResolvedForClass(loc, "C|0|[int]")
    other = si.CreateSingleResolvedForClass(loc, "C|0|[str]")
    instance = si.CreateSingleResolvedForInstance(loc, "C|0|")
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r.ReduceResolved({plain, special, other, instance}) == {special, other, instance}
    assert r._fGenericDict[(plain.kind, loc, "C|0|")] == {plain, special, other}
    # Reducing again without Clear gives the union with what came before.
    func = single(si.kFunctionPrefix, b"f|0| ('' None None None)", loc)
    assert r.ReduceResolved({func}) == {special, other, instance, func}
    subscripts = r._fSubscriptReducer
    r.Clear()
    assert r._fReducedSet == set() and r._fGenericDict == {} and r._fSubscriptReducer is subscripts


def test_builtin_strings_become_the_prebuilt_singles(world):
    engine, _ = world
    cache = engine._fLocCache
    builtins = cache.GetBuiltinLoc()
    assert cache.FetchSingleResolveds()
    cases = [("str|0|", {cache.fStrSingleResolved}),
             ("bytes|0|", {cache.fBytesSingleResolved}),
             ("basestring|0|", {cache.fStrSingleResolved, cache.fBytesSingleResolved})]
    for name, expected in cases:
        r = cz.ResolvedReducer(engine, 0, 0)
        assert r.ReduceResolved({si.CreateSingleResolvedForInstance(builtins, name)}) == expected, name
        assert r._fGenericDict == {}


def test_a_typed_literal_stands_through_its_class_when_it_has_one(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    plain = si.SingleResolvedInfo(si.BuildLiteralInfo("int()", "1"), loc, "", None)
    assert plain.GetClassScope() is None and r.ReduceResolved({plain}) == {plain}
    # a literal whose info places its class: an instance of that class
    placed = si.PrefixWithLocationAndScope(b"C()", loc, "").decode()
    with_class = si.SingleResolvedInfo(si.BuildLiteralInfo(placed, "c"), loc, "", None)
    assert with_class.GetClassScope() == si.Scope(loc, "C|0|")
    assert cz.ResolvedReducer(engine, 0, 0).ReduceResolved({with_class}) == {
        si.CreateSingleResolvedForInstance(loc, "C|0|")}


def test_unexpected_kind_is_logged_and_left_out(world):
    engine, loc = world
    seen = []
    engine.fLog, old = seen.append, engine.fLog
    try:
        get = single(si.kGetPrefix, b"x", loc)
        assert cz.ResolvedReducer(engine, 0, 0).ReduceResolved({get}) == set()
    finally:
        engine.fLog = old
    assert seen == ["Unexpected single in ReduceResolved(): %r" % get]


def test_subscripts_text_edges(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r._ReduceGenericSubscripts(None, True, loc, "", None) is None
    for text in ("int", "[int"):
        assert r._ReduceGenericSubscripts(text, True, loc, "", None) == text
    assert r._ReduceGenericSubscripts("[Any]", True, loc, "", None) is None
    assert r._ReduceGenericSubscripts("[int, C]", True, loc, "", None) == b"[int,C]"


def test_union_choices_and_subsets(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r._GetUnionChoices(loc, "C|0|", "None", None) == {engine._fLocCache.fNoneClassSingle}
    a, b = object(), object()
    for first, second, expected in [([{a}], [{a}, {b}], False), ([], [], True), ([{a}], [{a, b}], False),
                                    ([{a, b}], [{a}], True)]:
        assert r._AllSubscriptsSubset(first, second) is expected
    assert r._ReduceSpecializedList(loc, "C|0|", [], None) == ()


def test_class_name_of_class_or_instance(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r._GetClassNameOfClassOrInstance(si.CreateSingleResolvedForInstance(loc, "C|0|")) == "C|0|"
    assert r._GetClassNameOfClassOrInstance(single(si.kFunctionPrefix, b"f|0| ('' None None None)", loc)) is None
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'IsClass'"):
        r._GetClassNameOfClassOrInstance(None)  # None passes the argument's check and fails on its first use


def test_hint_operation_on_a_non_hint(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    func = single(si.kFunctionPrefix, b"f|0| ('' None None None)", loc)
    if sys.flags.optimize:
        assert r._ReduceTypeHintSingleResolved(func, None) == set()
    else:
        with pytest.raises(AssertionError, match="^Invalid single resolved: "):
            r._ReduceTypeHintSingleResolved(func, None)


@pytest.mark.parametrize("bad", [{1}, {None}])
def test_bad_members_fail_cleanly(world, bad):
    engine, _ = world
    with pytest.raises((TypeError, AttributeError)):
        cz.ResolvedReducer(engine, 0, 0).ReduceResolved(bad)


def test_python_subclass_reached_natively(world):
    engine, loc = world

    class Mine(cz.CResolvedReducer):
        def ReduceResolved(self, resolved, ctx=None):
            return {"seen"}

    assert Mine().ReduceResolved(set()) == {"seen"}
    with pytest.raises(NotImplementedError):
        cz.CResolvedReducer().ReduceResolved(set())


def test_engine_reduces_through_the_factory(world):
    engine, _ = world
    cache = engine._fLocCache
    instance = si.CreateSingleResolvedForInstance(cache.GetBuiltinLoc(), "str|0|")
    assert engine.ReduceResolved({instance}, False, False, None) == {cache.fStrSingleResolved}
    assert engine.ReduceResolved(None, False, False, None) == set()


def test_hostile_arguments_raise_never_crash(world):
    # Every method, on an initialised reducer and on one never initialised,
    # with wrong types and counts: an ordinary exception or a result.
    import itertools
    engine, loc = world
    values = [None, 0, "x", "[x]", b"x", set(), {1}, {None}, object(), single(si.kTypeHintPrefix, b"C", loc)]
    reducers = [cz.ResolvedReducer(engine, 0, 0), cz.CResolvedReducerImpl.__new__(cz.CResolvedReducerImpl)]
    methods = [k for k, v in vars(cz.CResolvedReducerImpl).items() if callable(v) and not k.startswith("__")]
    for r, name in itertools.product(reducers, methods):
        calls = [args for k in range(3) for args in itertools.product(values, repeat=k)]
        calls += [(v,) * k for v in values for k in (3, 4, 5, 6)]
        for args in calls:
            try:
                getattr(r, name)(*args)
            except (TypeError, AttributeError, ValueError, AssertionError, OverflowError):
                pass


def test_unexpected_kind_with_no_log(world):
    # An engine that keeps no log (fLog None) leaves the single out all the same.
    engine, loc = world
    engine.fLog, old = None, engine.fLog
    try:
        get = single(si.kGetPrefix, b"x", loc)
        assert cz.ResolvedReducer(engine, 0, 0).ReduceResolved({get}) == set()
    finally:
        engine.fLog = old


def test_a_none_single_given_to_the_insertion_fails_on_its_kind(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'kind'"):
        r._AddSingleToReducedSet(None, None)
    assert r._fReducedSet == set() and r._fGenericDict == {}


def test_the_insertion_passes_its_context_on_unchecked(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    fn = single(si.kFunctionPrefix, b"f", loc)
    assert r._AddSingleToReducedSet(fn, "any object") is None
    assert r._fReducedSet == {fn}


@pytest.mark.parametrize("call", [
    lambda r: r._ReduceSpecialFormSingle(3, None),
    lambda r: r._ReduceSpecialFormSingle("x", None, True),
    lambda r: r._ReduceTypeHintSingleResolved(3, None),
    lambda r: r._AddSingleToReducedSet(3, None),
    lambda r: r._GetClassNameOfClassOrInstance(1),
])
def test_a_single_of_the_wrong_type_is_refused_by_its_name(world, call):
    with pytest.raises(TypeError, match=r"Argument 'single' has incorrect type \(expected "):
        call(cz.ResolvedReducer(world[0], 0, 0))


def test_the_special_form_reduction_takes_type_variables_by_default(world):
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    fn = single(si.kFunctionPrefix, b"f", loc)
    # two arguments: ignore_type_var is False
    assert r._ReduceSpecialFormSingle(fn, None) == r._ReduceSpecialFormSingle(fn, None, False)


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 2, 3, 4), {}, r"_Init\(\) takes at most 3 positional arguments \(4 given\)"),
    ((), {}, r"_Init\(\) takes at least 1 positional argument \(0 given\)"),
    ((None,), {"bogus": 1}, r"_Init\(\) got an unexpected keyword argument 'bogus'"),
])
def test_construction_refusals_name_the_initialiser(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        cz.CResolvedReducerImpl(*args, **kwargs)


def test_construction_takes_what_init_takes(world):
    engine, _ = world
    r = cz.CResolvedReducerImpl(engine, keep_any=1)
    assert (r._fKeepHints, r._fKeepAny) == (False, True)


def test_a_resolved_set_that_changes_size_while_walked(world):
    engine, loc = world
    resolved = {single(si.kFunctionPrefix, b"f", loc), single(si.kFunctionPrefix, b"g", loc)}
    r = cz.ResolvedReducer(engine, 0, 0)
    log = []

    def grow(text):
        log.append(text)
        resolved.add(single(si.kFunctionPrefix, b"h%d" % len(log), loc))

    old, engine.fLog = engine.fLog, grow
    try:
        resolved.add(single(si.kGetPrefix, b"x", loc))  # logged: the log grows the set
        with pytest.raises(RuntimeError) as e:
            r.ReduceResolved(resolved)
    finally:
        engine.fLog = old
    assert str(e.value) == "set changed size during iteration"


def test_hint_reduction_prints_nothing(world, capsys):
    # The classes of a resolved hint are turned into instances quietly.
    engine, loc = world
    r = cz.ResolvedReducer(engine, 0, 0)
    assert names(r.ReduceResolved({single(si.kTypeHintPrefix, b"List[C]", loc)}))
    assert capsys.readouterr().out == ""


def test_type_variable_forms_reduce_to_their_constraints(world):
    engine, loc = world
    [tv] = engine.Resolve(si.FullyScopedName(loc, "", "T"), None)
    terms = tv.GetFullyScopedSubscripts()
    # the name is read in the typing module, the constraints where they were written
    assert [(t.name, t.loc) for t in terms] == [('"T"', tv.loc), ("int", loc), ("str", loc)]
    r = cz.ResolvedReducer(engine, 0, 0)
    assert names(r._ReduceSpecialFormSingle(tv, None, False)) == {("c", "int|0|"), ("c", "str|0|")}
    assert r._ReduceSpecialFormSingle(tv, None, True) == set()
    assert si.CreateSingleResolvedForInstance(loc, "C|0|").GetFullyScopedSubscripts() is None


def test_subscripts_written_elsewhere_keep_their_place(world):
    # List[C]: the builtin list's subscript names a class of this module
    engine, loc = world
    [made] = cz.ResolvedReducer(engine, 0, 0).ReduceResolved({single(si.kTypeHintPrefix, b"List[C]", loc)})
    name = made.GetClassNameOfInstance()
    assert made.IsInstance() and name.startswith("list|0|[")
    [text] = si.SplitSubscripts(si.SplitScopeNameFromSuffixes(name)[2])
    assert engine.ResolveHint(si.FullyScopedName(made.loc, "", text), None) == {
        si.CreateSingleResolvedForInstance(loc, "C|0|")}


def test_hint_text_of_nothing_allows_anything(world):
    engine, loc = world
    assert engine._TypeHintForResolved(set(), loc, "", None) == b"Any"
    # a class no import reaches is written where it is defined, and read back there
    builtins = engine._fLocCache.GetBuiltinLoc()
    c = {si.CreateSingleResolvedForInstance(loc, "C|0|")}
    text = engine._TypeHintForResolved(c, builtins, "", None)
    assert engine.ResolveHint(si.FullyScopedName(builtins, "", text.decode()), None) == c
