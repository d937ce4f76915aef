"""Every declaration the generator refuses, with its text: one line (or a few)
after a module(...) line, and the DeclError it raises."""

import os
import subprocess
import sys

import pytest

from classgen import reader
from classgen.model import DeclError

from conftest import ROOT

HEAD = 'module("wrong", namespace="wrong", api="Wrong")\n'
TABLE = 'cls("A", ops=[op("F() -> object")])\n'

REFUSALS = [
    # the little texts
    ('cls("A", new="object a")', "parameter list 'object a' is not in parentheses"),
    ('func("F(object) -> object")', "cannot read parameter 'object'"),
    ('func("F object -> object")', "cannot read signature 'F object -> object' (want 'Name(type name, ...) -> result')"),
    ('cls("A", fields="object")', "cannot read field 'object' (want 'kind name [ro|rw|hidden] [boxed]')"),
    ('cls("A", fields="[int*] p ro")', "native field p cannot be seen from Python"),
    ('cls("A", fields="text t ro boxed")', "only a read-only flag, int or size field can be boxed (t)"),
    ('cls("A", fields="int n rw boxed")', "only a read-only flag, int or size field can be boxed (n)"),
    ('cls("A", fields="zork fX")', "A.fX: unknown field kind zork"),
    ('func("F(float a) -> object")', "unknown type float"),
    ('func("F(object a) -> float")', "unknown type float"),
    ('cls("A", ops=[op("F(zork a) -> object", py=False)])', "unknown type zork"),
    ('func("F(object a=None, object b) -> object")', "F: parameter b without a default follows one with a default"),
    ('cls("A", new="(object a=None, object b)")', "A: parameter b without a default follows one with a default"),
    ('cls("A", init="(size a=0, size b)")', "__init__: parameter b without a default follows one with a default"),
    ('cls("A", methods=[method("M(int a=0, int b) -> void")])',
     "M: parameter b without a default follows one with a default"),
    ('func("F(buffer b=None) -> size")', "F: parameter b of type buffer takes no default"),
    ('func("F(buffer b, end(b) n=0) -> size")', "F: parameter n of type end(b) takes no default"),
    # classes and their tables
    ('cls("A", base="Nope")', "A: base Nope is not declared here nor in a used module"),
    ('cls("A", final=True)\ncls("B", base="A")', "B: base A is final"),
    ('cls("A", ops=[method("M() -> void")])', "A: ops= holds only op(...)"),
    ('cls("A")\ncls("B", base="A", ops=[op("F() -> object")])',
     "B: the root of a class with operations must declare operations"),
    (TABLE + 'cls("B", base="A", ops=[op("F() -> object")])',
     "B.F: an override names the base's operation without a signature"),
    (TABLE + 'cls("B", base="A", ops=[op("G")])', "B.G overrides no operation of its bases"),
    ('cls("A", gc=True)\ncls("B", base="A", gc=False)',
     "B: gc=False under the collected base A (its own object fields would never be visited)"),
    (TABLE + 'cls("B", base="A", ops=[op("G() -> object", forwards=True)])', "B.G forwards from no operation of its bases"),
    (TABLE + 'cls("B", base="A", ops=[op("F", forwards=True)])', "B.F: a forwarding operation needs a signature"),
    (TABLE + 'cls("B", base="A", ops=[op("F(object x) -> object", forwards=True)])',
     "B.F: the base's F forwards to it, with 0 parameters, not 1"),
    ('cls("A", ops=[op("F(size n) -> object")])\ncls("B", base="A", ops=[op("F(int n) -> object", forwards=True)])',
     "B.F: the base's F forwards to it: parameter n is size there, int here"),
    ('cls("A", ops=[op("F() -> size", error=-1)])\ncls("B", base="A", ops=[op("F() -> size", forwards=True)])',
     "B.F: the base's F forwards to it: its result is size (error -1) there, size (error None) here"),
    ('cls("A", traverse="A_Traverse", clear="A_Clear")',
     "A: traverse= and clear= go together, on a collected class (gc=True)"),
    ('cls("A", gc=True, traverse="A_Traverse")', "A: traverse= and clear= go together, on a collected class (gc=True)"),
    ('cls("A", init="()", base_init=True)',
     "A: base_init= runs the initializer of a base of another module first; it needs init= and such a base"),
    ('uses("platform/ide/zelvobase/destroyable.decl")\ncls("A", base="CDestroyable", base_init=True)',
     "A: base_init= runs the initializer of a base of another module first; it needs init= and such a base"),
    ('cls("A", slots={"iter": "A_Iter"}, next_doc="x")',
     "A: next_doc= documents the iternext slot, which it does not name"),
    ('cls("A", methods=[method("M")])', "A.M: a method needs a signature"),
    ('cls("A", forms=[op("M")])', "A.M: a method form needs a signature"),
    ('cls("A", ops=[op("F([int*] p) -> object")])', "A.F: parameter p of a native type needs py=False"),
    ('cls("A", ops=[op("F([int*] p) -> object", override=True, py=False)])', "a native type cannot reach Python"),
    ('cls("A", ops=[op("F() -> [int*]", override=True, py=False)])', "a native type cannot reach Python"),
    ('cls("A", slots={"zork": "x"})',
     "A: unknown slot zork (known: bool, call, contains, finalize, getitem, hash, init, iter, iternext, len, repr,"
     " richcompare, setitem, str)"),
    ('cls("A", init="(object x)", slots={"init": "A_InitAny"})',
     "A: the init slot and init= both make the initializer; give one"),
    ('cls("A", ops=[op("F() -> object")], py_order=["X"])', "A: py_order names X, no Python operation of its own"),
    ('cls("A", ops=[op("F() -> object"), op("G() -> object")], py_order=["F"])', "A: py_order leaves out G"),
    # what the module publishes
    ('func("F(object a) -> object", shared=True)', "F: only a published function can be shared"),
    ('publish_var("__", "int")', "cannot publish '__'"),
    ('publish_var("kThing", "float")',
     "published variable kThing: unknown type float (known: char, double, int, object, size, or a declared class)"),
    ('publish("Nothing")', "publish('Nothing'): no module function of that name is declared"),
    ('func("F(object a) -> object", inline=True)\npublish("F")', "publish('F'): no module function of that name is declared"),
    ('func("F2(object a) -> object", publish=True)\npublish("F2")',
     "F2 is published twice (or under a name another entry shares)"),
    ('publish_var("_kX", "int")\npublish_var("kX", "int")',
     "_kX is published twice (or under a name another entry shares)"),
    # what it binds
    ('binds("pysource.nosuchmodule")',
     "binds pysource.nosuchmodule: no declaration of that module (and it is not one of array, builtins)"),
    ('binds("pysource.symbolinfo", funcs=["ObjectForStringLitral"])',
     "binds pysource.symbolinfo: pysource.symbolinfo publishes no function ObjectForStringLitral"),
    ('binds("pysource.symbolinfo", vars=["kNoSuchKind"])',
     "binds pysource.symbolinfo: pysource.symbolinfo publishes no variable kNoSuchKind"),
    ('binds("pysource.symbolinfo", vars=[("kClassKind", "int")])',
     "binds pysource.symbolinfo: variable kClassKind is char, not int"),
    ('binds("pysource.symbolinfo", funcs=[("ObjectForStringLiteral", "ObjectForStringLiteral(object s) -> size")])',
     "binds pysource.symbolinfo: function ObjectForStringLiteral is declared "
     "'ObjectForStringLiteral(object text) -> object', not 'ObjectForStringLiteral(object s) -> size'"),
    ('binds("pysource.symbolinfo", vars=["kClassKind", "kClassKind"])',
     "binds pysource.symbolinfo: variable kClassKind is named twice"),
    ('binds("pysource.symbolinfo", vars="kClassKind")',
     'binds pysource.symbolinfo: variables= is a list of names (or "all")'),
    ('binds("pysource.symbolinfo", classes="CScope")',
     'binds pysource.symbolinfo: classes= is a list of names (or "all")'),
    ('binds("pysource.symbolinfo", classes=["CScop"])',
     "binds pysource.symbolinfo: pysource.symbolinfo declares no class CScop"),
    ('binds("pysource.symbolinfo", classes=[("CScope", "CScope")])',
     "binds pysource.symbolinfo: a declared class is named by its name alone (('CScope', 'CScope'))"),
    ('binds("builtins", classes=["frozenset"])', "binds builtins: the layout of frozenset is not known (give (name, struct))"),
    ('binds("builtins", classes="all")', 'binds builtins: classes="all" needs a declared module'),
    ('binds("builtins", vars=["x"])', "binds builtins: a module without a declaration publishes no variable"),
    ('binds("array", funcs=["x"])', "binds array: a module without a declaration publishes no function"),
    # published entries and binding lists
    ('binds("pysource.symbolinfo", funcs=["ObjectForStringLitral"])',
     "binds pysource.symbolinfo: pysource.symbolinfo publishes no function ObjectForStringLitral"),
    ('binds("pysource.symbolinfo", vars=[("kClassKind", "int")])',
     "binds pysource.symbolinfo: variable kClassKind is char, not int"),
    ('binds("pysource.symbolinfo", vars=["kNoSuchKind"])',
     "binds pysource.symbolinfo: pysource.symbolinfo publishes no variable kNoSuchKind"),
    ('binds("pysource.nosuchmodule")',
     "binds pysource.nosuchmodule: no declaration of that module (and it is not one of array, builtins)"),
    ('publish_var("kThing", "float")',
     "published variable kThing: unknown type float (known: char, double, int, object, size, or a declared class)"),
    ('publish("Nothing")', "publish('Nothing'): no module function of that name is declared"),
    # annotations and pickling
    ('cls("C", methods=[method("M(object x) -> object", annotations={"y": "int"})])',
     "C.M: annotation of y, which is not a parameter"),
    ('cls("C", methods=[method("M(object x) -> object", annotations={"x": int})])',
     "C.M: the annotation of x is not a text"),
    ('cls("C", ops=[op("M(object x) -> object", py=False, annotations={"x": "int"})])',
     "C.M: annotations need a Python method of the class"),
    ('func("F(object x) -> object", annotations={"y": "int"})', "F: annotation of y, which is not a parameter"),
    ('func("F(object x) -> object", annotations={"return": None})', "F: the annotation of return is not a text"),
    ('func("F(object x) -> object", inline=True, annotations={"x": "int"})',
     "F: annotations need a Python form of the module's own (not an inline primitive)"),
    ('publish_func("F(object x) -> object", annotations={"x": "int"})',
     "F: annotations need a Python form of the module's own (not a published function alone)"),
    ('cls("C", pickle=True, fields="[int] _fRaw")',
     "C: a pickled class holds only fields Python can read (not _fRaw)"),
    ('cls("B", pickle=True, fields="object a")\ncls("C", base="B", fields="[int] _fRaw")',
     "C: a pickled class holds only fields Python can read (not _fRaw)"),
    ('cls("C", pickle="not a name")', "C: 'not a name' cannot name an unpickling function"),
    # the None checks of reads=
    ('cls("C", ops=[op("M(C x) -> object", reads={"y": "a"})])', "C.M: reads= names y, which is not a parameter"),
    ('cls("C", ops=[op("M(object x) -> object", reads={"x": "a"})])',
     "C.M: reads= names x, which is not of a declared class"),
    ('cls("C", methods=[method("M(C x) -> object", reads={"x": "not a name"})])',
     "C.M: reads= gives x no attribute name ('not a name')"),
    ('cls("C", forms=[method("M(C x) -> object", reads={"x": "a"})])', "C.M: a method form makes no checks of reads="),
    # class constants
    ('cls("C", constants=[("kX", 1)])', "C: constants= is a dict from name to value"),
    ('cls("C", constants={"kX": [1]})',
     "C.kX: a constant is None, a bool, int, float, str, bytes or a tuple of them (not list)"),
    ('cls("C", constants={"kX": (1, {2})})',
     "C.kX: a constant is None, a bool, int, float, str, bytes or a tuple of them (not set)"),
    ('cls("C", constants={"kX": "\\udc80"})', "C.kX: the text cannot be written in UTF-8"),
    ('cls("C", constants={"__doc__": "x"})', "C: '__doc__' cannot name a class constant"),
    ('cls("C", constants={"a b": 1})', "C: 'a b' cannot name a class constant"),
    ('cls("C", fields="object fX ro", constants={"fX": 1})', "C.fX: a constant named like an attribute of the class"),
    ('cls("C", methods=[method("M() -> object")], constants={"M": 1})',
     "C.M: a constant named like an attribute of the class"),
    # operations whose bodies are in Python, and the set-up's own steps
    ('cls("A", ops=[op("F() -> object", python=True)])',
     "A.F: python= calls the module's Python body, and the module declares none (entry=True, python_body=)"),
    ('cls("A", ops=[op("F() -> object", native_step=True)])',
     "A.F: native_step= and python_self= are of a call of the Python body, which python= names"),
    ('cls("A", ops=[op("F() -> object", python="no name")])',
     "A.F: python= is True or the name of a function of the Python body (not 'no name')"),
    ('cls("A", fields="object fX ro", new="(object x, object y)", stores=["fX"])',
     "A: stores= names one field per parameter of new= (2, not 1)"),
    ('cls("A", fields="object fX ro", new="(object x)", stores=["fY"])', "A: stores= names fY, no field of the class"),
    ('cls("A", fields="int fN ro", new="(object x)", stores=["fN"])',
     "A: parameter x (object) cannot be stored in field fN (int)"),
    ('cls("A", fields="int fN ro boxed", new="(int n)", stores=["fN"])',
     "A: parameter n (int) cannot be stored in field fN (int)"),
    ('module("w", namespace="w", api="W", entry=True, python_body="w.py")\n'
     'func("F(object x=None) -> object", optional="tFOptionals", python=True)',
     "F: a function that calls the Python body takes no optional record and is no inline primitive"),
    ('module("w", namespace="w", api="W", entry=True, python_body="w.py")\n'
     'func("F(buffer b) -> object", python=True)', "F: a native type cannot reach the Python body (b)"),
    ('module("w", namespace="w", api="W", binds_own_classes=True)',
     "w: binds_own_classes= is a step of the generated set-up (entry=True)"),
]


@pytest.mark.parametrize("text, expected", REFUSALS)
def test_each_refusal_has_its_text(tmp_path, text, expected):
    decl = tmp_path / "wrong.decl"
    decl.write_text(HEAD + text + "\n")
    reader.reset()
    with pytest.raises(DeclError) as e:
        reader.load(ROOT, str(decl))
    assert str(e.value) == expected


def test_a_file_without_a_module_line(tmp_path):
    decl = tmp_path / "empty.decl"
    decl.write_text("# nothing declared\n")
    reader.reset()
    with pytest.raises(DeclError) as e:
        reader.load(ROOT, str(decl))
    assert str(e.value) == "%s declares no module" % decl


def test_an_internal_class_cannot_be_bound(tmp_path):
    (tmp_path / "exporter.decl").write_text('module("exporter", namespace="exporter", api="Exporter")\n'
                                           'cls("CHidden", publish=False)\n')
    decl = tmp_path / "importer.decl"
    decl.write_text(HEAD + 'binds("exporter", classes=["CHidden"])\n')
    reader.reset()
    reader.DECLS["exporter"] = str(tmp_path / "exporter.decl")  # (found under the tree's own directories otherwise)
    with pytest.raises(DeclError) as e:
        reader.load(ROOT, str(decl))
    assert str(e.value) == "binds exporter: CHidden is an internal class of exporter"
    reader.reset()


def test_the_entry_point_reports_a_refusal_with_the_file_and_fails(tmp_path):
    decl = tmp_path / "wrong.decl"
    decl.write_text(HEAD + 'cls("A", base="Nope")\n')
    out = tmp_path / "out"
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen", "gen_classes.py"), ROOT, str(decl), str(out)],
                       capture_output=True, text=True, timeout=900)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr == "%s: A: base Nope is not declared here nor in a used module\n" % decl
    assert not out.exists()


def test_the_generator_exits_with_the_refusal_on_stderr(tmp_path):
    decl = tmp_path / "wrong.decl"
    decl.write_text(HEAD + 'publish("Nothing")\n')
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen", "gen_classes.py"), ROOT, str(decl),
                        str(tmp_path / "out")], capture_output=True, text=True, timeout=900)
    assert r.returncode == 1
    assert r.stderr.strip() == "%s: publish('Nothing'): no module function of that name is declared" % decl


def test_a_native_type_cannot_reach_the_python_body(tmp_path):
    decl = tmp_path / "wrong.decl"
    decl.write_text('module("w", namespace="w", api="W", entry=True, python_body="w.py")\n'
                    'cls("A", ops=[op("F([int*] p) -> object", py=False, python=True)])\n')
    reader.reset()
    with pytest.raises(DeclError) as e:
        reader.load(ROOT, str(decl))
    assert str(e.value) == "A.F: a native type cannot reach the Python body (p)"
