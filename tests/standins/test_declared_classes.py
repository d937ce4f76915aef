"""What the generator makes of a class declaration beyond one class's own
operations (genprobe.decl, and declprobe.decl's CBag): a forwarding slot,
__next__ with its own docstring, a traceback entry that names its own file,
new field kinds, native members, teardown over another module's base, a
parameter named default, void and uchar results, item assignment, class
constants."""

import sys
import traceback

import pytest

import genprobe as gp
import standinconsumer


def destroyed(obj):
    """Whether the destroyable object was destroyed (a field Python does not see)."""
    return standinconsumer.destroyable_state(obj)[0]


# --- a forwarding slot ---------------------------------------------------------------------------

def test_the_base_entry_forwards_to_the_new_operation_of_that_name():
    store, ctx = gp.CStoreImpl(), gp.CCtx()
    assert store.GetDetails(1, ctx) == (1, ctx)
    # the base's native caller and the base's Python method reach it through the base's entry
    assert store.Lookup(1, ctx) == (1, ctx)
    assert gp.CStore.GetDetails(store, 2, None) == (2, None)
    with pytest.raises(NotImplementedError):
        gp.CStore().Lookup(1, ctx)


def test_the_forwarder_checks_what_it_narrows():
    store = gp.CStoreImpl()
    with pytest.raises(TypeError, match="Cannot convert int to genprobe.CCtx"):
        store.Lookup(1, 5)
    with pytest.raises(TypeError):
        store.GetDetails(1, 5)  # (the new operation's own form checks its argument)


def test_a_python_override_of_the_new_operation_answers_through_the_base_entry():
    class Store(gp.CStoreImpl):
        def GetDetails(self, arg, ctx):
            return ("python", arg)

    assert Store().Lookup(3, gp.CCtx()) == ("python", 3)


def test_the_classes_have_one_method_of_that_name_each():
    assert "GetDetails" in vars(gp.CStoreImpl) and "GetDetails" in vars(gp.CStore)
    assert not any(name.startswith("GetDetails_") for name in dir(gp.CStoreImpl))


# --- __next__ with its own docstring ---------------------------------------------------------------

def test_next_carries_its_docstring_and_iterates_as_the_slot_does():
    assert gp.CCountdown.__next__.__doc__ == "Counts down to 1"
    assert list(gp.CCountdown(3)) == [3, 2, 1]
    it = gp.CCountdown(1)
    assert it.__next__() == 1
    with pytest.raises(StopIteration):
        it.__next__()
    with pytest.raises(StopIteration):
        next(it)


# --- a traceback entry's own file name -------------------------------------------------------------

def test_an_entry_that_names_its_file_shows_it():
    with pytest.raises(ValueError) as e:
        gp.CCtx().Fail()
    last = traceback.extract_tb(e.value.__traceback__)[-1]
    assert (last.filename, last.name) == ("genprobe_helpers.py", "genprobe.CCtx.Fail")
    with pytest.raises(TypeError) as e:
        gp.CStoreImpl().Lookup(1, 5)
    assert traceback.extract_tb(e.value.__traceback__)[-1].filename == "genprobe"


# --- char, int64 and exactly-frozenset fields ------------------------------------------------------

@pytest.mark.parametrize("field, value, error", [
    ("fChar", -128, None), ("fChar", 127, None), ("fChar", 128, OverflowError), ("fChar", "a", TypeError),
    ("fBig", 2**63 - 1, None), ("fBig", -2**63, None), ("fBig", 2**63, OverflowError), ("fBig", 1.5, TypeError),
    ("fNames", frozenset({"a"}), None), ("fNames", None, None), ("fNames", {"a"}, TypeError),
    ("fNames", type("F", (frozenset,), {})(), TypeError),
])
def test_fields_keep_what_fits_and_refuse_the_rest(field, value, error):
    f = gp.CFields()
    before = getattr(f, field)
    if error:
        with pytest.raises(error):
            setattr(f, field, value)
        assert getattr(f, field) == before
    else:
        setattr(f, field, value)
        assert getattr(f, field) == value


def test_the_fields_start_empty_and_read_only_ones_follow_the_native_side():
    f = gp.CFields()
    assert (f.fChar, f.fBig, f.fNames, f.fCharRo, f.fBigRo, f.fNamesRo) == (0, 0, None, 0, 0, None)
    with pytest.raises(TypeError, match="Expected frozenset, got set"):
        f.fNames = {"x"}
    names = frozenset({"n"})
    assert f.Fill(-3, 2**40, names) == 2**40 - 3
    assert (f.fCharRo, f.fBigRo, f.fNamesRo) == (-3, 2**40, names)
    with pytest.raises(AttributeError):
        f.fBigRo = 1
    with pytest.raises(OverflowError):
        f.Fill(200, 0, None)
    with pytest.raises(TypeError):
        f.Fill(0, 0, {"x"})


# --- native members the collector visits -----------------------------------------------------------

@pytest.mark.parametrize("cls", [gp.CHolder, gp.CHolderSub])
def test_a_cycle_through_a_native_member_is_collected(cls):
    import gc
    import weakref

    class Box:
        pass

    box = Box()
    box.holder = cls()
    box.holder.Hold(box)
    assert box.holder.Held() is box
    gone = weakref.ref(box)
    del box
    gc.collect()
    assert gone() is None


# --- a class derived from another module's class: its teardown --------------------------------------

def test_a_derived_class_is_finalised_first_then_its_fields_then_its_base():
    import gc
    from zelvobase import destroyable
    assert gp.CFinalised.__base__ is destroyable.CDestroyable
    seen = []
    gp.on_finalise = lambda obj, note: seen.append((type(obj).__name__, note, destroyed(obj)))
    try:
        o = gp.CFinalised()
        o.fNote = "kept"
        del o
        assert seen == [("CFinalised", "kept", False)]  # its fields are still there when the finaliser runs
        o = gp.CFinalised()
        o.fNote = o  # a cycle: collected, finalised once
        del o
        gc.collect()
        assert len(seen) == 2 and seen[1][0] == "CFinalised"
    finally:
        del gp.on_finalise


def test_a_finaliser_that_keeps_the_object_stops_its_deallocation():
    kept = []
    gp.on_finalise = lambda obj, note: kept.append(obj)
    try:
        o = gp.CFinalised()
        o.fNote = "still here"
        del o
        assert len(kept) == 1 and kept[0].fNote == "still here" and not destroyed(kept[0])
        kept[0].destroy()
        assert destroyed(kept[0])
        calls = len(kept)
        kept.clear()  # the finaliser ran once: this release frees it
        assert calls == 1
    finally:
        del gp.on_finalise


# --- a parameter named default, void operations, unsigned bytes, item assignment (declprobe's CBag) ---

def test_a_parameter_named_default_keeps_its_python_name():
    import inspect
    from declprobe import CBag
    bag = CBag()
    bag["k"] = 1
    assert (bag.get("k"), bag.get("x"), bag.get("x", default=2), bag.get("x", 3)) == (1, None, 2, 3)
    assert str(inspect.signature(CBag.get)) == "(self, /, key, default=None)"
    assert bag.FirstByte(b"", default=7) == 7


def test_item_assignment_and_deletion_reach_the_slot():
    from declprobe import CBag
    bag = CBag()
    bag["a"] = 1
    bag.__setitem__("b", 2)
    del bag["a"]
    assert (len(bag), bag["b"], bag.fItems) == (1, 2, {"b": 2})
    with pytest.raises(KeyError):
        del bag["a"]
    bag.fFrozen = True
    for change in (lambda: bag.__setitem__("c", 3), lambda: bag.__delitem__("b")):
        with pytest.raises(RuntimeError, match="frozen"):
            change()
    assert bag.fItems == {"b": 2}


def test_a_void_operation_fails_with_its_exception_from_python_and_natively():
    import declprobe
    bag = declprobe.CBag()
    bag["a"] = 1
    assert bag.Clear() is None and len(bag) == 0
    bag["a"] = 1
    bag.fFrozen = True
    for call in (bag.Clear, lambda: declprobe.ClearNatively(bag)):
        with pytest.raises(RuntimeError, match="frozen") as e:
            call()
        names = [f.name for f in traceback.extract_tb(e.value.__traceback__)]
        assert "declprobe.CBag.Clear" in names  # the slot's traceback entry
    assert len(bag) == 1
    with pytest.raises(TypeError):
        declprobe.ClearNatively(None)


def test_a_python_override_of_a_void_operation_answers_native_callers():
    import declprobe
    seen = []

    class Bag(declprobe.CBag):
        def Clear(self):
            seen.append("cleared")

    class Failing(declprobe.CBag):
        def Clear(self):
            raise KeyError("no")

    declprobe.ClearNatively(Bag())
    assert seen == ["cleared"]
    with pytest.raises(KeyError):
        declprobe.ClearNatively(Failing())


@pytest.mark.parametrize("data, override, expected", [
    (b"A", None, 65), (b"", None, 0), (b"\xfe", None, 254), (None, None, 0),
    (b"\xff", None, ValueError),             # the error value with an exception: a failure
    (b"A", 200, 200), (b"A", 256, OverflowError), (b"A", -1, OverflowError), (b"A", "x", TypeError),
])
def test_an_unsigned_byte_result_from_the_table_and_from_an_override(data, override, expected):
    import declprobe

    class Bag(declprobe.CBag):
        def FirstByte(self, b, default=0):
            return override

    bag = declprobe.CBag() if override is None else Bag()
    calls = [lambda: declprobe.FirstByteNatively(bag, data)] + ([lambda: bag.FirstByte(data)] if override is None else [])
    for call in calls:
        if isinstance(expected, type):
            with pytest.raises(expected):
                call()
        else:
            assert call() == expected


# --- class-level constants ---------------------------------------------------------------------------

CONSTANTS = [("kName", "bäg"), ("kLimit", 2**70), ("kRatio", 0.25), ("kRaw", b"\x00\xff"),
             ("kShape", (True, False, None, ("x", -1))), ("kEmpty", ())]


@pytest.mark.parametrize("i, name, value", [(i, n, v) for i, (n, v) in enumerate(CONSTANTS)])
def test_a_class_constant_is_read_on_the_class_its_instances_and_natively(i, name, value):
    import declprobe

    class Sub(declprobe.CBag):
        pass

    got = getattr(declprobe.CBag, name)
    assert type(got) is type(value) and got == value
    assert getattr(declprobe.CBag(), name) is got and getattr(Sub(), name) is got
    assert declprobe.BagConstant(i) is got  # the module's own record holds the same object


def test_a_class_constant_cannot_be_assigned():
    import declprobe
    bag = declprobe.CBag()
    with pytest.raises(TypeError, match="immutable"):
        declprobe.CBag.kName = "x"
    with pytest.raises(AttributeError):
        bag.kName = "x"
    with pytest.raises(IndexError):
        declprobe.BagConstant(6)
    assert declprobe.CBag.kName == "bäg" and declprobe.CBag.kName is sys.intern("bäg")


# --- teardown over a base of another module, watched through a recording base -----------------------

class Marker:
    """An object whose end is written into the recording base's log."""

    def __init__(self, name):
        self.name = name

    def __call__(self, *args):
        pass

    def __del__(self):
        import recordbase
        recordbase.Note(self.name)


def torn_down(held="field", base_held="base field"):
    import declprobe
    import recordbase
    o = declprobe.CTornDown(Marker(held) if held else None)
    o.fBaseHeld = Marker(base_held) if base_held else None
    recordbase.Events()  # (its construction's)
    return o


def test_construction_runs_the_bases_initializer_first_with_the_object_alone():
    import declprobe
    import recordbase
    from zelvobase import destroyable
    assert declprobe.CTornDown.__mro__[1:3] == (recordbase.CRecordingBase, destroyable.CDestroyable)
    recordbase.Events()
    o = declprobe.CTornDown(held=1)  # (the base's initializer takes no argument: it gets none)
    assert recordbase.Events() == ["base init", "init"] and o.fHeld == 1
    fresh = declprobe.CTornDown.__new__(declprobe.CTornDown)  # allocation alone: the base's fields, then ours
    assert (fresh.fHeld, fresh.fBaseHeld) == (None, None)
    assert standinconsumer.destroyable_state(fresh) == (False, None, False)
    assert recordbase.Events() == []


def test_traversal_runs_the_bases_first_and_visits_the_type_once():
    import gc
    import recordbase
    o = torn_down()
    o.connect("changed", Marker("handler"))
    result, seen = recordbase.Traverse(o)
    catchers = standinconsumer.destroyable_state(o)[1]
    assert result == 0 and seen == [type(o), catchers, o.fBaseHeld, o.fHeld]
    assert recordbase.Events() == ["base traverse", "traverse"]
    assert gc.get_referents(o) == seen


def test_a_non_zero_visit_ends_the_traversal_and_is_its_result():
    import recordbase
    o = torn_down()
    result, seen = recordbase.Traverse(o, o.fBaseHeld)
    assert result == 1 and seen[-1] is o.fBaseHeld and o.fHeld not in seen
    assert recordbase.Events() == ["base traverse"]  # the derived class's part never ran


def test_clearing_runs_the_bases_first_then_sets_the_fields_to_none():
    import recordbase
    o = torn_down()
    o.connect("changed", Marker("the base's base field"))
    recordbase.Clear(o)
    assert recordbase.Events() == ["the base's base field", "base clear", "base field", "clear", "field"]
    assert (o.fHeld, o.fBaseHeld, standinconsumer.destroyable_state(o)[1]) == (None, None, None)
    o.destroy()  # still usable


def test_release_finalises_first_then_the_fields_then_the_base():
    import recordbase
    o = torn_down()
    del o
    assert recordbase.Events() == ["base finalise", "release", "field", "base release", "base field"]


def test_a_cycle_is_finalised_once_then_cleared_then_released_in_the_same_order():
    import gc
    import recordbase
    gc.collect()
    o = torn_down(held=None, base_held=None)  # (a marker in the cycle would be finalised with it)
    o.fHeld = o
    del o
    gc.collect()
    events = [e for e in recordbase.Events() if not e.endswith("traverse")]  # (the collector traverses first)
    assert events == ["base finalise", "base clear", "clear", "release", "base release"]
