"""Class records: the store interface's filtered lookups, the base lists
(a failing list leaves the shared record as it was), the hierarchy search,
and the literal values of special forms."""

import pytest

from pysource import symbolinfo as si, typeledger as tl
from recsupport import M, STUB, record, stubbed_store


@pytest.fixture(scope="module")
def st():
    return stubbed_store()


# --- the store interface -----------------------------------------------------------------------


class Answering(tl.CDetailsStore):
    answer = None

    def GetDetails(self, arg, ctx):
        return self.answer


LOOKUPS = ["GetClassDetails", "GetCallableDetails", "GetTypeAliasDetails", "GetDefLineDetails"]
# (class of the answer, the lookups that pass it)
ANSWERS = [
    ("CClassDetails", {"GetClassDetails"}),
    ("CSpecialFormDetails", {"GetClassDetails"}),
    ("CCallableDetails", {"GetCallableDetails"}),
    ("CDefLineDetails", {"GetDefLineDetails"}),
    ("CTypeAliasDetails", {"GetTypeAliasDetails"}),
    ("CDetailsWithSelfVar", set()),
    ("CTypeLedger", set()),
    (None, set()),
]


@pytest.mark.parametrize("cls, passing", ANSWERS)
def test_lookups_filter_the_answer_by_class(cls, passing):
    store = Answering()
    store.answer = None if cls is None else getattr(tl, cls).__new__(getattr(tl, cls))
    for name in LOOKUPS:
        assert getattr(store, name)(object(), None) is (store.answer if name in passing else None), name


def test_the_interface_alone_is_abstract():
    plain = tl.CDetailsStore()
    for name in LOOKUPS + ["GetDetails", "GetDetailsForInstance"]:
        with pytest.raises(NotImplementedError):
            getattr(plain, name)(None, None)
    for name in ("GetDetailsSet", "GetDetailsSetForInstances"):
        with pytest.raises(NotImplementedError):
            getattr(plain, name)(None, None)
        with pytest.raises(TypeError, match="'resolved'"):
            getattr(plain, name)([], None)
    wrong = Answering()
    wrong.answer = 3
    with pytest.raises(TypeError, match="Cannot convert int to pysource.typeledger.CTypeLedger"):
        wrong.GetClassDetails(None, None)


# --- base lists ----------------------------------------------------------------------------------


def klass(st, name, loc=M, resolved=True, generic_sub=False, generic=False):
    rec = record(tl.CClassDetails, loc, name, st.store)
    rec._SetIsGenericClass(generic, generic_sub)
    if not resolved:
        rec._SetImmediateBaseClassList([("X", None)])
    return rec


def test_a_new_record(st):
    rec = klass(st, "C|0|")
    assert (rec.fIsGenericClass, rec.fIsGenericSubClass, rec.fImmediateBaseList, rec.fAllBaseDetailsList,
            rec.fAllBasesResolved) == (False, False, [], [], True)
    assert rec.FindMatchingClassDetails(rec.fDefinedScope, False) is rec


# (bases: (resolved, generic subclass, generic) or None for an unresolved one; resolved, generic subclass)
BASES = [
    ([], True, False),
    ([None], False, False),
    ([(True, False, False), None], False, False),
    ([(True, False, False), (True, False, False)], True, False),
    ([(False, False, False)], False, False),
    ([(True, True, False)], True, True),
    ([(True, False, True)], True, False),
]


@pytest.mark.parametrize("bases, resolved, generic_sub", BASES)
def test_immediate_bases_set_the_flags(st, bases, resolved, generic_sub):
    entries = [("B%d" % i, None if b is None else klass(st, "B%d|0|" % i, resolved=b[0], generic_sub=b[1],
                                                           generic=b[2]))
               for i, b in enumerate(bases)]
    rec = klass(st, "C|0|")
    rec._SetImmediateBaseClassList(entries)
    assert rec.fImmediateBaseList is entries
    assert (rec.fAllBasesResolved, rec.fIsGenericSubClass) == (resolved, generic_sub)


@pytest.mark.parametrize("bad, error", [
    (None, TypeError),
    ([("A", None), ("B", 3)], AssertionError if __debug__ else TypeError),
    ([("A", None), ("B",)], ValueError),
    ([("A", None), ("B", None, None)], ValueError),
    ([("A", None), 7], TypeError),
])
def test_a_failing_immediate_base_list_leaves_the_record_as_it_was(st, bad, error):
    rec = klass(st, "C|0|")
    before = rec.fImmediateBaseList
    with pytest.raises(error):
        rec._SetImmediateBaseClassList(bad)
    assert rec.fImmediateBaseList is before and rec.fAllBasesResolved


def test_the_assertion_names_the_record_and_the_list(st):
    if not __debug__:
        pytest.skip("a check that runs with assertions only")
    rec = klass(st, "C|0|")
    with pytest.raises(AssertionError, match=r"^self=CClassDetails\(.* immediate_base_list=\[\('B', 3\)\]$"):
        rec._SetImmediateBaseClassList([("B", 3)])


def test_the_hierarchy_search(st):
    rec = klass(st, "C|0|[int]")
    first, second = klass(st, "A|0|"), klass(st, "B|0|")
    rec._SetAllBaseDetailsList([first, second])
    both = {first.fDefinedScope, second.fDefinedScope}
    assert rec.FindMatchingClassDetails(both, False) is first
    assert rec.FindMatchingClassDetails(both | {rec.fDefinedScope}, False) is rec
    assert rec.FindMatchingClassDetails(si.Scope(M, "C|0|"), True) is rec
    assert rec.FindMatchingClassDetails(si.Scope(M, "C|0|"), False) is None
    assert rec.FindMatchingClassDetails(set(), True) is None
    # stub scopes are matched at their primary location; the caller's set stays as it was
    asked = {si.Scope(STUB, "B|0|")}
    assert rec.FindMatchingClassDetails(asked, False) is second and asked == {si.Scope(STUB, "B|0|")}
    assert rec.FindMatchingClassDetails(asked, False, False) is None
    assert rec.FindMatchingClassDetails(si.Scope(STUB, "A|0|"), False, False) is first


def test_a_set_without_expansion_needs_no_store(st):
    rec = tl.CClassDetails(si.Scope(M, "C|0|"), None, None, None)
    assert rec.FindMatchingClassDetails({si.Scope(M, "C|0|")}, False, False) is rec
    with pytest.raises(AttributeError, match="'_fLocCache'"):
        rec.FindMatchingClassDetails(si.Scope(M, "C|0|"), False)
    with pytest.raises(TypeError, match="Expected set"):
        rec.FindMatchingClassDetails(type("S", (set,), {})(), False)
    rec._SetAllBaseDetailsList([None])
    with pytest.raises(AttributeError, match="'fDefinedScope'"):
        rec.FindMatchingClassDetails({si.Scope(M, "D|0|")}, False, False)


# --- special forms -------------------------------------------------------------------------------


def literal(st, values, name="Literal|0|[x]"):
    rec = record(tl.CSpecialFormDetails, "<typing>", name, st.store)
    if values is not None:
        rec._SetLiteralValuesAndTypes(values, [])
    return rec


def test_the_form_name_is_the_plain_leaf(st):
    assert [literal(st, None, n).fSpecialFormName for n in ("Literal|0|[1]", "Union|0|[int,str]", "Final|0|")] == \
        ["Literal", "Union", "Final"]


# (values; contained; not contained)
CONTAINS = [
    ([True, 1], [True, 1], [False, 0]),
    ([1], [1], [True]),
    ([True], [True], [1]),
    (["a"], ["a"], [b"a"]),
    ([], [], [None, 0, False, "a"]),
    ([None, b"x", si.FullyScopedName(M, "", "E.a")], [None, b"x", si.FullyScopedName(M, "", "E.a")], ["E.a"]),
]


@pytest.mark.parametrize("values, inside, outside", CONTAINS)
def test_literal_containment_keeps_bools_apart(st, values, inside, outside):
    rec = literal(st, values)
    assert [rec.ContainsLiteralValue(v) for v in inside] == [True] * len(inside)
    assert [rec.ContainsLiteralValue(v) for v in outside] == [False] * len(outside)


def test_literal_value_sets(st):
    rec = literal(st, [1, 1, 2])
    assert rec.fNonBoolLiteralValues == frozenset({1, 2}) and rec.fBoolLiteralValues is None
    assert literal(st, []).GetAllLiteralValues() == [] and literal(st, None).GetAllLiteralValues() == []
    values = literal(st, [False, 3, "a"]).GetAllLiteralValues()
    assert values[0] is False and sorted(values[1:], key=str) == [3, "a"]


# (this form's values, the other's (None: plain class details, a str: another form's name), meet)
MEETS = [
    ([1, 2], None, False),
    ([1, 2], "Union|0|[int]", False),
    ([1, 2], [2, 3], True),
    ([1, 2], [3], False),
    ([True], [1], False),
    ([False], [False, "x"], True),
    (None, [1], False),
]


@pytest.mark.parametrize("mine, theirs, meet", MEETS)
def test_literal_forms_meet_on_a_shared_value(st, mine, theirs, meet):
    if theirs is None:
        other = record(tl.CClassDetails, M, "int|0|", st.store)
    elif isinstance(theirs, str):
        other = literal(st, None, theirs)
    else:
        other = literal(st, theirs)
    assert literal(st, mine).ContainsLiteralValueFromTypeOfValue(other) is meet


def test_a_failing_value_list_leaves_the_form_as_it_was(st):
    rec = literal(st, [True, 1])
    with pytest.raises(TypeError):
        rec._SetLiteralValuesAndTypes([False, []], [])
    with pytest.raises(TypeError, match="not iterable"):
        rec._SetLiteralValuesAndTypes(None, [])
    assert (rec.fBoolLiteralValues, rec.fNonBoolLiteralValues) == (frozenset({True}), frozenset({1}))
    if __debug__:
        with pytest.raises(AssertionError):
            literal(st, None, "Union|0|[int]")._SetLiteralValuesAndTypes([1], [])
