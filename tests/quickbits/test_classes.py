"""Declared classes at run time (capiconsumer's test classes): override
dispatch that tells native from Python, construction, checked properties,
release of deep chains, and pools per exact class."""

import gc
import subprocess
import sys
import traceback
import weakref

import pytest

import capiconsumer as cc


class PyNoOverride(cc.CProbeNative):
    pass


class PyOverride(cc.CProbeNative):
    def Count(self):
        return 42


class Mixin:
    def Count(self):
        return 3


class MixedIn(Mixin, cc.CProbe):
    pass


def test_native_subclass_runs_natively_and_python_subclasses_as_they_define():
    assert cc.call_count(cc.CProbe()) == 7
    assert cc.call_count(cc.CProbeNative()) == 8
    assert cc.call_count(PyNoOverride()) == 8
    assert cc.call_count(PyOverride()) == 42
    assert cc.call_count(MixedIn()) == 3
    assert cc.call_describe(PyOverride(), "x") == "native:'x'"
    assert cc.CProbeNative.Count(PyOverride()) == 8  # the method itself runs the class's code


def test_a_method_defined_or_removed_later_is_seen_at_once():
    class Later(cc.CProbe):
        pass
    obj = Later()
    assert cc.call_count(obj) == 7
    Later.Count = lambda self: 5
    assert cc.call_count(obj) == 5
    del Later.Count
    assert cc.call_count(obj) == 7


def test_no_attribute_look_up_on_the_instance_without_an_override():
    seen = []

    class Watching(cc.CProbeNative):
        def __getattribute__(self, name):
            seen.append(name)
            return object.__getattribute__(self, name)
    obj = Watching()
    for _ in range(3):
        assert cc.call_count(obj) == 8
    assert "Count" not in seen


def test_a_failed_method_name_is_an_exception():
    with pytest.raises(UnicodeDecodeError):
        cc.find_override_with_bad_name(PyNoOverride())
    assert cc.find_override_with_bad_name(cc.CProbe()) is None  # the exact class never looks


def test_an_override_in_the_instance_dictionary_is_found_where_asked():
    def count():
        return 5

    plain, with_override = PyNoOverride(), PyOverride()
    assert cc.find_instance_override(cc.CProbe()) is None
    assert cc.find_instance_override(cc.CProbeNative()) is None
    assert cc.find_instance_override(plain) is None
    assert cc.find_instance_override(with_override)() == 42
    plain.Count = count
    assert cc.find_instance_override(plain) is count
    plain.Count = cc.CProbeNative.Count.__get__(plain)  # the native method bound to the object is none
    assert cc.find_instance_override(plain) is None
    assert cc.call_count(PyNoOverride()) == 8  # the class-only look-up is unchanged
    with pytest.raises(TypeError):
        cc.find_instance_override(object())


def test_internal_classes_are_not_module_attributes():
    assert not hasattr(cc, "_CHidden") and hasattr(cc, "CChainLink")


def test_initializer_with_its_own_docstring_runs_for_subclasses_too():
    assert cc.CChainLink.__doc__ == " A link of a chain "
    assert cc.CChainLink.__init__.__doc__ == " Sets fValue and fNext "
    tail = cc.CChainLink(1)
    head = cc.CChainLink(2, next=tail)
    assert (head.fValue, head.fNext is tail, tail.fNext) == (2, True, None)

    class Named(cc.CChainLink):
        def __init__(self, name):
            super().__init__(len(name))
            self.name = name
    assert Named("abc").fValue == 3
    with pytest.raises(TypeError) as info:
        cc.CChainLink(1, 2, 3)
    assert str(info.value) == "__init__() takes at most 2 positional arguments (3 given)"


def test_construction_sets_object_fields_to_none():
    link = cc.CChainLink.__new__(cc.CChainLink)
    assert (link.fNext, link.fLabel, link.fProbe, link.fItems, link.fValue, link.fFlag) == \
        (None, None, None, None, 0, False)


def set_error(obj, name, value):
    with pytest.raises(Exception) as info:
        setattr(obj, name, value)
    names = [entry.name for entry in traceback.extract_tb(info.value.__traceback__)]
    return type(info.value), str(info.value), names[1:]


class Text(str):
    pass


def test_checked_setters_keep_the_old_value_on_failure():
    link = cc.CChainLink()
    link.fLabel, link.fProbe, link.fValue, link.fFlag = "a", cc.CProbeNative(), 5, [1]
    assert (link.fLabel, type(link.fProbe), link.fValue, link.fFlag) == ("a", cc.CProbeNative, 5, True)
    q = "capiconsumer.CChainLink."
    assert set_error(link, "fLabel", 3) == (TypeError, "Expected str, got int", [q + "fLabel.__set__"])
    assert set_error(link, "fLabel", Text("x"))[:2] == (TypeError, "Expected str, got Text")
    assert set_error(link, "fProbe", "x")[:2] == (TypeError, "Cannot convert str to capiconsumer.CProbe")
    assert set_error(link, "fValue", 2**70)[0] is OverflowError
    assert set_error(link, "fValue", "7")[0] is TypeError
    with pytest.raises(AttributeError):
        link.fItems = []
    assert (link.fLabel, link.fValue, link.fFlag) == ("a", 5, True)
    del link.fLabel, link.fProbe, link.fNext
    assert (link.fLabel, link.fProbe, link.fNext) == (None, None, None)
    with pytest.raises(NotImplementedError) as info:
        del link.fValue
    assert str(info.value) == "__del__"


def test_collector_finds_cycles_through_fields():
    class Link(cc.CChainLink):
        pass
    a, b = Link(), cc.CChainLink()
    a.fNext, b.fNext = b, a
    gone = weakref.ref(a)
    del a, b
    gc.collect()
    assert gone() is None


DEEP = """
import capiconsumer as cc
class Sub(cc.CChainLink):
    pass
for cls in (cc.CChainLink, Sub):
    head = None
    for i in range(10**6):
        link = cls()
        link.fNext = head
        head = link
    del link
    head = None
head = None
for i in range(300000):  # native links through lists and back
    link = cc.CChainLink()
    link.fNext = [head]
    head = link
del link
head = None
print("freed")
"""


def test_a_million_deep_chain_frees_without_a_crash():
    r = subprocess.run([sys.executable, "-c", DEEP], capture_output=True, text=True, timeout=900)
    assert (r.returncode, r.stdout.strip()) == (0, "freed"), r.stderr[-2000:]


def test_pools_hold_only_their_exact_class():
    class Sub(cc.CChainLink):
        pass
    a = cc.CChainLink()
    parked = id(a)
    del a
    s = Sub()  # never from the pool
    assert id(s) != parked and gc.is_tracked(s)
    s.extra = "attribute of a subclass instance"
    b = cc.CChainLink()  # the parked one, tracked again
    assert id(b) == parked and gc.is_tracked(b) and b.fNext is None and type(b) is cc.CChainLink
    del s  # a subclass instance is freed, not parked as the base
    c = cc.CChainLink()
    assert type(c) is cc.CChainLink and not hasattr(c, "__dict__")
    many = [cls() for cls in (cc.CChainLink, Sub) * 40]
    del many
    gc.collect()
    again = [Sub() for _ in range(20)] + [cc.CChainLink() for _ in range(20)]
    assert all(type(x) is (Sub if i < 20 else cc.CChainLink) for i, x in enumerate(again))


def test_native_construction_gives_what_the_class_call_gives():
    for cls in (cc.CChainLink, cc.CProbe, cc.CProbeNative):
        made, called = cc.construct(cls), cls()
        assert type(made) is cls and gc.is_tracked(made) == gc.is_tracked(called)
    for cls, count in ((cc.CProbe, 7), (cc.CProbeNative, 8)):  # the table is the class's own
        assert cc.call_count(cc.construct(cls)) == count
    link = cc.construct(cc.CChainLink)
    assert (link.fNext, link.fValue, link.fLabel, link.fProbe, link.fFlag, link.fItems) == (None, 0, None, None,
                                                                                           False, None)
    link.fNext = cc.CChainLink(5)
    assert link.fNext.fValue == 5
    parked = id(link)
    del link  # parked: the native constructor takes from the pool as the class call does
    again = cc.construct(cc.CChainLink)
    assert id(again) == parked and gc.is_tracked(again) and again.fNext is None


@pytest.mark.parametrize("what", ["subclass", "builtin", "other module", "not a class"])
def test_native_construction_takes_only_the_modules_own_classes(what):
    class Sub(cc.CChainLink):
        pass
    import pysource._quickbits as qb
    cls = {"subclass": Sub, "builtin": int, "other module": qb.CStringTokenizer, "not a class": 3}[what]
    with pytest.raises(TypeError):
        cc.construct(cls)

