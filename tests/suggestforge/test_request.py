"""The IDE's completion code (zelvocompletion): what a request finds at a
position (the completed expression's resolved set, the scope, the prefix,
the callee of a call argument, the visible-from name), over a small package
the test writes and over standard-library files, whose scopes are checked
against `ast`; the order and shape of GetCompletionNames' answer; and the
errors for bad arguments."""

import ast
import os
import sys
import textwrap

import pytest

import config
import zelvocompletion as zc
from pysource import symbolinfo as si
from pysource._engine import stubs as _stubs

STDLIB = os.path.dirname(os.__file__)
CURSOR = "\N{SECTION SIGN}"

MOD = textwrap.dedent("""\
    import os
    from os import path as osp

    class Base:
        def inherited(self): pass

    class C(Base):
        __secret = 1
        attr = 2
        def method(self, a, b=1, *args, k, **kw):
            self.inst = a
            return self.inst

    def func(p, q=2):
        local = 1
        def inner():
            return local
        return inner

    def func(x): pass

    obj = C()

    class K(C):
        def __init__(self, a, /, b, *, c=1):
            self.b = b
    """)

# os.path is read from its stub where the standard library's stubs are found, else through os's attribute
OS_PATH = ["M os.path"] if _stubs.StdlibStubs(sys.version_info) else ["M ntpath", "M posixpath"]


@pytest.fixture(scope="module")
def pkg(tmp_path_factory):
    root = tmp_path_factory.mktemp("req")
    (root / "pkg").mkdir()
    (root / "pkg" / "__init__.py").write_text("")
    (root / "pkg" / "mod.py").write_text(MOD)
    (root / "pkg" / "sub").mkdir()
    (root / "pkg" / "sub" / "__init__.py").write_text("")
    (root / "pkg" / "sub" / "deep.py").write_text("import pkg.mod\n")
    (root / "other").mkdir()
    (root / "other" / "loose.py").write_text("x = 1\n")
    return str(root)


def at(text):
    """(text without the cursor mark, line from 1, column from 0)."""
    i = text.index(CURSOR)
    before = text[:i]
    return text[:i] + text[i + 1:], before.count("\n") + 1, i - (before.rfind("\n") + 1)


def request(pkg, snippet, path="pkg/mod.py"):
    text, line, column = at(MOD + snippet)
    return zc.CompletionRequest(os.path.join(pkg, path), line, column, text=text)


def describe(singles):
    return sorted("%s %s" % (chr(s.kind), s.ibytes[2:].decode("utf-8", "replace").split(" ")[0].rstrip(":")) for s in singles)


# --- what a request finds -----------------------------------------------------------------------------

# snippet appended to MOD -> (scope name, for_attrib, expr, prefix, the resolved singles, the callee's)
CASES = [
    # attribute contexts: the set of the expression before the dot, whole or broken lines
    ("obj.§", ("", True, "obj", "", ["I C|0|"], None)),
    ("obj.me§", ("", True, "obj", "me", ["I C|0|"], None)),
    ("obj . me§", ("", True, "obj", "me", ["I C|0|"], None)),
    ("x = [obj.§", ("", True, "obj", "", ["I C|0|"], None)),
    ("if os.pa§", ("", True, "os", "pa", ["M os"], None)),
    ("foo(1,\n    os.§", ("", True, "os", "", ["M os"], None)),
    ("C().§", ("", True, "C()", "", ["I C|0|"], None)),
    ("(obj).§", ("", True, "(obj)", "", ["I C|0|"], None)),
    ("'abc'.up§", ("", True, "'abc'", "up", ["l str()"], None)),
    ("x = 1; obj.§", ("", True, "obj", "", ["I C|0|"], None)),
    ("return os.§", ("", True, "os", "", ["M os"], None)),
    ("def g():\n    return obj.§", ("g|0|", True, "obj", "", ["I C|0|"], None)),
    (".§", ("", True, None, "", [], None)),
    ("from .§", ("", False, None, "", [], None)),  # the package's modules (test_where_an_import_names...)
    # name contexts: the innermost enclosing scope's single
    ("§", ("", False, None, "", ["M pkg.mod"], None)),
    ("ob§", ("", False, None, "ob", ["M pkg.mod"], None)),
    ("x = o§", ("", False, None, "o", ["M pkg.mod"], None)),
    ("class D:\n    a§", ("D|0|", False, None, "a", ["c D|0|"], None)),
    ("def func(z):\n    lo§", ("func|2|", False, None, "lo", ["q func|2|"], None)),
    ("def g(z): return z§", ("g|0|", False, None, "z", ["q g|0|"], None)),
    ("def g(z=o§", ("", False, None, "o", ["M pkg.mod"], None)),
    ("class D:\n    def m(self):\n        pass\n    x§", ("D|0|", False, None, "x", ["c D|0|"], None)),
    ("class D:\n    def m(self):\n        se§", ("D|0|.m|0|", False, None, "se", ["m m|0|"], None)),
    ("def g():\n    pass\n§", ("", False, None, "", ["M pkg.mod"], None)),
    ("def g():\n    pass\n    §", ("g|0|", False, None, "", ["q g|0|"], None)),
    # nothing to complete in a comment or an open string
    ("x = 1  # obj.§", ("", False, None, "", [], None)),
    ("x = 'obj.§", ("", False, None, "", [], None)),
    # nor in a number being written (a float's point is no attribute's)
    ("x = obj + 1.§", ("", False, None, "", [], None)),
    ("x = 1.5§", ("", False, None, "", [], None)),
    # a call argument's start: the callee's set as well
    ("func(§", ("", False, None, "", ["M pkg.mod"], ["q func|0|", "q func|1|"])),
    ("func(1, §", ("", False, None, "", ["M pkg.mod"], ["q func|0|", "q func|1|"])),
    ("func(1, q§", ("", False, None, "q", ["M pkg.mod"], ["q func|0|", "q func|1|"])),
    ("obj.method(§", ("", False, None, "", ["M pkg.mod"], ["m method|0|"])),
    ("C(§", ("", False, None, "", ["M pkg.mod"], ["c C|0|"])),
    ("func(f(x), [1, 2], §", ("", False, None, "", ["M pkg.mod"], ["q func|0|", "q func|1|"])),
    ("func(q=§", ("", False, None, "", ["M pkg.mod"], None)),
    ("func(x)(§", ("", False, None, "", ["M pkg.mod"], ["q inner|0|"])),  # what the first func returns
    ("(a, §", ("", False, None, "", ["M pkg.mod"], None)),
    ("[func(x), §", ("", False, None, "", ["M pkg.mod"], None)),
    ("def g(§", ("", False, None, "", ["M pkg.mod"], None)),
    ("class D(§", ("", False, None, "", ["M pkg.mod"], None)),
    # the cursor on a blank row after Enter, inside the call
    ("func(\n    §", ("", False, None, "", ["M pkg.mod"], ["q func|0|", "q func|1|"])),
    ("def g():\n    obj.method(1,\n\n        §", ("g|0|", False, None, "", ["q g|0|"], ["m method|0|"])),
    ("x = [func(\n§", ("", False, None, "", ["M pkg.mod"], ["q func|0|", "q func|1|"])),
    # after `from M import`: M's names, as after `M.`
    ("from os import §", ("", True, "os", "", ["M os"], None)),
    ("from os import (path, sep,\n    ge§", ("", True, "os", "ge", ["M os"], None)),
    ("from os.path import jo§", ("", True, "os.path", "jo", OS_PATH, None)),  # as os.path.
    ("from . import §", ("", True, ".", "", ["M pkg"], None)),
    ("from .sub import d§", ("", True, ".sub", "d", ["M pkg.sub"], None)),
    ("from os import path as §", ("", False, None, "", ["M pkg.mod"], None)),
]


@pytest.mark.parametrize("snippet,want", CASES, ids=[c[0] for c in CASES])
def test_request_finds(pkg, snippet, want):
    r = request(pkg, snippet)
    scope, for_attrib, expr, prefix, resolved, call = want
    got = (r.scope_name, r.for_attrib, r.expr, r.prefix, describe(r.resolved),
           None if r.call_resolved is None else describe(r.call_resolved))
    assert got == (scope, for_attrib, expr, prefix, resolved, call)
    assert r.engine is not None and r.ctx is not None


# snippet -> the visible-from name (scope name, name), or None
VISIBLE = [
    ("§", ("", "")),
    ("class D:\n    §", ("", "D|0|")),
    ("class D:\n    def m(self):\n        §", ("D|0|", "m|0|")),
    ("def func(z):\n    def inner():\n        §", ("func|2|", "inner|0|")),
]


@pytest.mark.parametrize("snippet,want", VISIBLE, ids=[c[0] for c in VISIBLE])
def test_visible_from(pkg, snippet, want):
    vf = request(pkg, snippet).visible_from
    assert (vf.scope_name, vf.name) == want
    assert vf.loc == request(pkg, snippet).loc


def test_visible_from_key_falls_on_the_enclosing_class(pkg):
    """Going outwards from the visible-from name, the first scope that is no
    def's is the class around the cursor."""
    r = request(pkg, "class D:\n    def m(self):\n        def n():\n            §")
    scope = si.JoinTwoScopeNames(r.visible_from.scope_name, r.visible_from.name)
    while r.engine.GetIsDef(r.loc, scope, r.ctx):
        scope = si.ParentScopeName(scope)
    assert scope == "D|0|"


# --- the text, the file and the engines --------------------------------------------------------------

def test_text_replaces_the_files_contents_and_the_file_comes_back(pkg):
    path = os.path.join(pkg, "pkg", "mod.py")
    given = zc.CompletionRequest(path, 2, 3, text="zz = 1\nzz.\n")
    assert (given.expr, describe(given.resolved)) == ("zz", ["l int()"])
    plain = zc.CompletionRequest(path, len(MOD.split("\n")), 0)
    assert plain.scope_name == "" and "obj" in plain.engine.GetScopeInfo(plain.loc, "", plain.ctx).type_equivs
    again = zc.CompletionRequest(path, 2, 3, text="zz = ''\nzz.\n")
    assert describe(again.resolved) == ["l str()"]


def test_text_of_a_file_that_does_not_exist(pkg):
    r = zc.CompletionRequest(os.path.join(pkg, "pkg", "unsaved.py"), 2, 3, text="import os\nos.\n")
    assert describe(r.resolved) == ["M os"]
    with pytest.raises(FileNotFoundError):
        zc.CompletionRequest(os.path.join(pkg, "pkg", "unsaved.py"), 1, 0)


def test_only_a_regular_file_is_read_without_a_text(tmp_path, monkeypatch):
    # A device was read without end (22 GB of /dev/zero, then the kernel
    # killed the process) and a pipe waited for ever; a file past the size
    # the engine reads is refused too.
    fifo = tmp_path / "pipe.py"
    os.mkfifo(fifo)
    for path in (str(fifo), "/dev/zero"):
        with pytest.raises(ValueError, match="no regular file"):
            zc.GetCompletionNames(path, 1, 0, search_path=[str(tmp_path)])
    big = tmp_path / "big.py"
    big.write_text("x = 1\n" * 20)
    monkeypatch.setattr(zc, "kMaxFileSize", 50)
    with pytest.raises(ValueError, match="larger than 50 bytes"):
        zc.GetCompletionNames(str(big), 1, 0, search_path=[str(tmp_path)])
    assert zc.GetCompletionNames(str(big), 1, 0, text="x = 1\n" * 20, search_path=[str(tmp_path)])


def test_one_engine_per_search_path(pkg):
    path = os.path.join(pkg, "pkg", "mod.py")
    first = zc.CompletionRequest(path, 1, 0).engine
    assert zc.CompletionRequest(path, 1, 0).engine is first
    assert zc.CompletionRequest(os.path.join(pkg, "pkg", "sub", "deep.py"), 1, 0).engine is first
    assert first.fSearchPath == (pkg, zc._Stdlib312())
    loose = zc.CompletionRequest(os.path.join(pkg, "other", "loose.py"), 1, 0).engine
    assert loose is not first and loose.fSearchPath[0] == os.path.join(pkg, "other")
    own = zc.CompletionRequest(path, 1, 0, search_path=[pkg]).engine
    assert own is not first and own.fSearchPath == (pkg,)
    assert zc.CompletionRequest(path, 1, 0, search_path=[pkg]).engine is own


def test_engines_kept_are_bounded(pkg, tmp_path):
    path = os.path.join(pkg, "pkg", "mod.py")
    for i in range(zc.kMaxEngines + 3):
        zc.CompletionRequest(path, 1, 0, search_path=[str(tmp_path / str(i)), pkg])
    assert len(zc._gEngines) == zc.kMaxEngines


def test_the_same_place_of_another_text_is_read_anew(pkg):
    path = os.path.join(pkg, "pkg", "mod.py")
    for _ in range(2):
        r = zc.CompletionRequest(path, 3, 9, text="zz = 1\ndef f():\n    zz.re\n")
        assert (r.scope_name, r.expr, r.prefix, describe(r.resolved)) == ("f|0|", "zz", "re", ["l int()"])
    r = zc.CompletionRequest(path, 3, 9, text="zz = 1\nclass g:\n    yy.re\n")
    assert (r.scope_name, r.expr, r.prefix) == ("g|0|", "yy", "re")


def test_threads_with_their_own_texts_get_their_own_answers(pkg):
    # A request puts its text in the engine's place for the file: another
    # thread's request for the same file once took it over halfway (16% of
    # answers were the other text's).
    import sys
    import threading
    path = os.path.join(pkg, "pkg", "mod.py")
    wrong = []

    def typing(tag):
        for i in range(40):
            own = "%s_%d" % (tag, i)
            names = dict(zc.GetCompletionNames(path, 3, 0, text="import os\n%s = 1\n\n" % own))
            r = zc.CompletionRequest(path, 3, len(own) + 3, text="import os\n%s = os\n%s.pa\n" % (own, own))
            if own not in names or any(n.startswith("t_") and n != own for n in names) or r.expr != own or \
                    not r.resolved:
                wrong.append(own)

    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=typing, args=("t_%s" % t,)) for t in "abcd"]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(before)
    assert wrong == []


# An editor's text may hold what no file holds: a lone surrogate (in a
# class, def or decorator header each once failed every request of the file
# and printed a traceback per line), a leading U+FEFF (once kept: line 1 was
# lost, its columns one off), a string left open in an f-string's field
# (once ran on, pairing its quote with later ones: the rows read as a string).
EDITOR_TEXTS = [
    ("class K(B, meta='\ud800'):\n    kk = 1\n", ["K", "zz"], "K."),
    ("class L(B\ud800): pass\n", ["zz"], "L."),
    ("def g(a='\ud800'): pass\n", ["g", "zz"], "g."),
    ("@dec('\udc80')\ndef h(): pass\n", ["h", "zz"], "h."),
    ("x\ud800 = 1\ns = '\udcff'  # \ud83d\n", ["s", "zz"], "s."),
    ("\ufeffclass K:\n    kk = 1\n", ["K", "zz"], "K."),
    ("x = f'{a['k\ndef g(p):\n    return p['v']\nw = '}'\n", ["g", "w", "zz"], "g."),
]


@pytest.mark.parametrize("head, names, attr", EDITOR_TEXTS, ids=[repr(c[0]) for c in EDITOR_TEXTS])
def test_what_only_an_editors_text_holds_costs_nothing_around_it(pkg, capfd, head, names, attr):
    path = os.path.join(pkg, "pkg", "mod.py")
    text = head + "zz = 1\n" + attr + "\n"
    rows = text.split("\n")
    got = dict(zc.GetCompletionNames(path, len(rows) - 2, 0, text=text))
    assert set(names) <= set(got)
    if attr == "K.":
        assert "kk" in dict(zc.GetCompletionNames(path, len(rows) - 1, 2, text=text))
    assert capfd.readouterr() == ("", "")


def test_a_request_writes_nothing_to_the_streams_and_logs_what_its_code_wrote(tmp_path, capfd):
    # A line of more nodes than a walk visits: the walker prints that it stopped.
    text = "row = (" + ", ".join(str(i) for i in range(6000)) + ")\nlater = 1\nlat"
    path = tmp_path / "m.py"
    path.write_text(text)
    engine, _ = zc._EngineFor(zc._SearchPathKey(str(path), None))
    logged = []
    engine.fLog = logged.append
    try:
        assert [name for name, _ in zc.GetCompletionNames(str(path), 3, 3, text=text)] == ["later"]
    finally:
        engine.fLog = None
    assert capfd.readouterr() == ("", "")
    assert "stdout: RuntimeError raised in CNodeWalker.Walk: RuntimeError('Maximum number of calls to _VisitNode " \
           "exceeded')" in logged


@pytest.mark.parametrize("end", ["\r", "\r\n", "\n"], ids=repr)
def test_every_line_end_ends_a_row_for_the_scopes_and_the_position(pkg, end):
    # A lone CR once ended no row in the cutter while the request counted it:
    # the rows after it fell in the wrong scopes.
    text = end.join(["import os", "class D:", "    def m(self):", "        pass", "def g(z):", "    os.pa", ""])
    r = zc.CompletionRequest(os.path.join(pkg, "pkg", "mod.py"), 6, 9, text=text)
    assert (r.scope_name, r.expr, r.prefix, describe(r.resolved)) == ("g|0|", "os", "pa", ["M os"])
    assert "z" in dict(zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), 6, 4, text=text))


def test_a_byte_order_mark_on_the_editors_first_row_is_no_column():
    r = zc.CompletionRequest(os.path.join(STDLIB, "os.py"), 1, 6, text="\ufeffos.pa", search_path=[STDLIB])
    assert (r.expr, r.prefix) == ("os", "pa")
    r = zc.CompletionRequest(os.path.join(STDLIB, "os.py"), 1, 0, text="\ufeffx = 1\n", search_path=[STDLIB])
    assert r.prefix == "" and not r.for_attrib


@pytest.mark.parametrize("raw", [b"\xef\xbb\xbfimport os\nos.pa\n", b"# coding: latin-1\nimport os\n\xe9 = os\n\xe9.pa\n",
                                 b"import os\nx = '\xff'\nos.pa\n"], ids=repr)
def test_a_file_is_read_as_the_interpreter_decodes_it(tmp_path, raw):
    # A mark once lost line 1, a cookie was not read, a bad byte emptied the module.
    path = tmp_path / "m.py"
    path.write_bytes(raw)
    row = raw.count(b"\n")
    got = zc.CompletionRequest(str(path), row, 5 if b"\xe9." not in raw else 4, search_path=[str(tmp_path), STDLIB])
    assert got.prefix == "pa" and describe(got.resolved) == ["M os"]


def _imported_names(pkg, snippet):
    text, line, column = at(snippet)
    return dict(zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), line, column, text=text))


# the import being typed -> the path the modules are listed in (None: the search path and the stubs)
MODULE_PLACES = [("import §", None), ("import os, §", None), ("from §", None), ("import xml.§", "xml"),
                 ("from xml.dom.§", "xml/dom"), ("from .§", "pkg"), ("from .sub.§", "pkg/sub"), ("import os.§", "")]


@pytest.mark.parametrize("snippet, where", MODULE_PLACES, ids=[c[0] for c in MODULE_PLACES])
def test_where_an_import_names_a_module_the_modules_there_are_offered(pkg, snippet, where):
    import pkgutil
    got = _imported_names(pkg, snippet)
    if where is None:
        theirs = {m.name for m in pkgutil.iter_modules([pkg, STDLIB]) if m.name.isidentifier()}
        stubs = {os.path.splitext(n)[0] for n in os.listdir(config.GetZelvoFilename("stubs")) if n.endswith(".pyi")}
        assert theirs <= set(got) <= theirs | stubs and "math" in got and "_typingclasses" not in got
    else:
        directory = os.path.join(pkg, where) if where.startswith("pkg") else os.path.join(STDLIB, where)
        theirs = {m.name for m in pkgutil.iter_modules([directory])} if where else set()
        assert set(got) == theirs
    assert all(words in (("module",), ("module", "package")) for words in got.values())
    assert got.get("json", got.get("dom", ("module", "package"))) == ("module", "package")
    typed = _imported_names(pkg, snippet.replace("§", "s§"))
    assert set(typed) == {n for n in got if n.startswith("s")}


def test_after_from_m_import_a_package_offers_its_modules_too(pkg):
    import json
    import pkgutil
    got = _imported_names(pkg, "from json import §")
    attributes = _imported_names(pkg, "import json\njson.§")
    assert set(got) == set(attributes) | {m.name for m in pkgutil.iter_modules(json.__path__)}
    assert {"decoder", "dumps", "JSONDecoder"} <= set(got)


def test_a_star_import_brings_the_submodule_its_all_names(tmp_path):
    (tmp_path / "p").mkdir()
    (tmp_path / "p" / "__init__.py").write_text('__all__ = ["sub", "x"]\nx = 1\n')
    (tmp_path / "p" / "sub.py").write_text("z = 1\n")
    user = str(tmp_path / "user.py")
    names = dict(zc.GetCompletionNames(user, 2, 0, text="from p import *\n\n", search_path=[str(tmp_path)]))
    assert {"sub", "x"} <= set(names) and "module" in names["sub"]
    attrs = dict(zc.GetCompletionNames(user, 2, 4, text="from p import *\nsub.\n", search_path=[str(tmp_path)]))
    assert {n for n in attrs if not n.startswith("_")} == {"z"}  # (and a module's own names, types' stub found)


# package p's files -> what the names offered after `from p import *` are checked for
STAR_PACKAGES = [
    ({"__init__.py": '__all__ = ["a"]\na = 1\nb = 2\n', "m.py": "x = 1\n", "b2.py": ""}, "with __all__"),
    ({"__init__.py": "c = 1\n_d = 2\nfrom . import used\n", "sub.py": "y = 1\n", "used.py": ""}, "without __all__"),
    ({"__init__.py": '__all__ = ["sub", "c"]\nc = 1\n', "sub.py": "", "other.py": ""}, "__all__ names a submodule"),
]


@pytest.mark.parametrize("files, what", STAR_PACKAGES, ids=[c[1] for c in STAR_PACKAGES])
def test_a_star_import_brings_what_the_runtime_brings(tmp_path, files, what):
    # The package's unimported submodules were once offered whatever its
    # __all__ said, and resolved as names of the importer.
    import subprocess
    import sys
    (tmp_path / "p").mkdir()
    for name, body in files.items():
        (tmp_path / "p" / name).write_text(body)
    probe = "import sys; ns = {}; exec('from p import *', ns); print(' '.join(sorted(set(ns) - {'__builtins__'})))"
    runtime = set(subprocess.run([sys.executable, "-c", probe], cwd=str(tmp_path), capture_output=True, text=True,
                                 check=True).stdout.split())
    user = str(tmp_path / "user.py")
    names = dict(zc.GetCompletionNames(user, 2, 0, text="from p import *\n\n", search_path=[str(tmp_path)]))
    candidates = {os.path.splitext(n)[0] for n in files} | {"a", "b", "c", "_d", "x", "y"}
    assert set(names) & candidates == runtime & candidates
    for module in {os.path.splitext(n)[0] for n in files} - runtime:
        r = zc.CompletionRequest(user, 2, len(module) + 1, text="from p import *\n%s.\n" % module,
                                 search_path=[str(tmp_path)])
        assert r.resolved == set(), module


def test_imports_are_found_through_the_package_root(pkg):
    r = zc.CompletionRequest(os.path.join(pkg, "pkg", "sub", "deep.py"), 2, 8, text="import pkg.mod\npkg.mod.\n")
    assert describe(r.resolved) == ["M pkg.mod"]


# --- bad arguments ----------------------------------------------------------------------------------

BAD = [
    (dict(path=3), TypeError, "path must be"),
    (dict(line="1"), TypeError, "line must be int"),
    (dict(line=True), TypeError, "line must be int"),
    (dict(column=1.0), TypeError, "column must be int"),
    (dict(text=b"x"), TypeError, "text must be str"),
    (dict(line=0), ValueError, "line 0 is outside"),
    (dict(line=4), ValueError, "line 4 is outside"),
    (dict(line=-1), ValueError, "line -1 is outside"),
    (dict(column=-1), ValueError, "column -1 is outside"),
    (dict(line=1, column=6), ValueError, "column 6 is outside"),
    (dict(search_path=3), TypeError, "search_path must be"),
    (dict(search_path=[3]), TypeError, "search path entry"),
]


@pytest.mark.parametrize("change,error,text", BAD, ids=[repr(c[0]) for c in BAD])
def test_bad_arguments(pkg, change, error, text):
    args = dict(path=os.path.join(pkg, "pkg", "mod.py"), line=1, column=0, text="x = 1\ny\n")
    args.update(change)
    for fn in (zc.CompletionRequest, zc.GetCompletionNames):
        with pytest.raises(error, match=text):
            fn(**args)


def test_columns_are_characters_not_bytes(pkg):
    text = "\N{GREEK SMALL LETTER ALPHA}\N{GREEK SMALL LETTER BETA} = 1; os.pa\n"
    r = zc.CompletionRequest(os.path.join(pkg, "pkg", "mod.py"), 2, len(text) - 1, text="import os\n" + text)
    assert (r.expr, r.prefix) == ("os", "pa")
    # the last column of a row (past its last character) is a position; one more is not
    with pytest.raises(ValueError):
        zc.CompletionRequest(os.path.join(pkg, "pkg", "mod.py"), 2, len(text), text="import os\n" + text)


# --- scopes against ast, over standard-library files --------------------------------------------------

SAMPLE = ["argparse.py", "dataclasses.py", "json/decoder.py", "asyncio/tasks.py", "email/message.py"]


def ast_scopes(tree):
    """(first row, scope name) of each statement in a body, named as the
    engine's scanner names scopes (a leaf index-suffixed by its count)."""
    out = []

    def walk(body, scope):
        counts = {}
        for node in body:
            out.append((node.lineno, node.col_offset, scope))
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                n = counts.get(node.name, 0)
                counts[node.name] = n + 1
                inner = si.JoinTwoScopeNames(scope, "%s|%d|" % (node.name, n))
                if node.body[0].lineno != node.lineno:
                    walk(node.body, inner)
                continue
            for field in ("body", "orelse", "finalbody", "handlers", "cases"):
                for child in getattr(node, field, None) or ():
                    if isinstance(child, (ast.ExceptHandler, ast.match_case)):
                        walk(child.body, scope)
                if field in ("body", "orelse", "finalbody") and getattr(node, field, None):
                    walk(getattr(node, field), scope)

    walk(tree.body, "")
    return out


@pytest.mark.parametrize("rel", SAMPLE)
def test_scopes_against_ast(rel):
    path = os.path.join(STDLIB, rel)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = text.splitlines()
    wrong = []
    for row, col, scope in ast_scopes(ast.parse(text))[::7]:
        if "\t" in rows[row - 1][:col]:
            continue
        r = zc.CompletionRequest(path, row, col, search_path=[STDLIB])
        if r.scope_name != scope:
            wrong.append((row, scope, r.scope_name))
    assert not wrong


# --- the answer's shape and order (a builder stand-in: the names are given) ---------------------------

class FakeBuilder:
    made = []

    def __init__(self, engine, visible_from, for_attrib, invocation_keyword_args_only=False):
        self.keyword = invocation_keyword_args_only
        self.for_attrib = for_attrib
        self.destroyed = False
        FakeBuilder.made.append(self)

    def Build(self, resolved, ctx):
        self.resolved = resolved

    def GetCompletionsDict(self):
        if self.keyword:
            return {"q": ("instance",), "p": ()}
        return {"Zeta": ("class",), "alpha": ("function", "attrib"), "_priv": (), "__dunder__": ("method",),
                "Beta": (), "__mangled": (), "_": (), "p": ("instance", "attrib")}

    def destroy(self):
        self.destroyed = True


@pytest.fixture()
def fake_builder(monkeypatch):
    from pysource import suggestforge
    FakeBuilder.made = []
    # (a type of its own for each test: what the engine keeps of another test's builds answers for no other type)
    fresh = type("FakeBuilder", (FakeBuilder,), {})
    monkeypatch.setattr(suggestforge, "CSuggestForge", fresh)
    return fresh


ORDER = [
    ("x§", []),
    ("§", ["alpha", "Beta", "p", "Zeta", "_", "__mangled", "_priv", "__dunder__"]),
    ("_§", ["_", "__mangled", "_priv", "__dunder__"]),
    ("func(§", ["p=", "q=", "alpha", "Beta", "p", "Zeta", "_", "__mangled", "_priv", "__dunder__"]),
    ("func(1, p§", ["p=", "p"]),
    ("obj.§", ["alpha", "Beta", "p", "Zeta", "_", "__mangled", "_priv", "__dunder__"]),
]


@pytest.mark.parametrize("snippet,want", ORDER, ids=[c[0] for c in ORDER])
def test_names_in_editor_order(pkg, fake_builder, snippet, want):
    text, line, column = at(MOD + snippet)
    got = zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), line, column, text=text)
    assert [name for name, _ in got] == want
    assert all(words == tuple(sorted(words)) for _, words in got)
    assert all(b.destroyed for b in fake_builder.made)
    keyword = [b for b in fake_builder.made if b.keyword]
    assert len(keyword) == (1 if "func(" in snippet else 0)
    assert all(b.for_attrib == ("." in snippet) for b in fake_builder.made if not b.keyword)


def test_nothing_is_built_where_nothing_resolves(pkg, fake_builder):
    text, line, column = at(MOD + "x = 1  # obj.§")
    assert zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), line, column, text=text) == []
    assert fake_builder.made == []


# --- the whole road, with the real builder -------------------------------------------------------------

@pytest.fixture(scope="module")
def road(pkg):
    """GetCompletionNames over MOD with a snippet appended: {name: words}
    in order."""
    def names(snippet):
        text, line, column = at(MOD + snippet + CURSOR)
        got = zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), line, column, text=text)
        assert len({n for n, _ in got}) == len(got)
        return dict(got)
    return names


@pytest.fixture(scope="module")
def runtime(pkg):
    """MOD imported by the interpreter, for inspect's view of it."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("req_mod", os.path.join(pkg, "pkg", "mod.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def keywords(obj, bound=False):
    import inspect
    params = list(inspect.signature(obj).parameters.values())
    return {p.name + "=" for p in params if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)}


# snippet -> names that must be offered, names that must not
OFFERED = [
    ("obj.", {"method", "attr", "inst", "inherited"}, {"__secret", "local", "len"}),
    ("C.", {"method", "attr", "inherited", "mro"}, {"__secret", "len"}),
    ("class D(C):\n    def m(self):\n        self.", {"method", "inst"}, {"__secret"}),
    ("class C:\n    __own = 1\n    def m(self):\n        self.", {"__own", "m"}, set()),
    ("os.pa", {"path", "pardir", "pathsep"}, {"sep", "getcwd"}),
    ("def func(p, q=2):\n    local = 1\n    ", {"local", "p", "q", "len", "os", "obj"}, set()),
    ("def func(p, q=2):\n    local = 1\n    lo", {"local", "locals"}, {"len", "p"}),
    ("osp.", {"join", "exists"}, set()),
]


@pytest.mark.parametrize("snippet,must,never", OFFERED, ids=[c[0] for c in OFFERED])
def test_names_offered(road, snippet, must, never):
    got = road(snippet)
    assert must <= set(got), sorted(must - set(got))
    assert not never & set(got)


def test_words_of_attributes(road):
    got = road("obj.")
    assert "inherited" in got["inherited"] and "inherited" not in got["method"]
    assert "attrib" in got["inst"] and "method" in got["method"]


# snippet -> the runtime callable whose keyword names come first
CALLS = [
    ("func(", lambda m: keywords(m.func)),            # the later def wins at run time: x
    ("obj.method(", lambda m: keywords(m.obj.method)),
    ("C(", lambda m: keywords(m.C)),
    ("K(", lambda m: keywords(m.K)),                  # its __init__ as a method: no self, no positional-only a
    ("os.makedirs(", lambda m: keywords(m.os.makedirs)),
]


@pytest.mark.parametrize("snippet,want", CALLS, ids=[c[0] for c in CALLS])
def test_keyword_names_against_inspect(road, runtime, snippet, want):
    got = list(road(snippet))
    kw = [n for n in got if n.endswith("=")]
    assert got[:len(kw)] == kw  # the keyword names come first
    theirs = want(runtime)
    if snippet == "func(":
        # both defs of func are read (the engine does not know which one runs): their keywords together
        theirs = theirs | {"p=", "q="}
    assert set(kw) == theirs


def test_editor_order_with_the_real_builder(road):
    names = list(road("obj."))
    groups = [2 if n.startswith("__") and n.endswith("__") else 1 if n.startswith("_") else 0 for n in names]
    assert groups == sorted(groups)
    public = [n for n, g in zip(names, groups) if g == 0]
    assert public == sorted(public, key=lambda n: (n.lower(), n))


def test_many_requests_leave_pools_bounded_and_no_sub_context_open(pkg, road):
    import gc
    from pysource import scopewalk as sw
    path = os.path.join(pkg, "pkg", "mod.py")
    snippets = ["obj.", "os.pa", "func(", "def g(a):\n    ", "C."]
    for i in range(1000):
        text, line, column = at(MOD + snippets[i % len(snippets)] + CURSOR)
        request = zc.CompletionRequest(path, line, column, text=text)
        zc._NamesFor(request)
        assert request.ctx.fOpenSubContexts == 0
    kinds = (sw.CInfoBytesIter, sw.CSingleResolvedIter, sw.CScopeInfoIter)
    live = {k.__name__: sum(1 for o in gc.get_objects() if type(o) is k) for k in kinds}
    assert all(n <= 100 for n in live.values()), live


def test_a_name_defined_many_times_is_read_once_per_scope(pkg, monkeypatch):
    # Each definition's overloads once read every definition of the name for
    # each of up to 256 indices: 256 x N entry splits for a name defined N times.
    from pysource import symbolinfo
    split = symbolinfo.SplitInfoBytesEntries
    calls = []
    monkeypatch.setattr(symbolinfo, "SplitInfoBytesEntries", lambda *a: calls.append(1) or split(*a))
    n = 300
    text = "".join("def f(a%d, b): pass\n" % i for i in range(n)) + "f(\n"
    names = dict(zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), n + 1, 2, text=text))
    assert {"a0=", "a1=", "b="} <= set(names)
    assert len(calls) < 20


def _chain(n):
    text = "class C0:\n    m0 = 1\n" + "".join("class C%d(C%d):\n    m%d = 1\n" % (i, i - 1, i) for i in range(1, n))
    return text + "C%d()." % (n - 1), 2 * n + 1, len("C%d()." % (n - 1))


def _nested(n):
    return "".join("    " * i + "class K%d:\n" % i for i in range(n)) + "    " * n + "x = 1\n" + "    " * n, n + 2, 4 * n


# (text, line, column), the names that must be offered, whether the context must be left incomplete
DEEP = [(_chain(30), {"m%d" % i for i in range(30)}, False),
        (_chain(500), {"m%d" % i for i in range(499 - 63, 500)}, True),
        (_nested(2500), {"x"}, True)]


@pytest.mark.parametrize("where, must, incomplete", DEEP, ids=["chain of 30", "chain of 500", "2500 nested classes"])
def test_deep_chains_of_classes(pkg, where, must, incomplete):
    # A chain of more than 22 classes once lost its farther ancestors (the
    # depth of names followed was spent on it), and 500 of them, or 2500
    # classes nested in one another, raised RecursionError from the request.
    text, line, column = where
    r = zc.CompletionRequest(os.path.join(pkg, "pkg", "mod.py"), line, column, text=text)
    names = dict(zc._NamesFor(r))
    assert r.ctx.fIncomplete == incomplete
    if r.ctx.fReasonIncomplete != "out of time":  # (a loaded machine may leave the scan short of the innermost class)
        assert must <= set(names)


def _function():
    pass


# what is completed -> the runtime object whose attributes are offered
TYPE_ATTRIBUTES = [("import json\njson.", "json"), ("def f(): pass\nf.", "function")]


@pytest.mark.parametrize("text, what", TYPE_ATTRIBUTES, ids=[c[1] for c in TYPE_ATTRIBUTES])
def test_modules_and_functions_have_the_attributes_of_their_type(pkg, text, what):
    # The types module's ModuleType and FunctionType had no instance scopes
    # (it makes them as type(sys) and type(_f)): a module offered none of
    # __name__, __file__, __spec__, a function none of __code__, __defaults__.
    import json
    runtime = set(dir(json if what == "json" else _function))
    rows = text.split("\n")
    names = set(dict(zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), 2, len(rows[1]), text=text)))
    dunders = {n for n in runtime if n.startswith("__")} - {"__builtins__", "__cached__", "__path__"}
    assert dunders <= names | {"__doc__"}
    assert {"__name__", "__dict__"} <= names


def test_a_class_body_on_its_header_row(pkg):
    names = dict(zc.GetCompletionNames(os.path.join(pkg, "pkg", "mod.py"), 2, 2, text="class K: z = 1; w = 2\nK.\n"))
    assert {"z", "w"} <= set(names)


@pytest.mark.parametrize("chunk, few", [(None, None), (997, 7)])
def test_a_line_and_column_are_an_offset_of_the_text(monkeypatch, chunk, few):
    # Rows end as the interpreter ends them (CR LF, CR, LF); a large text's
    # row ends are counted a chunk at a time, the chunk that holds the row
    # halved down to a few rows (small sizes put more CR LFs at the cuts).
    import random
    import re
    if chunk:
        monkeypatch.setattr(zc, "_kRowChunk", chunk)
        monkeypatch.setattr(zc, "_kRowFew", few)
    rng = random.Random(5)
    texts = ["".join(rng.choice(["a", "b", "\n", "\n\n", "xy", "\r\n", "\r"]) for _ in range(rng.randint(0, 40)))
             for _ in range(300)]
    texts += ["ab\n" * 70000, "x" * 70000 + "\n" * 3, "\n" * (1 << 16) + "end", "ab\r\n" * 70000,
              "a\r" * 40000 + "\r\n" + "\n\r" * 30000, "\r" * ((1 << 16) - 1) + "\r\n" + "x\r\n"]
    for text in texts:
        rows = re.split(r"\r\n|\r|\n", text)
        starts = [0] + [m.end() for m in re.finditer(r"\r\n|\r|\n", text)]
        for n in {rng.randint(1, len(rows)) for _ in range(6)} | {1, len(rows)}:
            assert zc._Offset(text, n, 0) == starts[n - 1]
            assert zc._Offset(text, n, len(rows[n - 1])) == starts[n - 1] + len(rows[n - 1])
            with pytest.raises(ValueError):
                zc._Offset(text, n, len(rows[n - 1]) + 1)
        for n in (0, -1, len(rows) + 1):
            with pytest.raises(ValueError, match="outside the text's lines 1 to %d" % len(rows)):
                zc._Offset(text, n, 0)


def test_a_requests_inference_leaves_time_for_gathering_the_names(pkg, monkeypatch):
    # A request must answer within the inference deadline from when it was
    # made: its context gets what is left, less a share for gathering the
    # names, which grows with the text and with how long the path's last
    # requests went on after their deadline (that share counting less with
    # each later request), and never takes more than kMaxGatherTime. The
    # clock is the test's, and so is the limit; with none, no deadline.
    import types
    from pysource import inferencectx
    path = os.path.join(pkg, "pkg", "budget.py")
    now = [1000.0]
    monkeypatch.setattr(zc, "time", types.SimpleNamespace(time=lambda: now[0]))
    limit = 2.0
    monkeypatch.setattr(inferencectx, "kMaxInferenceTime", limit)

    def kept(size, started):
        """The time from the request's start to its inference's deadline."""
        return zc._Deadline(path, started, size) - started

    started = now[0] - 0.5  # (the request began half a second ago)
    base = zc.kGatherTime + zc.kGatherTimePerMillion * 3
    assert kept(3_000_000, started) == pytest.approx(limit - base)
    zc._NoteGathering(path, now[0] - 0.8)  # went on 0.8 s after its deadline
    assert kept(3_000_000, started) == pytest.approx(limit - 1.0)
    zc._NoteGathering(path, now[0] + 1.0)  # ended before it: what was seen counts less
    assert kept(3_000_000, started) == pytest.approx(limit - max(base, 1.25 * 0.75 * 0.8))
    zc._NoteGathering(path, now[0] - 5.0)
    assert kept(10, started) == pytest.approx(limit - zc.kMaxGatherTime)
    assert zc._Deadline(path, now[0] - 10.0, 10) < now[0]  # (its time is up already)
    monkeypatch.setattr(inferencectx, "kMaxInferenceTime", float("inf"))
    assert kept(10, now[0] - 10.0) == float("inf")
    zc._NoteGathering(path, float("inf"))  # (a request under no deadline never went on after it)
    assert zc._gGathered.pop(path) == 0.75 * 5.0


# --- names kept across requests ------------------------------------------------------------------

@pytest.fixture()
def counted_builder(monkeypatch):
    """The real builder, counting the builders made."""
    from pysource import suggestforge
    real = suggestforge.CSuggestForge

    def Counted(*args, **kw):
        Counted.made += 1
        return real(*args, **kw)

    Counted.made = 0
    monkeypatch.setattr(suggestforge, "CSuggestForge", Counted)
    return Counted


def _aged(path, text, seconds=100):
    """Writes the file, its time and its directory's `seconds` into the past
    (a listing read within a tick of its directory's time is read again)."""
    with open(path, "w") as f:
        f.write(text)
    then = 1_000_000_000 * (int(os.stat(path).st_mtime) - seconds)
    for p in (path, os.path.dirname(path)):
        os.utime(p, ns=(then, then))


def test_names_built_from_a_set_are_kept_while_nothing_read_changes(tmp_path, counted_builder):
    helper = str(tmp_path / "helper.py")
    _aged(helper, "alpha = 1\ndef beta(): pass\n")
    main = str(tmp_path / "main.py")
    _aged(main, "import helper\n")
    text = "import helper\nhelper.\nhelper.al\n"

    def names(line, column, text=text):
        return dict(zc.GetCompletionNames(main, line, column, text=text))

    first = names(2, 7)
    assert {"alpha", "beta"} <= set(first) and counted_builder.made == 1
    # the same set again, at the same place or another one with a prefix: built once
    assert names(2, 7) == first and counted_builder.made == 1
    assert names(3, 9) == {"alpha": first["alpha"]} and counted_builder.made == 1
    # the imported file changes: its names are read again
    _aged(helper, "alpha = 1\ngamma = ''\n", 50)
    assert {"alpha", "gamma"} <= set(names(2, 7)) and "beta" not in names(2, 7)
    assert counted_builder.made == 2
    # the editor's text changes: the names that read none of it stay, those of its own scopes go
    again = names(2, 7)
    assert names(2, 7, text="import helper\nhelper.\nx = 1\n") == again and counted_builder.made == 2
    assert "x" in names(3, 0, text="import helper\nx = 1\n\n") and counted_builder.made == 3
    assert "y" in names(3, 0, text="import helper\ny = 1\n\n") and counted_builder.made == 4
    # ... and so do the attributes of a class the text defines
    assert "a" in names(3, 2, text="class K:\n    a = 1\nK.\n") and counted_builder.made == 5
    assert "a" in names(3, 2, text="class K:\n    a = 1\nK.\n") and counted_builder.made == 5
    got = names(3, 2, text="class K:\n    b = 1\nK.\n")
    assert "b" in got and "a" not in got and counted_builder.made == 6



def _opened(tmp_path, monkeypatch):
    """(the main file, its text, go): a package whose main file imports two
    modules, and its opening request made, whose reading of the imports
    waits for the event `go`."""
    import threading
    _aged(str(tmp_path / "sub.py"), "alpha = 1\n")
    _aged(str(tmp_path / "helper.py"), "from sub import alpha\ndef beta(): pass\n")
    main = str(tmp_path / "main.py")
    text = "import helper\nfrom sub import alpha\n\nx = 1\n"
    _aged(main, text)
    reading, go, read = threading.Event(), threading.Event(), zc._ReadImports

    def waiting(*args):
        reading.set()
        go.wait()
        return read(*args)
    monkeypatch.setattr(zc, "_ReadImports", waiting)
    zc.GetCompletionNames(main, 1, 0, text=text)
    # (the reading holds the engine before anything else asks for it; the
    # bound only ends a hang)
    assert reading.wait(600)
    return main, text, go


def test_the_opening_request_keeps_the_names_of_the_modules_imported(tmp_path, counted_builder, monkeypatch):
    # The first `m.` typed on a module the file imports read the module (and
    # the modules its names come from) between two keystrokes; the file's
    # first request reads them and keeps the names, whatever row is typed,
    # after its answer (the answer does not wait for the reading).
    from pysource._engine import scan
    main, text, go = _opened(tmp_path, monkeypatch)
    made = counted_builder.made  # (the reading waits for `go`: none of its names is built yet)
    go.set()
    zc._ImportsRead(zc._SearchPathKey(main, None))
    assert counted_builder.made > made
    made = counted_builder.made
    scanned = []
    real = scan.ScanFile
    monkeypatch.setattr(scan, "ScanFile", lambda *a: scanned.append(a[2]) or real(*a))
    for typed in ("helper.", "helper.b"):
        edited = text + typed
        got = dict(zc.GetCompletionNames(main, 5, len(typed), text=edited))
        assert counted_builder.made == made and scanned == [], typed
    assert got == {"beta": ("function", "variable")}
    # a later request for the file is no opening: its imports are not read again
    zc.GetCompletionNames(main, 1, 0, text="import sub\n")
    assert scanned == [] and counted_builder.made == made + 1


def test_the_reading_of_the_imports_gives_way_to_a_request(tmp_path, counted_builder, monkeypatch):
    # a request that comes while the opening request's reading runs waits
    # for no more than the module being read: the reading stops there
    import threading
    import time
    main, text, go = _opened(tmp_path, monkeypatch)
    key = zc._SearchPathKey(main, None)
    made = counted_builder.made
    got = []
    typed = threading.Thread(target=lambda: got.append(dict(zc.GetCompletionNames(main, 5, 8,
                                                                               text=text + "helper.b"))))
    typed.start()
    while not zc._gWanted.get(key):  # (the request waits for the engine, which the reading holds)
        time.sleep(0.001)
    go.set()
    typed.join()
    zc._ImportsRead(key)
    # the reading built no names: the request built those it offers
    assert got == [{"beta": ("function", "variable")}] and counted_builder.made == made + 1


def test_names_kept_under_an_incomplete_context_mark_each_request(tmp_path, counted_builder):
    # a resolution that leaves the context incomplete does so the same way
    # each time: the names built after it are kept with the reason and mark
    # every request they answer
    main = str(tmp_path / "main.py")
    text = "x = 1\nx = y\ny = x\nx.\n"
    _aged(main, text)
    # (first one whose context the deadline ran out in: it keeps nothing)
    from pysource import inferencectx
    r = zc.CompletionRequest(main, 4, 2, text=text)
    r.ctx = inferencectx.CInferContext(0.0)
    zc._NamesFor(r)
    assert counted_builder.made == 1
    seen = []
    for _ in range(3):
        r = zc.CompletionRequest(main, 4, 2, text=text)
        seen.append((zc._NamesFor(r), r.ctx.fIncomplete, r.ctx.fReasonIncomplete))
    assert seen[0] == seen[1] == seen[2] and counted_builder.made == 2
    assert "bit_length" in dict(seen[0][0]) and seen[0][1:] == (True, "recursive inference")
