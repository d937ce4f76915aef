"""The inference engine's stubs: a source and its stub give both
definitions, the stub's first; the standard library's stubs gated by their
VERSIONS file; a `foo-stubs` package; compiled modules with and without a
real stub; a stub's scan kept across contexts."""

import os
import sys
import textwrap

import pytest

import versionneeds

from pysource import inferenceengine as ie, symbolinfo as si
from pysource._engine import scan as _scan, scancache as _scancache, stubs as _stubs

nl = versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)
TYPESHED = os.environ.get(_stubs.kStdlibStubsSetting, _stubs.kStdlibStubsDefault)


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as fh:
            fh.write(textwrap.dedent(text))


def path_of(loc):
    return None if loc is None else loc.GetLocalName()


def entry_places(engine, loc, name):
    """(file name, kind) of each entry of the module's name that binds it
    to a value, in order (not its plain set entries)."""
    info = engine.GetScopeInfo(loc, "", engine.NewContext())
    out = []
    for entry in si.SplitInfoBytesEntries(info.GetInfoBytes(name)):
        single = engine._SingleResolvedInfo(entry, loc, "")
        if single.kind != si.kSetKind:
            out.append((os.path.basename(path_of(single.loc)), chr(single.kind)))
    return out


# --- the VERSIONS file -------------------------------------------------------------------------

@pytest.mark.parametrize("line, expected", [
    ("asyncio: 3.4-", {"asyncio": ((3, 4), None)}),
    ("distutils: 3.0-3.11", {"distutils": ((3, 0), (3, 11))}),
    ("importlib.resources.abc: 3.11-  # a comment", {"importlib.resources.abc": ((3, 11), None)}),
    ("# only a comment", {}),
    ("bad name: 3.1-", {}),
    ("nocolon 3.1-", {}),
    ("x: 3-", {}),
    ("x: 3.1-z", {}),
])
def test_versions_lines(line, expected):
    assert _stubs.ParseVersions(line) == expected


STUBLIB = {
    "VERSIONS": """\
        newmod: 3.12-
        oldmod: 3.0-3.9
        pkg: 3.8-
        pkg.late: 3.11-
        math: 3.0-
        """,
    "newmod.pyi": "def fresh() -> int: ...\n",
    "oldmod.pyi": "def stale() -> int: ...\n",
    "unlisted.pyi": "x: int\n",
    "pkg/__init__.pyi": "from . import early as early\n",
    "pkg/early.pyi": "E: int\n",
    "pkg/late.pyi": "L: int\n",
    "math.pyi": "def sqrt(x: float, /) -> float: ...\n",
}


@pytest.fixture()
def stublib(tmp_path, monkeypatch):
    root = str(tmp_path / "stublib")
    write_tree(root, STUBLIB)
    monkeypatch.setenv(_stubs.kStdlibStubsSetting, root)
    return root


@pytest.mark.parametrize("version, found", [
    ((3, 12), {"newmod", "pkg", "pkg.early", "pkg.late"}),
    ((3, 10), {"pkg", "pkg.early"}),
    ((3, 9), {"oldmod", "pkg", "pkg.early"}),
    ((3, 8), {"oldmod", "pkg", "pkg.early"}),
    ((3, 7), {"oldmod"}),
])
def test_the_standard_librarys_stubs_exist_in_the_versions_they_name(tmp_path, stublib, version, found):
    engine = ie.CInferenceEngine([str(tmp_path / "empty")], version)
    names = ["newmod", "oldmod", "unlisted", "pkg", "pkg.early", "pkg.late"]
    located = {n: path_of(engine.GetLocForNameInImportNamespace(n, None)) for n in names}
    assert {n for n, p in located.items() if p} == found
    for name in found:
        assert located[name].startswith(stublib + os.sep)


def test_without_the_standard_librarys_stubs_the_generated_ones_stand(tmp_path, monkeypatch):
    for setting in ("", str(tmp_path / "nothing")):
        monkeypatch.setenv(_stubs.kStdlibStubsSetting, setting)
        engine = ie.CInferenceEngine([STDLIB])
        assert path_of(engine._fLocCache.GetBuiltinLoc()).endswith(os.sep + os.path.join("stubs", "builtins.pyi"))
        assert path_of(engine.GetLocForNameInImportNamespace("os", None)) == os.path.join(STDLIB, "os.py")
        assert engine._fLocCache.GetPrimaryLocation(engine.GetLocForNameInImportNamespace("os", None)) == \
            engine.GetLocForNameInImportNamespace("os", None)


def test_a_compiled_module_takes_its_real_stubs_names_and_the_generated_one_adds_what_it_lacks(tmp_path, stublib):
    engine = ie.CInferenceEngine([STDLIB])
    loc = engine.GetLocForNameInImportNamespace("math", None)
    generated = path_of(loc)
    assert os.path.basename(generated) == "math.pyi" and not generated.startswith(stublib)
    info = engine.GetScopeInfo(loc, "", engine.NewContext())
    places = lambda name: [path_of(engine._SingleResolvedInfo(e, loc, "").loc)
                           for e in si.SplitInfoBytesEntries(info.GetInfoBytes(name))]
    assert set(places("sqrt")) == {os.path.join(stublib, "math.pyi")}  # the real stub's alone
    assert set(places("cos")) == {generated}        # one only the generated stub has
    # a compiled module the real stubs do not have: its generated stub alone
    loc = engine.GetLocForNameInImportNamespace("_json", None)
    assert os.path.basename(path_of(loc)) == "_json.pyi" and engine._fLocCache.GetPrimaryLocation(loc) is loc


# --- a source and its stub -----------------------------------------------------------------------

SOURCES = {
    "m.py": """\
        import os
        def f(a):
            return a
        def only_here():
            pass
        class C:
            def meth(self):
                return 1
        kw = len
        """,
    "m.pyi": """\
        import os
        def f(a: int) -> str: ...
        def only_there() -> int: ...
        def kw(__x: int, y: str, *, z: int = 0) -> str: ...
        class C:
            def meth(self) -> int: ...
        """,
    "foo/__init__.py": "def g():\n    pass\nfrom . import sub\n",
    "foo/sub.py": "def h():\n    pass\n",
    "foo-stubs/__init__.pyi": "def g() -> str: ...\n",
    "foo-stubs/sub.pyi": "def h() -> bytes: ...\n",
    "bar-stubs/__init__.pyi": "class B: ...\n",
    "user.py": "import m, foo.sub, bar\n",
}


@pytest.fixture()
def project(tmp_path):
    root = str(tmp_path / "project")
    write_tree(root, SOURCES)
    return root


def test_a_module_with_a_stub_gives_both_definitions_the_stubs_first(project):
    engine = ie.CInferenceEngine([project, STDLIB])
    loc = engine.GetLocForNameInImportNamespace("m", None)
    assert path_of(loc) == os.path.join(project, "m.py")
    stub = engine._fLocCache.GetPrimaryLocation(loc)
    assert path_of(stub) == os.path.join(project, "m.pyi")
    assert entry_places(engine, loc, "f") == [("m.pyi", "q"), ("m.py", "q")]
    assert entry_places(engine, loc, "C") == [("m.pyi", "c"), ("m.py", "c")]
    assert entry_places(engine, loc, "only_here") == [("m.py", "q")]
    assert entry_places(engine, loc, "only_there") == [("m.pyi", "q")]
    # the stub's own scope is its own
    assert entry_places(engine, stub, "f") == [("m.pyi", "q")]
    ctx = engine.NewContext()
    called = engine.Resolve(si.FullyScopedName(loc, "", "f(1)"), ctx)
    assert {s.GetClassNameOfInstance() for s in called} == {"str|0|"}
    defs = engine._fTypingSupportImpl._FindAllClsOrDefSingles(loc, "C|0|", si.kClassKind, ctx)
    assert sorted(os.path.basename(path_of(s.loc)) for s in defs) == ["m.py", "m.pyi"]


def test_a_stubs_package_stands_for_its_package(project):
    engine = ie.CInferenceEngine([project, STDLIB])
    foo = engine.GetLocForNameInImportNamespace("foo", None)
    sub = engine.GetLocForNameInImportNamespace("foo.sub", None)
    assert path_of(foo) == os.path.join(project, "foo", "__init__.py")
    assert path_of(engine._fLocCache.GetPrimaryLocation(sub)) == os.path.join(project, "foo-stubs", "sub.pyi")
    assert entry_places(engine, foo, "g") == [("__init__.pyi", "q"), ("__init__.py", "q")]
    ctx = engine.NewContext()
    called = engine.Resolve(si.FullyScopedName(sub, "", "h()"), ctx)
    assert {s.GetClassNameOfInstance() for s in called} == {"bytes|0|"}
    # a package the search path has only the stubs of
    bar = engine.GetLocForNameInImportNamespace("bar", None)
    assert path_of(bar) == os.path.join(project, "bar-stubs", "__init__.pyi")
    assert engine._fLocCache.GetImportNameForLoc(bar) == "bar"


def test_a_stubs_scan_is_kept_across_contexts(project, monkeypatch):
    scanned = []
    scan = _scan.ScanFile

    def counting(engine, state, path, loc, st, *rest):
        scanned.append(os.path.basename(path))
        return scan(engine, state, path, loc, st, *rest)

    monkeypatch.setattr(_scan, "ScanFile", counting)
    engine = ie.CInferenceEngine([project, STDLIB])
    loc = engine.GetLocForNameInImportNamespace("m", None)
    for _ in range(3):
        ctx = engine.NewContext()
        assert engine.Resolve(si.FullyScopedName(loc, "", "f"), ctx)
        assert engine.Resolve(si.FullyScopedName(loc, "", "C().meth()"), ctx)
    assert scanned.count("m.pyi") == 1 and scanned.count("m.py") == 1
    # a stub that changes is read again, and merged again
    path = os.path.join(project, "m.pyi")
    with open(path, "a") as fh:
        fh.write("def later() -> int: ...\n")
    os.utime(path, ns=(os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns + 10**9))
    engine.NewContext()
    assert entry_places(engine, loc, "later") == [("m.pyi", "q")]
    assert scanned.count("m.pyi") == 2 and scanned.count("m.py") == 1


@pytest.mark.skipif(not os.path.isfile(os.path.join(TYPESHED, "VERSIONS")), reason="no standard-library stubs")
def test_the_standard_librarys_stubs_over_the_library():
    """The library's sources take their stubs; builtins is the real stub,
    the generated one adding what it lacks."""
    engine = ie.CInferenceEngine([STDLIB])
    cache = engine._fLocCache
    os_loc = engine.GetLocForNameInImportNamespace("os", None)
    assert path_of(cache.GetPrimaryLocation(os_loc)) == os.path.join(TYPESHED, "os", "__init__.pyi")
    typing_loc = engine.GetLocForNameInImportNamespace("typing", None)
    assert cache.GetPrimaryLocation(typing_loc) is typing_loc  # read from its source alone
    builtins = cache.GetBuiltinLoc()
    real = engine._fState.real_builtins
    assert path_of(real) == os.path.join(TYPESHED, "builtins.pyi") and cache.IsBuiltinLoc(real)
    assert cache.GetPrimaryLocation(builtins) == real
    def resolve(expr):  # each in a context of its own: a cold read of the stubs can outlast one's time
        return engine.Resolve(si.FullyScopedName(os_loc, "", expr), engine.NewContext())

    # the real stub's names stand; what it imports is no name of builtins
    assert {path_of(s.loc) for s in resolve("len")} == {path_of(real)}
    assert {s.GetClassNameOfInstance() for s in resolve("getcwd()")} == {"str|0|"}
    for expr in ("{}.update", "[].reverse", "''.upper"):  # dict's update: MutableMapping's in the stub
        assert resolve(expr), expr
    assert cache.IsStdlibModule(real) and cache.IsStdlibModule(builtins)


@pytest.mark.skipif(not os.path.isfile(os.path.join(TYPESHED, "VERSIONS")), reason="no standard-library stubs")
def test_what_a_stub_imports_is_no_name_of_its_module(tmp_path):
    """A stub's imports without `as` are its own (the stub convention): not
    offered as names of builtins or of a compiled module, as the typed
    names are."""
    import zelvocompletion as zc
    path = str(tmp_path / "prog.py")
    text = "import math\nimport bisect\nmath.\nbisect.\nx = 1\n"
    with open(path, "w") as fh:
        fh.write(text)
    names = lambda line, column: {n for n, _ in zc.GetCompletionNames(path, line, column, text=text)}
    math_names, bisect_names, bare = names(3, 5), names(4, 7), names(5, 0)
    assert {"sqrt", "pi", "cos"} <= math_names and not {"sys", "SupportsFloat", "Iterable"} & math_names
    assert {"insort", "bisect_left"} <= bisect_names and not {"Callable", "TypeVar", "sys"} & bisect_names
    assert {"len", "int", "print"} <= bare and not {"Any", "TypeVar", "Protocol"} & bare


def test_a_stubs_double_underscore_parameters_are_no_keyword_names(project):
    """In a stub, a parameter named `__x` is positional-only (the convention
    from before `/`)."""
    import zelvocompletion as zc
    user = os.path.join(project, "user.py")
    text = "import m\nm.kw(\n"
    names = {n for n, _ in zc.GetCompletionNames(user, 2, 5, text=text)}
    assert {"y=", "z="} <= names and not {"__x=", "x="} & names


def test_a_stubs_scan_is_kept_on_disk_for_other_processes(project, tmp_path, monkeypatch):
    """A stub's scan read from the kept one: no analysis, the same scopes;
    a changed stub is scanned again; a directory others can write to is
    not used."""
    cache = tmp_path / "scans"
    monkeypatch.setenv(_scancache.kScanCacheSetting, str(cache))
    analysed = []
    scan_text = _scan._ScanText

    def counting(state, f, text, *rest):
        analysed.append(os.path.basename(f.path))
        return scan_text(state, f, text, *rest)

    monkeypatch.setattr(_scan, "_ScanText", counting)

    def scopes():
        engine = ie.CInferenceEngine([project, STDLIB])
        stub = engine._fLocCache.GetPrimaryLocation(engine.GetLocForNameInImportNamespace("m", None))
        f = engine._fState.files.get(path_of(stub)) or (engine.GetScopeInfo(stub, "") and
                                                        engine._fState.files[path_of(stub)])
        return {name: (info.scope_kind, dict(info.type_equivs), dict(info.inst_type_equivs or {}))
                for name, info in f.scopes.items()}

    first = scopes()
    assert analysed.count("m.pyi") == 1 and len(os.listdir(cache)) >= 1
    assert scopes() == first and analysed.count("m.pyi") == 1
    path = os.path.join(project, "m.pyi")
    with open(path, "a") as fh:
        fh.write("def later() -> int: ...\n")
    assert "later" in scopes()[""][1] and analysed.count("m.pyi") == 2
    os.chmod(cache, 0o777)
    try:
        scopes()
        scopes()
    finally:
        os.chmod(cache, 0o700)
    assert analysed.count("m.pyi") == 4
