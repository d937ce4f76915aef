"""Declared classes pickled from their field lists, and methods whose
parameters carry annotations (declprobe's CRecord, CRecordPlus and
CPickledDestroyable)."""

import copy
import gc
import inspect
import pickle

import pytest


import declprobe  # noqa: E402
CRecord, CRecordPlus = declprobe.CRecord, declprobe.CRecordPlus

FIELDS = ("loc", "cls_name", "link", "done", "count", "pos", "weight", "names")


class PyRecord(CRecord):
    """A Python subclass: its attributes travel in the instance dictionary."""


def record(cls=CRecord, **kw):
    r = declprobe._unpickle_CRecord(cls) if cls is not CRecordPlus else declprobe._unpickle_CRecordPlus(cls)
    state = {"loc": None, "cls_name": None, "link": None, "done": False, "count": 0, "pos": 0, "weight": 0.0,
             "names": None}
    state.update(kw)
    r.__setstate__(tuple(state[f] for f in FIELDS) + ((state["extra"],) if "extra" in state else ()))
    return r


def fields_of(r):
    # the count natively and as Python reads it (its box)
    return tuple(getattr(r, f) for f in FIELDS) + (r.Describe("n")[1],)


# --- pickling ---------------------------------------------------------------------------------------------


def test_the_state_is_every_field_in_order():
    r = CRecord("here", count=3)
    r.done, r.pos, r.weight, r.names = True, -7, 2.5, ["a"]
    fn, args, state = r.__reduce__()
    assert fn is declprobe._unpickle_CRecord and args == (CRecord,)
    assert state == ("here", None, None, True, 3, -7, 2.5, ["a"])


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_round_trip_keeps_every_field_and_shared_references(protocol):
    inner = record(cls_name="inner", count=2, weight=1.0)
    outer = record(loc={"file": "m.py"}, cls_name="outer", link=inner, done=True, count=-5, pos=2**40, weight=-0.5,
                   names=["x", "y"])
    inner.link = outer  # a cycle through the typed fields
    back = pickle.loads(pickle.dumps(outer, protocol))
    assert type(back) is CRecord
    assert fields_of(back)[:2] == ({"file": "m.py"}, "outer")
    assert (back.done, back.pos, back.weight, back.names) == (True, 2**40, -0.5, ["x", "y"])
    assert back.count == back.Describe("n")[1] == -5  # the count and the box beside it, restored together
    assert back.link.cls_name == "inner" and back.link.link is back


def test_copy_and_deepcopy_go_through_the_same_support():
    names = ["a"]
    r = record(cls_name="c", names=names, count=4)
    shallow, deep = copy.copy(r), copy.deepcopy(r)
    assert shallow.names is names and deep.names == names and deep.names is not names
    assert shallow.Describe("x") == deep.Describe("x") == ("x", 4, None)


def test_a_declared_subclass_and_a_python_subclass():
    plus = record(CRecordPlus, cls_name="plus", extra=(1, 2))
    fn, args, state = plus.__reduce__()
    assert fn is declprobe._unpickle_CRecordPlus and state[-1] == (1, 2) and len(state) == 9
    back = pickle.loads(pickle.dumps(plus))
    assert type(back) is CRecordPlus and back.extra == (1, 2) and back.cls_name == "plus"
    py = PyRecord("loc", count=1)
    py.note = "kept"
    fn, args, state = py.__reduce__()
    assert args == (PyRecord,) and state[-1] == {"note": "kept"}
    back = pickle.loads(pickle.dumps(py))
    assert type(back) is PyRecord and back.note == "kept" and back.loc == "loc"
    # an empty instance dictionary adds nothing
    assert len(PyRecord().__reduce__()[2]) == len(FIELDS)


def test_a_foreign_base_s_fields_are_saved_too():
    import standinconsumer
    d = declprobe.CPickledDestroyable()
    d.payload = [1]
    fn, args, state = d.__reduce__()
    assert fn is declprobe._unpickle_destroyable and state == (None, False, False, [1])
    d.__setstate__((None, True, False, [1]))  # (Python sees none of the base's fields but their state)
    assert standinconsumer.destroyable_state(d) == (False, None, True)
    d.destroy()
    back = pickle.loads(pickle.dumps(d))
    assert back.payload == [1] and standinconsumer.destroyable_state(back) == (True, None, True)


GOOD = (None, "s", None, False, 0, 0, 0.0, None)


def replace(i, value):
    return GOOD[:i] + (value,) + GOOD[i + 1:]


@pytest.mark.parametrize("state, error, text", [
    ([None] * 8, TypeError, "the state of declprobe.CRecord must be a tuple, not list"),
    (GOOD[:7], ValueError, "the state of declprobe.CRecord holds 7 items, expected 8"),
    (GOOD + ({},), ValueError, "the state of declprobe.CRecord holds 9 items, expected 8"),
    ((), ValueError, "the state of declprobe.CRecord holds 0 items, expected 8"),
    (replace(1, b"s"), TypeError, "Expected str, got bytes"),
    (replace(2, 3), TypeError, "Cannot convert int to declprobe.CRecord"),
    (replace(4, "3"), TypeError, "'str' object cannot be interpreted as an integer"),
    (replace(4, 2**31), OverflowError, "Python int too large to convert to C int"),
    (replace(5, 1.5), TypeError, "'float' object cannot be interpreted as an integer"),
    (replace(6, "1.0"), TypeError, "must be real number, not str"),
    (replace(7, ("a",)), TypeError, "Expected list, got tuple"),
])
def test_a_bad_state_is_refused_and_changes_nothing(state, error, text):
    r = record(loc="old", cls_name="old", count=9, weight=3.0, names=["old"])
    before = fields_of(r)
    with pytest.raises(error) as e:
        r.__setstate__(state)
    assert str(e.value) == text
    assert fields_of(r) == before
    # the unpickling function refuses it too, and hands nothing back
    with pytest.raises(error):
        declprobe._unpickle_CRecord(CRecord, state)


def test_a_failing_item_late_in_the_state_leaves_the_first_ones_unchanged():
    class Bad:
        def __index__(self):
            raise ZeroDivisionError("late")
    r = record(loc="old", done=True)
    with pytest.raises(ZeroDivisionError):
        r.__setstate__(("new", "new", None, False, 1, Bad(), 0.0, None))
    assert (r.loc, r.cls_name, r.done) == ("old", None, True)


@pytest.mark.parametrize("args, error, text", [
    ((3,), TypeError, "Argument 'cls' has incorrect type (expected type, got int)"),
    ((int,), TypeError, "int is not declprobe.CRecord or a Python subclass of it"),
    ((CRecordPlus,), TypeError, "declprobe.CRecordPlus is not declprobe.CRecord or a Python subclass of it"),
    ((), TypeError, "_unpickle_CRecord() takes at least 1 positional argument (0 given)"),
])
def test_the_unpickling_function_makes_only_its_class(args, error, text):
    with pytest.raises(error) as e:
        declprobe._unpickle_CRecord(*args)
    assert str(e.value) == text


def test_the_unpickling_function_runs_no_constructor():
    r = declprobe._unpickle_CRecord(PyRecord)
    assert type(r) is PyRecord
    assert (r.loc, r.cls_name, r.link, r.done, r.pos, r.weight, r.names) == (None,) * 3 + (False, 0, 0.0, None)
    assert r.Describe("n") == ("n", 0, None)
    assert inspect.signature(declprobe._unpickle_CRecord) == inspect.Signature(
        [inspect.Parameter("cls", inspect.Parameter.POSITIONAL_OR_KEYWORD),
         inspect.Parameter("state", inspect.Parameter.POSITIONAL_OR_KEYWORD, default=None)])


def test_pickling_a_cycle_leaves_nothing_behind():
    gc.collect()
    a = record(cls_name="a")
    a.link = a
    for _ in range(3):
        back = pickle.loads(pickle.dumps(a))
        assert back.link is back
    del a, back
    assert gc.collect() >= 2


# --- annotations -------------------------------------------------------------------------------------------


def test_signature_and_annotations_of_a_generated_method():
    d = CRecord.__dict__["Describe"]
    assert str(inspect.signature(CRecord.Describe)) == "(self, /, name: 'str | None', other: 'CRecord' = None)"
    assert str(inspect.signature(CRecord().Describe)) == "(name: 'str | None', other: 'CRecord' = None)"
    assert CRecord.Describe.__annotations__ == {"name": "str | None", "other": "CRecord"}
    assert CRecord().Describe.__annotations__ is d.__annotations__
    assert (d.__name__, d.__qualname__, d.__objclass__) == ("Describe", "CRecord.Describe", CRecord)
    assert d.__doc__ == "The record's name and count, and other's"
    assert d.__text_signature__ == "($self, name, other=None)"
    assert repr(d) == "<method 'Describe' of 'declprobe.CRecord' objects>"
    assert pickle.loads(pickle.dumps(CRecord.Describe)) is d
    # a table operation: annotated in parameter order, the result last
    assert list(CRecord.Weigh.__annotations__.items()) == [("by", "float"), ("round", "bint"), ("return", "float")]
    assert str(inspect.signature(CRecord.Weigh)) == "(self, /, by: 'float', round: 'bint' = False) -> 'float'"
    assert inspect.get_annotations(CRecord.Weigh)["round"] == "bint"
    # methods not annotated stay the interpreter's descriptors
    assert type(CRecord.__dict__["Plain"]).__name__ == "method_descriptor"


def test_annotations_are_settable_as_a_function_s_are():
    w = CRecord.__dict__["Weigh"]
    saved = dict(w.__annotations__)
    try:
        w.__annotations__["by"] = "int"
        assert CRecord.Weigh.__annotations__["by"] == "int"
        w.__annotations__ = {"by": float}
        assert CRecord(count=1).Weigh.__annotations__ == {"by": float}
        w.__annotations__ = None
        assert w.__annotations__ == {}
        del w.__annotations__
        assert w.__annotations__ == {}
        with pytest.raises(TypeError, match="__annotations__ must be set to a dict object"):
            w.__annotations__ = [("by", "float")]
        w.__annotations__ = {"self": w}  # a cycle through the annotations: the collector breaks it
    finally:
        w.__annotations__ = saved
    assert w.__annotations__["by"] == "float"


def test_an_annotated_method_calls_as_a_method_descriptor_does():
    r = CRecord(count=2)
    r.weight = 1.25
    assert r.Weigh(2) == 2.5 and r.Weigh(by=2, round=True) == 3.0 and CRecord.Weigh(r, 4) == 5.0
    assert r.Describe("n", other=CRecord(count=7)) == ("n", 2, 7)
    cases = [
        (lambda: CRecord.Weigh(), "unbound method CRecord.Weigh() needs an argument"),
        (lambda: CRecord.Weigh(3, 1.0), "descriptor 'Weigh' for 'declprobe.CRecord' objects doesn't apply to a "
                                        "'int' object"),
        (lambda: CRecord.__dict__["Weigh"].__get__(3, int),
         "descriptor 'Weigh' for 'declprobe.CRecord' objects doesn't apply to a 'int' object"),
        (lambda: r.Weigh(), "Weigh() takes at least 1 positional argument (0 given)"),
        (lambda: r.Describe("n", 3), "Argument 'other' has incorrect type (expected declprobe.CRecord, got int)"),
    ]
    for call, text in cases:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == text
    r.weight = -1.0
    with pytest.raises(ValueError, match="a negative weight"):
        r.Weigh(1)
    assert CRecord.__dict__["Weigh"].__get__(None, CRecord) is CRecord.__dict__["Weigh"]


def test_an_annotated_function_reads_as_a_builtin_function_does():
    f, plain = declprobe.DescribeAnnotated, declprobe.Describe
    assert type(plain).__name__ == "builtin_function_or_method"
    assert list(f.__annotations__.items()) == [("x", "str | None"), ("f", "bint"), ("return", "tuple")]
    assert inspect.get_annotations(f) == f.__annotations__
    assert (f.__name__, f.__qualname__, f.__module__, f.__self__) == ("DescribeAnnotated",) * 2 + ("declprobe", None)
    assert f.__doc__ == plain.__doc__ == "The arguments as a tuple (extra: None when not given)"
    assert f.__text_signature__ == plain.__text_signature__ == "(x, n=0, f=False, extra=...)"
    assert repr(f) == "<built-in function DescribeAnnotated>"
    sig = inspect.signature(f)
    assert str(sig) == "(x: 'str | None', n=0, f: 'bint' = False, extra=Ellipsis) -> 'tuple'"
    bare = sig.replace(parameters=[p.replace(annotation=p.empty) for p in sig.parameters.values()],
                       return_annotation=sig.empty)
    assert bare == inspect.signature(plain)
    # by name, as a builtin function pickles and copies; not made from Python
    assert pickle.loads(pickle.dumps(f)) is f and copy.copy(f) is f and copy.deepcopy(f) is f
    with pytest.raises(TypeError):
        type(f)()
    assert type(f).__flags__ & (1 << 11)  # called through its vectorcall entry


def test_an_annotated_function_calls_as_the_builtin_function_does():
    f, plain = declprobe.DescribeAnnotated, declprobe.Describe
    cases = [((1,), {}), ((1, 2, True), {}), ((), {"x": 1, "extra": 5}), ((), {}), ((1, 2, 3, 4, 5), {}),
             ((1,), {"n": "a"}), ((1,), {"bogus": 1}), ((1,), {"x": 2}), ((1, -1), {}), ((2 ** 70,), {"n": 2 ** 70})]
    for args, kw in cases:
        outcomes = []
        for fn in (f, plain):
            try:
                outcomes.append(("=", fn(*args, **kw)))
            except Exception as e:
                outcomes.append((type(e), str(e).replace("DescribeAnnotated", "Describe")))
        assert outcomes[0] == outcomes[1], (args, kw)

    class Holder:
        g = f  # a builtin function does not bind as a method
    assert Holder().g(1) == plain(1)


def test_an_annotated_function_s_annotations_are_replaced_as_a_function_s_are():
    f = declprobe.DescribeAnnotated
    saved = dict(f.__annotations__)
    try:
        f.__annotations__["n"] = "Py_ssize_t"
        assert str(inspect.signature(f)).startswith("(x: 'str | None', n: 'Py_ssize_t' = 0,")
        f.__annotations__ = None
        assert f.__annotations__ == {} and str(inspect.signature(f)) == "(x, n=0, f=False, extra=Ellipsis)"
        del f.__annotations__
        assert f.__annotations__ == {}
        with pytest.raises(TypeError, match="__annotations__ must be set to a dict object"):
            f.__annotations__ = [("x", "int")]
        f.__annotations__ = {"x": f}  # a cycle through the annotations: the collector breaks it
        assert inspect.signature(f).parameters["x"].annotation is f
    finally:
        f.__annotations__ = saved
    assert f.__annotations__ == saved
    with pytest.raises(AttributeError):
        f.__name__ = "other"


def test_the_override_look_up_takes_an_annotated_method_for_native():
    # What a native call of the operation reaches on an object with an
    # instance dictionary: the class's own annotated method is no override.
    plain, with_dict = CRecord(), PyRecord()
    assert declprobe.WeighOverride(plain) is None
    assert declprobe.WeighOverride(with_dict) is None
    with_dict.Weigh = own = lambda by, round=False: 1.0
    assert declprobe.WeighOverride(with_dict) is own

    class Heavier(CRecord):
        def Weigh(self, by, round=False):
            return 100.0
    found = declprobe.WeighOverride(Heavier())
    assert found.__func__ is Heavier.Weigh and found(1) == 100.0
