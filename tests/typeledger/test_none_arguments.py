"""A typed argument that is None fails as the operation's first read of it
does in Python, "'NoneType' object has no attribute '<name>'", before the
operation reads anything else: on an object whose own fields are all None
still, from Python and through the table as an importer calls it."""

import inspect

import pytest

import capiconsumer as cc
from pysource import typeledger as tl

MODULE = "pysource.typeledger"
SLOTS = {(cls, slot) for module, cls, slot, callable_ in cc.slot_list() if module == MODULE and callable_}

# (class, operation, the argument that is None, the attribute its first read names)
CASES = [
    (tl.CTypeLedger, "SpecializeSingle", "single", "kind"),
    (tl.CTypeLedger, "_SpecializeWithGivenSubscripts", "single", "loc"),
    (tl._CDetailsStoreImpl, "_GetDetailsForSingle", "single", "kind"),
    (tl._CDetailsStoreImpl, "_GetDetailsForScope", "scope", "IsTopLevelModule"),
    (tl._CDetailsStoreImpl, "_CreateDetailsForScope", "scope", "name"),
    (tl._CDetailsStoreImpl, "_CreateClassDetails", "scope", "IsTopLevelModule"),
    (tl._CDetailsStoreImpl, "_CreateCallableDetails", "scope", "Parent"),
    (tl._CDetailsStoreImpl, "_InitializeSpecialFormDetails", "details", "fSpecialFormName"),
    (tl._CDetailsStoreImpl, "_InitializeLiteralDetails", "details", "fSpecialFormName"),
    (tl._CDetailsStoreImpl, "_GetLiteralValueListFromSpecialForm", "scope", "LeafSubscripts"),
    (tl._CDetailsStoreImpl, "_FindClassOrderedTypeVars", "single", "ibytes"),
    (tl._CDetailsStoreImpl, "_FindDefOrderedTypeVars", "single", "kind"),
    (tl._CDetailsStoreImpl, "_GetBaseNameList", "leaf_cls", "IsClass"),
    (tl._CDetailsStoreImpl, "_FindSingleFileTypeVarInfo", "single", "IsClass"),
    (tl._CDetailsStoreImpl, "_PreferPyiKeyFunc", "single", "scope"),
    (tl._CDetailsStoreImpl, "_FindImmediateBaseList", "partial_details", "fDefinedScopeName"),
    (tl._CDetailsStoreImpl, "_FindEffectiveLiteralBaseList", "details", "fSpecialFormName"),
    (tl._CDetailsStoreImpl, "GetTypeAliasDetailsForName", "scoped_name", "name"),
    (tl._CDetailsStoreImpl, "_FindTypeAliasDetails", "scoped_name", "name"),
    (tl._CDetailsStoreImpl, "_GetTypeAliasDefinition", "single", "kind"),
    (tl._CDetailsStoreImpl, "_GetTypeAliasOrderedTypeVars", "single", "kind"),
    (tl._CDetailsStoreImpl, "_CreateDefLineDetails", "scope", "name"),
    (tl._CDetailsStoreImpl, "_FindAllBasesFromDetails", "leaf_details", "fImmediateBaseList"),  # a method: no slot
]


def python_text(attr):
    try:
        getattr(None, attr)
    except AttributeError as e:
        return str(e)


@pytest.mark.parametrize("cls, name, param, attr", CASES)
def test_a_none_argument_fails_as_its_first_read(cls, name, param, attr):
    obj = cls.__new__(cls)  # no constructor: every field None
    params = [p for p in inspect.signature(getattr(obj, name)).parameters.values() if p.default is p.empty]
    assert param in [p.name for p in params]
    args = [None] * len(params)  # the others too: none of them is read first
    with pytest.raises(AttributeError) as e:
        getattr(obj, name)(*args)
    assert str(e.value) == python_text(attr)
    assert e.value.__traceback__ is not None
    if (cls.__name__, name) in SLOTS:
        with pytest.raises(AttributeError) as e:
            cc.call_slot(MODULE, cls.__name__, name, obj, *args)
        assert str(e.value) == python_text(attr)


def test_an_override_answers_before_the_check():
    class Ledger(tl.CTypeLedger):
        def SpecializeSingle(self, single):
            return single

    assert cc.call_slot(MODULE, "CTypeLedger", "SpecializeSingle", Ledger.__new__(Ledger), None) is None
