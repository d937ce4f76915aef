"""Lifetime of the dispatcher, the handlers and the named-tuple record:
pickling at every protocol with a restore that checks each field first, the
collector's view of their fields, and the cycle through the engine."""

import gc
import os
import pickle
import weakref

import pytest

from pysource import inferenceengine as ie
from pysource import quirkrules as qr

STDLIB = os.path.dirname(os.__file__)

HANDLERS = [qr._CSingleSpecialCasedSupport, qr._CTypeVarSupport, qr._CNamedTupleSupport, qr._CEnumSupport,
            qr._CSpecializedTupleSupport]
DESTROYABLES = [qr.CSpecialCasedTypesSupport] + HANDLERS
PROPS = {qr.CSpecialCasedTypesSupport: ["_fEngine", "_fTypingSupport", "_fSingleSpecialCasedList"]}
PROPS.update({cls: ["_fEngine", "_fTypingSupport", "_fLocCache"] for cls in HANDLERS})
PROTOCOLS = range(2, pickle.HIGHEST_PROTOCOL + 1)


@pytest.fixture(scope="module")
def engine():
    return ie.CInferenceEngine([STDLIB])


def fresh(cls):
    return getattr(qr, "_unpickle_" + cls.__name__)(cls)


def live(engine, cls):
    if cls is qr.CSpecialCasedTypesSupport:
        return engine._fSpecialCasedTypesSupport
    return cls(engine, engine._fTypingGenericSupport)


def fields(obj):
    return [getattr(obj, p) for p in PROPS[type(obj)]]


@pytest.mark.parametrize("proto", PROTOCOLS)
@pytest.mark.parametrize("cls", DESTROYABLES, ids=lambda c: c.__name__)
def test_a_fresh_object_round_trips_at_every_protocol(cls, proto):
    back = pickle.loads(pickle.dumps(fresh(cls), proto))
    assert type(back) is cls and fields(back) == [None] * 3


@pytest.mark.parametrize("cls", DESTROYABLES, ids=lambda c: c.__name__)
def test_a_live_state_restores_the_same_fields(engine, cls):
    obj = live(engine, cls)
    unpickle, args, state = obj.__reduce__()
    back = unpickle(*args, state)
    assert type(back) is cls
    assert all(a is b for a, b in zip(fields(back), fields(obj)))


# (field position in the state after CDestroyable's three, a value of the wrong type)
BAD_FIELDS = [(0, 5), (0, "engine"), (1, 5), (1, object())]


@pytest.mark.parametrize("cls", DESTROYABLES, ids=lambda c: c.__name__)
def test_a_restore_checks_every_field_before_it_changes_any(engine, cls):
    obj = live(engine, cls)
    _, _, state = obj.__reduce__()
    third = (2, "a list") if cls is qr.CSpecialCasedTypesSupport else (2, 5)
    for pos, value in BAD_FIELDS + [third]:
        target = fresh(cls)
        bad = list(state)
        bad[3 + pos] = value
        with pytest.raises(TypeError):
            target.__setstate__(tuple(bad))
        assert fields(target) == [None] * 3
    for wrong in [state[:-1], state + (None,), None, list(state)]:
        target = fresh(cls)
        with pytest.raises((TypeError, ValueError)):
            target.__setstate__(wrong)
        assert fields(target) == [None] * 3


@pytest.mark.parametrize("proto", PROTOCOLS)
def test_the_named_tuple_record_keeps_every_field(proto):
    d = qr.CNamedTupleDefn(None, "P", ["x", "y"], ["int", None])
    back = pickle.loads(pickle.dumps(d, proto))
    assert (back.loc, back.cls_name, back.field_name_list, back.field_hint_list) == (None, "P", ["x", "y"],
                                                                                      ["int", None])


def test_a_restored_dispatcher_with_foreign_handlers_refuses_to_dispatch(engine):
    d = fresh(qr.CSpecialCasedTypesSupport)
    d.__setstate__((None, False, False, engine, engine._fTypingGenericSupport, [5, "x"]))
    with pytest.raises(TypeError):
        ie._SpecialCasesResolve(d, 1, set(), ".x", None)
    never_built = fresh(qr.CSpecialCasedTypesSupport)  # no handler list at all
    with pytest.raises(TypeError):
        ie._SpecialCasesResolve(never_built, 0, set(), "[0]", None)


def test_a_foreign_object_put_into_the_live_list_is_refused(engine):
    d = engine._fSpecialCasedTypesSupport
    d._fSingleSpecialCasedList.insert(0, object())
    try:
        left = set()
        with pytest.raises(TypeError):
            ie._SpecialCasesResolve(d, 2, left, "()", None)
    finally:
        del d._fSingleSpecialCasedList[0]


# --- the collector -----------------------------------------------------------------------------

@pytest.mark.parametrize("cls", DESTROYABLES, ids=lambda c: c.__name__)
def test_the_collector_sees_exactly_the_object_fields(engine, cls):
    obj = live(engine, cls)
    _, _, state = obj.__reduce__()
    referents = gc.get_referents(obj)
    assert referents[0] is cls  # the class of a heap type
    # CDestroyable's signal catchers, then the three fields; its two flags are no objects
    assert [id(r) for r in referents[1:]] == [id(state[0])] + [id(f) for f in fields(obj)]


def test_the_record_hides_its_class_name_from_the_collector():
    d = qr.CNamedTupleDefn("loc", "P", ["x"], [None])
    referents = gc.get_referents(d)
    assert referents[0] is qr.CNamedTupleDefn
    assert [id(r) for r in referents[1:]] == [id(d.loc), id(d.field_name_list), id(d.field_hint_list)]


def test_the_cycle_through_the_engine_is_collected():
    class Tracer(qr._CSingleSpecialCasedSupport):
        pass

    engine = ie.CInferenceEngine([STDLIB])
    d = engine._fSpecialCasedTypesSupport
    handler = Tracer(engine, engine._fTypingGenericSupport)  # refers back to the engine
    d._fSingleSpecialCasedList.append(handler)
    gone = weakref.ref(handler)
    assert all(h._fEngine is engine for h in d._fSingleSpecialCasedList) and d._fEngine is engine
    del engine, d, handler
    gc.collect()
    assert gone() is None
