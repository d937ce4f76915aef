"""pysource.inferenceengine: the engine over small fixture packages and a few
standard-library files, checked against the interpreter's own importlib,
symtable and the imported objects; its condition evaluator against the
analysed version; the bounds, the file cache and the native tables."""

import ast
import importlib.util
import inspect
import os
import sys
import symtable
import time

import pytest

import versionneeds

from pysource import inferencectx, inferenceengine as ie, scopeinfo, symbolinfo as si
from zelvobase import location

from walkfixtures import tree_fixture

nl = versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)
STDLIB_FILES = ["json/decoder.py", "argparse.py", "email/message.py", "dataclasses.py", "concurrent/futures/_base.py"]


FIXTURE = {
    "pkg/__init__.py": """\
        from .shapes import *
        from . import shapes as shapes_mod
        __all__ = ["Square"]
        """,
    "pkg/shapes.py": """\
        import sys
        from typing import List, Generic, TypeVar
        T = TypeVar("T")
        __all__ = ["Square", "Shape"]

        class Shape:
            sides = 0
            def area(self) -> float:
                return 0.0

        class Square(Shape):
            def __init__(self, side: int):
                self.side = side
                self.label = "square"
            @classmethod
            def unit(cls):
                return cls(1)
            @property
            def corners(self) -> int:
                return 4

        class Box(Generic[T]):
            def get(self) -> T: ...

        def make(n) -> Square:
            return Square(n)

        alias = Square
        chained = alias
        loop_a = loop_b
        loop_b = loop_a
        if sys.version_info >= (3, 8):
            NEW = 1
        else:
            NEW = "old"
        if sys.platform == "win32":
            PLATFORM = b""
        try:
            from json import loads as parse
        except ImportError:
            parse = None
        _hidden = 1
        """,
    "pkg/sub/__init__.py": "",
    "pkg/sub/deep.py": """\
        from .. import shapes
        from ..shapes import Square as Sq
        from . import sibling
        value = Sq(2)
        """,
    "pkg/sub/sibling.py": "X = 1\n",
    "user.py": """\
        import pkg
        import pkg.sub.deep as deep
        from pkg import *
        from pkg.shapes import make, Box
        s = make(3)
        b = Box[int]
        """,
}


tree = tree_fixture(FIXTURE)


@pytest.fixture()
def engine(tree):
    return ie.CInferenceEngine([tree, STDLIB])


def loc_of(path):
    return location.CreateFromUrl("file://" + path)


def resolve(engine, rel, scope, text, ctx=None):
    loc = engine.GetLocForNameInImportNamespace(rel, None)
    return engine.Resolve(si.FullyScopedName(loc, scope, text), ctx)


def described(singles):
    """(kind, defined or class scope name, file name) of each single, sorted."""
    out = []
    for s in singles:
        # a literal by its whole text: its class name alone would hide the value
        name = s.GetDefinedScopeName() or (not s.IsLiteral() and s.GetClassNameOfInstance()) or s.ibytes[2:].decode()
        out.append((chr(s.kind), name, os.path.basename(str(s.loc))))
    return sorted(out)


# --- construction ------------------------------------------------------------------------------

def test_construction_fields_and_supports(tree):
    e = ie.CInferenceEngine([tree])
    assert e.fSearchPath == (tree,) and e.fVersion == tuple(sys.version_info[:3])
    assert ie.CInferenceEngine(tree, (2, 7)).fVersion == (2, 7, 0)
    cache = e._fLocCache
    assert str(cache.GetBuiltinLoc()).endswith("/stubs/builtins.pyi")
    assert e._fLiteralSupport._fEngine is e
    assert e._fSimpleConditionEvaluator.fVersion == e.fVersion
    # the supports of modules that do not exist yet stay None; one that does is made with the engine
    for name in ("_fDetailsStore", "_fTypingGenericSupport", "_fCallableSupport", "_fSpecialCasedTypesSupport"):
        mod = {"_fDetailsStore": "typeledger", "_fTypingGenericSupport": "infertyping",
               "_fCallableSupport": "infercalls", "_fSpecialCasedTypesSupport": "quirkrules"}[name]
        if importlib.util.find_spec("pysource." + mod) is None:
            assert getattr(e, name) is None
    assert e._fTypingSupportImpl is e._fTypingGenericSupport


@pytest.mark.parametrize("args, error", [
    ((3,), TypeError), (([3],), TypeError), (("x", "3.12"), TypeError), (("x", (4, 0)), ValueError),
    (("x", (3, True)), TypeError), ((), TypeError),
])
def test_construction_refuses_what_is_no_search_path_or_version(args, error):
    with pytest.raises(error):
        ie.CInferenceEngine(*args)


_kEngineDir = os.path.dirname(importlib.util.find_spec("pysource._engine").origin)
ENGINE_MODULES = ["pysource._engine"] + sorted("pysource._engine." + n[:-3] for n in os.listdir(_kEngineDir)
                                               if n.endswith(".py") and n != "__init__.py")


@pytest.mark.parametrize("name", ENGINE_MODULES)
def test_each_module_of_the_engines_python_part_imports_first(name):
    # The engine's body imports these modules: whichever is imported first
    # in a process, the engine is set up whole and answers.
    import subprocess
    code = ("import %s\nfrom pysource import inferenceengine as ie\n"
            "e = ie.CInferenceEngine([])\nctx = e.NewContext()\n"
            "print(ie.KeptMade(e, ctx, 'k', lambda: 7), e.GetLocForNameInImportNamespace('no_such', None, ctx))") % name
    flags = ["-O"] * sys.flags.optimize + ["-W", "error"]
    done = subprocess.run([sys.executable, *flags, "-c", code], capture_output=True, text=True, env=dict(os.environ))
    assert (done.returncode, done.stdout, done.stderr) == (0, "7 None\n", "")


# --- modules --------------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["json", "json.decoder", "os", "xml.dom.minidom", "email.mime.text",
                                  "concurrent.futures", "importlib.metadata", "encodings.utf_8", "no_such_module",
                                  "json.no_such", "collections.abc"])
def test_module_locations_are_the_import_systems_own(name):
    e = ie.CInferenceEngine(sys.path[1:] if sys.path[0] in ("", os.getcwd()) else sys.path)
    e = ie.CInferenceEngine([STDLIB])
    spec = importlib.util.find_spec(name) if name.split(".")[0] != "no_such_module" else None
    origin = getattr(spec, "origin", None)
    if origin == "frozen":
        origin = spec.loader_state.filename
    if name == "json.no_such":
        origin = None
    loc = e.GetLocForNameInImportNamespace(name, None)
    assert (loc and loc.GetLocalName()) == origin


@pytest.mark.parametrize("name, stub", [("sys", "sys.pyi"), ("_io", "_io.pyi"), ("math", "math.pyi"),
                                        ("builtins", "builtins.pyi")])
def test_compiled_modules_are_read_from_their_stubs(name, stub):
    loc = ie.CInferenceEngine([STDLIB]).GetLocForNameInImportNamespace(name, None)
    assert loc.GetLocalName().endswith("/stubs/" + stub)


@pytest.mark.parametrize("name, importer, expected", [
    (".", "pkg/sub/deep.py", "pkg/sub/__init__.py"),
    ("..", "pkg/sub/deep.py", "pkg/__init__.py"),
    ("..shapes", "pkg/sub/deep.py", "pkg/shapes.py"),
    (".sibling", "pkg/sub/deep.py", "pkg/sub/sibling.py"),
    (".shapes", "pkg/__init__.py", "pkg/shapes.py"),
    ("...", "pkg/sub/deep.py", None),          # past the tree's top: no package there
    ("....x", "pkg/sub/deep.py", None),
    (". bad", "pkg/sub/deep.py", None),
])
def test_relative_imports_are_found_from_the_importing_file(tree, engine, name, importer, expected):
    loc = engine.GetLocForNameInImportNamespace(name, loc_of(os.path.join(tree, importer)))
    assert (loc and os.path.relpath(loc.GetLocalName(), tree)) == expected


# --- scope information ----------------------------------------------------------------------------

def _symtable_locals(table):
    names = set()
    for sym in table.get_symbols():
        if sym.is_assigned() or sym.is_imported() or sym.is_parameter():
            names.add(sym.get_name())
    return names


def _bound_names(info):
    out = set()
    for name, ibytes in (info.type_equivs or {}).items():
        kinds = {e[1:2] for e in si.NonNestedSplit(ibytes, b";") if e.startswith(b":")}
        if kinds & {b"s", b"h", b"i", b"j"} and name.isidentifier():
            out.add(name)
    return out


@pytest.mark.parametrize("relpath", STDLIB_FILES)
def test_scope_names_of_real_files_are_symtables(relpath):
    e = ie.CInferenceEngine([STDLIB])
    path = os.path.join(STDLIB, relpath)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    loc = loc_of(path)
    top = symtable.symtable(text, path, "exec")
    within = _within(ast.parse(text))
    assert _bound_names(e.GetScopeInfo(loc, "")) - within == _symtable_locals(top) - within
    # every class and def of the module has its scope, of its kind, with its own locals
    seen = 0
    counts = {}
    for child in top.get_children():
        if child.get_type() not in ("class", "function"):
            continue
        name = child.get_name()
        leaf = "%s|%d|" % (name, counts.get(name, 0))
        counts[name] = counts.get(name, 0) + 1
        info = e.GetScopeInfo(loc, leaf)
        assert info is not None, leaf
        want = si.kClassKind if child.get_type() == "class" else si.kFunctionKind
        assert info.scope_kind == want
        seen += 1
    assert seen > 3


def _within(tree):
    """Names comprehensions bind (3.12's symtable inlines them into the scope)."""
    out = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.comprehension):
            for t in ast.walk(node.target):
                if isinstance(t, ast.Name):
                    out.add(t.id)
    return out


def test_class_and_def_entries_carry_their_infos(tree, engine):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    info = engine.GetScopeInfo(loc, "")
    square = [e for e in si.NonNestedSplit(info.GetInfoBytes("Square"), b";") if e.startswith(si.kClassPrefix)]
    assert si.UnpackClassInfo(square[0]).bases_text == "Shape"
    cls = engine.GetScopeInfo(loc, "Square|0|")
    assert cls.scope_kind == si.kClassKind
    init = [e for e in si.NonNestedSplit(cls.GetInfoBytes("__init__"), b";") if e[1:2] == bytes([si.kMethodKind])]
    d = si.UnpackDefInfoStr(init[0])
    assert [(a.name, a.type_hint) for a in d.arg_info_list] == [("self", None), ("side", "int")]
    assert si.UnpackDefInfoStr(b":" + bytes([si.kMethodKind]) + cls.GetInfoBytes("corners").split(b":m", 1)[1]
                               ).decorators == ("property",)
    # self.x in a method: an instance name of the instance scope (and of the
    # class's information), its value read in the method; the class body's
    # names are the instance scope's own
    inst = engine.GetScopeInfo(loc, "Square|0|()")
    assert inst.scope_kind == si.kInstanceKind and {"side", "label"} <= set(inst.inst_type_equivs)
    assert "side" not in inst.type_equivs and "corners" in inst.type_equivs
    assert b":SSquare|0|.__init__|0| " in inst.GetInfoBytes("side", None, True)
    assert cls.GetInfoBytes("side", None, True) == inst.GetInfoBytes("side", None, True)
    assert engine.Resolve(si.FullyScopedName(loc, "", "Square(1).side"))  # still found on an instance
    # a specialised class has its unspecialised scope's names under its own key
    spec = engine.GetScopeInfo(loc, "Box|0|[int]")
    assert spec.specialized_cls_name == "Box|0|[int]" and spec.key.for_scope == "Box|0|[int]"
    assert spec.type_equivs == engine.GetScopeInfo(loc, "Box|0|").type_equivs
    assert engine.GetScopeInfo(loc, "Nope|0|") is None and engine.GetScopeInfo(loc, "Nope|0|[int]") is None
    assert engine.GetIsDef(loc, "make|0|") and engine.IsDef(loc, "make|0|") and not engine.GetIsDef(loc, "Box|0|")


def test_a_type_statement_has_a_pseudo_scope_with_its_type_parameters(tmp_path):
    (tmp_path / "t.py").write_text("class C:\n    type Pair[K: int, *Ts] = tuple[K, K]\ntype Plain = int\n")
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("t", None)
    info = e.GetScopeInfo(loc, "C|0|.Pair|type|")
    assert info.scope_kind == si.kGenericTypeAliasKind
    assert info.type_equivs == {"K": si.packedops.PackTypeParameter(None, "int", None),
                                "Ts": si.packedops.PackTypeParameter("*", None, None)}
    assert e.GetScopeInfo(loc, "Plain|type|").type_equivs == {}
    assert described(e.Resolve(si.FullyScopedName(loc, "C|0|", "Pair"))) == [("Y", "'Pair' '[K: int,*Ts]' "
                                                                                  "'tuple[K, K]'", "t.py")]


def test_conditional_entries_carry_their_condition_in_parentheses(engine):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    entries = si.NonNestedSplit(engine.GetScopeInfo(loc, "").GetInfoBytes("NEW"), b";")
    assert [e.split(b" :", 1)[0] for e in entries] == [b":?(sys.version_info >= (3, 8))"] * 2 + [
        b":?(not (sys.version_info >= (3, 8)))"] * 2


def test_files_are_read_once_and_again_after_a_change(tmp_path):
    path = tmp_path / "m.py"
    path.write_text("a = 1\n")
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("m", None)
    first = e.GetScopeInfo(loc, "")
    assert e.GetScopeInfo(loc, "") is first and e._fWarmScopes[loc][""] is first
    path.write_text("a = 1\nb = 2\n")
    os.utime(path, ns=(time.time_ns(), time.time_ns() + 10**9))
    assert e.GetScopeInfo(loc, "") is first              # not checked again before a new context
    e.NewContext()
    again = e.GetScopeInfo(loc, "")
    assert again is not first and set(again.type_equivs) == {"a", "b"}
    # a context that allows no scanning reads no file it has not read
    other = tmp_path / "n.py"
    other.write_text("c = 3\n")
    ctx = e.NewContext()
    ctx.fDontScan = True
    assert e.GetScopeInfo(e.GetLocForNameInImportNamespace("n", None), "", ctx) is None
    assert e.GetScopeInfo(loc, "", ctx) is again
    os.remove(path)
    e.NewContext()
    assert e.GetScopeInfo(loc, "") is None


def _age(path, seconds):
    """Sets the path's times `seconds` into the past."""
    then = time.time_ns() - seconds * 10**9
    os.utime(path, ns=(then, then))


def test_modules_are_found_again_after_a_directory_changes(tmp_path, monkeypatch):
    # The engine keeps a directory's listing while the directory's time
    # stays, checked once per context: a module made, removed or turned into
    # a package is seen from the next context on.
    (tmp_path / "m.py").write_text("a = 1\n")
    _age(tmp_path, 100)
    e = ie.CInferenceEngine([str(tmp_path)])
    where = lambda name: e.GetLocForNameInImportNamespace(name, None, e.NewContext())
    assert where("m") is not None and where("n") is None
    listed = []
    real_scandir = os.scandir
    monkeypatch.setattr(os, "scandir", lambda d: listed.append(d) or real_scandir(d))
    for _ in range(3):
        assert where("m") is not None and where("n") is None
    assert listed == []  # an unchanged directory is not listed again
    (tmp_path / "n.py").write_text("b = 2\n")
    assert where("n") is not None and listed == [str(tmp_path)]
    os.remove(tmp_path / "m.py")
    (tmp_path / "m").mkdir()
    assert where("m") is None  # a directory without an init file is no module
    (tmp_path / "m" / "__init__.py").write_text("")
    assert str(where("m")).endswith("/m/__init__.py")


def test_a_listing_read_in_the_tick_of_a_change_is_read_again(tmp_path):
    # A change made in the same tick of the file system's clock as the one
    # before leaves the directory's time as it was: a listing read that soon
    # after the time is not kept.
    (tmp_path / "m.py").write_text("a = 1\n")
    e = ie.CInferenceEngine([str(tmp_path)])
    assert e.GetLocForNameInImportNamespace("m", None, e.NewContext()) is not None
    stamp = os.stat(tmp_path).st_mtime_ns
    (tmp_path / "n.py").write_text("b = 2\n")
    os.utime(tmp_path, ns=(stamp, stamp))
    assert e.GetLocForNameInImportNamespace("n", None, e.NewContext()) is not None


def test_analysed_files_are_never_run(tmp_path):
    marker = tmp_path / "ran"
    code = "__import__('pathlib').Path(%r).touch()" % str(marker)
    (tmp_path / "evil.py").write_text("%s\nx = %s\nif %s:\n    y = 1\nclass C(%s): pass\ndef f(a=%s) -> %s: pass\n"
                                      % ((code,) * 6))
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("evil", None)
    for text in ("x", "y", "C", "f", "f()", "C().x"):
        e.Resolve(si.FullyScopedName(loc, "", text))
    e._fSimpleConditionEvaluator.EvaluateSimpleCondition(loc, "", code.encode(), None)
    assert not marker.exists()


@pytest.mark.parametrize("text", ["", "\x00\x01", "def (:\n  ::\n", "class\n", "if x\n  y = 1\n",
                                  "x = " + "(" * 2000 + ")" * 2000 + "\n", "\ufeffx = 1\n", "\udcff"],
                         ids=lambda t: repr(t[:16]))
def test_broken_text_scans_without_failing(tmp_path, text):
    (tmp_path / "b.py").write_bytes(text.encode("utf-8", "surrogateescape"))
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("b", None)
    info = e.GetScopeInfo(loc, "")
    assert info is not None and isinstance(info, scopeinfo.CScopeInfo)
    e.Resolve(si.FullyScopedName(loc, "", "x"))


# A row a person leaves while typing, above later definitions: it costs its
# own line, never the rows after it, in the file and in its importers.
TYPED_ROWS = ["def f[", "class C[", "class C[T", "async def g[T: int", "def f[T](a", "x = 'abc", "print('abc",
              "'", "x = f'ab{c", "s = f\"{a!r", "b = rb'\\\\", "y = foo(a, [b", "a = 1\rclass K:\r    z = 1"]
LATER = "def later(): pass\nlater_var = 1\nclass Later:\n    attr = 1\n"


@pytest.mark.parametrize("row", TYPED_ROWS, ids=repr)
def test_a_row_being_typed_hides_no_later_definition(tmp_path, capfd, row):
    (tmp_path / "m.py").write_text("import os\n%s\n%s" % (row, LATER), encoding="utf-8", newline="")
    (tmp_path / "user.py").write_text("from m import *\nimport m\n")
    e = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = e.GetLocForNameInImportNamespace("m", None)
    names = set(e.GetScopeInfo(loc, "").type_equivs)
    assert {"os", "later", "later_var", "Later"} <= names
    assert "attr" in e.GetScopeInfo(loc, "Later|0|").type_equivs
    user = e.GetLocForNameInImportNamespace("user", None)
    for text in ("later_var", "m.later", "Later.attr"):
        assert e.Resolve(si.FullyScopedName(user, "", text)), text
    assert capfd.readouterr() == ("", "")


def test_a_lone_carriage_return_ends_the_row_in_the_scopes_too(tmp_path):
    (tmp_path / "m.py").write_bytes(b"class A:\r    x = 1\rdef g():\r\n    y = 2\rz = 3\n")
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("m", None)
    scopes = {name: set(e.GetScopeInfo(loc, name).type_equivs) for name in ("", "A|0|", "g|0|")}
    assert scopes == {"": {"A", "g", "z"}, "A|0|": {"x"}, "g|0|": {"y"}}


COOKIE = "# -*- coding: %s -*-\n"
SOURCE = "s = '\u00e9t\u00e9 \u0436'\nclass \u00c9t\u00e9:\n    \u0436 = 1\n"
# (name, the file's bytes): each as the interpreter decodes it
ENCODED = [
    ("mark", b"\xef\xbb\xbf" + SOURCE.encode("utf-8")),
    ("plain", SOURCE.encode("utf-8")),
    ("latin-1", (COOKIE % "latin-1" + "s = '\u00e9t\u00e9'\nclass \u00c9t\u00e9: pass\n").encode("latin-1")),
    ("koi8-r", (COOKIE % "koi8-r" + SOURCE.replace("\u00e9", "e").replace("\u00c9", "E")).encode("koi8-r")),
    ("second row", ("#!/usr/bin/python\n" + COOKIE % "cp1251" + "\u0436 = 1\n").encode("cp1251")),
    ("mark and utf-8", b"\xef\xbb\xbf" + (COOKIE % "utf-8" + SOURCE).encode("utf-8")),
]


@pytest.mark.parametrize("name, raw", ENCODED, ids=[e[0] for e in ENCODED])
def test_files_are_decoded_as_the_interpreter_decodes_them(tmp_path, name, raw):
    (tmp_path / "m.py").write_bytes(raw)
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("m", None)
    tree = ast.parse(raw)  # (bytes: the interpreter's own decoding)
    bound = {t.id for n in tree.body if isinstance(n, ast.Assign) for t in n.targets}
    classes = [n for n in tree.body if isinstance(n, ast.ClassDef)]
    assert set(e.GetScopeInfo(loc, "").type_equivs) == bound | {c.name for c in classes}
    for c in classes:
        inner = {t.id for n in c.body if isinstance(n, ast.Assign) for t in n.targets}
        assert set(e.GetScopeInfo(loc, c.name + "|0|").type_equivs) == inner
    for n in tree.body:
        if isinstance(n, ast.Assign) and isinstance(n.value, ast.Constant) and isinstance(n.value.value, str):
            [single] = e.Resolve(si.FullyScopedName(loc, "", n.targets[0].id))
            assert n.value.value.encode("utf-8") in single.ibytes


@pytest.mark.parametrize("raw", [b"x = 1\n# caf\xe9\ny = 2\n", b"x = '\xff'\ny = 2\n", b"x = 1\n\xc3w = 2\ny = 3\n",
                                 (COOKIE % "no-such-codec").encode() + b"x = 1\ny = 2\n",
                                 (COOKIE % "rot13").encode() + b"x = 1\ny = 2\n",
                                 b"\xef\xbb\xbf" + (COOKIE % "latin-1").encode() + b"x = 1\ny = 2\n"], ids=repr)
def test_what_does_not_decode_costs_its_own_characters(tmp_path, raw):
    # Each once emptied the module: bytes that are no UTF-8, a cookie the
    # interpreter refuses. What decodes stays (a bad byte in a name costs
    # its line).
    (tmp_path / "m.py").write_bytes(raw)
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("m", None)
    assert {"x", "y"} <= set(e.GetScopeInfo(loc, "").type_equivs)


# --- resolution -----------------------------------------------------------------------------------

RESOLVE_CASES = [
    # (module, scope, text, expected (kind, name, file))
    ("pkg.shapes", "", "Square", [("c", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "", "alias", [("c", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "", "chained", [("c", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "", "Square(1)", [("I", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "", "make(1)", [("I", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "", "Square.area", [("v", "Shape|0|.area|0|", "shapes.py")]),
    ("pkg.shapes", "", "Square(1).area", [("m", "Shape|0|.area|0|", "shapes.py")]),
    ("pkg.shapes", "", "Square(1).side", [("I", "int|0|", "builtins.pyi")]),
    ("pkg.shapes", "", "Square(1).label", [("l", 'str(): "square"', "shapes.py")]),
    ("pkg.shapes", "", "Square(1).sides", [("l", "int(): 0", "shapes.py")]),
    ("pkg.shapes", "Square|0|.unit|0|", "cls", [("c", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "Square|0|.unit|0|", "cls(1)", [("I", "Square|0|", "shapes.py")]),
    ("pkg.shapes", "Square|0|.__init__|0|", "self.label", [("l", 'str(): "square"', "shapes.py")]),
    ("pkg.shapes", "", "Box[int]", [("c", "Box|0|[int]", "shapes.py")]),
    ("pkg.shapes", "", "NEW", [("l", "int(): 1", "shapes.py")]),
    ("pkg.shapes", "", "PLATFORM", [("l", "bytes(): b''", "shapes.py")] if sys.platform == "win32" else []),
    ("pkg.shapes", "", "parse", [("l", "None: None", "shapes.py"), ("q", "loads|0|", "__init__.py"),
                                 ("q", "loads|0|", "__init__.pyi")]),
    ("pkg.shapes", "", "sys", [("M", "sys", "sys.pyi")]),
    ("pkg.shapes", "", "len", [("q", "len|0|", "builtins.pyi")]),
    ("pkg.shapes", "", "List", [("c", "List|0|", "typing.py")]),
    ("pkg.shapes", "", "loop_a", []),
    ("pkg", "", "Square", [("c", "Square|0|", "shapes.py")]),
    ("pkg", "", "shapes_mod.make", [("q", "make|0|", "shapes.py")]),
    ("pkg.sub.deep", "", "Sq", [("c", "Square|0|", "shapes.py")]),
    ("pkg.sub.deep", "", "value", [("I", "Square|0|", "shapes.py")]),
    ("pkg.sub.deep", "", "sibling.X", [("l", "int(): 1", "sibling.py")]),
    ("pkg.sub.deep", "", "shapes.Shape", [("c", "Shape|0|", "shapes.py")]),
    ("user", "", "deep.value", [("I", "Square|0|", "shapes.py")]),
    ("user", "", "pkg.sub.deep.Sq", [("c", "Square|0|", "shapes.py")]),
    ("user", "", "Square", [("c", "Square|0|", "shapes.py")]),       # pkg's __all__ brings it
    ("user", "", "Shape", []),                                      # ... and not this one
    ("user", "", "s", [("I", "Square|0|", "shapes.py")]),
    ("user", "", "b", [("c", "Box|0|[int]", "shapes.py")]),
    ("user", "", "nothing", []),
    ("user", "", "(pkg).shapes_mod", [("M", ".shapes", "shapes.py")]),
]


@pytest.mark.parametrize("module, scope, text, expected", RESOLVE_CASES)
def test_resolution_over_the_fixture(engine, module, scope, text, expected):
    assert described(resolve(engine, module, scope, text)) == expected


def test_a_cycle_of_assignments_resolves_to_nothing_and_marks_the_context(engine):
    ctx = engine.NewContext()
    assert resolve(engine, "pkg.shapes", "", "loop_a", ctx) == set()
    assert ctx.fIncomplete and ctx.fReasonIncomplete == inferencectx.CInferContext.kRecursiveInference


def test_resolutions_are_kept_until_the_next_context(tmp_path):
    # Within a context the engine reads no file again, so what it resolved
    # stands until a NewContext; the set handed out is the caller's own, and
    # a resolution that leaves its context incomplete does so every time.
    path = tmp_path / "m.py"
    path.write_text("a = 1\nloop = other\nother = loop\n")
    e = ie.CInferenceEngine([str(tmp_path)])
    ctx = e.NewContext()
    loc = e.GetLocForNameInImportNamespace("m", None, ctx)
    fsn = si.FullyScopedName(loc, "", "a")
    e.Resolve(fsn, ctx).clear()
    assert described(e.Resolve(fsn, ctx)) == [("l", "int(): 1", "m.py")]
    path.write_text("a = ''\n")
    os.utime(path, ns=(time.time_ns(), time.time_ns() + 10**9))
    assert described(e.Resolve(fsn, inferencectx.CInferContext())) == [("l", "int(): 1", "m.py")]
    for _ in range(2):
        other = inferencectx.CInferContext()
        assert e.Resolve(si.FullyScopedName(loc, "", "loop"), other) == set()
        assert other.fReasonIncomplete == inferencectx.CInferContext.kRecursiveInference
    assert described(e.Resolve(fsn, e.NewContext())) == [("l", "str(): ''", "m.py")]


def _edit(path, text):
    """Writes the file with a time a second ahead (the change is seen whatever the clock's tick)."""
    path.write_text(text)
    os.utime(path, ns=(time.time_ns(), time.time_ns() + 10**9))


# (what changes between two contexts, the name of a.py resolved, its answer
# after): the fixture's a.py imports B from b.py (`class B: pass`) as x, C
# from c, which is not there, as y, and takes the package p's sub, not there
# either, as z.
KEPT_ACROSS_CONTEXTS = [
    ("nothing", lambda root, e: None, "x", [("c", "B|0|", "b.py")]),
    ("the file read", lambda root, e: _edit(root / "b.py", "B = 1\n"), "x", [("l", "int(): 1", "b.py")]),
    ("the importing file", lambda root, e: _edit(root / "a.py", "x = 2\n"), "x", [("l", "int(): 2", "a.py")]),
    ("a module made a package", lambda root, e: (os.remove(root / "b.py"), (root / "b").mkdir(),
                                                 (root / "b" / "__init__.py").write_text("class B: pass\n")),
     "x", [("c", "B|0|", "__init__.py")]),
    ("a module removed", lambda root, e: os.remove(root / "b.py"), "x", []),
    ("a module made where none was", lambda root, e: (root / "c.py").write_text("class C: pass\n"), "y",
     [("c", "C|0|", "c.py")]),
    ("an editor's text", lambda root, e: e._fState.texts.update({str(root / "a.py"): ["x = b''\n", None]}),
     "x", [("l", "bytes(): b''", "a.py")]),
    ("a package's submodule made", lambda root, e: (root / "p" / "sub.py").write_text(""), "z",
     [("M", "p.sub", "sub.py")]),
]


@pytest.mark.parametrize("change, name, after", [c[1:] for c in KEPT_ACROSS_CONTEXTS],
                         ids=[c[0] for c in KEPT_ACROSS_CONTEXTS])
def test_resolutions_are_kept_across_contexts_while_nothing_read_changes(tmp_path, monkeypatch, change, name,
                                                                         after):
    (tmp_path / "a.py").write_text("from b import B\nx = B\nfrom c import C\ny = C\nimport p\nz = p.sub\n")
    (tmp_path / "b.py").write_text("class B: pass\n")
    (tmp_path / "p").mkdir()
    (tmp_path / "p" / "__init__.py").write_text("")
    _age(tmp_path / "p", 100)
    _age(tmp_path, 100)
    e = ie.CInferenceEngine([str(tmp_path)])
    answer = lambda ctx: described(e.Resolve(si.FullyScopedName(
        e.GetLocForNameInImportNamespace("a", None, ctx), "", name), ctx))
    before = answer(e.NewContext())
    from pysource._engine import resolver
    resolved = []
    real = resolver.CResolver.ResolveSeq
    monkeypatch.setattr(resolver.CResolver, "ResolveSeq", lambda self, fsn: resolved.append(fsn.name) or
                        real(self, fsn))
    assert answer(e.NewContext()) == before and resolved == []  # kept: nothing read changed
    change(tmp_path, e)
    assert answer(e.NewContext()) == after
    assert resolved == ([] if after == before else [name])
    assert answer(e.NewContext()) == after  # (kept again, or read again where a listing had not settled)


def test_a_file_made_where_none_was_is_read_in_the_next_context(tmp_path):
    # the editor's file, found by its path and not through a module's directory
    path = tmp_path / "new.py"
    e = ie.CInferenceEngine([str(tmp_path / "elsewhere")])
    loc = e._fState.Loc(str(path))
    x = lambda: described(e.Resolve(si.FullyScopedName(loc, "", "x"), e.NewContext()))
    assert x() == [] and x() == []
    path.write_text("x = 1\n")
    assert x() == [("l", "int(): 1", "new.py")]


def test_an_incomplete_resolution_kept_marks_every_context(tmp_path, monkeypatch):
    (tmp_path / "m.py").write_text("a = 1\nloop = other\nother = loop\n")
    _age(tmp_path, 100)
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("m", None, e.NewContext())
    for _ in range(3):
        ctx = e.NewContext()
        assert e.Resolve(si.FullyScopedName(loc, "", "loop"), ctx) == set()
        assert ctx.fIncomplete and ctx.fReasonIncomplete == inferencectx.CInferContext.kRecursiveInference
    assert [key[2] for kept in (e._fState.resolved.plain, e._fState.resolved.text) for key in kept] == ["loop"]
    # one whose deadline passed while it was resolved is not kept, complete or not
    from pysource._engine import resolver
    real = resolver.CResolver.ResolveSeq
    monkeypatch.setattr(resolver.CResolver, "ResolveSeq", lambda self, fsn: time.sleep(0.05) or
                        real(self, fsn))
    e.NewContext()
    late = inferencectx.CInferContext(0.02)
    assert described(e.Resolve(si.FullyScopedName(loc, "", "a"), late)) == [("l", "int(): 1", "m.py")]
    assert [key[2] for kept in (e._fState.resolved.plain, e._fState.resolved.text) for key in kept] == ["loop"]


def _marked(ctx):
    ctx.MarkAsIncomplete("marked before")
    return ctx


def _isolated(ctx):
    ctx.Isolate()
    return ctx


def _recording(ctx):
    ctx.AddScopeToScopesSeen("somewhere")
    return ctx


class _Engine(ie.CInferenceEngine):
    pass


# The contexts a kept resolution is answered in, or not (then it is resolved
# as if none were kept): what each shows must not depend on what is kept.
CONTEXT_KINDS = [
    ("plain", lambda e, log: e.NewContext()),
    ("a sub-context", lambda e, log: e.NewContext().SubContext()),
    ("one keeping its reasons", lambda e, log: e.NewContext().SubContext(True)),
    ("incomplete", lambda e, log: _marked(e.NewContext())),
    ("ignoring the cache", lambda e, log: inferencectx.CInferContext(ignore_cache=True)),
    ("reading no file", lambda e, log: inferencectx.CInferContext(dont_scan=True)),
    ("logging", lambda e, log: inferencectx.CInferContext(log=log.append)),
    ("isolated", lambda e, log: _isolated(e.NewContext())),
    ("recording scopes", lambda e, log: _recording(e.NewContext())),
    ("under one recording scopes", lambda e, log: _recording(e.NewContext()).SubContext()),
    ("out of time", lambda e, log: inferencectx.CInferContext(0.0)),
    ("none", lambda e, log: None),
]


@pytest.mark.parametrize("make", [k[1] for k in CONTEXT_KINDS], ids=[k[0] for k in CONTEXT_KINDS])
@pytest.mark.parametrize("engine_type", [ie.CInferenceEngine, _Engine], ids=["engine", "subclass"])
def test_a_kept_resolution_answers_only_where_it_answers_as_a_new_one(tmp_path, make, engine_type):
    # (d's walk over 70 bases takes the steps after which the deadline is asked)
    bases = "".join("class B%d: pass\n" % i for i in range(69)) + "class B69:\n    y = 1\n"
    (tmp_path / "m.py").write_text("a = 1\nloop = other\nother = loop\nclass C: pass\nc = C()\n" + bases +
                                   "class D(%s): pass\nd = D().y\n" % ", ".join("B%d" % i for i in range(70)))
    _age(tmp_path, 100)

    def seen(e, name):
        log = []
        ctx = make(e, log)
        loc = e.GetLocForNameInImportNamespace("m", None, e.NewContext())
        found = described(e.Resolve(si.FullyScopedName(loc, "", name), ctx))
        return found, None if ctx is None else (ctx.fIncomplete, ctx.fReasonIncomplete), len(log) > 0

    for name in ("a", "loop", "c", "d"):
        warm, cold = engine_type([str(tmp_path)]), engine_type([str(tmp_path)])
        for e in (warm, cold):  # both have read the file; only the warm one keeps the resolution
            loc = e.GetLocForNameInImportNamespace("m", None, e.NewContext())
            e.Resolve(si.FullyScopedName(loc, "", name), e.NewContext())
        cold._fState.resolved.Clear()
        assert seen(warm, name) == seen(cold, name), name


# Contexts whose products KeptMade keeps and answers in: plain ones and
# their sub-contexts, and ones incomplete for a reason other than the deadline.
MADE_KEPT = {"plain", "a sub-context", "one keeping its reasons", "incomplete"}


@pytest.mark.parametrize("make", [k[1] for k in CONTEXT_KINDS], ids=[k[0] for k in CONTEXT_KINDS])
@pytest.mark.parametrize("engine_type", [ie.CInferenceEngine, _Engine], ids=["engine", "subclass"])
def test_a_product_of_the_resolutions_is_kept_only_where_a_resolution_would_be(tmp_path, make, engine_type):
    (tmp_path / "m.py").write_text("a = 1\n")
    _age(tmp_path, 100)
    e = engine_type([str(tmp_path)])
    calls = []
    kind = next(k[0] for k in CONTEXT_KINDS if k[1] is make)
    for _ in range(2):
        ctx = make(e, [])
        assert ie.KeptMade(e, ctx, "key", lambda: calls.append(1) or "made") == "made"
    assert len(calls) == (1 if kind in MADE_KEPT and engine_type is ie.CInferenceEngine else 2)


def test_a_product_is_not_kept_when_the_deadline_stopped_a_scan_in_it(tmp_path, monkeypatch):
    # a scan stops some time before the deadline: the context is not out of
    # time after it, and one incomplete already shows no new reason (the
    # scan's margin here is all of the context's time: it stops at its first
    # test of the deadline)
    from pysource._engine import scan
    monkeypatch.setattr(scan, "_Margin", lambda ctx, size: 1e9)
    (tmp_path / "big.py").write_text("".join("x%d = %d\n" % (i, i) for i in range(5000)))
    _age(tmp_path, 100)
    e = ie.CInferenceEngine([str(tmp_path)])
    calls = []

    def make():
        calls.append(1)
        loc = e.GetLocForNameInImportNamespace("big", None, ctx)
        return e.GetScopeInfo(loc, "", ctx) is not None

    for _ in range(2):
        e.NewContext()
        ctx = inferencectx.CInferContext(600.0)
        ctx.MarkAsIncomplete("marked before")
        ie.KeptMade(e, ctx, "key", make)
    assert len(calls) == 2 and e._fState.cuts == 2


class _Bytes(bytes):
    pass


# Entries of every prefix shape, for the engine's single of an entry: made
# natively when no special prefix starts it, by the Python form otherwise.
SINGLE_ENTRIES = [b":cC|0| (object)", b":dmake|0| (n)", b"", b":", b"x", b"::cC|0| ", b":\xff\xfe",
                  b":?(sys.version_info >= (3, 8)) :l" + b"int(): 1", b":?(unclosed :cC|0| ", b":Sf|0| :cC|0| ",
                  b":S", b":Wfile:///tmp/x.py :cC|0| ", b":E:cint|0| ", b":o:cList|0| ", b":E", b":E:Sf|0| :cC|0| ",
                  b":?(a) :Sg|0| :cC|0| "]


def _single_or_error(make):
    try:
        s = make()
    except Exception as exc:  # the error the two forms raise must be the same
        return (type(exc), str(exc))
    return (type(s), s.kind, s.ibytes, type(s.ibytes), s.loc, s.scope_name, s.conditional)


@pytest.mark.parametrize("entry", SINGLE_ENTRIES, ids=repr)
def test_the_single_of_an_entry_is_the_python_forms(engine, entry):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    for where, scope in ((loc, ""), (loc, "Square|0|"), (None, None), ("not a location", 3)):
        for conditional in (None, b"(x)"):
            for keep in (False, True):
                args = (entry, where, scope, conditional, keep)
                assert _single_or_error(lambda: engine._SingleResolvedInfo(*args)) == \
                    _single_or_error(lambda: ie._SingleResolvedInfoPy(engine, *args)), args


@pytest.mark.parametrize("entry", [_Bytes(b":cC|0| "), _Bytes(b":E:cint|0| "), ":cC|0| ", None, 3], ids=repr)
def test_the_single_of_an_entry_takes_bytes_only(engine, entry):
    with pytest.raises(TypeError):
        engine._SingleResolvedInfo(entry, None, "")


def test_the_analysed_version_decides_the_conditions(tree):
    old = ie.CInferenceEngine([tree, STDLIB], (3, 7))
    assert described(resolve(old, "pkg.shapes", "", "NEW")) == [("l", 'str(): "old"', "shapes.py")]


@pytest.mark.parametrize("condition, version, platform, result", [
    ("(sys.version_info >= (3, 8))", (3, 12), "linux", 1),
    ("(sys.version_info >= (3, 8))", (3, 7), "linux", 0),
    ("(not (sys.version_info >= (3, 8)))", (3, 12), "linux", 0),
    ("sys.version_info[:2] == (3, 12)", (3, 12), "linux", 1),   # not a plain comparison: passes
    ("(3, 10) <= sys.version_info", (3, 9), "linux", 0),
    ("sys.version_info < (3,)", (2, 7), "linux", 1),
    ("sys.platform == 'win32'", (3, 12), "linux", 0),
    ("sys.platform != 'win32'", (3, 12), "linux", 1),
    ("sys.platform.startswith('linux')", (3, 12), "linux", 1),
    ("sys.platform.startswith('linux')", (3, 12), "win32", 0),
    ("TYPE_CHECKING", (3, 12), "linux", 1),
    ("typing.TYPE_CHECKING and sys.version_info < (3, 0)", (3, 12), "linux", 0),
    ("(sys.version_info < (3, 0)) or (sys.platform == 'linux')", (3, 12), "linux", 1),
    ("(unknown) and (sys.platform == 'linux')", (3, 12), "win32", 0),
    ("(unknown) or (sys.platform == 'linux')", (3, 12), "win32", 1),
    ("not unknown", (3, 12), "linux", 1),
    ("os.name == 'nt'", (3, 12), "linux", 1),
    ("(", (3, 12), "linux", 1),
    ("not " * 5000 + "x", (3, 12), "linux", 1),
], ids=lambda v: repr(v)[:40])
def test_simple_conditions_for_the_analysed_version_and_platform(condition, version, platform, result):
    ev = ie.CSimpleConditionEvaluator(version, platform)
    assert ev.EvaluateSimpleCondition(None, "", condition.encode(), None) == result
    assert ev.EvaluateSimpleCondition(None, "", condition, None) == result


def test_verdicts_kept_per_version_and_platform():
    # The evaluator keeps its verdicts per (version, platform, text): asked
    # again, each evaluator answers for its own version and platform.
    text = b"sys.version_info >= (3, 10) and sys.platform == 'linux'"
    answers = {(v, p): r for v, p, r in [((3, 12), "linux", 1), ((3, 9), "linux", 0), ((3, 12), "win32", 0)]}
    evaluators = {k: ie.CSimpleConditionEvaluator(*k) for k in answers}
    for _ in range(3):
        for k, ev in evaluators.items():
            assert ev.EvaluateSimpleCondition(None, "", text, None) == answers[k], k


def test_resolution_is_bounded_in_depth_and_results(tmp_path):
    chain = "\n".join("a%d = a%d" % (i, i + 1) for i in range(100)) + "\na100 = 1\n"
    wide = "import sys\n" + "\n".join("if sys.argv:\n    w = %d" % i for i in range(1000)) + "\n"
    (tmp_path / "c.py").write_text(chain + wide)
    e = ie.CInferenceEngine([str(tmp_path)])
    loc = e.GetLocForNameInImportNamespace("c", None)
    ctx = e.NewContext()
    assert e.Resolve(si.FullyScopedName(loc, "", "a0"), ctx) == set()
    assert ctx.fReasonIncomplete == inferencectx.CInferContext.kTooManyTerms
    ctx = e.NewContext()
    assert len(e.Resolve(si.FullyScopedName(loc, "", "w"), ctx)) == ie.kMaxResults
    assert ctx.fIncomplete
    assert described(e.Resolve(si.FullyScopedName(loc, "", "a90"))) == [("l", "int(): 1", "c.py")]


def test_module_level_names_of_real_files_resolve_to_their_definitions():
    e = ie.CInferenceEngine([STDLIB])
    import json.decoder as target
    loc = e.GetLocForNameInImportNamespace("json.decoder", None)
    for name, value in vars(target).items():
        if (inspect.isclass(value) or inspect.isfunction(value)) and inspect.getsourcefile(value) == target.__file__:
            kinds = {chr(s.kind) for s in e.Resolve(si.FullyScopedName(loc, "", name))}
            assert ("c" if inspect.isclass(value) else "q") in kinds, name


def test_hints_read_classes_as_instances(engine):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    hint = lambda t: described(engine.ResolveHint(si.FullyScopedName(loc, "", t)) or ())
    assert hint("Square") == [("I", "Square|0|", "shapes.py")]
    assert hint("'Square'") == [("I", "Square|0|", "shapes.py")]
    assert hint("Square | int") == [("I", "Square|0|", "shapes.py"), ("I", "int|0|", "builtins.pyi")]
    assert hint("typing.Optional[Square]") == hint("Square | None")
    assert engine.ResolveHint(si.FullyScopedName(loc, "", "nothing")) is None


def test_lookup_results_name_the_scopes_that_hold_the_name(engine):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    results = engine.LookupName(si.FullyScopedName(loc, "", "Square.area"), None, True)
    assert [(r[0].scope_name, r[0].name, r[1].for_scope) for r in results] == [("Shape|0|", "area", "Shape|0|")]
    first = engine.LookupName(si.FullyScopedName(loc, "", "sides"))
    assert first == [] and engine.LookupName(si.FullyScopedName(loc, "Square|0|", "sides")) == []
    assert [r[0].scope_name for r in engine.LookupName(si.FullyScopedName(loc, "", "Square"))] == [""]


def test_instance_scopes_in_resolution_order(engine):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    scopes = engine._GetInstanceScopeList(loc, "Square|0|()", None)
    assert [i.key.for_scope for i in scopes] == ["Square|0|()", "Shape|0|()", "object|0|()"]
    assert engine._GetInstanceScopeList(loc, "Nope|0|()", None) is None
    assert engine._GetInstanceScopeList(loc, "Square|0|", None) is None


def test_the_other_operations_in_their_plain_form(engine):
    loc = engine.GetLocForNameInImportNamespace("pkg.shapes", None)
    builtins = engine._fLocCache.GetBuiltinLoc()
    a = si.SingleResolvedInfo(b":cA|0|", loc, "")
    assert engine.ReduceResolved({a, si.SingleResolvedInfo(b":cA|0|", loc, "")}, False, False, None) == {a}
    with pytest.raises(TypeError, match="expected set, got list"):
        engine.ReduceResolved([a, a])
    # an entry's prefixes decide its single's place
    single = engine._SingleResolvedInfo(b":E:?(x) :cint|0|", loc, "C|0|")
    assert (single.ibytes, single.loc, single.scope_name, single.conditional) == (b":cint|0|", builtins, "", b"(x)")
    assert engine._SingleResolvedInfo(b":E:cint|0|", loc, "", None, True).ibytes == b":E:cint|0|"
    hint = si.SingleResolvedInfo(b":yList[:Eint, ':E']", loc, "")
    assert engine._PopPrefixesFromWithinTypeHint(hint).ibytes == b":yList[int, ':E']"
    term = engine._UnwrapTermAndPopPrefixes(si.FullyScopedName(loc, "", "((x.y))"))
    assert (term.name, term.loc, term.scope_name) == ("x.y", loc, "")
    assert engine._UnwrapTermAndPopPrefixes(si.FullyScopedName(loc, "", ":Eint")).loc == builtins
    assert engine._UnwrapTermAndPopPrefixes(si.FullyScopedName(loc, "", "(a, b)")).name == "(a, b)"
    square = resolve(engine, "pkg.shapes", "", "Square")
    assert engine._TypeHintForResolved(square, loc, "") == b"type[Square]"
    assert engine._TypeHintForResolved(resolve(engine, "pkg.shapes", "", "Square(1)"), loc, "") == b"Square"
    # elsewhere the hint is written where the class is defined, and reads back there
    assert engine._TypeHintForResolved(square, builtins, "").endswith(b" type[Square]")
    made = resolve(engine, "pkg.shapes", "", "Square(1)")
    text = engine._TypeHintForResolved(made, builtins, "")
    assert engine.ResolveHint(si.FullyScopedName(builtins, "", text.decode())) == made
    assert engine._TypeHintForResolved(set(), loc, "") == b"Any"
    typed = resolve(engine, "pkg.shapes", "", "List[int]")
    engine._ReplaceTypingConstructs(typed)
    assert described(typed) == [("c", "list|0|[int]", "builtins.pyi")]
    resolved = set()
    corners = resolve(engine, "pkg.shapes", "", "Square.corners").pop()
    assert engine._AddResolvedsForProperty(resolved, corners) and described(resolved) == [("I", "int|0|",
                                                                                            "builtins.pyi")]
    assert not engine._AddResolvedsForProperty(set(), resolve(engine, "pkg.shapes", "", "make").pop())


# --- tables and overrides ------------------------------------------------------------------------

class Recording(ie.CInferenceEngine):
    """Answers GetScopeInfo from a table and records the questions."""

    asked = infos = None

    def GetScopeInfo(self, loc, scope_name, ctx=None):
        self.asked.append(scope_name)
        return self.infos.get(scope_name)


def test_a_python_subclass_s_overrides_are_reached_natively_and_by_the_resolver(tree):
    import capiconsumer as cc
    key = scopeinfo.CScopeInfoKey("m", "")
    info = scopeinfo.CScopeInfo(key, {"x": b":cC|0|"})
    e = Recording([tree])
    e.asked, e.infos = [], {"": info}
    assert cc.call_slot("pysource.inferenceengine", "CInferenceEngine", "GetScopeInfo", e, "m", "", None) is info
    got = e.Resolve(si.FullyScopedName("m", "", "x"))
    assert described(got) == [("c", "C|0|", "m")] and "" in e.asked
    assert cc.call_slot("pysource.inferenceengine", "CInferenceEngine", "Resolve", e,
                        si.FullyScopedName("m", "", "x"), None) == got


def test_native_results_are_checked_against_their_declared_types(tree):
    class Wrong(ie.CInferenceEngine):
        def GetScopeInfo(self, loc, scope_name, ctx=None):
            return "not a scope"

    import capiconsumer as cc
    e = Wrong([tree])
    with pytest.raises(TypeError):
        cc.call_slot("pysource.inferenceengine", "CInferenceEngine", "GetScopeInfo", e, "m", "", None)


@pytest.mark.parametrize("call", [
    lambda e: e.GetScopeInfo(None, 3),
    lambda e: e.GetScopeInfo([], ""),
    lambda e: e.Resolve("x"),
    lambda e: e.Resolve(si.FullyScopedName(None, "", "x"), "ctx"),
    lambda e: e.GetLocForNameInImportNamespace(3, None),
    lambda e: e._SingleResolvedInfo("x", None, ""),
    lambda e: e._GetInstanceScopeList(None, 3, None),
    lambda e: e.LookupName("x"),
])
def test_bad_arguments_fail_with_an_ordinary_error(engine, call):
    with pytest.raises((TypeError, ValueError)):
        call(engine)


def test_the_runtime_check_agrees_over_a_sample_of_the_library():
    """tools/check/enginecheck.py over the first files of the library: every
    difference is of an explained kind."""
    import subprocess
    tool = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check", "enginecheck.py")
    done = subprocess.run([sys.executable, tool, "--limit", "40", "--jobs", "1", "--python", sys.executable],
                          capture_output=True, text=True, env=dict(os.environ), timeout=600)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    lines = done.stdout.splitlines()
    assert [line.split()[0] for line in lines if not line.startswith(" ") and " agree " in line] == [
        "defs", "imports", "names", "__all__", "typevar", "decorator"]


# --- annotated names -------------------------------------------------------------------------

ANNOTATED = """\
from typing import NamedTuple, ClassVar
x: int
class P(NamedTuple):
    b: str = "s"
    a: int
    c: ClassVar[int] = 3
    def f(self):
        self.d: int = 0
        (e): int = 1
    if x:
        g: float
"""


def _annotation_indexes(info, inst=False):
    """name -> the logical indexes of its set-with-hint entries, in order."""
    out = {}
    for name, ibytes in (info.inst_type_equivs if inst else info.type_equivs).items():
        for entry in si.SplitInfoBytesEntries(ibytes):
            own, _ = si.SplitEntryPrefixes(entry)
            if own[:2] == si.kSetTypeHintPrefix:
                out.setdefault(name, []).append(si.GetLogicalIndexFromInfoBytes(own))
    return out


def test_annotated_names_are_set_with_their_logical_index(tmp_path):
    (tmp_path / "ann.py").write_text(ANNOTATED)
    e = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = e.GetLocForNameInImportNamespace("ann", None)
    assert _annotation_indexes(e.GetScopeInfo(loc, "")) == {"x": [1]}
    # the fields of a class body in their order, a conditional one too; a
    # parenthesized name declares nothing
    cls = e.GetScopeInfo(loc, "P|0|")
    assert _annotation_indexes(cls) == {"b": [3], "a": [4], "c": [5], "g": [10]}
    assert cls.GetInfoBytes("g").startswith(si.kConditionalPrefix + b"(x) " + si.kSetTypeHintPrefix)
    assert _annotation_indexes(e.GetScopeInfo(loc, "P|0|.f|0|")) == {}
    assert "d" in _annotation_indexes(e.GetScopeInfo(loc, "P|0|()"), inst=True)
    # a bare annotation binds the name: it resolves through its hint
    assert described(e.Resolve(si.FullyScopedName(loc, "", "x"))) == [("I", "int|0|", "builtins.pyi")]
    assert described(e.Resolve(si.FullyScopedName(loc, "P|0|", "a"))) == [("I", "int|0|", "builtins.pyi")]


@pytest.mark.parametrize("path", [os.path.join(STDLIB, "pstats.py"),
                                  os.path.join(STDLIB, "site-packages", "pip", "_vendor", "rich", "table.py")])
def test_class_fields_in_the_order_ast_declares_them(path):
    if not os.path.exists(path):
        pytest.skip("no such file here")
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    e = ie.CInferenceEngine([os.path.dirname(path)])
    loc = loc_of(path)
    checked = 0
    seen = set()
    for cls in tree.body:
        if not isinstance(cls, ast.ClassDef) or cls.name in seen:
            continue
        seen.add(cls.name)
        want = []
        for stmt in cls.body:
            if isinstance(stmt, ast.AnnAssign) and stmt.simple and stmt.target.id not in want:
                want.append(stmt.target.id)
        indexes = _annotation_indexes(e.GetScopeInfo(loc, cls.name + "|0|"))
        assert sorted(indexes, key=lambda n: indexes[n][0]) == want, cls.name
        checked += len(want)
    assert checked > 5


# --- the engine's location cache -----------------------------------------------------------------

@pytest.mark.parametrize("package", ["json", "email", "xml.dom", "concurrent.futures"])
def test_implicit_package_names_are_the_package_s_modules(package):
    import pkgutil
    e = ie.CInferenceEngine([STDLIB])
    cache = e._fLocCache
    init = e.GetLocForNameInImportNamespace(package, None)
    pairs = cache.GetImplicitImportPairs(init)
    module = importlib.import_module(package)
    assert [n for n, _ in pairs] == sorted(m.name for m in pkgutil.iter_modules(module.__path__))
    for name, loc in pairs:
        assert loc == e.GetLocForNameInImportNamespace(package + "." + name, None)
    info = cache.GetImplicitPackageInfo(init)
    assert info.key.for_scope == si.kPackageDirScope and sorted(info.type_equivs) == [n for n, _ in pairs]
    # a module that is no package's init has none
    leaf = pairs[0][1]
    assert cache.GetImplicitImportPairs(leaf) is None and cache.GetImplicitPackageInfo(leaf) is None


def test_stdlib_locations_and_the_typing_class_location(tree):
    e = ie.CInferenceEngine([tree, STDLIB])
    cache = e._fLocCache
    assert cache.IsStdlibModule(e.GetLocForNameInImportNamespace("json.decoder", None))
    assert not cache.IsStdlibModule(e.GetLocForNameInImportNamespace("pkg.shapes", None))
    assert cache.IsStdlibModule("os.path") and not cache.IsStdlibModule("pkg")
    where = cache.GetTypingClassLoc()
    assert cache.IsTypingLoc(where)
    if where != cache.GetTypingLoc():  # the installation's stub: its NamedTuple is a class
        named = e.GetScopeInfo(where, "NamedTuple|0|")
        assert named is not None and {"_make", "_asdict", "_replace", "_fields"} <= set(named.type_equivs)


# --- an edited text scanned again ------------------------------------------------------------------

def _scopes(f):
    return {name: (dict(info.fInfoBytesDict), dict(info.inst_type_equivs or {}), info.scope_kind)
            for name, info in f.scopes.items()}


def _scan(engine, path, text, ctx=None, before=None):
    from pysource._engine import files, scan
    state = engine._fState
    state.texts[path] = [text, None]
    f = files.CFile(path, state.Loc(path), os.stat(os.path.join(STDLIB, "os.py")))
    scan._ScanText(state, f, text, ctx, before)
    return f


# edits of argparse.py's text: (old, new), the first occurrence replaced
EDITS = [("        return action\n", "        return act\n"), ("import os as _os\n", "import os as _os\nimport re\n"),
         ("class HelpFormatter(object):", "class HelpFormatter(objec"), ("    def _indent(self):\n", ""),
         ("def _copy_items(items):", "async def _copy_items(items):")]


@pytest.mark.parametrize("old, new", EDITS, ids=[e[1][:24] for e in EDITS])
def test_an_edited_text_analyses_the_changed_lines_alone(tmp_path, monkeypatch, old, new):
    # The scan of an editor's text once analysed every line at every
    # keystroke (4.7 s for a 2.9 MB file): the lines the last scan of the
    # path shares at its start and end keep what their analysis gave.
    from pysource._engine import linememo
    with open(os.path.join(STDLIB, "argparse.py"), encoding="utf-8") as f:
        text = f.read()
    edited = text.replace(old, new, 1)
    assert edited != text
    path = str(tmp_path / "edited.py")
    engine = ie.CInferenceEngine([str(tmp_path), STDLIB])
    first = _scan(engine, path, text)
    analysed = []
    real = linememo._Analysed
    monkeypatch.setattr(linememo, "_Analysed", lambda *a: analysed.append(a[1].fToks) or real(*a))
    again = _scan(engine, path, edited, before=first)
    monkeypatch.undo()
    fresh = _scan(ie.CInferenceEngine([str(tmp_path), STDLIB]), path, edited)
    assert _scopes(again) == _scopes(fresh)
    # what changes is the edited lines, and the lines an async def's body holds
    assert len(analysed) < (40 if "async" in new else 4)


def test_the_lines_of_an_editors_text_are_kept_on_disk_for_a_later_process(tmp_path, monkeypatch):
    # a first request in a new process analysed every line of the editor's
    # text; a file kept on disk keeps its last text's lines there too
    from pysource._engine import linememo, scancache
    cache = tmp_path / "scans"
    monkeypatch.setenv(scancache.kScanCacheSetting, str(cache))
    with open(os.path.join(STDLIB, "argparse.py"), encoding="utf-8") as f:
        text = f.read()
    path = tmp_path / "big.py"
    path.write_text(text)
    small = tmp_path / "small.py"
    small.write_text("x = 1\n")

    def scan(p, text):
        return _scan(ie.CInferenceEngine([str(tmp_path), STDLIB]), str(p), text)

    first = scan(path, text)
    scan(small, "x = 2\n")
    assert [n.rsplit(".", 1)[1] for n in os.listdir(cache)] == ["lines"]
    edited = text.replace("import os as _os\n", "import os as _os\nimport re\n", 1)
    analysed = []
    real = linememo._Analysed
    monkeypatch.setattr(linememo, "_Analysed", lambda *a: analysed.append(a[1].fToks) or real(*a))
    again = scan(path, edited)
    monkeypatch.undo()
    assert len(analysed) < 4
    monkeypatch.setenv(scancache.kScanCacheSetting, "")
    assert _scopes(again) == _scopes(scan(path, edited)) and _scopes(first) != _scopes(again)
    # kept lines another scanner wrote, or that do not read, are passed over
    monkeypatch.setenv(scancache.kScanCacheSetting, str(cache))
    (kept,) = os.listdir(cache)
    (cache / kept).write_bytes(b"\x00not marshal")
    assert _scopes(scan(path, edited)) == _scopes(again)


class _Deadline:
    """A context whose time is up after `ticks` tests of it."""

    def __init__(self, ticks):
        self.ticks = ticks
        self.reasons = []

    def OutOfTime(self):
        self.ticks -= 1
        return self.ticks < 0

    def MarkAsIncomplete(self, reason):
        self.reasons.append(reason)


def test_the_deadline_stops_a_scan_and_a_later_context_goes_on(tmp_path):
    path = str(tmp_path / "big.py")
    text = "".join("def f%d(a):\n    return a\n" % i for i in range(3000))
    engine = ie.CInferenceEngine([str(tmp_path)])
    ctx = _Deadline(3)
    part = _scan(engine, path, text, ctx)
    assert part.partial and ctx.reasons == ["out of time"]
    assert "f10" in part.scopes[""].fInfoBytesDict and "f2999" not in part.scopes[""].fInfoBytesDict
    rest = _scan(engine, path, text, _Deadline(1000))
    assert not rest.partial and _scopes(rest) == _scopes(_scan(ie.CInferenceEngine([str(tmp_path)]), path, text))
    # under the engine: a partial scan is read again once a new context comes
    state = engine._fState
    state.texts[path] = [text + "#\n", None]
    loc = state.Loc(path)
    from pysource._engine import scan
    state.line_memos.clear()
    # (a slow build may need more than one context's time: each goes on from where the last stopped)
    for _ in range(10):
        assert engine.GetScopeInfo(loc, "", engine.NewContext()) is not None
        given = state.texts[path][1]
        if not given.partial:
            break
    assert not given.partial and "f2999" in given.scopes[""].fInfoBytesDict
    assert scan.kOutOfTime == "out of time"


# --- what a def or class header holds --------------------------------------------------------------

HEADERS = "def f[T: int](x: T, /, y=1, *a, k, **kw) -> T: pass\nclass Box[T](list[T]): z = 1; w = 2\n" \
          "def g(self, p):\n    pass\ndef h(q): r = q; return r\n"


def _given(tmp_path, text):
    engine = ie.CInferenceEngine([str(tmp_path)])
    path = str(tmp_path / "headers.py")
    engine._fState.texts[path] = [text, None]
    loc = engine._fState.Loc(path)
    return engine, loc, engine.NewContext()


def test_parameters_are_argument_entries(tmp_path):
    # Parameters were recorded as plain bindings: the finder's names of the
    # argument kind were always None.
    from pysource import suggestforge
    ns = {}
    exec(compile(HEADERS, "h", "exec"), ns)
    engine, loc, ctx = _given(tmp_path, HEADERS)
    for name in ("f", "g", "h"):
        finder = suggestforge.CSingleScopeNameFinder(engine)
        try:
            finder.Find(engine.GetScopeInfo(loc, name + "|0|", ctx), None, ctx)
            got = finder.GetNamesForKind(si.kArgKind)
        finally:
            finder.destroy()
        assert set(got) == set(inspect.signature(ns[name]).parameters), name


def test_a_body_on_the_header_row_is_the_scope_s(tmp_path):
    # `class K: z = 1` once gave an empty K (the row's body was not scanned).
    engine, loc, ctx = _given(tmp_path, HEADERS)
    assert {"z", "w", "T"} <= set(engine.GetScopeInfo(loc, "Box|0|", ctx).fInfoBytesDict)
    assert {"r", "q"} <= set(engine.GetScopeInfo(loc, "h|0|", ctx).fInfoBytesDict)
    assert not {"z", "w", "r"} & set(engine.GetScopeInfo(loc, "", ctx).fInfoBytesDict)


def test_a_header_with_type_parameters_has_a_def_line_scope(tmp_path):
    engine, loc, ctx = _given(tmp_path, HEADERS)
    for scope in ("f|0|", "Box|0|"):
        line = engine.GetScopeInfo(loc, si.JoinTwoScopeNames(scope, si.kDefLineScopeName), ctx)
        assert line is not None and set(line.fInfoBytesDict) == {"T"}
        assert line.fInfoBytesDict["T"].startswith(si.kTypeParameterPrefix)
    assert engine.GetScopeInfo(loc, si.JoinTwoScopeNames("g|0|", si.kDefLineScopeName), ctx) is None


@pytest.mark.parametrize("edit_at", [None, 10, 2900], ids=["same text", "edited before the stop", "edited after it"])
def test_a_later_scan_goes_on_where_the_deadline_stopped_one(tmp_path, edit_at):
    from pysource._engine import files, scan
    path = str(tmp_path / "big.py")
    rows = ["def f%d(a):\n    return a\n" % i for i in range(3000)]
    text = "".join(rows)
    engine = ie.CInferenceEngine([str(tmp_path)])
    part = _scan(engine, path, text, _Deadline(3))
    assert part.partial and part.resume is not None
    if edit_at is not None:
        rows[edit_at] = "class K%d: pass\n" % edit_at
    edited = "".join(rows)
    state = engine._fState
    f = files.CFile(path, state.Loc(path), os.stat(os.path.join(STDLIB, "os.py")))
    scan._ScanText(state, f, edited, _Deadline(1000), part)
    assert (part.resume is None) == (edit_at != 10)  # the state where it stopped went on, or was not used
    assert not f.partial and _scopes(f) == _scopes(_scan(ie.CInferenceEngine([str(tmp_path)]), path, edited))



# a text with annotated names (their records carry the line's logical index) and blocks at the top level
def _annotated(n):
    return "".join("x%d: int = %d\nif x%d:\n    y%d = 1\nclass C%d:\n    z: str\n" % (i, i, i, i, i) for i in range(n))


@pytest.mark.parametrize("edit", [
    lambda t: t.replace("x900: int", "# a comment\nx900: int"),   # logical indices move after it
    lambda t: t.replace("x100: int = 100\n", ""),                  # before the middle checkpoints
    lambda t: t.replace("x2900: int = 2900", "x2900: int = (2900"),  # a bracket left open near the end
    lambda t: "# first\n" + t,                                     # every index moves
    lambda t: t.replace("class C1500:", "class C1500(B):"),
], ids=["comment", "line removed", "open bracket", "comment first", "bases"])
def test_a_scan_goes_on_from_the_last_scan_s_checkpoints(tmp_path, edit):
    path = str(tmp_path / "annotated.py")
    text = _annotated(3000)
    engine = ie.CInferenceEngine([str(tmp_path)])
    first = _scan(engine, path, text)
    assert len(first.checkpoints) > 4
    for edited in (edit(text), edit(edit(text))):
        again = _scan(engine, path, edited, before=first)
        fresh = _scan(ie.CInferenceEngine([str(tmp_path)]), path, edited)
        assert _scopes(again) == _scopes(fresh)
        first = again


def test_a_checkpoint_whose_own_line_changed_is_not_gone_on_from(tmp_path):
    # A checkpoint holds the state before a line of the top level, which
    # finished every scope before it; indenting that line once kept the
    # scopes before it finished (the class it now belongs to lost its end).
    path = str(tmp_path / "annotated.py")
    text = _annotated(3000)
    engine = ie.CInferenceEngine([str(tmp_path)])
    first = _scan(engine, path, text)
    rows = text.split("\n")  # (a row is a logical line: the checkpoint's line is the row)
    at = first.checkpoints[2][0]
    rows[at] = "    " + rows[at]
    edited = "\n".join(rows)
    again = _scan(engine, path, edited, before=first)
    assert _scopes(again) == _scopes(_scan(ie.CInferenceEngine([str(tmp_path)]), path, edited))


def test_typing_keeps_only_what_read_no_editor_s_text(tmp_path):
    # A new text for the edited file once dropped every kept resolution, the
    # modules found and the star imports' __all__: what the person's typing
    # cannot change stays, what read the text is found again.
    (tmp_path / "lib.py").write_text("class A:\n    x = 1\nclass B: pass\n__all__ = ['A', 'B']\n")
    (tmp_path / "star.py").write_text("from lib import *\n")
    engine = ie.CInferenceEngine([str(tmp_path)])
    state = engine._fState
    path = str(tmp_path / "main.py")
    loc, lib = state.Loc(path), state.Loc(str(tmp_path / "lib.py"))
    kept = None
    for text in ("from star import *\nv = A()\n", "from star import *\nv = B()\n", "v = 1\n",
                 "from star import *\nclass A: pass\nv = A()\n"):
        state.texts[path] = [text, None]
        ctx = engine.NewContext()
        got = engine.Resolve(si.FullyScopedName(loc, "", "v"), ctx)
        lib_a = engine.Resolve(si.FullyScopedName(lib, "", "A"), ctx)
        other = ie.CInferenceEngine([str(tmp_path)])
        other._fState.texts[path] = [text, None]
        assert got == other.Resolve(si.FullyScopedName(loc, "", "v"), other.NewContext()), text
        assert len(got) == 1 and len(lib_a) == 1
        found = state.resolved.plain[(lib, "", "A", False)]
        assert kept is None or found is kept  # (lib's A read no editor's text: it stands)
        kept = found
    assert not state.resolved.text.keys() & state.resolved.plain.keys()


def test_typing_keeps_the_resolutions_of_the_names_of_other_rows(tmp_path, monkeypatch):
    # A new text for the edited file once dropped every resolution that read
    # it: each name of the file was resolved again at every keystroke. One
    # that read the text only through names of its scopes stands while those
    # read the same; one that read more of it (what the file adds to a list,
    # the calls of a def) is found again.
    from pysource._engine import resolver
    (tmp_path / "b.py").write_text("class B: pass\n")
    engine = ie.CInferenceEngine([str(tmp_path)])
    state = engine._fState
    path = str(tmp_path / "main.py")
    loc = state.Loc(path)
    head = "from b import B\nx = B\ny = x\nz = []\nz.append(1)\ndef f(a):\n    return a\nw = f(1)\n"
    terms = [("", "x"), ("", "y"), ("", "z"), ("f|0|", "a")]
    resolved = []
    real = resolver.CResolver.ResolveSeq
    monkeypatch.setattr(resolver.CResolver, "ResolveSeq", lambda self, fsn: resolved.append(fsn.name) or
                        real(self, fsn))
    # (the text, the names resolved again in it)
    for text, again in [(head, ["x", "y", "z", "a"]),
                        (head + "q = 1\n", ["z", "a"]),     # another row: x and y stand
                        (head + "q = 12\n", ["z", "a"]),
                        (head.replace("x = B", "x = 2"), ["x", "y", "z", "a"]),  # y reads x
                        (head + "z.append('s')\nf('s')\n", ["x", "y", "z", "a"])]:
        state.texts[path] = [text, None]
        ctx = engine.NewContext()
        del resolved[:]
        got = [described(engine.Resolve(si.FullyScopedName(loc, scope, name), ctx)) for scope, name in terms]
        assert resolved == again, text
        other = ie.CInferenceEngine([str(tmp_path)])
        other._fState.texts[path] = [text, None]
        octx = other.NewContext()
        assert got == [described(other.Resolve(si.FullyScopedName(other._fState.Loc(path), scope, name), octx))
                       for scope, name in terms], text


# what a person typing does to a row: (name, how the row at a column becomes)
ROW_EDITS = [
    ("char", lambda row, c: row[:c] + "x" + row[c:]), ("backspace", lambda row, c: row[:max(c - 1, 0)] + row[c:]),
    ("bracket", lambda row, c: row[:c] + "(" + row[c:]), ("quote", lambda row, c: row[:c] + "'" + row[c:]),
    ("triple", lambda row, c: row[:c] + '"""' + row[c:]), ("colon", lambda row, c: row + ":"),
    ("enter", lambda row, c: row[:c] + "\n" + row[c:]), ("dedent", lambda row, c: row.lstrip()),
    ("indent", lambda row, c: "    " + row), ("row gone", lambda row, c: None),
    ("def", lambda row, c: row[:c] + "\ndef zz(a):\n    return a\n" + row[c:]),
    ("annotated", lambda row, c: "zz: int = 1\n" + row), ("comment", lambda row, c: "# zz\n" + row),
]


@pytest.mark.parametrize("name", ["argparse.py", "email/message.py", "dataclasses.py"])
def test_random_edits_scan_as_a_whole_scan_does(tmp_path, monkeypatch, name):
    # A mid-file edit once scanned every line from the checkpoint before it
    # to the end; what the top-level statements after it made is taken over.
    # Edits one after another, each scanned from the last scan, give what a
    # scan of the edited text alone gives.
    import random
    from pysource._engine import scan
    with open(os.path.join(STDLIB, name), encoding="utf-8") as f:
        text = f.read()
    rng = random.Random(name)
    path = str(tmp_path / "edited.py")
    engine = ie.CInferenceEngine([str(tmp_path)])
    last = _scan(engine, path, text)
    gone_through = []
    real = scan._AddRecords  # (what the scan adds each line's records with)
    monkeypatch.setattr(scan, "_AddRecords", lambda *a: gone_through.append(1) or real(*a))
    for step in range(12):
        rows = text.split("\n")
        at = rng.randrange(len(rows) // 4, len(rows) * 3 // 4)
        what, how = ROW_EDITS[step] if step < len(ROW_EDITS) else rng.choice(ROW_EDITS)
        row = how(rows[at], rng.randint(0, len(rows[at])))
        text = "\n".join(rows[:at] + ([] if row is None else [row]) + rows[at + 1:])
        del gone_through[:]
        again = _scan(engine, path, text, before=last)
        through = len(gone_through)
        fresh = _scan(ie.CInferenceEngine([str(tmp_path)]), path, text)
        assert _scopes(again) == _scopes(fresh), (what, at)
        assert (again.lines, again.failed_lines) == (fresh.lines, fresh.failed_lines)
        if what in ("char", "backspace", "colon"):  # the statements after the edit are not gone through again
            assert through < len(gone_through) // 2, (what, at, through, len(gone_through))
        last = again


def test_a_large_text_is_cut_again_only_where_it_changed(tmp_path):
    # The scan of a large editor's text once cut the whole text into logical
    # lines at every keystroke; the path's next text is cut again from the
    # last row of the top level before the edit to one after it. Each edit
    # (strings and brackets opened, rows joined and split, at the text's
    # ends too) gives the lines and the rows of the top level a cut of the
    # whole text gives (the lines taken over keep their first cut's rows).
    import random
    from pysource import logicalline
    from pysource._engine import textcut
    with open(os.path.join(STDLIB, "argparse.py"), encoding="utf-8") as f:
        text = f.read()
    assert len(text) >= textcut.kCutAgainFrom
    state = ie.CInferenceEngine([str(tmp_path)])._fState
    rng = random.Random(3)
    fragments = ["x", "(", ")", "'", '"""', "\n", "\r\n", "\r", "    ", "#", "\\\n", "def f():\n", "\n\n\nz = 1\n"]
    textcut._Logicals(state, "p.py", text)
    again = 0
    for step in range(60):
        at = rng.choice([0, len(text), rng.randrange(len(text))] + [rng.randrange(len(text))] * 6)
        if rng.random() < 0.3:  # on a row of the top level, where a cut may begin again
            at = rng.choice(state.cut_texts["p.py"].starts)[0]
        if rng.random() < 0.3:
            text = text[:at] + text[at + rng.randint(1, 40):]
        else:
            text = text[:at] + rng.choice(fragments) + text[at:]
        before = state.cut_texts.get("p.py")
        lines = textcut._Logicals(state, "p.py", text)
        whole = logicalline.CutLogicalLines(text)
        assert [(l.fToks, l.fPositions, l.fType, l.fLineCount) for l in lines] == \
            [(l.fToks, l.fPositions, l.fType, l.fLineCount) for l in whole], step
        assert state.cut_texts["p.py"].starts == textcut._Starts(text, whole, 0, 0, 1), step
        again += state.cut_texts["p.py"].lines[0] is before.lines[0]  # (taken over, not cut again)
    assert again > 30


@pytest.mark.parametrize("text,pos,want", [
    ('Pair(1, "x")', 1, '"x"'), ("m.Pair(a, b[0], c)", 1, "b[0]"), ("Pair(1, right=2)", 1, None),
    ("Pair(*args)", 0, None), ("Pair(x == 1)", 0, "x == 1"), ("Other(1, 2)", 0, None), ("Pair", 0, None),
    ("Pair(1)", 1, None),
])
def test_the_argument_a_call_passes_by_position(text, pos, want):
    from pysource._engine import callsites
    assert callsites._PositionalArgument(text, "Pair", pos) == want
