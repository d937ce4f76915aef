"""binds_family: the lines of a family of modules that bind each other, read
from one table; the first-call lines a module binds when its own code first
needs them; and uses_of, a module's uses taken from another declaration."""

import pytest

from classgen import reader
from classgen.emit import unit
from classgen.model import DeclError

from conftest import ROOT

TABLE = """\
CLASSES(a, CBase, CA)
CLASSES(b, CB)
VARS(b, kB)
CLASSES(c, CC)
VARS(c, all)
NAMED_ONLY(c)
"""
DECLS = {
    "a": 'module("a", namespace="a", api="A")\n'
         'cls("CBase", ops=[op("F() -> object")])\ncls("CA")\n'
         'publish_func("Fa(object x) -> object", shared=True)\n'
         'publish_var("kShared", "int", shared=True)\n'
         'binds_family("family.def", funcs=[("b", ["Fb"])])\n',
    "b": 'module("b", namespace="b", api="B")\nuses("{dir}/a.decl")\n'
         'cls("CB", base="CBase")\n'
         'publish_var("kB", "size", shared=True)\npublish_func("Fb(object x) -> object", shared=True)\n'
         'binds_family("family.def", funcs=[("a", ["Fa"]), ("c", ["Fc"])]{order})\n',
    "c": 'module("c", namespace="c", api="C")\ncls("CC")\npublish_var("kC", "double")\n'
         'publish_func("Fc(object x) -> object", shared=True)\npublish_func("Gc(object x) -> object", shared=True)\n'
         'binds("a", funcs=["Fa"], first_call=True)\n',
}


def read(tmp_path, name, order="", table=TABLE):
    (tmp_path / "family.def").write_text(table)
    for n, text in DECLS.items():
        (tmp_path / ("%s.decl" % n)).write_text(text.format(dir=tmp_path, order=order))
    reader.reset()
    reader.DECLS.update({n: str(tmp_path / ("%s.decl" % n)) for n in DECLS})
    try:
        return reader.load(ROOT, str(tmp_path / ("%s.decl" % name)))
    finally:
        reader.reset()


def lines(m):
    return [(b.name, [n for n, _, _ in b.class_list], [e.name for e in b.var_entries],
             [e.name for e in b.func_entries], b.shared) for b in m.binds]


def test_each_module_binds_the_other_rows_then_its_functions(tmp_path):
    assert lines(read(tmp_path, "a")) == [("b", ["CB"], ["kB"], [], False), ("c", ["CC"], ["kC"], [], False),
                                          ("b", [], [], ["Fb"], True)]
    # CBase is b's base (bound while CB is made); c binds only the function it names of c
    assert lines(read(tmp_path, "b")) == [("a", ["CA"], [], [], False), ("c", ["CC"], ["kC"], [], False),
                                          ("a", [], [], ["Fa"], True), ("c", [], [], ["Fc"], False)]
    assert [b[0] for b in lines(read(tmp_path, "b", order=', order=["c", "a"]'))][:2] == ["c", "a"]


def emitted(m, fn):
    out = []
    fn(out.append, m)
    return "\n".join(out)


def test_what_the_primitives_read_is_bound_once_per_exporter(tmp_path):
    text = emitted(read(tmp_path, "a"), unit.emit_bind_imports)
    # b's shared variable is named by its row: only its shared function is left to bind
    assert text.count("BindBEntries") == 2 and "// what the inline primitives of b read" not in text


@pytest.mark.parametrize("order, message", [
    ('["c", "c"]', "binds_family: the order names c twice; leaves out a"),
    ('["a", "c", "x"]', "binds_family: the order names x, not in the table"),
    ('["a"]', "binds_family: the order leaves out c"),
])
def test_an_order_that_is_not_the_tables_modules_is_refused(tmp_path, order, message):
    with pytest.raises(DeclError) as e:
        read(tmp_path, "b", order=", order=%s" % order)
    assert str(e.value) == message


@pytest.mark.parametrize("table, message", [
    ("VARS(b, kB)\nCLASSES(b, CB)\n", "binds_family: variables of b, which has no row of classes before them"),
    ("CLASSES(b, CB)\nCLASSES(b, CB)\n", "binds_family: the table holds two rows of classes of b"),
])
def test_a_table_out_of_shape_is_refused(tmp_path, table, message):
    with pytest.raises(DeclError) as e:
        read(tmp_path, "a", table=table)
    assert str(e.value) == message


def test_a_first_call_line_is_bound_by_its_own_function(tmp_path):
    m = read(tmp_path, "c")
    text = emitted(m, unit.emit_bind_imports)
    assert "int BindCImports" not in text and "int BindCAOnFirstCall() {" in text
    assert "static bool bound = false;" in text and "BindAEntries" in text


def test_uses_of_takes_the_other_declarations_uses_in_order_once(tmp_path):
    texts = {"x": 'module("x", namespace="x", api="X")\n',
             "w": 'module("w", namespace="w", api="W")\n',
             "y": 'module("y", namespace="y", api="Y")\nuses("{d}/x.decl")\nuses("{d}/w.decl")\n',
             "z": 'module("z", namespace="z", api="Z")\nuses("{d}/w.decl")\nuses_of("{d}/y.decl")\n'
                  'uses("{d}/y.decl")\n'}
    for n, text in texts.items():
        (tmp_path / ("%s.decl" % n)).write_text(text.format(d=tmp_path))
    reader.reset()
    try:
        m = reader.load(ROOT, str(tmp_path / "z.decl"))
        assert [u.name for u in m.used] == ["w", "x", "y"]
    finally:
        reader.reset()
