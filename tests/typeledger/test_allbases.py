"""The flattened base list: depth first and left to right over the immediate
bases, each record once at its first place, one generic base (the first of
the most subscripts) after the others, the builtin object class last; cycles
of bases end; what Python plants in the lists is refused, never crashed on."""

import os
import sys

import pytest

from basefixture import Lib, leaf_name, requires

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(ROOT, "tools", "check"), os.path.join(ROOT, "tests")]
from samplelibs import DIAMOND  # noqa: E402
from detailscheck import model  # noqa: E402
from pysource import symbolinfo as si
from pysource import typeledger as tl

SOURCE = DIAMOND + """\
class E(D, A, B): pass
class Base(A): pass
class P(Base, Generic[T]): pass
class Two(Generic[T], Protocol[K, V]): pass
class Tie(Generic[K], Protocol[V]): pass
class PB(P[int], Base): pass
class Skip(Nope, B): pass
class ObjFirst(object, A): pass
class Cyc1(Cyc2): pass
class Cyc2(Cyc1): pass
class Own(Own): pass
"""

# (class, the flattened list as leaf names); "object" is the builtin one
CASES = [
    ("A", ["object"]),
    ("D", ["B", "A", "C", "object"]),
    ("E", ["D", "B", "A", "C", "object"]),
    # an unbound type variable's subscript is dropped from the base: Generic itself
    ("P", ["Base", "A", "Generic", "object"]),
    ("P[int]", ["Base", "A", "Generic[int]", "object"]),
    ("PB", ["P[int]", "Base", "A", "Generic[int]", "object"]),
    # of two generic bases the one of more subscripts, the first of a tie
    ("Two[int, str, bytes]", ["Protocol[str,bytes]", "object"]),
    ("Tie[int, str]", ["Generic[int]", "object"]),
    ("Two", ["Generic", "object"]),
    ("Skip", ["B", "A", "object"]),
    ("ObjFirst", ["A", "object"]),
]


def names(records):
    return [leaf_name(r) for r in records]


@pytest.mark.parametrize("cls,want", CASES)
def test_flattened(tmp_path, cls, want):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    details = requires(lambda: lib.details(cls))
    got = lib.store._FindAllBasesFromDetails(details, lib.singles(cls), lib.ctx())
    assert names(got) == want
    assert got == details.fAllBaseDetailsList and got is not details.fAllBaseDetailsList
    assert got[-1] is lib.builtin("object")
    assert got == model(lib.store, details, lib.ctx())


@pytest.mark.parametrize("cls", ["Cyc1", "Cyc2", "Own"])
def test_cycles_end(tmp_path, cls):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    details = requires(lambda: lib.details(cls))
    got = lib.store._FindAllBasesFromDetails(details, [], lib.ctx())
    assert details not in got and got[-1] is lib.builtin("object")
    assert len(got) == len(set(map(id, got)))


def test_builtin_object_gets_nothing(tmp_path):
    lib = Lib(tmp_path, {"m.py": ""})
    obj = requires(lambda: lib.builtin("object"))
    assert lib.store._FindAllBasesFromDetails(obj, [], lib.ctx()) == []


def _planted(lib, immediate, flattened=None):
    """Class details of a scope of their own whose lists are what is given,
    restored as unpickling restores them (the setters refuse what they would
    not store)."""
    a = lib.single("A")
    d = tl.CClassDetails(si.Scope(a.loc, "Planted|0|"), a, None, lib.store)
    state = list(d.__reduce__()[2])
    at = [i for i, v in enumerate(state) if v is d.fImmediateBaseList]
    assert len(at) == 1
    state[at[0]] = immediate
    if flattened is not None:
        state[at[0] + 1] = flattened
    d.__setstate__(tuple(state))
    assert d.fImmediateBaseList is immediate
    return d


def test_planted_leaf_ends_with_object(tmp_path):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    a = requires(lambda: lib.details("A"))
    plain = _planted(lib, [("A", a)])
    assert names(lib.store._FindAllBasesFromDetails(plain, [], lib.ctx())) == ["A", "object"]


PLANTED = [
    # (immediate list, the bases' flattened list, the error)
    ([("x", 5)], None, TypeError),
    ([(1, 2, 3)], None, ValueError),
    ([(1,)], None, ValueError),
    ([7], None, TypeError),
    ([("B", "base")], None, TypeError),
    (None, None, TypeError),
    ([("B", "self")], [3], TypeError),
    ([("B", "self")], None, None),
]


@pytest.mark.parametrize("immediate,flattened,error", PLANTED)
def test_planted_lists(tmp_path, immediate, flattened, error):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    base = requires(lambda: _planted(lib, [], flattened))
    if immediate is not None:
        immediate = [tuple(base if v == "self" else v for v in e) if isinstance(e, tuple) else e
                     for e in immediate]
    leaf = _planted(lib, immediate)
    if error is None:
        assert lib.store._FindAllBasesFromDetails(leaf, [], lib.ctx())[0] is base
    else:
        with pytest.raises(error):
            lib.store._FindAllBasesFromDetails(leaf, [], lib.ctx())


def test_bad_arguments(tmp_path):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    with pytest.raises(TypeError, match="Argument 'leaf_details' has incorrect type"):
        lib.store._FindAllBasesFromDetails("A", [], lib.ctx())
    with pytest.raises(TypeError, match="takes"):
        lib.store._FindAllBasesFromDetails(None, [])
    with pytest.raises(AttributeError):
        lib.store._FindAllBasesFromDetails(None, [], lib.ctx())
