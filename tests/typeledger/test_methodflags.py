"""Method flags of a callable defined in a class, against what
inspect.getattr_static finds on the class the same source makes, and the key
that sorts stub definitions first."""

import importlib.util
import inspect

import pytest

from basefixture import Lib
from pysource import symbolinfo as si
from pysource import typeledger as tl

SOURCE = """\
import functools
class C:
    def plain(self): pass
    @classmethod
    def cm(cls): pass
    @staticmethod
    def sm(): pass
    @property
    def prop(self): return 1
    @functools.cache
    def cached(self): pass
    @classmethod
    @functools.wraps(print)
    def wrapped_cm(cls): pass
    async def coro(self): pass
"""

KIND_FLAGS = {classmethod: 3, staticmethod: 5}


def runtime_flags(path, name):
    spec = importlib.util.spec_from_file_location("flags_fixture", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return KIND_FLAGS.get(type(inspect.getattr_static(module.C, name)), 1)


@pytest.mark.parametrize("name", ["plain", "cm", "sm", "prop", "cached", "wrapped_cm", "coro"])
def test_flags_as_the_runtime_sees_them(tmp_path, name):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    got = lib.store._FindMethodFlags(lib.singles("C." + name), lib.ctx())
    assert got == runtime_flags(tmp_path / "m.py", name)


def test_flags_of_several_definitions(tmp_path):
    # a class method in the source and a static method in its stub
    lib = Lib(tmp_path, {"m.py": "class C:\n    @classmethod\n    def f(cls): pass\n",
                         "m.pyi": "class C:\n    @staticmethod\n    def f(): ...\n"})
    singles = lib.singles("C.f") + lib.singles("C.f", file="m.pyi")
    assert len(singles) == 2
    assert lib.store._FindMethodFlags(singles, lib.ctx()) == 7
    assert lib.store._FindMethodFlags([], lib.ctx()) == 1


def test_flags_read_the_module_constants(tmp_path, monkeypatch):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    monkeypatch.setattr(tl, "kIsClassMethodFlag", 32)
    assert lib.store._FindMethodFlags(lib.singles("C.cm"), lib.ctx()) == 33
    monkeypatch.setattr(tl, "kIsMethodFlag", "1")
    with pytest.raises(TypeError):
        lib.store._FindMethodFlags(lib.singles("C.cm"), lib.ctx())


def test_flags_bad_arguments(tmp_path):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    with pytest.raises(TypeError, match="Argument 'all_singles' has incorrect type"):
        lib.store._FindMethodFlags(tuple(lib.singles("C.cm")), lib.ctx())
    with pytest.raises(TypeError, match="Argument 'ctx' has incorrect type"):
        lib.store._FindMethodFlags([], "ctx")
    with pytest.raises(TypeError):
        lib.store._FindMethodFlags(None, lib.ctx())
    # what is no single is the callable support's to refuse
    with pytest.raises(TypeError):
        lib.store._FindMethodFlags([1], lib.ctx())


def test_stub_key(tmp_path):
    lib = Lib(tmp_path, {"m.py": "class C: pass\n", "m.pyi": "class C: ...\n"})
    src, stub = lib.single("C"), lib.single("C", file="m.pyi")
    assert lib.store._PreferPyiKeyFunc(stub) == (0, stub)
    assert lib.store._PreferPyiKeyFunc(src) == (1, src)
    assert sorted([src, stub], key=lib.store._PreferPyiKeyFunc) == [stub, src]
    # the scope's location decides, not the single's own
    moved = si.SingleResolvedInfo(src.ibytes, stub.loc, "")
    assert moved.scope.loc == stub.loc
    assert lib.store._PreferPyiKeyFunc(moved)[0] == 0
    with pytest.raises(TypeError, match="Argument 'single' has incorrect type"):
        lib.store._PreferPyiKeyFunc("C")
    with pytest.raises(AttributeError):
        lib.store._PreferPyiKeyFunc(None)
