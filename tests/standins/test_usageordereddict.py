"""pysource.usageordereddict: CUsageOrderedDict against OrderedDict with
move_to_end on random sequences of operations, iteration rules, and keys
whose __eq__ changes the dict under a look-up."""

import collections
import gc
import random

import pytest

from pysource import usageordereddict as u


class Model:
    """What the dict must do: an OrderedDict whose looked-up and stored keys
    move to the end."""

    def __init__(self):
        self.d = collections.OrderedDict()

    def get(self, k, default=None):
        if k in self.d:
            self.d.move_to_end(k)
            return self.d[k]
        return default

    def store(self, k, v):
        self.d[k] = v
        self.d.move_to_end(k)


def run(ops, seed):
    rnd = random.Random(seed)
    d, m = u.CUsageOrderedDict(), Model()
    for _ in range(ops):
        k = rnd.randrange(12)
        op = rnd.randrange(9)
        if op == 0:
            assert d.get(k, "no") == m.get(k, "no")
        elif op == 1:
            d[k] = k * 10
            m.store(k, k * 10)
        elif op == 2:
            d.Store(k, -k)
            m.store(k, -k)
        elif op == 3:
            if k in m.d:
                assert d[k] == m.get(k)
            else:
                with pytest.raises(KeyError):
                    d[k]
        elif op == 4:
            assert d.pop(k, None) == m.d.pop(k, None)
        elif op == 5:
            if m.d:
                assert d.popitem(last=bool(k % 2)) == m.d.popitem(last=bool(k % 2))
            else:
                with pytest.raises(KeyError):
                    d.popitem()
        elif op == 6:
            if k in m.d:
                del d[k]
                del m.d[k]
            else:
                with pytest.raises(KeyError):
                    del d[k]
        elif op == 7:
            assert (k in d) == (k in m.d)
        elif k == 0:
            d.clear()
            m.d.clear()
        assert d.keys() == list(m.d) == list(d)
        assert d.items() == list(m.d.items()) and d.values() == list(m.d.values())
        assert len(d) == len(m.d) and bool(d) == bool(m.d)


@pytest.mark.parametrize("seed", range(8))
def test_random_sequences_match_an_ordered_dict_with_move_to_end(seed):
    run(600, seed)


def test_reads_move_keys_and_membership_does_not():
    d = u.CUsageOrderedDict()
    for k in "abc":
        d[k] = k.upper()
    assert "a" in d and d.keys() == ["a", "b", "c"]
    assert d["a"] == "A" and d.keys() == ["b", "c", "a"]
    assert d.get("b") == "B" and d.keys() == ["c", "a", "b"]
    assert d.get("zz") is None and d.get("zz", 5) == 5 and d.keys() == ["c", "a", "b"]
    assert d.popitem(last=False) == ("c", "C")
    with pytest.raises(KeyError):
        d.pop("zz")
    with pytest.raises(KeyError) as e:
        d[(1, 2)]
    assert e.value.args == ((1, 2),)


def test_the_fallback_is_the_keyword_default_as_in_a_dict():
    d = u.CUsageOrderedDict()
    d["a"] = 1
    assert d.get("zz", default=5) == 5 and d.pop("zz", default=6) == 6 and d.pop("a", default=7) == 1
    for call in (lambda: d.get("zz", default_value=5), lambda: d.pop("zz", default_value=5)):
        with pytest.raises(TypeError, match="default_value"):
            call()


def test_item_assignment_and_deletion_go_through_the_item_slot():
    class Sub(u.CUsageOrderedDict):
        def __setitem__(self, k, v):
            super().__setitem__(k, v * 2)

    d = Sub()
    d["a"] = 1
    d.__setitem__("b", 2)
    assert d.items() == [("a", 2), ("b", 4)]
    del d["a"]
    d.__delitem__("b")
    assert len(d) == 0
    with pytest.raises(KeyError):
        d.__delitem__("b")


def test_iterators_end_when_the_order_changes():
    d = u.CUsageOrderedDict()
    for k in range(4):
        d[k] = k
    it = iter(d)
    assert next(it) == 0
    d[2]  # a look-up changes the order
    with pytest.raises(RuntimeError, match="mutated during iteration"):
        next(it)
    it = iter(d)
    assert list(it) == d.keys() and list(it) == []
    it = iter(d)
    d.clear()
    with pytest.raises(RuntimeError):
        next(it)


def test_unhashable_keys_and_a_long_chain():
    d = u.CUsageOrderedDict()
    with pytest.raises(TypeError):
        d[[1]] = 2
    with pytest.raises(TypeError):
        d.get([1])
    with pytest.raises(TypeError):  # an operation with no result reports its error too
        d.Store([1], 2)
    for i in range(300000):  # released without deep recursion
        d[i] = i
    assert d.popitem(last=False) == (0, 0)
    del d
    gc.collect()


class Hostile:
    """A key whose __eq__ changes the dict it is looked up in."""

    def __init__(self, d, h, action):
        self.d, self.h, self.action = d, h, action

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        action, self.action = self.action, None
        if action:
            action(self.d)
        return self is other


@pytest.mark.parametrize("action", [lambda d: d.clear(), lambda d: d.popitem(), lambda d: d.Store("x", 1),
                                    lambda d: [d.pop(k) for k in d.keys()]])
def test_keys_that_change_the_dict_under_a_look_up(action):
    d = u.CUsageOrderedDict()
    a = Hostile(d, 1, None)
    d[a] = "a"
    b = Hostile(d, 1, action)  # same hash: the look-up compares with a
    for step in (lambda: d.get(b), lambda: d.__setitem__(b, "b"), lambda: d.pop(b, None), lambda: b in d):
        b.action = action
        step()
        d.keys(), d.items(), len(d), list(d)
    d.clear()
    assert d.keys() == [] and len(d) == 0
