"""The objects of the ten classes: read-only fields in declaration order, what
a freshly allocated object holds, what the collector visits and clears,
subclassing, and pickling from the fields."""

import ctypes
import gc
import pickle
import weakref

import pytest

from pysource import inferencectx, typeledger as tl
from zelvobase import destroyable

# Each class's own fields in declaration order: (name, kind). "obj" fields are
# visited and cleared by the collector; "text", "flag" and "size" are not.
OWN = {
    "_CSingleFileTypeVarInfo": [("fLoc", "obj"), ("fSubscripts", "text"), ("fOrderedTypeVars", "list"),
                                ("fHasDeclTypeParams", "flag"), ("fParentDetails", "obj"),
                                ("fCachedTypeVarSubstitutionDict", "dict"), ("fBindingTypeVars", "list")],
    "CTypeLedger": [("fDefinedScope", "obj"), ("fNoSubscriptsDefinedScope", "obj"), ("fDefinedScopeName", "text"),
                    ("fNoSubscriptsDefinedScopeName", "text"), ("fSubscripts", "text"), ("fPrimarySingle", "obj"),
                    ("fParentDetails", "obj"), ("fFinalized", "flag"), ("_fSingleFileDetailsDict", "dict"),
                    ("_fDetailsStore", "obj")],
    "CDetailsStore": [],
    "CClassDetails": [("fIsGenericClass", "flag"), ("fIsGenericSubClass", "flag"), ("fImmediateBaseList", "obj"),
                      ("fAllBaseDetailsList", "list"), ("fAllBasesResolved", "flag")],
    "CSpecialFormDetails": [("fSpecialFormName", "text"), ("fBoolLiteralValues", "frozenset"),
                            ("fNonBoolLiteralValues", "frozenset"), ("fTypeOfDetailsList", "list"),
                            ("fSubscriptDetailList", "list")],
    "CDetailsWithSelfVar": [("fUsesSelfTypeVar", "flag"), ("fMethodFlags", "size")],
    "CCallableDetails": [],
    "CTypeAliasDetails": [("fScopedNameDefined", "obj"), ("fDefinition", "text"), ("_fTypeAliasScopeInfo", "obj")],
    "CDefLineDetails": [("_fDefLineScopeInfo", "obj")],
    "_CDetailsStoreImpl": [("_fEngine", "obj"), ("_fTypingSupportImpl", "obj"), ("_fLocCache", "obj"),
                           ("_fClassDetailsCache", "obj"), ("_fTypeAliasDetailsCache", "obj")],
}
BASE = {"_CSingleFileTypeVarInfo": None, "CTypeLedger": None, "CClassDetails": "CTypeLedger",
        "CSpecialFormDetails": "CClassDetails", "CDetailsWithSelfVar": "CTypeLedger",
        "CCallableDetails": "CDetailsWithSelfVar", "CTypeAliasDetails": "CTypeLedger",
        "CDefLineDetails": "CDetailsWithSelfVar", "CDetailsStore": None, "_CDetailsStoreImpl": "CDetailsStore"}
FINAL = {"_CSingleFileTypeVarInfo", "_CDetailsStoreImpl"}
STORES = {"CDetailsStore", "_CDetailsStoreImpl"}
VISITED = {"obj", "list", "dict", "frozenset"}
# CDestroyable's own three fields come first in a store's state.
DESTROYABLE_STATE = 3


def chain(name):
    out = []
    while name:
        out = OWN[name] + out
        name = BASE[name]
    return out


def fresh(name):
    cls = getattr(tl, name)
    return cls.__new__(cls)


def test_bases_and_creation_order():
    assert [k for k, v in vars(tl).items() if isinstance(v, type)] == list(OWN)
    for name, base in BASE.items():
        want = getattr(tl, base) if base else (destroyable.CDestroyable if name in STORES else object)
        assert getattr(tl, name).__base__ is want, name


@pytest.mark.parametrize("name", list(OWN))
def test_fresh_objects_hold_none_false_and_zero_and_refuse_assignment(name):
    obj = fresh(name)
    for field, kind in chain(name):
        value, want = getattr(obj, field), {"flag": False, "size": 0}.get(kind)
        assert value == want and type(value) is type(want), (name, field)
        with pytest.raises(AttributeError):
            setattr(obj, field, value)
        with pytest.raises(AttributeError):
            delattr(obj, field)


@pytest.mark.parametrize("name", list(OWN))
def test_subclassing(name):
    if name in FINAL:
        with pytest.raises(TypeError):
            type("Sub", (getattr(tl, name),), {})
    else:
        sub = type("Sub", (getattr(tl, name),), {})
        assert isinstance(sub.__new__(sub), getattr(tl, name))


def value_for(kind, i):
    """A distinct value that a field of that kind takes."""
    return {"obj": None, "text": "t%d" % i, "flag": True, "size": 7 + i, "list": ["l%d" % i], "dict": {"d": i},
            "frozenset": frozenset({i})}[kind]


def filled(name):
    """An object whose every field holds a value of its own."""
    obj = fresh(name)
    state = list(obj.__reduce__()[2])
    fields = chain(name)
    offset = len(state) - len(fields)
    assert offset == (DESTROYABLE_STATE if name in STORES else 0)
    for i, (_, kind) in enumerate(fields):
        state[offset + i] = value_for(kind, i)
    obj.__setstate__(tuple(state))
    return obj


@pytest.mark.parametrize("name", list(OWN))
def test_the_collector_visits_exactly_the_object_fields(name):
    obj = filled(name)
    base_part = gc.get_referents(destroyable.CDestroyable()) if name in STORES else []
    referents = [r for r in gc.get_referents(obj) if not isinstance(r, type)]
    want = [getattr(obj, f) for f, kind in chain(name) if kind in VISITED]
    assert len(referents) == len([r for r in base_part if not isinstance(r, type)]) + len(want)
    for w in want:
        assert any(r is w for r in referents), (name, w)
    for f, kind in chain(name):
        if kind == "text":
            assert not any(r is getattr(obj, f) for r in referents), (name, f)


def tp_clear(obj):
    slot = ctypes.pythonapi.PyType_GetSlot
    slot.restype, slot.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_int]
    fn = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object)(slot(type(obj), 51))  # Py_tp_clear
    assert fn(obj) == 0


@pytest.mark.parametrize("name", [n for n in OWN if n not in STORES])
def test_a_collector_clear_keeps_texts_flags_and_sizes(name):
    obj = filled(name)
    before = {f: getattr(obj, f) for f, _ in chain(name)}
    tp_clear(obj)
    for f, kind in chain(name):
        if kind in VISITED:
            assert getattr(obj, f) is None, (name, f)
        else:
            assert getattr(obj, f) is before[f], (name, f)


class Marker:
    pass


def test_a_record_and_the_store_that_caches_it_are_collected_together():
    s = fresh("_CDetailsStoreImpl")
    state = list(s.__reduce__()[2])
    state[DESTROYABLE_STATE + 3] = inferencectx.CContextAwareCache("ClassDetailsCache", 20000)
    s.__setstate__(tuple(state))
    d = fresh("CClassDetails")
    marker = Marker()
    state = list(d.__reduce__()[2])
    names = [f for f, _ in chain("CClassDetails")]
    state[names.index("_fDetailsStore")] = s
    state[names.index("fImmediateBaseList")] = [("base", None), marker]
    d.__setstate__(tuple(state))
    s._fClassDetailsCache.StoreCachedResult("key", d, inferencectx.CInferContext())
    gone = weakref.ref(marker)
    del s, d, marker, state
    gc.collect()
    assert gone() is None and not gc.garbage


# --- pickling ---------------------------------------------------------------------------------

@pytest.mark.parametrize("protocol", [2, 3, 4, 5])
@pytest.mark.parametrize("name", list(OWN))
def test_round_trip_keeps_every_field(name, protocol):
    obj = filled(name)
    back = pickle.loads(pickle.dumps(obj, protocol))
    assert type(back) is type(obj)
    assert back.__reduce__()[2] == obj.__reduce__()[2]
    assert obj.__reduce__()[0] is getattr(tl, "_unpickle_" + name)


@pytest.mark.parametrize("name", list(OWN))
def test_a_restored_field_of_the_wrong_type_or_a_state_of_the_wrong_length_is_refused(name):
    obj = filled(name)
    state = obj.__reduce__()[2]
    fields = chain(name)
    offset = len(state) - len(fields)
    for i, (field, kind) in enumerate(fields):
        if kind in ("obj", "flag"):  # a flag takes any truth value
            continue
        bad = list(state)
        bad[offset + i] = object()
        with pytest.raises(TypeError):
            obj.__setstate__(tuple(bad))
        assert obj.__reduce__()[2] == state, (name, field)
    for wrong in (state[:-1], state + (None,)):
        with pytest.raises(ValueError):
            obj.__setstate__(wrong)
    assert obj.__reduce__()[2] == state


@pytest.mark.parametrize("name, field, value", [
    ("_CSingleFileTypeVarInfo", "fParentDetails", "not details"),
    ("CTypeLedger", "fDefinedScope", "not a scope"),
    ("CTypeLedger", "_fDetailsStore", fresh("CTypeLedger")),
    ("CTypeAliasDetails", "_fTypeAliasScopeInfo", 1),
    ("_CDetailsStoreImpl", "_fClassDetailsCache", {}),
])
def test_a_declared_class_field_is_restored_only_from_its_class(name, field, value):
    obj = fresh(name)
    state = list(obj.__reduce__()[2])
    fields = [f for f, _ in chain(name)]
    state[len(state) - len(fields) + fields.index(field)] = value
    with pytest.raises(TypeError):
        obj.__setstate__(tuple(state))
    assert getattr(obj, field) is None
