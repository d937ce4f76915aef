"""Specialisation of singles and scope names by a record's subscripts, and
hierarchies that loop (bases of each other, delegations that come back)."""

import os

import pytest

from pysource import symbolinfo as si, typeledger as tl
from recsupport import Store, class_single, def_single, engine_over, loc_of, record

M, OTHER = "m.py", "o.py"


@pytest.fixture(scope="module")
def st():
    return Store()


def generic(rec, sub=True):
    rec._SetIsGenericClass(False, sub)
    return rec


def single(ibytes, scope_name, loc=M):
    return si.SingleResolvedInfo(ibytes, loc, scope_name)


# (record's scope name, question: loc, scope name, subscripts, default; answer)
SCOPE_NAMES = [
    ("C|0|[int]", (M, "", "[int]", "d"), "d"),
    ("C|0|[int]", (M, "C|0|", None, None), "C|0|[int]"),
    ("C|0|[int]", (M, "C|0|.m|0|", None, None), "C|0|[int].m|0|"),
    ("C|0|[int]", (M, "C|0|.m|0|.x", "[int]", None), "C|0|[int].m|0|.x"),
    ("C|0|[int]", (M, "C|0|", "[str]", "d"), "d"),
    ("C|0|", (M, "C|0|.m|0|", "[str]", None), "C|0|[str].m|0|"),
    ("C|0|", (M, "C|0|", None, None), "C|0|"),
    ("a|0|.C|0|[int]", (M, "a|0|.C|0|.m|0|", None, None), "a|0|.C|0|[int].m|0|"),
    ("a|0|.C|0|[int]", (M, "b|0|.C|0|", None, "d"), "d"),
    ("C|0|[int]", (M, "D|0|", None, "d"), "d"),
    ("C|0|[int]", (OTHER, "C|0|", None, "d"), "d"),
]


@pytest.mark.parametrize("name, question, answer", SCOPE_NAMES)
def test_scope_names(st, name, question, answer):
    assert record(tl.CClassDetails, M, name, st.store)._SpecializeScopeName(*question) == answer


def test_an_empty_scope_name_needs_no_store():
    rec = tl.CClassDetails(si.Scope(M, "C|0|[int]"), None, None, None)
    assert rec._SpecializeScopeName(M, "", "[int]", "d") == "d"
    with pytest.raises(AttributeError, match="'_fLocCache'"):
        rec._SpecializeScopeName(M, "C|0|", "[int]", "d")


def test_bases_answer_with_their_own_subscripts_also_from_another_file(st):
    base = record(tl.CClassDetails, OTHER, "B|0|[str]", st.store)
    derived = record(tl.CClassDetails, M, "D|0|[int]", st.store)
    derived._SetAllBaseDetailsList([base])
    assert derived._SpecializeScopeName(OTHER, "B|0|.m|0|", None, "d") == "B|0|[str].m|0|"
    # (only under the record's own subscripts do the bases answer)
    assert derived._SpecializeScopeName(OTHER, "B|0|.m|0|", "[bytes]", "d") == "d"
    parent = record(tl.CClassDetails, M, "P|0|[float]", st.store)
    inner = record(tl.CClassDetails, M, "P|0|.I|0|", st.store, parent=parent)
    assert inner._SpecializeScopeName(M, "P|0|.x|0|", None, "d") == "P|0|[float].x|0|"
    assert inner._SpecializeScopeName(OTHER, "P|0|.x|0|", None, "d") == "d"


def test_bases_of_each_other_end_the_walk(st):
    a = record(tl.CClassDetails, M, "A|0|[int]", st.store)
    b = record(tl.CClassDetails, M, "B|0|[str]", st.store)
    a._SetAllBaseDetailsList([b, a])
    b._SetAllBaseDetailsList([a])
    assert a._SpecializeScopeName(M, "Z|0|", None, "d") == "d"
    assert a._SpecializeScopeName(M, "B|0|.x|0|", None, "d") == "B|0|[str].x|0|"
    assert b._SpecializeScopeName(M, "A|0|", None, None) == "A|0|[int]"


# --- singles ---------------------------------------------------------------------------------


def test_singles_of_other_kinds_and_unspecialized_records_come_back_as_they_are(st):
    rec = record(tl.CClassDetails, M, "C|0|[int]", st.store)
    bare = record(tl.CClassDetails, M, "C|0|", st.store)
    for s in (single(b"a.b", "C|0|"), single(si.kModulePrefix + b"os", ""), class_single(M, "C|0|")):
        if s.kind != si.kClassKind:
            assert rec.SpecializeSingle(s) is s
        assert bare.SpecializeSingle(s) is s


# (single's info bytes, its scope name; specialised info bytes, scope name)
SINGLES = [
    (b":cC|0|", "", b":cC|0|[int]", ""),
    (si.packedops.PackClassInfo("C|0|", "Base[T]", "[T]"), "",
     b":cC|0|[int] " + si.packedops.PackClassInfo("C|0|", "Base[T]", "[T]").split(b" ", 1)[1], ""),
    (si.kInstancePrefix + b"C|0|", "C|0|", si.kInstancePrefix + b"C|0|", "C|0|[int]"),
    (si.kTypeHintPrefix + b"C", "C|0|.m|0|", si.kTypeHintPrefix + b"C", "C|0|[int].m|0|"),
    (si.packedops.PackDefInfo(si.kMethodKind, "m|0|", "self", None, None, None), "C|0|",
     si.packedops.PackDefInfo(si.kMethodKind, "m|0|", "self", None, None, None), "C|0|[int]"),
]


@pytest.mark.parametrize("ibytes, scope_name, out_bytes, out_scope", SINGLES)
def test_singles_carry_the_subscripts(st, ibytes, scope_name, out_bytes, out_scope):
    rec = record(tl.CClassDetails, M, "C|0|[int]", st.store)
    got = rec.SpecializeSingle(single(ibytes, scope_name))
    assert (got.ibytes, got.scope_name, got.loc) == (out_bytes, out_scope, M)


def test_a_method_of_a_base_is_specialised_by_the_base(st):
    base = record(tl.CClassDetails, M, "B|0|[str]", st.store)
    derived = record(tl.CClassDetails, M, "D|0|[int]", st.store)
    derived._SetAllBaseDetailsList([base])
    assert derived.SpecializeSingle(def_single(M, "B|0|", "m|0|")).scope_name == "B|0|[str]"
    elsewhere = def_single(M, "X|0|", "m|0|")
    assert derived.SpecializeSingle(elsewhere) is elsewhere


def test_a_type_alias_takes_the_subscripts_on_its_name(st):
    alias = single(si.packedops.PackTypeAlias("P", "[T]", "list[T]"), "C|0|")
    rec = record(tl.CClassDetails, M, "C|0|[int]", st.store)
    got = rec._SpecializeWithGivenSubscripts(alias, "[int]")
    assert got.ibytes == si.packedops.PackTypeAlias("P[int]", "[T]", "list[T]")
    assert got.scope_name == "C|0|[int]"
    with pytest.raises(TypeError):
        record(tl.CClassDetails, M, "C|0|", st.store)._SpecializeWithGivenSubscripts(alias, None)


def test_specialize_gives_the_primary_single_of_generic_subclasses_only(st):
    plain = record(tl.CClassDetails, M, "C|0|", st.store)
    assert plain.Specialize("[int]", None) is None
    got = generic(record(tl.CClassDetails, M, "C|0|", st.store)).Specialize("[int]", None)
    assert (got.ibytes, got.scope_name) == (b":cC|0|[int]", "")
    assert record(tl.CCallableDetails, M, "f|0|", st.store).Specialize("[int]", None).ibytes == b":cf|0|[int]"
    with pytest.raises(TypeError, match="Expected str, got int"):
        generic(record(tl.CClassDetails, M, "C|0|", st.store)).Specialize(3, None)


def test_new_subscripts_replace_old_ones_through_the_store():
    engine, root = engine_over({"m.py": "class C[T]:\n    pass\n"})
    store, loc = engine._fDetailsStore, loc_of(os.path.join(root, "m.py"))
    unspecialized = store.GetDetails(si.Scope(loc, "C|0|"), engine.NewContext())
    assert unspecialized is not None and unspecialized.fIsGenericSubClass
    rec = generic(record(tl.CClassDetails, loc, "C|0|[int]", store))
    got = rec.Specialize("[str]", engine.NewContext())
    assert got == unspecialized.Specialize("[str]", engine.NewContext())
    assert got.ibytes.startswith(b":cC|0|[str]") and b"[int]" not in got.ibytes


class Deflecting(tl.CClassDetails):
    """A record whose hierarchy search answers with another record."""
    other = None

    def FindMatchingClassDetails(self, spec, no_subscript_match, primary_expand_spec=True):
        return self.other


def test_delegations_that_come_back_end_in_recursion_error(st):
    a = record(Deflecting, M, "A|0|[int]", st.store)
    b = record(Deflecting, M, "B|0|[int]", st.store)
    a.other, b.other = b, a
    with pytest.raises(RecursionError):
        a.SpecializeSingle(def_single(M, "A|0|", "m|0|"))
