"""CScopeInfoIter: the orders of name and attribute walks with each scope's
two flags, over a tree the test writes (the real engine) and over a scripted
engine where the walk needs what the engine here does not give (def-line
scopes, class details); star imports against what `from m import *` binds
in CPython (names against symtable: tests/scopecheck)."""

import os
import subprocess
import sys

import pytest

from pysource import inferenceengine as ie, scopeinfo, scopewalk as sw, symbolinfo as si

from walkfixtures import STDLIB, loc_of, tree_fixture, write_tree

TREE = {
    "m.py": """\
        class K:
            class Inner:
                x = 1
            def meth(self, x):
                def inner():
                    return x
                return inner
        def f(): pass
        def f(): pass
        def h(): pass
        def h(): pass
        def h(): pass
        """,
    # star imports: a cycle, a diamond, __all__ as list and tuple, a nested restriction, a missing module
    "a.py": "from b import *\nA = 1\n",
    "b.py": "from a import *\n__all__ = ['B']\nB = 2\nC = 3\n",
    "top.py": "from left import *\nfrom right import *\n",
    "left.py": "from base import *\nL = 1\n",
    "right.py": "from base import *\nR = 1\n",
    "base.py": "X = Z = 1\n_hidden = 2\n",
    "chain.py": "from outer import *\n",
    "outer.py": "from inner import *\n__all__ = ('O', 'X')\nO = 1\n",
    "inner.py": "__all__ = ['X', 'Y']\nX = Y = Q = 1\n",
    "miss.py": "from no_such_module_here import *\nM = 1\n",
}
STARRED = ["a", "b", "top", "left", "chain", "outer", "inner"]
TREE.update({"use_%s.py" % m: "from %s import *\n" % m for m in STARRED})


tree = tree_fixture(TREE)


def walk(engine, ctx, loc, scope, include_builtins=True, attrib=False, **kw):
    """(scope, file, names, type parameters, def line) per item; None items as None."""
    out = []
    it = sw.ScopeInfoIter(loc, scope, engine, ctx, include_builtins, attrib, **kw)
    for info in it:
        assert it.fCurrScopeInfo is info
        out.append(None if info is None else (info.key.for_scope, os.path.basename(str(info.loc)),
                                              it.fCurrIncludeNames, it.fCurrIncludeTypeParams,
                                              it.fCurrIsDefLineScope))
    return out


B = ("", "builtins.pyi", True, False, False)


@pytest.mark.parametrize("scope, kw, expected", [
    ("K|0|.meth|0|", {}, [("K|0|.meth|0|", "m.py", True, True, False), ("K|0|", "m.py", False, True, False),
                          ("", "m.py", True, False, False), B]),
    # a def between the leaf and the class hides the class's names
    ("K|0|.meth|0|.inner|0|", {}, [("K|0|.meth|0|.inner|0|", "m.py", True, True, False),
                                   ("K|0|.meth|0|", "m.py", True, True, False), ("K|0|", "m.py", False, True, False),
                                   ("", "m.py", True, False, False), B]),
    # no def between: the outer class's names are visible
    ("K|0|.Inner|0|", {}, [("K|0|.Inner|0|", "m.py", True, True, False), ("K|0|", "m.py", True, True, False),
                           ("", "m.py", True, False, False), B]),
    ("K|0|", {"include_builtins": False}, [("K|0|", "m.py", True, True, False), ("", "m.py", True, False, False)]),
    ("", {}, [("", "m.py", True, False, False), B]),
    ("K|0|.meth|0|", {"leaf_only": True}, [("K|0|.meth|0|", "m.py", True, True, False)]),
    # a name recorded only with indexes: index 0 at its place, the others after it from the pending list
    ("f", {"include_builtins": False}, [("f|0|", "m.py", True, True, False), ("f|1|", "m.py", True, False, False),
                                        ("", "m.py", True, False, False)]),
    ("h", {"include_builtins": False}, [("h|0|", "m.py", True, True, False), ("h|1|", "m.py", True, False, False),
                                        ("h|2|", "m.py", True, False, False), ("", "m.py", True, False, False)]),
    # an instance name without its class's index ("K()", a hint's class named as written) is found as K|0|()
    ("K()", {"include_builtins": False}, [("K|0|()", "m.py", True, True, False), ("", "m.py", True, False, False)]),
    ("nosuch|0|", {}, [None]),          # no information and nothing pulled in: one None item
    (None, {}, []),                     # no scope: the end at once
    # attribute walks never reach the builtins module; a module's attributes go on with its type's
    ("", {"attrib": True}, [("", "m.py", True, False, False), ("ModuleType|0|()", "_typesclasses.pyi", True, False, False),
                            ("object|0|()", "builtins.pyi", True, False, False)]),
])
def test_walk_orders_and_flags(env, scope, kw, expected):
    engine, ctx, root = env
    assert walk(engine, ctx, loc_of(root + "/m.py"), scope, **kw) == expected


def test_the_builtins_module_is_walked_once(env):
    engine, ctx, root = env
    builtins_loc = engine._fLocCache.GetBuiltinLoc()
    assert walk(engine, ctx, builtins_loc, "") == [B]


def test_an_instance_walks_the_engines_instance_scopes(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    got = walk(engine, ctx, loc, "K|0|()", attrib=True)
    assert got == [("K|0|()", "m.py", True, False, False), ("object|0|()", "builtins.pyi", True, False, False)]
    assert walk(engine, ctx, loc, "K|0|()", attrib=True, leaf_only=True) == got[:1]
    it = sw.ScopeInfoIter(loc, "K|0|()", engine, ctx, False, True)
    assert it.fLeafIsInstance and not it.fLeafIsClass and not it.fLeafIsDefLine


def test_the_end_resets_the_iterator(env):
    engine, ctx, root = env
    it = sw.ScopeInfoIter(loc_of(root + "/m.py"), "", engine, ctx, True, False)
    items = list(it)
    assert len(items) == 2
    end = it.GetNext()
    assert type(end) is object and it.GetNext() is end
    assert (it._fEngine, it._fCtx, it.fLeafLoc, it.fLeafScope, it.fCurrScopeInfo, it._fPairsSeen) == (None,) * 6


def test_each_walk_has_its_own_pairs_seen_set(env):
    # A finished walk's set is emptied and kept for a later walk only when
    # nothing else holds it: a set Python kept (or watches) stays as it was.
    import weakref
    engine, ctx, root = env
    a, b = loc_of(root + "/m.py"), loc_of(root + "/base.py")

    def seen_during(loc, keep):
        it = sw.ScopeInfoIter(loc, "", engine, ctx, True, False)
        it.GetNext()
        seen = it._fPairsSeen
        held = seen if keep == "strong" else weakref.ref(seen) if keep == "weak" else None
        pairs = set(seen)
        del seen
        list(it)
        it.Done()
        return pairs, held

    for keep in ("strong", "weak", None, None):
        pairs_a, held = seen_during(a, keep)
        assert pairs_a == {(a, si.kWildcardScope)}
        if keep == "strong":
            assert held == pairs_a
        elif keep == "weak":
            assert held() is None
        # the next walk starts from no pairs, whichever set it is given
        assert seen_during(b, None)[0] == {(b, si.kWildcardScope)}


# --- star imports ----------------------------------------------------------------------------------

def star_names(info):
    """The names a star-imported copy brings in: its restriction, else its public names."""
    names = set(info.fInfoBytesDict) - {"*"}
    if info.import_all_set is None:
        return {n for n in names if not n.startswith("_")}
    return names & set(info.import_all_set)


def cpython_star(root, module):
    code = ("import sys; sys.path.insert(0, %r); ns = {}; exec('from %s import *', ns); "
            "print(sorted(k for k in ns if k != '__builtins__'))" % (root, module))
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=root)
    assert r.returncode == 0, r.stderr
    return set(r.stdout.strip()[2:-2].split("', '")) if r.stdout.strip() != "[]" else set()


@pytest.mark.parametrize("module", STARRED)
def test_star_imported_names_are_what_cpython_binds(env, module):
    engine, ctx, root = env
    loc = engine.GetLocForNameInImportNamespace("use_" + module, None)
    infos = list(sw.ScopeInfoIter(loc, "", engine, ctx, False, False))
    pulled = infos[1:]
    assert pulled and all(p is not None and p.from_import_star for p in pulled)
    walked = set().union(*(star_names(p) for p in pulled))
    assert walked == cpython_star(root, module)


def test_a_module_is_added_once_per_walk(env):
    engine, ctx, root = env
    loc = engine.GetLocForNameInImportNamespace("top", None)
    names = [os.path.basename(str(i.loc)) for i in sw.ScopeInfoIter(loc, "", engine, ctx, False, False) if i]
    assert names == ["top.py", "left.py", "base.py", "right.py"]   # depth first, base only once
    loc = engine.GetLocForNameInImportNamespace("a", None)
    assert [os.path.basename(str(i.loc)) for i in sw.ScopeInfoIter(loc, "", engine, ctx, False, False)] == [
        "a.py", "b.py"]                                              # the cycle ends at a


def test_nested_restrictions_intersect(env):
    engine, ctx, root = env
    loc = engine.GetLocForNameInImportNamespace("chain", None)
    infos = {os.path.basename(str(i.loc)): i for i in sw.ScopeInfoIter(loc, "", engine, ctx, False, False) if i}
    assert set(infos["outer.py"].import_all_set) == {"O", "X"}      # a tuple
    assert set(infos["inner.py"].import_all_set) == {"X"}           # outer's restriction, then inner's list
    loc = engine.GetLocForNameInImportNamespace("top", None)
    infos = {os.path.basename(str(i.loc)): i for i in sw.ScopeInfoIter(loc, "", engine, ctx, False, False) if i}
    assert infos["left.py"].import_all_set is None and infos["base.py"].import_all_set is None


def test_a_missing_star_import_target(env):
    engine, ctx, root = env
    loc = engine.GetLocForNameInImportNamespace("miss", None)
    items = list(sw.ScopeInfoIter(loc, "", engine, ctx, False, False))
    assert items[1:] == [None] and ctx.fIncomplete
    assert ctx.fReasonIncomplete == engine.NewContext().kMissingImportStar


def test_skip_import_star(env):
    engine, ctx, root = env
    loc = engine.GetLocForNameInImportNamespace("top", None)
    assert len(list(sw.ScopeInfoIter(loc, "", engine, ctx, False, False, skip_import_star=True))) == 1


# --- a scripted engine: def lines, fallback locations ---------------------------------------------

class Scripted(ie.CInferenceEngine):
    """Scope informations from a table: (location url, scope name) -> kind."""
    table = {}

    def GetScopeInfo(self, loc, scope_name, ctx=None):
        kind = self.table.get((loc.fUrl if loc is not None else None, scope_name))
        return None if kind is None else self.info(loc, scope_name, kind)

    def _GetInstanceScopeList(self, loc, inst_scope_name, fallback_loc, ctx=None):
        return [self.info(loc, inst_scope_name, 0)]

    @staticmethod
    def info(loc, scope_name, kind):
        info = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(loc, scope_name), {}, 0.0, False)
        info.scope_kind = kind
        return info


def scripted(tmp_path, table):
    e = Scripted([str(tmp_path), STDLIB])
    e.table = {(("file://%s/%s" % (tmp_path, f)), s): k for (f, s), k in table.items()}
    return e


def test_def_line_leaf(tmp_path):
    def_line = si.scopenameops.DefLineName("K|0|.g|0|")
    e = scripted(tmp_path, {("m.py", def_line): si.kFunctionKind, ("m.py", "K|0|.g|0|"): si.kMethodKind,
                            ("m.py", "K|0|"): si.kClassKind, ("m.py", ""): si.kModuleKind})
    got = walk(e, e.NewContext(), loc_of(str(tmp_path) + "/m.py"), def_line, include_builtins=False)
    assert got == [(def_line, "m.py", True, True, False), ("K|0|.g|0|", "m.py", False, True, True),
                   ("K|0|", "m.py", False, True, False), ("", "m.py", True, False, False)]


def test_fallback_location_serves_the_leaf_file_only(tmp_path):
    e = scripted(tmp_path, {("stub.pyi", "C|0|"): si.kClassKind, ("stub.pyi", ""): si.kModuleKind})
    got = walk(e, e.NewContext(), loc_of(str(tmp_path) + "/m.py"), "C|0|", include_builtins=False,
               fallback_leaf_loc=loc_of(str(tmp_path) + "/stub.pyi"))
    assert got == [("C|0|", "stub.pyi", True, True, False), ("", "stub.pyi", True, False, False)]


# --- class objects: the engine's own details store -------------------------------------------------

CLASSES = {
    "base.py": "class B:\n    pass\n",
    "m.py": "from base import B\nclass C(B):\n    x = 1\nclass D:\n    pass\n",
}
# a class object's walk ends with the instance scopes of type (type's, then its base object's)
TYPE = [("type|0|()", "builtins.pyi"), ("object|0|()", "builtins.pyi")]
OBJ = ("object|0|", "builtins.pyi")


def class_walk(engine, ctx, loc, scope, **kw):
    it = sw.ScopeInfoIter(loc, scope, engine, ctx, True, True, **kw)
    assert it.fLeafIsClass
    return [(i.key.for_scope, os.path.basename(str(i.loc))) for i in it if i is not None]


@pytest.fixture(scope="module")
def classes(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("classes"))
    write_tree(root, CLASSES)
    engine = ie.CInferenceEngine([root, STDLIB])
    return engine, engine.NewContext(), root


@pytest.mark.parametrize("scope, leaf_only, expected", [
    ("C|0|", False, [("C|0|", "m.py"), ("B|0|", "base.py"), OBJ] + TYPE),
    ("D|0|", False, [("D|0|", "m.py"), OBJ] + TYPE),
    ("C|0|", True, [("C|0|", "m.py")]),
])
def test_class_object_walk(classes, scope, leaf_only, expected):
    engine, ctx, root = classes
    assert class_walk(engine, ctx, loc_of(root + "/m.py"), scope, leaf_only=leaf_only) == expected


def test_class_object_bases_come_in_the_details_order(classes):
    engine, ctx, root = classes
    loc = loc_of(root + "/m.py")
    details = engine._fDetailsStore.GetDetails(si.Scope(loc, "C|0|"), ctx)
    bases = [(b.fDefinedScopeName, os.path.basename(str(b.fPrimarySingle.loc))) for b in details.fAllBaseDetailsList]
    assert class_walk(engine, ctx, loc, "C|0|")[1:-len(TYPE)] == bases


def test_a_primary_leaf_without_bases_ends_at_once(classes):
    # object has no bases: no class is left to visit, so type's scopes are never queued (at the
    # location of its primary definition, its real stub where there is one)
    engine, ctx, root = classes
    builtins = engine._fLocCache.GetPrimaryLocation(engine._fLocCache.GetBuiltinLoc())
    assert class_walk(engine, ctx, builtins, "object|0|") == [OBJ]


def test_a_leaf_that_is_not_the_primary_definition(classes):
    # information recorded under another scope name for the class C|0| (its specialized class
    # name): the leaf is not the primary definition, which is fetched in its place, then the bases
    engine, ctx, root = classes
    loc = loc_of(root + "/m.py")
    elsewhere = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(loc, "Alias|0|"), {}, 0.0, False)
    elsewhere.specialized_cls_name = "C|0|"
    it = sw.ScopeInfoIter(None, None, engine, ctx, False, True)
    it._InitForClassAttribResolution(elsewhere)
    assert it._fPendingNextInfoList is None
    assert [(s, os.path.basename(str(l))) for l, s in it._fRemainingClassScopeList][:2] == [
        ("C|0|", "m.py"), ("B|0|", "base.py")]


def test_the_store_is_asked_through_its_table(classes, tmp_path):
    # a Python property standing in for the engine's store is not what the walk asks
    engine, ctx, root = classes

    class Shadowed(ie.CInferenceEngine):
        @property
        def _fDetailsStore(self):
            raise AssertionError("looked up by name")

    e = Shadowed([root, STDLIB])
    assert class_walk(e, e.NewContext(), loc_of(root + "/m.py"), "D|0|") == [("D|0|", "m.py"), OBJ] + TYPE


def test_python_reaches_only_checked_state(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    it = sw.ScopeInfoIter(loc, "K|0|.meth|0|", engine, ctx, True, False)
    it._AddToPendingList(None, False)
    it._fPendingNextInfoList.append("not an info")
    with pytest.raises(TypeError):
        for _ in it:
            pass
    it.Done()
    it = sw.ScopeInfoIter(loc, "", engine, ctx, True, False)
    with pytest.raises(TypeError):
        it._FetchScope(loc, 3, False)
    with pytest.raises(TypeError):
        it._AddExtraToPendingList("x")
    with pytest.raises(TypeError):
        it._GetNextScope("", "x")
    it._InitForClassAttribResolution  # a method
    with pytest.raises(AttributeError):
        it._InitForClassAttribResolution(None)
    it._fRemainingClassScopeList.append(("no pair",))
    with pytest.raises(TypeError):
        it.GetNext()


def test_a_long_chain_of_star_imports_ends(tmp_path):
    root = str(tmp_path)
    write_tree(root, {"c%d.py" % i: "from c%d import *\nV%d = %d\n" % (i + 1, i, i) for i in range(90)})
    write_tree(root, {"c90.py": "END = 1\n"})
    engine = ie.CInferenceEngine([root, STDLIB])
    ctx = engine.NewContext()
    items = list(sw.ScopeInfoIter(engine.GetLocForNameInImportNamespace("c0", None), "", engine, ctx, False, False))
    # followed depth first as far as the walk goes, every module at most once
    names = [os.path.basename(str(i.loc)) for i in items if i is not None]
    assert names[:3] == ["c0.py", "c1.py", "c2.py"] and len(names) == len(set(names)) and len(names) > 60


def test_the_engine_hands_out_these_iterators(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    info = engine.GetScopeInfo(loc, "", ctx)
    it = engine.SingleResolvedIter(info.GetInfoBytes("K"), loc, "", None, ctx)
    assert type(it) is sw.CSingleResolvedIter and all(s.loc == loc for s in it)
    fsn = si.FullyScopedName(loc, "K|0|", "Inner")
    it = engine.LookupResultsIter(engine.LookupName(fsn, ctx), None, ctx)
    assert type(it) is sw.CSingleResolvedIter and [s.kind for s in it if s.kind == si.kClassKind]
    it = engine.ScopeInfoIter(loc, "K|0|.meth|0|", False, True, False, ctx)
    assert type(it) is sw.CScopeInfoIter and [i.key.for_scope for i in it][:2] == ["K|0|.meth|0|", "K|0|"]
