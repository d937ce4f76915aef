"""The binding lists of the eight native modules, checked whole: one module
(wholeconsumer) binds every entry any of them names, against the modules
the package builds, and every Python-visible operation of the eight
modules' classes, called through another module's view of their tables
(capiconsumer's probes), runs its body: only the abstract ones raise
NotImplementedError."""

import json
import os
import sys

import pytest

from childrun import run_child

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))  # the generator's package

from classgen import reader  # noqa: E402

CONSUMERS = ["pysource/_quickbits/quickbits.decl", "pysource/nodelore/nodelore.decl",
             "pysource/typeledger/typeledger.decl", "pysource/scopewalk/scopewalk.decl",
             "pysource/quirkrules/quirkrules.decl", "pysource/canonicalize/canonicalize.decl",
             "pysource/boundprobe/boundprobe.decl", "pysource/suggestforge/suggestforge.decl"]
WHOLE = "tests/native/wholeconsumer/wholeconsumer.decl"


def named(decl):
    """{exporter: (classes, variables, functions)} that a declaration's
    binds(...) lines name, resolved by the generator (each a set of names)."""
    out = {}
    for b in reader.load(ROOT, decl).binds:
        c, v, f = out.setdefault(b.name, (set(), set(), set()))
        c.update(name for name, _, _ in b.class_list)
        v.update(e.name for e in b.var_entries)
        f.update(e.name for e in b.func_entries)
    return out


# What the union of the eight lists names from each module: (classes, variables, functions).
COUNTS = {
    "builtins": (3, 0, 0), "pysource.bytebuffer": (2, 0, 0), "pysource.strutils": (1, 0, 11), "array": (1, 0, 0),
    "pysource.optpgen": (2, 0, 0), "pysource._quickbits": (3, 1, 4), "pysource.pycodeutils": (2, 0, 0),
    "zelvobase.destroyable": (3, 9, 0), "pysource.symbolinfo": (11, 94, 38), "pysource.locationcache": (1, 0, 0),
    "pysource.logicalline": (1, 33, 2), "pysource.usageordereddict": (3, 0, 0), "pysource.scopeinfo": (4, 1, 0),
    "pysource.boundprobe": (1, 0, 0), "pysource.nodelore": (10, 0, 1), "pysource.literalvalues": (3, 0, 0),
    "pysource.infercalls": (7, 0, 0), "pysource.infertyping": (2, 0, 0), "pysource.quirkrules": (1, 0, 0),
    "pysource.suggestforge": (1, 0, 0), "pysource.canonicalize": (1, 0, 0), "pysource.inferenceengine": (2, 0, 0),
    "pysource.scopewalk": (3, 1, 1), "pysource.inferencectx": (2, 4, 0), "pysource.typeledger": (10, 0, 0),
}


def test_the_whole_list_is_the_union_of_the_eight():
    union = {}
    for decl in CONSUMERS:
        for module, sets in named(decl).items():
            for mine, theirs in zip(union.setdefault(module, (set(), set(), set())), sets):
                mine.update(theirs)
    whole = named(WHOLE)
    assert whole == union
    assert {m: tuple(len(s) for s in sets) for m, sets in whole.items()} == COUNTS


@pytest.mark.parametrize("flags", [(), ("-W", "error")], ids=["python", "-W error"])
def test_everything_bound_at_once_against_the_built_modules(flags):
    # a class larger than its declaration warns: under -W error that fails the import
    rc, out, err = run_child("""
        import wholeconsumer
        print(wholeconsumer.bound_counts())
    """, *flags)
    assert rc == 0, err
    totals = tuple(sum(n[i] for n in COUNTS.values()) for i in range(3))
    assert out.strip() == str(totals)


def test_each_bound_entry_is_what_the_built_module_holds():
    """Each class a type of its module holding its table of native
    operations (every declared class publishes one); each variable and
    function among the module's published entries, a variable's capsule
    named by its declared type (a function's text is checked at the bind)."""
    rc, out, err = run_child("""
        import ctypes, importlib, json
        import wholeconsumer  # noqa: F401  (everything bound: every module imported)
        name_of = ctypes.pythonapi.PyCapsule_GetName
        name_of.restype, name_of.argtypes = ctypes.c_char_p, [ctypes.py_object]
        out = {}
        for module, classes, entries in json.loads(input()):
            m = importlib.import_module(module)
            capi = vars(m).get("__zelvo_capi__", {})
            out[module] = ([[c, isinstance(getattr(m, c, None), type) and "__zelvo_vtable__" in vars(getattr(m, c))]
                            for c in classes],
                           {e: name_of(capi[e]).decode() if e in capi else None for e in entries})
        print(json.dumps(out))
    """.replace("input()", "%r" % json.dumps(expected_entries())))
    assert rc == 0, err
    got = json.loads(out)
    for b in reader.load(ROOT, WHOLE).binds:
        if b.decl is None:
            continue
        tables, texts = got[b.name]
        assert tables == [[name, True] for name, _, _ in b.class_list], b.name
        assert all(texts[e.name] for e in b.func_entries), (b.name, texts)
        assert {e.name: texts[e.name] for e in b.var_entries} == {e.name: C_TYPES.get(e.vtype, e.vtype + " *")
                                                                  for e in b.var_entries}, b.name


# A published variable's declared type -> the text its capsule carries (a declared class: its instance by pointer).
C_TYPES = {"char": "char", "int": "int", "double": "double", "size": "Py_ssize_t", "object": "PyObject *"}


def expected_entries():
    return [(b.name, [name for name, _, _ in b.class_list], [e.name for e in b.var_entries + b.func_entries])
            for b in reader.load(ROOT, WHOLE).binds if b.decl is not None]


# --- every operation through the probes -----------------------------------------------------------

EIGHT = ["pysource._quickbits", "pysource.nodelore", "pysource.typeledger", "pysource.scopewalk",
         "pysource.quirkrules", "pysource.canonicalize", "pysource.boundprobe", "pysource.suggestforge"]

# The abstract operations: an interface's own, answered by the classes that derive from it.
ABSTRACT = {
    ("pysource.nodelore", "CAtomWithTrailers", "GetAtom"), ("pysource.nodelore", "CAtomWithTrailers", "GetTrailers"),
    ("pysource.nodelore", "CPGenAnalyzer", "AnalyzeSingleLogical"),
    ("pysource.nodelore", "CPGenParserImpl", "AnalyzeSingleLogical"),   # the parser driver inherits it as it is
    ("pysource.canonicalize", "CResolvedReducer", "ReduceResolved"),
} | {("pysource.typeledger", "CDetailsStore", s) for s in ("GetDetails", "GetClassDetails", "GetCallableDetails",
                                                           "GetTypeAliasDetails", "GetDefLineDetails",
                                                           "GetDetailsSet", "GetDetailsForInstance",
                                                           "GetDetailsSetForInstances")}

# Each slot that Python reaches too, called through the probe on an object
# of its class made without its constructor, with None for as many arguments as it asks for: what each
# call raised, by (module, class, slot).
SWEEP = """
    import importlib, json
    import capiconsumer as cc
    modules = %r
    raised, reached = {}, 0
    for module, cls, slot, callable_ in cc.slot_list():
        if module not in modules or not callable_:
            continue
        k = getattr(importlib.import_module(module), cls)
        if not hasattr(k, slot):   # native callers only: they pass what the declaration types
            continue
        try:
            obj = k.__new__(k)
        except (TypeError, NotImplementedError):  # no allocation from Python, or an iterator's refusal
            continue
        args = []
        while True:
            try:
                cc.call_slot(module, cls, slot, obj, *args)
                break
            except TypeError as e:
                if not str(e).startswith("missing argument") or len(args) > 12:
                    break
                args.append(None)
            except NotImplementedError as e:
                raised["%%s %%s %%s" %% (module, cls, slot)] = str(e)
                break
            except Exception:
                break
        reached += 1
    print(json.dumps([reached, raised]))
""" % EIGHT


def test_only_the_abstract_operations_raise_not_implemented():
    rc, out, err = run_child(SWEEP, timeout=600)
    assert rc == 0, err
    reached, raised = json.loads(out.strip().splitlines()[-1])
    assert reached > 500
    found = {tuple(k.split()) for k in raised}
    # the store's four filtered look-ups reach its abstract GetDetails: all eight raise alike
    assert found <= ABSTRACT and {k for k in ABSTRACT if k[1] != "CDetailsStore"} <= found, sorted(found ^ ABSTRACT)
    assert set(raised.values()) == {""}   # no message: each is an interface's own

