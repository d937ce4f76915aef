"""The primary single of a scope, the builtin object class, the common base
of several classes (against the intersection of the runtime's __mro__ where
it has one most derived member) and a Literal form's effective base."""

import sys

import pytest

from basefixture import FailingDone, Lib, leaf_name, requires
from pysource import inferencectx as ic
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from pysource import typeledger as tl


def _singles(lib, where):
    """Class singles of one info, each read at the file named."""
    ibytes = lib.single("C").ibytes
    return [si.SingleResolvedInfo(ibytes, lib.loc(w), "") for w in where]


# (files of the singles in order, the one expected by index); the scope is
# m.py's, whose primary location is its stub m.pyi
PRIMARY_CASES = [
    (["m.py"], 0),
    (["other.py"], 0),
    (["m.py", "m.py"], 1),
    (["m.py", "m.py", "m.pyi"], 2),
    (["m.pyi", "m.py", "m.pyi"], 0),
    (["other.py", "third.py"], 0),
    (["other.py", "m.py", "third.py"], 1),
]


@pytest.mark.parametrize("where,expect", PRIMARY_CASES)
def test_primary_single(tmp_path, where, expect):
    lib = Lib(tmp_path, {"m.py": "class C: pass\n", "m.pyi": "class C: ...\n", "other.py": "", "third.py": ""})
    lib.engine._fLocCache.fPrimaryLocs[lib.loc("m.py")] = lib.loc("m.pyi")
    assert lib.engine._fLocCache.GetPrimaryLocation(lib.loc("m.py")) == lib.loc("m.pyi")
    singles = _singles(lib, where)
    got = lib.store._FindPrimarySingle(si.Scope(lib.loc("m.py"), ""), singles)
    assert got is singles[expect]


def test_primary_single_refusals(tmp_path):
    lib = Lib(tmp_path, {"m.py": "class C: pass\n"})
    scope = si.Scope(lib.loc(), "")
    if sys.flags.optimize:
        with pytest.raises(ValueError, match=r"^all_singles must contain 1\+ item; all_singles=\[\]$"):
            lib.store._FindPrimarySingle(scope, [])
    else:
        with pytest.raises(AssertionError):
            lib.store._FindPrimarySingle(scope, [])
    with pytest.raises(TypeError, match="Cannot convert"):
        lib.store._FindPrimarySingle(scope, ["x", lib.single("C")])
    with pytest.raises(TypeError, match="Argument 'all_singles' has incorrect type"):
        lib.store._FindPrimarySingle(scope, (lib.single("C"),))
    with pytest.raises(TypeError):
        lib.store._FindPrimarySingle(scope, None)


CLASSES = """\
class A: pass
class B(A): pass
class C(A): pass
class D(B, C): pass
class X: pass
class Y: pass
class P(X, Y): pass
class Q(X, Y): pass
class object: pass
"""

# (classes, the common base): dotted names here, "builtins.<name>" for builtins
COMMON_CASES = [
    (["builtins.bool", "builtins.int"], "builtins.int"),
    (["builtins.int", "builtins.bool"], "builtins.int"),
    (["builtins.int", "builtins.str"], "builtins.object"),
    (["B", "A"], "A"),
    (["B", "C"], "A"),
    (["D", "C", "B"], "A"),
    (["D", "X"], "builtins.object"),
    (["A"], "A"),
    ([], "builtins.object"),
    # two classes with two unrelated common bases: the answer is taken in the
    # order of the first class's bases, whatever the records' addresses
    (["P", "Q"], "Y"),
    (["Q", "P"], "Y"),
]


def _record(lib, name):
    return lib.builtin(name.split(".", 1)[1]) if name.startswith("builtins.") else lib.details(name)


@pytest.mark.parametrize("names,expect", COMMON_CASES)
def test_common_base(tmp_path, names, expect):
    lib = Lib(tmp_path, {"m.py": CLASSES})
    records = requires(lambda: [_record(lib, n) for n in names])
    want = requires(lambda: _record(lib, expect))
    assert lib.store._GetCommonBaseDetails(records, lib.ctx()) is want


def test_common_base_passes_over_other_entries(tmp_path):
    lib = Lib(tmp_path, {"m.py": CLASSES})
    b, c = requires(lambda: (lib.details("B"), lib.details("C")))
    assert lib.store._GetCommonBaseDetails([b, None, 3, c], lib.ctx()) is lib.details("A")
    assert lib.store._GetCommonBaseDetails([None, 3], lib.ctx()) is lib.builtin("object")
    with pytest.raises(TypeError, match="Cannot convert"):
        lib.store._GetCommonBaseDetails([3], lib.ctx())
    with pytest.raises(TypeError, match="Argument 'details_list' has incorrect type"):
        lib.store._GetCommonBaseDetails((b, c), lib.ctx())


def test_builtin_object(tmp_path):
    lib = Lib(tmp_path, {"m.py": CLASSES})
    assert lib.store._IsBuiltinObjectClass(None) is False
    obj = requires(lambda: lib.store._GetBuiltinObjectDetails(lib.ctx()))
    assert isinstance(obj, tl.CClassDetails) and obj.fNoSubscriptsDefinedScopeName == "object|0|"
    assert obj is lib.builtin("object")
    assert lib.store._IsBuiltinObjectClass(obj) is True
    # a class named object elsewhere is not the builtin one
    assert lib.store._IsBuiltinObjectClass(lib.details("object")) is False
    assert lib.store._IsBuiltinObjectClass(lib.details("A")) is False
    with pytest.raises(TypeError, match="Argument 'cls_details' has incorrect type"):
        lib.store._IsBuiltinObjectClass("object|0|")


LITERALS = """\
from typing import Literal
L12 = Literal[1, 2]
LTrue1 = Literal[True, 1]
L1a = Literal[1, "a"]
LNone = Literal[None]
"""


# (values, the builtin classes of their types, the effective base)
LITERAL_CASES = [
    ([1, 2], ["int", "int"], "int"),
    ([True, 1], ["bool", "int"], "int"),
    ([1, "a"], ["int", "str"], "object"),
    ([], [], "object"),
]


@pytest.mark.parametrize("values,types,base", LITERAL_CASES)
def test_literal_effective_base(tmp_path, values, types, base):
    lib = Lib(tmp_path, {"m.py": LITERALS})
    ctx = lib.ctx()
    found = requires(lambda: lib.store.GetDetails(set(lib.engine.Resolve(si.FullyScopedName(lib.loc(), "", "L12"),
                                                                         ctx)), ctx))
    assert isinstance(found, tl.CSpecialFormDetails) and found.fSpecialFormName == "Literal"
    # a fresh form of the same scope, given the types of its values
    form = tl.CSpecialFormDetails(found.fDefinedScope, found.fPrimarySingle, None, lib.store)
    form._SetLiteralValuesAndTypes(values, [lib.builtin(t) for t in types])
    got = lib.store._FindEffectiveLiteralBaseList(form, lib.ctx())
    assert [(name, leaf_name(d)) for name, d in got] == [(base, base)]
    assert got[0][1] is lib.builtin(base)
    # the immediate base list of a Literal form is that list
    assert lib.store._FindImmediateBaseList(form, [found.fPrimarySingle], lib.ctx()) == got


def test_other_special_forms_have_no_effective_base(tmp_path):
    lib = Lib(tmp_path, {"m.py": "from typing import Union\nU = Union[int, str]\n"})
    ctx = lib.ctx()
    form = requires(lambda: lib.store.GetDetails(set(lib.engine.Resolve(si.FullyScopedName(lib.loc(), "", "U"),
                                                                        ctx)), ctx))
    if isinstance(form, tl.CSpecialFormDetails):
        assert form.fSpecialFormName != "Literal"
        assert lib.store._FindEffectiveLiteralBaseList(form, lib.ctx()) == []


def test_base_resolution_is_native_only(tmp_path):
    lib = Lib(tmp_path, {"m.py": ""})
    assert not hasattr(lib.store, "_FindSingleImmediateBase")
    assert callable(lib.store._FindAllBasesFromDetails)


class MarkingEngine(ie.CInferenceEngine):
    """Marks the context of every resolution of the name "A" incomplete."""
    reason = None

    def Resolve(self, fully_scoped, ctx=None):
        if self.reason is not None and fully_scoped.name == "A":
            ctx.MarkAsIncomplete(self.reason)
        return super().Resolve(fully_scoped, ctx)


@pytest.mark.parametrize("reason,reaches", [
    (ic.CInferContext.kTooManyTerms, False),
    (ic.CInferContext.kRecursiveInference, False),
    (ic.CInferContext.kMissingImportStar, False),
    ("deadline passed", True),
])
def test_incomplete_base_resolution(tmp_path, reason, reaches):
    lib = Lib(tmp_path, {"m.py": "class A: pass\nclass B(A): pass\n"}, engine_class=MarkingEngine)
    lib.engine.reason = reason
    ctx = lib.ctx()
    details = requires(lambda: lib.store.GetDetails(set(lib.singles("B")), ctx))
    # the base is found either way
    assert [leaf_name(d) for _, d in details.fImmediateBaseList] == ["A"]
    assert bool(ctx.fIncomplete) is reaches
    if reaches:
        assert ctx.fReasonIncomplete == reason


class FailingResolve(ie.CInferenceEngine):
    def Resolve(self, fully_scoped, ctx=None):
        if fully_scoped.name == "A":
            raise KeyError("no A")
        return super().Resolve(fully_scoped, ctx)


def test_an_error_of_done_keeps_the_base_resolutions_error_as_its_context(tmp_path):
    lib = Lib(tmp_path, {"m.py": "class A: pass\nclass B(A): pass\n"}, engine_class=FailingResolve)
    with pytest.raises(RuntimeError, match="Done failed") as e:
        lib.store.GetDetails(set(lib.singles("B")), FailingDone())
    chain, err = [], e.value
    while err is not None:
        chain.append(type(err))
        err = err.__context__
    assert KeyError in chain
