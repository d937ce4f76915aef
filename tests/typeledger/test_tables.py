"""The tables of native operations as another module sees them (capiconsumer
compiles them from the module's one declaration): every class's slots in
order, the store's forwarding entries, and which slots Python reaches."""

import pytest

import capiconsumer as cc
from pysource import inferencectx, typeledger as tl

# The slot lists of the details records and the store, as their designs give
# them: a class's table is its base's, overrides in place, then its own.
SINGLE_FILE = ["GetTypeVarSubstitionDict", "_BuildTypeVarSubstitionDict", "GetOrderedTypeVars", "UsesTypeVar",
               "Specialize"]
LEDGER = ["_AddSingleFileDetails", "_Finalize", "_NameMatches", "_GetSingleFileDetails", "GetTypeVarSubstitionDict",
          "GetOrderedTypeVars", "UsesTypeVar", "SpecializeSingle", "Specialize", "_SpecializeWithGivenSubscripts",
          "_SpecializeScopeName"]
CLASS = LEDGER + ["_SetIsGenericClass", "_SetImmediateBaseClassList", "_SetAllBaseDetailsList",
                  "FindMatchingClassDetails"]
SELF_VAR = LEDGER + ["UsesSelfTypeVar", "GetSelfTypeVarValue", "GetDefaultSelfTypeVarValue", "_SetMethodFlags"]
DESTROYABLE = ["destroy", "connect", "emit"]
STORE = DESTROYABLE + ["GetDetails", "GetClassDetails", "GetCallableDetails", "GetTypeAliasDetails",
                       "GetDefLineDetails", "GetDetailsSet", "GetDetailsForInstance", "GetDetailsSetForInstances"]
STORE_IMPL = STORE + """_destroy_impl GetDetails GetDetailsForInstance _IsEnumSubClass GetClassDetailsIfEnumSubClass
    _GetDetailsForSingle _GetDetailsForScope _CreateDetailsForScope _CreateClassDetails _CreateCallableDetails
    _InitializeClassDetails _InitializeSpecialFormDetails _InitializeLiteralDetails _GetLiteralValueListFromSpecialForm
    _FindClassOrderedTypeVars _FindDefOrderedTypeVars _FindTypeParamsNames _GetBaseNameList _FindSingleFileTypeVarInfo
    _FindMethodFlags _PreferPyiKeyFunc _FindImmediateBaseList _FindEffectiveLiteralBaseList _GetCommonBaseDetails
    _GetBuiltinObjectDetails _IsBuiltinObjectClass _FindSingleImmediateBase _FindPrimarySingle
    GetTypeAliasDetailsForName _FindTypeAliasDetails _GetTypeAliasDefinition _GetTypeAliasOrderedTypeVars
    _CreateDefLineDetails""".split()
TABLES = {
    "_CSingleFileTypeVarInfo": SINGLE_FILE, "CTypeLedger": LEDGER, "CDetailsStore": STORE, "CClassDetails": CLASS,
    "CSpecialFormDetails": CLASS + ["_SetLiteralValuesAndTypes", "ContainsLiteralValue",
                                    "ContainsLiteralValueFromTypeOfValue", "GetAllLiteralValues"],
    "CDetailsWithSelfVar": SELF_VAR, "CCallableDetails": SELF_VAR, "CTypeAliasDetails": LEDGER + ["GetTypeAliasScopeInfo"],
    "CDefLineDetails": SELF_VAR + ["GetDefLineScopeInfo"], "_CDetailsStoreImpl": STORE_IMPL,
}


def slots():
    found = {}
    for module, cls, slot, callable_ in cc.slot_list():
        if module == "pysource.typeledger":
            # a forwarded operation's own slot is named after its class
            found.setdefault(cls, []).append((slot.replace("_CDetailsStoreImpl", ""), callable_))
    return found


def test_every_table_in_slot_order():
    assert {cls: [s for s, _ in entries] for cls, entries in slots().items()} == TABLES
    assert [len(TABLES[c]) for c in ("CDetailsStore", "_CDetailsStoreImpl")] == [11, 44]


def test_python_reaches_every_slot_but_the_single_immediate_base():
    for cls, entries in slots().items():
        for slot, _ in entries:
            assert hasattr(getattr(tl, cls), slot) == (slot != "_FindSingleImmediateBase"), (cls, slot)
    assert not hasattr(tl._CDetailsStoreImpl, "_FindSingleImmediateBase")
    assert hasattr(tl._CDetailsStoreImpl, "_FindAllBasesFromDetails")


def store():
    return tl._CDetailsStoreImpl.__new__(tl._CDetailsStoreImpl)


def reached(call):
    """Which operation a call ran: what it returned, or the name its
    unwritten body raises."""
    try:
        return ("ok", call())
    except NotImplementedError as e:
        return ("unwritten", str(e))
    except Exception as e:
        return (type(e).__name__, str(e))


# In the store's table the interface's GetDetails and GetDetailsForInstance
# entries forward to the store's own operations (new slots); the four
# filtered look-ups stay the interface's.
@pytest.mark.parametrize("slot", ["GetDetails", "GetDetailsForInstance"])
def test_the_interface_entries_of_the_store_reach_its_own_operations(slot):
    ctx = inferencectx.CInferContext()
    own = slot + "_CDetailsStoreImpl"
    via_interface = reached(lambda: cc.call_slot("pysource.typeledger", "_CDetailsStoreImpl", slot, store(), None, ctx))
    via_own = reached(lambda: cc.call_slot("pysource.typeledger", "_CDetailsStoreImpl", own, store(), None, ctx))
    via_python = reached(lambda: getattr(store(), slot)(None, ctx))
    assert via_interface == via_own == via_python
    assert via_python[0] != "unwritten" or via_python[1] == "_CDetailsStoreImpl." + slot
    # the forwarder checks what it narrows: the store's own entry takes a context
    got = reached(lambda: cc.call_slot("pysource.typeledger", "_CDetailsStoreImpl", slot, store(), None, 3))
    assert got[0] == "TypeError"


@pytest.mark.parametrize("cls", ["CDetailsWithSelfVar", "CCallableDetails", "CDefLineDetails"])
def test_records_with_a_self_variable_have_their_own_first_entry(cls):
    k = getattr(tl, cls)
    assert k._AddSingleFileDetails is tl.CDetailsWithSelfVar.__dict__["_AddSingleFileDetails"]
    assert k._AddSingleFileDetails is not tl.CTypeLedger.__dict__["_AddSingleFileDetails"]
    for other in ("CClassDetails", "CSpecialFormDetails", "CTypeAliasDetails"):
        assert getattr(tl, other)._AddSingleFileDetails is tl.CTypeLedger.__dict__["_AddSingleFileDetails"]
