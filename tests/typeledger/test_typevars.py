"""Type variables of the details records: the per-file record's substitution
(checked against typing's own parameter substitution over the standard
library's generic classes), the routing of questions to the file asked from,
the self type variable of callables, and parent chains that loop."""

import collections.abc
import typing

import pytest

from pysource import symbolinfo as si, typeledger as tl
from recsupport import M, OTHER, STUB, bound_texts, record, stubbed_store, with_vars


@pytest.fixture(scope="module")
def st():
    return stubbed_store()


def info(ordered, parent=None, subscripts=None, loc=M):
    return tl._CSingleFileTypeVarInfo(loc, ordered, False, parent, subscripts)


# (ordered type variables, subscripts, bound: {variable: expression text})
OWN_BINDINGS = [
    (["T"], "[int]", {"T": "int"}),
    (["T"], "[]", {}),
    (["T"], None, {}),
    ([], "[int]", {}),
    (["K", "V"], "[int,str,bytes]", {"K": "int", "V": "str"}),
    (["K", "V"], "[int]", {"K": "int"}),
    (["T", "U"], "[T,str]", {"U": "str"}),
    (["T", "U"], "[,str]", {"U": "str"}),
    (["T"], "[dict[int, str]]", {"T": "dict[int, str]"}),
]


@pytest.mark.parametrize("ordered, subscripts, bound", OWN_BINDINGS)
def test_own_bindings_read_in_the_module_scope_without_a_parent(ordered, subscripts, bound):
    got = info(ordered)._BuildTypeVarSubstitionDict(subscripts, False)
    assert bound_texts(got) == {k: (v, si.kModuleScopeName) for k, v in bound.items()}
    assert all(v.scope.loc == M for v in got.values())


def test_the_parent_binds_in_its_scope_and_wins(st):
    parent = record(tl.CClassDetails, M, "Outer|0|[bytes,float]", st.store)
    with_vars(parent, M, ["T", "P"], subscripts="[bytes,float]")
    child = info(["T", "U"], parent)
    got = bound_texts(child._BuildTypeVarSubstitionDict("[int,str]", False))
    assert got == {"T": ("bytes", ""), "P": ("float", ""), "U": ("str", "Outer|0|[bytes,float]")}
    assert bound_texts(child._BuildTypeVarSubstitionDict("[int,str]", True)) == {
        "T": ("int", "Outer|0|[bytes,float]"), "U": ("str", "Outer|0|[bytes,float]")}


def test_the_cache_holds_the_own_subscripts_only():
    i = info(["T"], subscripts="[int]")
    first = i.GetTypeVarSubstitionDict(None)
    assert i.GetTypeVarSubstitionDict(None) is first is i.GetTypeVarSubstitionDict("[int]")
    assert i.fCachedTypeVarSubstitutionDict is first
    other = i.GetTypeVarSubstitionDict("[str]")
    assert bound_texts(other) == {"T": ("str", "")} and i.fCachedTypeVarSubstitutionDict is first
    fresh = info(["T"], subscripts="[int]")
    leaf = fresh.GetTypeVarSubstitionDict(None, True)
    assert leaf is not fresh.GetTypeVarSubstitionDict(None, True) and fresh.fCachedTypeVarSubstitutionDict is None


def test_uses_type_var_climbs_the_parents(st):
    grand = record(tl.CClassDetails, M, "G|0|", st.store)
    with_vars(grand, M, ["G"])
    parent = record(tl.CClassDetails, M, "G|0|.P|0|", st.store, parent=grand)
    with_vars(parent, M, ["P"], parent=grand)
    child = info(["C"], parent)
    assert [child.UsesTypeVar(n) for n in ("C", "P", "G", "X")] == [True, True, True, False]
    assert [child.UsesTypeVar(n, True) for n in ("C", "G")] == [True, False]


def test_specialize_copies_an_unspecialized_record_once():
    i = info(["T"])
    s = i.Specialize("[int]")
    assert (s.fSubscripts, s.fOrderedTypeVars, s.fLoc) == ("[int]", ["T"], M)
    assert s.fOrderedTypeVars is not i.fOrderedTypeVars and i.fSubscripts is None
    with pytest.raises(ValueError, match=r"^Cannot specialize single file details for a specialized type: "
                                         r"<pysource\.typeledger\._CSingleFileTypeVarInfo object at "):
        s.Specialize("[str]")


def _generic_classes():
    """(class, its type parameters) of typing's and collections.abc's generics."""
    out = []
    for module in (typing, collections.abc):
        for name in sorted(dir(module)):
            obj = getattr(module, name)
            params = getattr(obj, "__parameters__", None)
            if (isinstance(obj, type) and isinstance(params, tuple) and params
                    and all(isinstance(p, typing.TypeVar) for p in params)):
                out.append(obj)
    return out


@pytest.mark.parametrize("cls", _generic_classes(), ids=lambda c: c.__qualname__)
def test_bindings_agree_with_typing_substitution(cls):
    params = cls.__parameters__
    args = [int, str, bytes, float, complex][:len(params)]
    reference = {p.__name__: a.__name__ for p, a in zip(params, cls[tuple(args)].__args__)}
    subscripts = "[" + ",".join(a.__name__ for a in args) + "]"
    got = info([p.__name__ for p in params])._BuildTypeVarSubstitionDict(subscripts, False)
    assert {k: v.name for k, v in got.items()} == reference


# --- routing by file --------------------------------------------------------------------------


def test_questions_go_to_the_file_asked_from_else_the_primary_file(st):
    rec = record(tl.CClassDetails, M, "C|0|[int]", st.store)
    with_vars(rec, M, ["T"], subscripts="[int]")
    with_vars(rec, STUB, ["S"], subscripts="[int]")
    assert [rec.GetOrderedTypeVars(loc) for loc in (M, STUB, OTHER)] == [["T"], ["S"], ["T"]]
    assert rec.UsesTypeVar("S", STUB) and not rec.UsesTypeVar("S", OTHER)
    assert bound_texts(rec.GetTypeVarSubstitionDict(OTHER, None)) == {"T": ("int", "")}
    assert rec._NameMatches(STUB, "C|0|[int]", False) and rec._NameMatches(STUB, "C|0|", True)
    assert not rec._NameMatches(OTHER, "C|0|[int]", False) and not rec._NameMatches(M, "C|0|", False)


def test_a_record_without_the_primary_files_information_raises_key_error(st):
    rec = record(tl.CClassDetails, M, "C|0|", st.store)
    with_vars(rec, STUB, ["S"])
    with pytest.raises(KeyError):
        rec.GetOrderedTypeVars(OTHER)
    bare = tl.CClassDetails(si.Scope(M, "C|0|"), None, None, None)
    with pytest.raises(AttributeError, match="'loc'"):
        bare._GetSingleFileDetails(OTHER)
    with pytest.raises(AttributeError, match="'_fLocCache'"):
        bare._NameMatches(M, "C|0|", False)


def test_adding_twice_and_finalizing_follow_the_assertion_flag(st):
    rec = record(tl.CClassDetails, M, "C|0|", st.store)
    with_vars(rec, M, ["T"])
    if __debug__:
        with pytest.raises(AssertionError):
            with_vars(rec, M, ["U"])
        rec._Finalize()
        with pytest.raises(AssertionError):
            rec._Finalize()
        with pytest.raises(AssertionError):
            with_vars(rec, OTHER, ["U"])
        assert rec.GetOrderedTypeVars(M) == ["T"] and rec.GetOrderedTypeVars(OTHER) == ["T"]
    else:
        with_vars(rec, M, ["U"])
        assert rec.GetOrderedTypeVars(M) == ["U"]
        rec._Finalize()
        rec._Finalize()
        with_vars(rec, OTHER, ["V"])
    with pytest.raises(AttributeError, match="'fLoc'"):
        record(tl.CClassDetails, M, "D|0|", st.store)._AddSingleFileDetails(None)


@pytest.mark.parametrize("name, subscripts, bare", [
    ("C|0|", None, "C|0|"), ("C|0|[int]", "[int]", "C|0|"), ("a|0|.D|1|[K,V]", "[K,V]", "a|0|.D|1|"),
    ("a|0|[T].m|0|", None, "a|0|.m|0|"),
])
def test_scope_fields_and_representation(st, name, subscripts, bare):
    rec = record(tl.CClassDetails, M, name, st.store)
    assert (rec.fDefinedScopeName, rec.fSubscripts, rec.fNoSubscriptsDefinedScopeName) == (name, subscripts, bare)
    assert rec.fNoSubscriptsDefinedScope == si.Scope(M, bare)
    assert repr(rec) == "CClassDetails(%r, subscripts=%s)" % (si.Scope(M, name), subscripts)


def test_construction_stops_at_the_failing_step(st):
    with pytest.raises(AttributeError, match="Unspecialized"):
        tl.CTypeLedger(None, None, None, None)
    rec = tl.CClassDetails.__new__(tl.CClassDetails)
    with pytest.raises(TypeError, match="Cannot convert"):
        rec.__init__(si.Scope(M, "C|0|"), None, 5, st.store)
    assert rec.fDefinedScopeName == "C|0|" and rec.fParentDetails is None and rec._fSingleFileDetailsDict is None


# --- the self type variable ------------------------------------------------------------------


def test_the_self_variable_counts_only_in_first_place(st):
    cases = [([["Self|", "T"]], True), ([["T", "Self|"]], False), ([["Self|"], ["T"]], True), ([[]], False)]
    assert si.kSelfTypeVarName == "Self|"
    for lists, uses in cases:
        rec = record(tl.CCallableDetails, M, "f|0|", st.store)
        for n, ordered in enumerate(lists):
            with_vars(rec, "f%d.py" % n, ordered)
        assert (rec.fUsesSelfTypeVar, rec.UsesSelfTypeVar()) == (uses, uses), lists
    assert record(tl.CCallableDetails, M, "f|0|", st.store).fMethodFlags == 0


def test_the_self_variable_value_prefers_a_binding(st):
    cls_rec = record(tl.CClassDetails, M, "K|0|", st.store)
    with_vars(cls_rec, M, ["Self|"], subscripts="[Sub]")
    method = record(tl.CCallableDetails, M, "K|0|.m|0|", st.store, parent=cls_rec)
    with_vars(method, M, ["Self|"], parent=cls_rec)
    assert method.GetSelfTypeVarValue().name == "Sub"
    plain = record(tl.CCallableDetails, M, "g|0|", st.store)
    with_vars(plain, M, ["T"])
    assert plain.GetSelfTypeVarValue() is None and plain.GetDefaultSelfTypeVarValue() is None
    unbound = record(tl.CCallableDetails, M, "h|0|", st.store)
    with_vars(unbound, M, ["Self|"])
    assert unbound.GetSelfTypeVarValue(True) is None
    with pytest.raises(AttributeError, match="'fPrimarySingle'"):
        unbound.GetSelfTypeVarValue()


# The engine's callable support names the instance by the class and the
# class itself as type[...] of it.
@pytest.mark.parametrize("flags, hint", [(0, "K"), (1, "K"), (2, "type[K]"), (3, "type[K]"), (4, "K"), (10, "type[K]")])
def test_the_default_self_value_follows_the_class_method_bit(st, flags, hint):
    cls_rec = record(tl.CClassDetails, M, "K|0|", st.store)
    method = record(tl.CCallableDetails, M, "K|0|.m|0|", st.store, parent=cls_rec)
    with_vars(method, M, ["Self|"])
    method._SetMethodFlags(flags)
    value = method.GetDefaultSelfTypeVarValue()
    assert (value.name, value.scope) == (hint, si.Scope(M, "K|0|")) and method.fMethodFlags == flags
    assert method.GetSelfTypeVarValue() == value


# --- chains that loop ------------------------------------------------------------------------


def test_a_parent_chain_that_loops_ends_in_recursion_error(st):
    rec = record(tl.CClassDetails, M, "C|0|", st.store)
    with_vars(rec, M, ["T"], parent=rec)
    with pytest.raises(RecursionError):
        rec.GetTypeVarSubstitionDict(M, None)
    with pytest.raises(RecursionError):
        rec.UsesTypeVar("missing", M)
    assert rec.UsesTypeVar("T", M)
