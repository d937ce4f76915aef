"""What Python can plant in a record where native code reads typed objects:
the live lists and dicts behind read-only properties, and __setstate__ of an
object field. The checked reads the module's units share (called here through
ledgerprobe) refuse what is not of the type they give, and read the rest."""

import pytest

import ledgerprobe as lp
from pysource import typeledger as tl


def fresh(cls):
    return cls.__new__(cls)


def with_field(obj, name, value):
    state = list(obj.__reduce__()[2])
    names = [n for n in ("fDefinedScope fNoSubscriptsDefinedScope fDefinedScopeName fNoSubscriptsDefinedScopeName "
                         "fSubscripts fPrimarySingle fParentDetails fFinalized _fSingleFileDetailsDict _fDetailsStore "
                         "fIsGenericClass fIsGenericSubClass fImmediateBaseList fAllBaseDetailsList "
                         "fAllBasesResolved").split()][:len(state)]
    state[names.index(name)] = value
    obj.__setstate__(tuple(state))
    return obj


BASE = fresh(tl.CClassDetails)
FORM = fresh(tl.CSpecialFormDetails)


@pytest.mark.parametrize("entries, error", [
    ([BASE, FORM], None),
    ([], None),
    ([BASE, 42], "Cannot convert int to CClassDetails"),
    ([None], "Cannot convert NoneType to CClassDetails"),
    ([fresh(tl.CCallableDetails)], "Cannot convert pysource.typeledger.CCallableDetails to CClassDetails"),
])
def test_the_flattened_base_list(entries, error):
    d = with_field(fresh(tl.CClassDetails), "fAllBaseDetailsList", [])
    d.fAllBaseDetailsList.extend(entries)  # the live list
    if error:
        with pytest.raises(TypeError, match=error):
            lp.all_base_details(d)
    else:
        assert lp.all_base_details(d) == entries
    assert lp.all_base_details(fresh(tl.CClassDetails)) == []  # None: no entries


@pytest.mark.parametrize("field, error", [
    ([("object", None), ("Base", BASE)], None),
    ([], None),
    ([("Base", 3)], "Cannot convert int to CClassDetails"),
    ([("Base", BASE, 1)], "Expected a pair, got tuple"),
    (["Base"], "Expected a pair, got str"),
    (("Base", BASE), "Expected list, got tuple"),
    (None, "Expected list, got NoneType"),
])
def test_the_immediate_base_list(field, error):
    d = with_field(fresh(tl.CClassDetails), "fImmediateBaseList", field)
    if error:
        with pytest.raises(TypeError, match=error):
            lp.immediate_bases(d)
    else:
        assert lp.immediate_bases(d) == field


class Unhashable:
    __hash__ = None


@pytest.mark.parametrize("value, loc, error", [
    ("record", "a.py", None),
    ("record", "b.py", None),
    (5, "a.py", (TypeError, "Cannot convert int to _CSingleFileTypeVarInfo")),
    ("record", Unhashable(), (TypeError, "unhashable")),
])
def test_the_per_file_records(value, loc, error):
    record = fresh(tl._CSingleFileTypeVarInfo)
    d = with_field(fresh(tl.CTypeLedger), "_fSingleFileDetailsDict", {})
    d._fSingleFileDetailsDict["a.py"] = record if value == "record" else value
    if error:
        with pytest.raises(error[0], match=error[1]):
            lp.single_file_details(d, loc)
    else:
        assert lp.single_file_details(d, loc) is (record if loc == "a.py" else None)
    assert lp.single_file_details(fresh(tl.CTypeLedger), "a.py") is None


@pytest.mark.parametrize("names, i, want", [
    (["T", "U"], 1, "U"), (["T"], 0, "T"),
    (["T"], 1, IndexError), (["T"], -1, IndexError), ([b"T"], 0, TypeError), ([None], 0, TypeError),
])
def test_the_ordered_type_variables(names, i, want):
    info = fresh(tl._CSingleFileTypeVarInfo)
    info.__setstate__((None, None, [], False, None, None, None))
    info.fOrderedTypeVars.extend(names)
    if isinstance(want, type):
        with pytest.raises(want):
            lp.ordered_type_var(info, i)
    else:
        assert lp.ordered_type_var(info, i) == want
    with pytest.raises(IndexError):
        lp.ordered_type_var(fresh(tl._CSingleFileTypeVarInfo), 0)  # None: no entries
