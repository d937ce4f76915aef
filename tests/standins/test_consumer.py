"""A native importer (standinconsumer) binds, from the stand-ins' own
headers, every class, variable and function of them that the node module
binds, and calls through what it bound."""

import standinconsumer as sc
from pysource import locationcache, logicalline, pycodeutils, symbolinfo as si, utils
from zelvobase import destroyable


def test_everything_the_node_module_binds_is_there_with_its_signature():
    # 19 classes; 9 + 94 + 33 variables; 8 + 11 + 2 functions
    assert sc.bound_counts() == (19, 136, 21)


def test_calls_through_bound_functions_variables_and_tables():
    assert sc.native_object_for_string_literal("b'\\x41'") == b"A"
    assert sc.native_kinds() == (si.kClassKind, si.kPlainEquivKind, 2, si._kDotLineScopeName)
    assert sc.native_pack_within_expr(7) == si.packedops.PackWithinExpr(7)
    f = si.CKindFilter([si.kClassPrefix])
    assert sc.native_kind_matches(f, si.kClassKind) and not sc.native_kind_matches(f, si.kSetKind)
    assert sc.native_scope_parent(si.Scope("m", "a|0|.b|0|")) == si.Scope("m", "a|0|")
    assert sc.native_builtin_loc(locationcache.CLocationCache("B")) == "B"
    assert sc.native_find_token(")", ("(", ")", ")")) == 2
    assert sc.native_match_or_case(("case", "1", ":")) == logicalline.kCase
    line = utils.GetLogicalsFromText("a = 1\n")[0]
    assert sc.native_token_type(line, 1) == line.fTokTypes[1]
    assert sc.native_pos_info(5) == (0, -1, 5)
    assert sc.native_destroy(destroyable.CDestroyable()) == (1, frozenset())
    assert sc.native_scan(b"a(b)'c'd") == [1, 4, 7, 8]
    assert pycodeutils.CNonNestedScanner  # bound by type above


# What each inference module's binding list names, as its set-up lists it:
# (classes, variables, functions). Every list binds the nine variables of
# zelvobase.destroyable, where the completions builder's set-up says eight.
# The reducer and the definedness support bind CDestroyable with the shared
# table's classes; the others derive classes from it and bind it as a base.
INFERENCE_COUNTS = {
    "pysource.typeledger": (69, 143, 29),
    "pysource.scopewalk": (77, 142, 23),
    "pysource.quirkrules": (78, 143, 33),
    "pysource.canonicalize": (79, 143, 17),
    "pysource.boundprobe": (79, 143, 5),
    "pysource.suggestforge": (78, 143, 20),
}


def test_each_inference_modules_list_names_what_its_set_up_lists():
    assert sc.inference_bound_counts() == INFERENCE_COUNTS


# The slots other modules call by position: (module, class) -> {slot: position}.
FIXED_SLOTS = {
    ("pysource.quirkrules", "CSpecialCasedTypesSupport"): {"destroy": 0, "_destroy_impl": 3, "AddCompletions": 7},
    ("pysource.suggestforge", "CSuggestForge"): {"_AddAllNamesFromResolved": 5, "_AddFullyScopedToDicts": 11},
    ("pysource.boundprobe", "CIsDefinedSupport"): {"_GetInfoFilter": 1, "_IsDefinedFromCompleteLoopData": 4,
                                                   "ProcessCurrentMatch": 5, "HasClassVarHint": 6},
    ("pysource.canonicalize", "CResolvedReducer"): {"ReduceResolved": 0},
}


def test_the_slots_other_modules_call_stand_where_they_call_them():
    import capiconsumer as cc
    tables = {}
    for module, cls, slot, _ in cc.slot_list():
        tables.setdefault((module, cls), []).append(slot)
    for key, slots in FIXED_SLOTS.items():
        assert {s: tables[key].index(s) for s in slots} == slots, key
