"""Declarations that name each other: a cycle of binds lines is read from
either end (the classes and entries each line names resolved against the
other declaration), a cycle of uses lines is refused with its path."""

import os
import re

import pytest

from classgen import reader
from classgen.model import DeclError

from conftest import ROOT

A = '''module("a", namespace="a", api="A")
cls("CA", ops=[op("F() -> object")])
publish_var("kA", "int")
binds("b", classes=["CB"], vars=["kB"])
'''
B = '''module("b", namespace="b", api="B")
%s
cls("CB", ops=[op("G() -> object")])
publish_var("kB", "size")
binds("a", classes=["CA"], vars=["kA"])
'''


def read(tmp_path, first, b_line=""):
    (tmp_path / "a.decl").write_text(A)
    (tmp_path / "b.decl").write_text(B % b_line)
    reader.reset()
    reader.DECLS.update({"a": str(tmp_path / "a.decl"), "b": str(tmp_path / "b.decl")})
    try:
        m = reader.load(ROOT, str(tmp_path / ("%s.decl" % first)))
        other = reader.load(ROOT, str(tmp_path / ("%s.decl" % ("b" if first == "a" else "a"))))
        return {x.name: x for x in (m, other)}
    finally:
        reader.reset()


def bound(m):
    return [(b.name, [n for n, _, _ in b.class_list], [e.name for e in b.var_entries]) for b in m.binds]


@pytest.mark.parametrize("first", ["a", "b"])
def test_two_declarations_that_bind_each_other_are_read_from_either_end(tmp_path, first):
    mods = read(tmp_path, first)
    assert bound(mods["a"]) == [("b", ["CB"], ["kB"])] and bound(mods["b"]) == [("a", ["CA"], ["kA"])]
    assert mods["a"].bound == [mods["b"]] and mods["b"].bound == [mods["a"]]
    assert mods["a"].binds[0].class_list[0][2] is mods["b"].classes[0]


@pytest.mark.parametrize("first", ["a", "b"])
def test_one_that_uses_the_other_it_binds_and_is_bound_by(tmp_path, first):
    # b's classes may name a's types (it uses a), while a binds b back
    mods = read(tmp_path, first, 'uses("%s")' % (tmp_path / "a.decl"))
    assert mods["b"].used == [mods["a"]] and mods["b"].bound == [] and mods["a"].bound == [mods["b"]]
    assert bound(mods["a"]) == [("b", ["CB"], ["kB"])]


def test_a_cycle_of_uses_is_refused_with_its_path(tmp_path):
    (tmp_path / "a.decl").write_text('module("a", namespace="a", api="A")\nuses("%s")\n' % (tmp_path / "b.decl"))
    (tmp_path / "b.decl").write_text('module("b", namespace="b", api="B")\nuses("%s")\n' % (tmp_path / "a.decl"))
    reader.reset()
    with pytest.raises(DeclError) as e:
        reader.load(ROOT, str(tmp_path / "a.decl"))
    reader.reset()
    m = re.match(r"^a cycle of uses: (.*) \(a module can bind the other instead\)$", str(e.value))
    assert m and [os.path.basename(p) for p in m.group(1).split(" -> ")] == ["a.decl", "b.decl", "a.decl"]


def test_a_module_that_binds_itself_is_refused(tmp_path):
    (tmp_path / "a.decl").write_text('module("a", namespace="a", api="A")\ncls("CA")\nbinds("a", classes=["CA"])\n')
    reader.reset()
    reader.DECLS["a"] = str(tmp_path / "a.decl")
    with pytest.raises(DeclError) as e:
        reader.load(ROOT, str(tmp_path / "a.decl"))
    reader.reset()
    assert str(e.value) == "binds a: a module binds nothing of its own"
