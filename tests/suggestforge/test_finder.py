"""The single-scope name finder over small files analysed by the whole chain
(scanner, name walker, scope information, info-bytes iterator, definedness
support) and over scope informations made by hand: which names a scope
defines, uses and imports from __future__, the names by kind, the filters,
what a failure leaves behind, and the collector's view of the object."""

import gc
import sys
import traceback

import pytest

from pysource import scopeinfo, scopewalk as sw, suggestforge as sf, symbolinfo as si
from walkfixtures import engine_over, loc_of, url_prefix, write_tree

SOURCE = '''\
from __future__ import annotations
import os
import json as js
from os import path as p, sep
x = 1
_semi = 2
__priv = 3
def f(a, *b, c=2, **d):
    global x
    x = a + z
    y = 1
    def g():
        nonlocal y
        y = 3
        return y
    return [v for v in b]
class C:
    attr = 1
    ann: int
    def m(self):
        self.q = self.attr
'''

Finder = sf.CSingleScopeNameFinder


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("f"))
    write_tree(root, {"m.py": SOURCE})
    engine = engine_over(root)
    return engine, engine.NewContext(), loc_of(root + "/m.py"), loc_of(root + "/m.pyi")


def found(env, scope, inst=False):
    engine, ctx, loc, _ = env
    finder = Finder(engine)
    assert finder.Find(engine.GetScopeInfo(loc, scope, ctx), inst, ctx) is None
    return finder


def made(env, entries, scope="f|0|"):
    """A finished scope information of the fixture's file holding `entries` (name -> compound bytes)."""
    loc = env[2]
    info = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(loc, scope), {}, 0.0, False)
    info.type_equivs.update(entries)
    return info


# --- construction ------------------------------------------------------------------------------

def test_construction_sets_every_field(env):
    engine = env[0]
    finder = Finder(engine=engine)
    assert finder._fEngine is engine
    assert (finder.fNamesUsed, finder.fDefinedNames, finder.fFromFutureNames, finder._fNamesToSkip) == (
        set(), set(), set(), set())
    assert finder._fNamesForKind == [None] * 256
    assert (finder._fIncludeDotted, finder._fIncludeSubscripted, finder._fIncludePrivate) == (True, True, True)
    support = finder._fIsDefinedSupport
    assert (support._fEngine, support._fLocCache) == (engine, engine._fLocCache)


@pytest.mark.parametrize("args, kwargs, error, text", [
    # (the default None has no location cache to read: named as the argument it is)
    ((), {}, TypeError, "Argument 'engine' has incorrect type (expected pysource.inferenceengine.CInferenceEngine, "
                        "got NoneType)"),
    ((None,), {}, TypeError, "Argument 'engine' has incorrect type"),
    ((1,), {}, TypeError, "Cannot convert int to pysource.inferenceengine.CInferenceEngine"),
    ((None, None), {}, TypeError, "takes at most 1 positional argument (2 given)"),
    ((), {"other": 1}, TypeError, "unexpected keyword argument 'other'"),
])
def test_construction_refuses(args, kwargs, error, text):
    with pytest.raises(error, match=None) as e:
        Finder(*args, **kwargs)
    assert text in str(e.value)


def test_properties_cannot_be_set_and_the_class_not_derived(env):
    finder = Finder(env[0])
    for name in ("_fEngine", "fNamesUsed", "fDefinedNames", "fFromFutureNames", "_fNamesForKind", "_fIncludeDotted",
                 "_fIncludeSubscripted", "_fIncludePrivate", "_fNamesToSkip", "_fIsDefinedSupport"):
        with pytest.raises(AttributeError):
            setattr(finder, name, None)
    with pytest.raises(TypeError):
        type("Sub", (Finder,), {})


def test_an_unconstructed_finder_fails_cleanly(env):
    bare = Finder.__new__(Finder)
    assert (bare.fNamesUsed, bare._fNamesForKind, bare._fIncludeDotted) == (None, None, False)
    with pytest.raises(TypeError, match="'NoneType' is not iterable"):   # the names to skip
        bare.Find(made(env, {"a": b":s"}), False, None)
    with pytest.raises(TypeError):
        bare.GetNamesForKind(1)


# --- what Find lists, over the chain -----------------------------------------------------------

# (scope, read the instance names, name, defined, used, from __future__)
LISTED = [
    ("", False, "annotations", True, True, True),
    ("", False, "os", True, False, False),
    ("", False, "js", True, False, False),
    ("", False, "p", True, False, False),
    ("", False, "sep", True, False, False),
    ("", False, "x", True, False, False),
    ("", False, "f", True, False, False),
    ("", False, "C", True, False, False),
    ("", False, "__priv", True, False, False),      # the finder lists private names
    ("f|0|", False, "a", True, True, False),        # a parameter, read
    ("f|0|", False, "b", True, True, False),
    ("f|0|", False, "z", False, True, False),       # only read: used, not defined
    ("f|0|", False, "x", False, False, False),      # global x: bound in the module
    ("f|0|", False, "g", True, False, False),
    ("f|0|.g|0|", False, "y", True, True, False),   # nonlocal y, then bound
    ("C|0|", False, "attr", True, False, False),
    ("C|0|", False, "ann", True, False, False),     # annotated only
    ("C|0|", False, "m", True, False, False),
    ("C|0|", True, "q", True, False, False),        # the instance names of the class
    ("C|0|.m|0|", False, "self", True, True, False),
]


@pytest.mark.parametrize("scope, inst, name, defined, used, future", LISTED)
def test_what_a_scope_defines_and_uses(env, scope, inst, name, defined, used, future):
    finder = found(env, scope, inst)
    assert (name in finder.fDefinedNames, name in finder.fNamesUsed, name in finder.fFromFutureNames) == (
        defined, used, future)


@pytest.mark.parametrize("scope, never", [("f|0|", "return"), ("f|0|.g|0|", "return")])
def test_names_never_listed(env, scope, never):
    finder = found(env, scope)
    listed = finder.fDefinedNames | finder.fNamesUsed | set().union(*(s for s in finder._fNamesForKind if s))
    assert never not in listed


# (scope, the kind's name in symbolinfo, names of that kind)
KINDS = [
    ("", "kImportKind", {"os", "js"}),
    ("", "kFromImportKind", {"annotations", "p", "sep"}),
    ("", "kImportAsNameKind", {"js", "p"}),
    ("", "kFunctionKind", {"f"}),
    ("", "kClassKind", {"C"}),
    ("f|0|", "kGlobalKind", {"x"}),
    ("f|0|", "kWithinExprKind", {"v"}),            # a comprehension's target, not the function's
    ("f|0|.g|0|", "kNonlocalKind", {"y"}),
    ("C|0|", "kMethodKind", {"m"}),
    ("f|0|", "kSetKind", None),                     # set, set-type-hint and get are never filed
    ("C|0|", "kSetTypeHintKind", None),
    ("f|0|", "kGetKind", None),
]


@pytest.mark.parametrize("scope, kind, names", KINDS)
def test_names_by_kind(env, scope, kind, names):
    got = found(env, scope).GetNamesForKind(getattr(si, kind))
    assert (got if got is None else set(got)) == names


def test_the_results_accumulate_and_a_second_find_adds_nothing(env):
    engine, ctx, loc, _ = env
    finder = found(env, "f|0|")
    before = (set(finder.fDefinedNames), set(finder.fNamesUsed), [s and set(s) for s in finder._fNamesForKind])
    finder.Find(engine.GetScopeInfo(loc, "f|0|", ctx), False, ctx)
    assert (finder.fDefinedNames, finder.fNamesUsed, [s and set(s) for s in finder._fNamesForKind]) == before
    finder.Find(engine.GetScopeInfo(loc, "", ctx), False, ctx)
    assert {"a", "os"} <= finder.fDefinedNames


def test_a_missing_dictionary_changes_nothing(env):
    engine, ctx, loc, _ = env
    info = engine.GetScopeInfo(loc, "f|0|", ctx)
    assert info.inst_type_equivs is None
    finder = Finder(engine)
    assert finder.Find(info, True, ctx) is None
    assert (finder.fDefinedNames, finder.fNamesUsed, finder._fNamesForKind) == (set(), set(), [None] * 256)


# --- entries made by hand ----------------------------------------------------------------------

S, G = si.kSetPrefix, si.kGetPrefix


def at(env, where, entry):
    return (url_prefix(env[3]) if where == "stub" else b"") + entry


@pytest.mark.parametrize("entries, name, defined", [
    ([("own", S)], "x", True),
    ([("own", G)], "x", False),
    ([("stub", S)], "x", True),                                           # a stub's binding in a def scope
    ([("stub", S), ("stub", si.kImportPrefix + b"x")], "x", False),      # a stub's import without import-as
    ([("own", si.kImportPrefix + b"x"), ("own", S)], "x", True),
])
def test_the_verdict_is_the_scopes_own_location(env, entries, name, defined):
    finder = Finder(env[0])
    finder.Find(made(env, {name: b";".join(at(env, w, e) for w, e in entries)}), False, env[1])
    assert (name in finder.fDefinedNames) == defined


def test_entries_left_out_before_the_walk(env):
    finder = Finder(env[0])
    finder.Find(made(env, {"a": b":s", "none": None, "return": S, "a.b": S, "a[0]": S}), False, env[1])
    assert finder.fDefinedNames == {"a", "a.b", "a[0]"}   # dotted and subscripted names are listed


FI = si.kFromImportPrefix


@pytest.mark.parametrize("ibytes, future", [
    (FI + b"__future__ annotations", True),
    (FI + b"__future__ ", True),
    (FI + b"__future__", False),                      # no space after it
    (FI + b"__future__x annotations", False),
    (FI + b"os path", False),
    (si.kImportPrefix + b"__future__ annotations", False),
    (b"", False),
    (FI, False),
    (None, False),                                    # no info bytes: no from-import at all
])
def test_from_future_entries(env, ibytes, future):
    assert Finder(env[0])._IsFromFutureImportName(ibytes) is future


def test_from_future_names_are_used(env):
    finder = Finder(env[0])
    finder.Find(made(env, {"division": FI + b"__future__ division;" + S, "path": FI + b"os path;" + S}, ""),
                False, env[1])
    assert (finder.fFromFutureNames, finder.fNamesUsed) == ({"division"}, {"division"})
    assert finder.GetNamesForKind(si.kFromImportKind) == {"division", "path"}


def test_a_kind_byte_of_255_is_filed_under_255(env):
    finder = Finder(env[0])
    finder.Find(made(env, {"odd": b":\xff"}), False, env[1])
    assert finder.GetNamesForKind(255) == {"odd"}


def test_star_import_copies_filter_their_names(env):
    engine, ctx, loc, _ = env
    info = engine.GetScopeInfo(loc, "", ctx)
    cases = [(info.Copy(False, True, True, frozenset({"x", "os"})), {"x", "os"}),
             (info.Copy(False, True, True, None), set(info.type_equivs) - {n for n in info.type_equivs
                                                                          if n.startswith("_")})]
    for copy, listed in cases:
        finder = Finder(engine)
        finder.Find(copy, False, ctx)
        assert finder.fDefinedNames | finder.fNamesUsed == listed


# --- GetNamesForKind and GetNamesForKinds ------------------------------------------------------

@pytest.fixture
def kinded(env):
    finder = Finder(env[0])
    finder.Find(made(env, {"i": si.kImportPrefix + b"i", "j": si.kImportPrefix + b"j", "k": FI + b"os k",
                           "g": si.kGlobalPrefix}), False, env[1])
    return finder


@pytest.mark.parametrize("kind, want", [
    (300, None), (256, None), (2 ** 70, None),
    (-1, None), (-150, None), (-256, None), (-(2 ** 70), None),   # a negative kind is no kind code
    (0, None), (True, None),
    (ord(si.kImportPrefix[1:2]), {"i", "j"}),
])
def test_names_for_one_kind(kinded, kind, want):
    assert kinded.GetNamesForKind(kind) == want


@pytest.mark.parametrize("kind, error", [("a", TypeError), (1.5, TypeError), (None, TypeError)])
def test_names_for_a_kind_that_is_no_integer(kinded, kind, error):
    with pytest.raises(error):
        kinded.GetNamesForKind(kind)


def test_names_for_kinds(kinded):
    imp, frm, glb = (ord(p[1:2]) for p in (si.kImportPrefix, si.kFromImportPrefix, si.kGlobalPrefix))
    stored = {k: set(kinded.GetNamesForKind(k)) for k in (imp, frm, glb)}
    assert kinded.GetNamesForKinds(1, 2) is None
    assert kinded.GetNamesForKinds(imp) is kinded.GetNamesForKind(imp)
    assert kinded.GetNamesForKinds(1, imp, 2) is kinded.GetNamesForKind(imp)
    two = kinded.GetNamesForKinds(imp, frm)
    assert two == {"i", "j", "k"} and two is not kinded.GetNamesForKind(imp)
    assert kinded.GetNamesForKinds(imp, frm, glb, -1) == {"i", "j", "k", "g"}
    assert {k: kinded.GetNamesForKind(k) for k in stored} == stored
    with pytest.raises(TypeError, match=r"takes at least 1 positional argument \(0 given\)"):
        kinded.GetNamesForKinds()


# --- failures ----------------------------------------------------------------------------------

def entry_of_traceback(e, qualname):
    return [(fr.name, fr.filename) for fr in traceback.extract_tb(e.__traceback__) if fr.name == qualname]


@pytest.mark.parametrize("call, error, text", [
    (lambda f, env: f.Find(None, False, None), TypeError,
     "Argument 'info' has incorrect type (expected pysource.scopeinfo.CScopeInfo, got NoneType)"),
    (lambda f, env: f.Find(None, True, None), TypeError, "Argument 'info' has incorrect type"),
    (lambda f, env: f.Find("info", False, None), TypeError, "Argument 'info' has incorrect type"),
    (lambda f, env: f.Find(made(env, {"a": S}), False, None, 1), TypeError, "takes exactly 3 positional"),
    (lambda f, env: f._MaybeAddSingleName(made(env, {}), "a", S, "", 5), TypeError, "Argument 'ctx'"),
    (lambda f, env: f._IsFromFutureImportName("text"), TypeError, "Argument 'ibytes' has incorrect type"),
    (lambda f, env: f._MaybeAddSingleName(made(env, {}), b"a", S, "f|0|", None), TypeError,
     "Expected str, got bytes"),
])
def test_argument_failures(env, call, error, text):
    finder = Finder(env[0])
    with pytest.raises(error) as e:
        call(finder, env)
    assert text in str(e.value)


def test_a_failure_names_the_operation(env):
    finder = Finder(env[0])
    with pytest.raises(TypeError, match="Argument 'ctx' has incorrect type") as e:
        finder.Find(made(env, {"a": S}), False, "ctx")
    assert entry_of_traceback(e.value, "pysource.suggestforge.CSingleScopeNameFinder.Find") == [
        ("pysource.suggestforge.CSingleScopeNameFinder.Find", "suggestforge.py")]


def pooled_iterator(env):
    """An idle info-bytes iterator on top of the pool: the next one taken."""
    it = sw.SingleResolvedIter(b":s", env[2], "", env[0], env[1])
    inner = it._fInfoBytesIter
    it.Done()
    return inner


@pytest.mark.parametrize("spoil, error", [
    (lambda f: f._fNamesForKind.clear(), IndexError),                    # in the middle of the walk
    (lambda f: f._fNamesForKind.__setitem__(ord(si.kGlobalPrefix[1:2]), 5), TypeError),
])
def test_a_failing_walk_hands_its_iterator_back(env, spoil, error):
    finder = Finder(env[0])
    spoil(finder)
    finder.fNamesUsed.add("kept")
    top = pooled_iterator(env)
    with pytest.raises(error):
        finder._MaybeAddSingleName(made(env, {}), "a", G + b";" + si.kGlobalPrefix, "f|0|", env[1])
    assert finder.fNamesUsed == {"kept", "a"}                              # what came before the failure stays
    assert sw.InfoBytesIter(b":s", env[2], "", env[0], env[1]) is top


def test_a_failing_verdict_comes_after_the_iterator_went_back(env):
    finder = Finder(env[0])
    top = pooled_iterator(env)
    with pytest.raises(TypeError, match="Expected str, got bytes"):
        finder._MaybeAddSingleName(made(env, {}), b"a", G + b";" + si.kGlobalPrefix, "f|0|", env[1])
    assert finder.fNamesUsed == {"a"} and finder.GetNamesForKind(ord(si.kGlobalPrefix[1:2])) == {"a"}
    assert sw.InfoBytesIter(b":s", env[2], "", env[0], env[1]) is top


# --- the collector ------------------------------------------------------------------------------

def test_the_collector_sees_the_reference_fields(env):
    finder = Finder(env[0])
    own = [finder._fEngine, finder.fNamesUsed, finder.fDefinedNames, finder.fFromFutureNames,
           finder._fNamesForKind, finder._fNamesToSkip, finder._fIsDefinedSupport]
    referents = gc.get_referents(finder)
    assert all(any(r is o for r in referents) for o in own)


def test_a_cycle_through_the_finder_is_collected(env):
    finder = Finder(env[0])
    finder.fNamesUsed.add(("cycle", None))
    finder._fNamesForKind[7] = [finder]
    probe = finder._fNamesToSkip
    count = sys.getrefcount(probe)
    del finder
    gc.collect()
    assert sys.getrefcount(probe) == count - 1
