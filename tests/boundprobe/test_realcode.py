"""The definedness test over the scope information the engine builds from
real source: what the name walker's entries make defined, a function's
locals beside CPython's own choice (symtable, and UnboundLocalError at run
time), and class-variable hints."""

import os
import symtable
import textwrap

import pytest

import boundprobeconsumer as bc
from probefixtures import engine_over, flags, loc_of, loop, name_in, support_for, write_tree

SOURCE = '''\
import os
from m2 import x as y
import a.b
def f(p, *args, kw=1, **kws):
    for a in b:
        pass
    with c as w:
        pass
    z: int
    q = 1
    [v for v in b]
    if (n := 3):
        pass
    try:
        pass
    except E as e:
        pass
    match b:
        case [cap]:
            pass
    def inner():
        nonlocal q
        global g
        q = g = 2
    return x
class C:
    attr = 1
    ann: int
    import sys as s
'''


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("r"))
    write_tree(root, {"m.py": SOURCE, "m2.py": "x = 1\n"})
    engine = engine_over(root)
    return engine, support_for(engine), engine.NewContext(), loc_of(root + "/m.py")


def verdict(env, scope, name, record):
    engine, support, ctx, loc = env
    info = engine.GetScopeInfo(loc, scope, ctx)
    ibytes = info.GetInfoBytes(name, b"")
    got = bc.is_defined_in_bytes(support, name_in(loc, scope, name), ibytes, info, record, ctx)
    assert got is None or got is info.key.for_loc
    return got is not None


NAMES, LOCAL = flags(names=1), flags(names=1, local=1)

DEFINED = [
    ("", "os", True), ("", "y", True), ("", "g", True), ("", "a", True), ("", "f", True), ("", "C", True), ("", "x", False),
    ("f|0|", "p", True), ("f|0|", "args", True), ("f|0|", "kw", True), ("f|0|", "kws", True),
    ("f|0|", "a", True), ("f|0|", "w", True), ("f|0|", "z", True), ("f|0|", "q", True), ("f|0|", "n", True),
    ("f|0|", "e", True), ("f|0|", "cap", True), ("f|0|", "inner", True),
    ("f|0|", "v", False), ("f|0|", "b", False), ("f|0|", "x", False),
    ("f|0|.inner|0|", "q", False), ("f|0|.inner|0|", "g", False),
    ("C|0|", "attr", True), ("C|0|", "ann", True), ("C|0|", "s", True),
]


@pytest.mark.parametrize("scope, name, defined", DEFINED)
def test_what_counts_as_defined(env, scope, name, defined):
    assert verdict(env, scope, name, LOCAL) == defined


def symtable_locals(table):
    """{name: bound here} as the compiler decides: assigned, imported or a parameter, not global/nonlocal."""
    out = {}
    for sym in table.get_symbols():
        bound = (sym.is_assigned() or sym.is_imported() or sym.is_parameter()) and not (
            sym.is_declared_global() or sym.is_nonlocal())
        out[sym.get_name()] = bound
    return out


def scope_names(table, prefix=""):
    """(scope name, table) of the module and every function and class, the walker's naming."""
    yield prefix, table
    seen = {}
    for child in table.get_children():
        if child.get_type() not in ("function", "class"):
            continue
        n = seen.get(child.get_name(), 0)
        seen[child.get_name()] = n + 1
        name = (prefix + "." if prefix else "") + "%s|%d|" % (child.get_name(), n)
        yield from scope_names(child, name)


# Where the walker and symtable differ on purpose, with the reason.
DIFFERENCES = {
    # A nested function's assignment after `global g` binds the module's g: the walker records it in the
    # module's scope, symtable counts only the module's own statements.
    ("", "g"): True,
    # 3.12 inlines comprehensions, so symtable lists their variables among the function's; they stay the
    # comprehension's own (reading v after it is a NameError), and the walker keeps them out.
    ("f|0|", "v"): False,
}


def test_against_symtable(env):
    top = symtable.symtable(SOURCE, "m.py", "exec")
    for scope, table in scope_names(top):
        for name, bound in symtable_locals(table).items():
            want = DIFFERENCES.get((scope, name), bound)
            assert verdict(env, scope, name, LOCAL) == want, (scope, name)


def test_unbound_local_at_run_time(env):
    """Where CPython raises UnboundLocalError reading x first, the test says x is the function's own.
    A branch under a constant false condition (`if 0:`) is the one listed difference: the info-bytes
    iterator drops the entries of conditions false for the analysed version, the compiler keeps the
    name local."""
    programs = {
        "assign": "x = 1", "ann": "x: int", "for": "for x in (): pass", "with": "with c as x: pass",
        "except": "try:\n        pass\n    except E as x:\n        pass", "import": "import x",
        "match": "match 1:\n        case x:\n            pass", "never": "if c:\n        x = 1",
    }
    engine, support, ctx, _ = env
    root = os.path.dirname(str(env[3].fUrl)[len("file://"):])
    for key, body in programs.items():
        src = "def f():\n    print(x)\n    %s\n" % body
        ns = {"c": None, "E": Exception}
        exec(compile(src, key, "exec"), ns)
        with pytest.raises(UnboundLocalError):
            ns["f"]()
        write_tree(root, {"p_%s.py" % key: src})
        loc = loc_of(root + "/p_%s.py" % key)
        info = engine.GetScopeInfo(loc, "f|0|", ctx)
        got = bc.is_defined_in_bytes(support, name_in(loc, "f|0|", "x"), info.GetInfoBytes("x", b""), info, LOCAL, ctx)
        assert got is info.key.for_loc, key


HINTS = '''\
import typing
from typing import ClassVar
class K:
    a: ClassVar[int] = 1
    b: typing.ClassVar[int] = 1
    c: ClassVar = 1
    d: int = 1
    e: typing.List[int] = []
    f = 1
'''


@pytest.mark.parametrize("name, want", [("a", True), ("b", True), ("c", False), ("d", False), ("e", False),
                                        ("f", False)])
def test_class_var_hint(env, tmp_path, name, want):
    engine, support, ctx, _ = env
    write_tree(str(tmp_path), {"h.py": HINTS})
    loc = loc_of(str(tmp_path) + "/h.py")
    info = engine.GetScopeInfo(loc, "K|0|", ctx)
    ibytes = info.GetInfoBytes(name, b"")
    from pysource import symbolinfo as si
    record = loop(hint_set_seen=si.kSetTypeHintPrefix in ibytes)
    assert bc.has_classvar_hint(support, ibytes, si.Scope(loc, "K|0|"), record, ctx) is want
    # Without a type-hinted assignment nothing is asked of the engine.
    bare = type(support)(None, engine._fLocCache)
    assert bc.has_classvar_hint(bare, ibytes, si.Scope(loc, "K|0|"), loop(), ctx) is False
    if b"[" in ibytes and record[2]:
        with pytest.raises(AttributeError, match="SingleResolvedIter"):
            bc.has_classvar_hint(bare, ibytes, si.Scope(loc, "K|0|"), record, ctx)


@pytest.mark.parametrize("rel", ["json/decoder.py", "shlex.py", "_strptime.py", "dataclasses.py"])
def test_library_sample_against_symtable(rel):
    """tools/check/definedcheck.py on a few library files (its own run covers the whole library)."""
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check"))
    import definedcheck
    from pysource import boundprobe as bp, inferenceengine as ie
    engine = ie.CInferenceEngine([definedcheck.STDLIB])
    counts, differ = definedcheck.check_file(os.path.join(definedcheck.STDLIB, rel), engine,
                                             bp.CIsDefinedSupport(engine, engine._fLocCache))
    assert differ == [], differ[:5]
    assert counts["agree"] > 50


@pytest.mark.parametrize("rel, name, only_stubs, want", [
    ("s.pyi", "os", 1, True), ("s.pyi", "path", 1, True), ("s.pyi", "_hidden", 1, True), ("s.pyi", "f", 1, True),
    ("s.pyi", "missing", 1, False), ("s.py", "a", 0, True), ("s.py", "a", 1, False),
])
def test_stub_files_through_the_engine(env, tmp_path, rel, name, only_stubs, want):
    """A stub's own scope counts its definitions even when only stub definitions count; a source file's
    do not then."""
    engine, support, ctx, _ = env
    write_tree(str(tmp_path), {"s.py": "a = 1\n", "s.pyi": "import os\nfrom os import path as path\n"
                               "_hidden: int\ndef f(x: int) -> int: ...\n"})
    loc = loc_of(str(tmp_path) + "/" + rel)
    info = engine.GetScopeInfo(loc, "", ctx)
    got = bc.is_defined_in_bytes(support, name_in(loc, "", name), info.GetInfoBytes(name, b"") or b"", info,
                                 flags(names=1, pyi=only_stubs), ctx)
    assert (got is info.key.for_loc) == want and (got is None) == (not want)
