"""tools/detailscheck.py on a sample of the 3.12 standard library and on a
small library of its own (generic classes, declared type parameters, a
diamond): the store's base names, bases, type variables, method flags and
common bases agree with ast and the runtime up to the listed differences
(the whole library is the tool's own run)."""

import io
import os
import sys
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import detailscheck as dc  # noqa: E402
import pytest  # noqa: E402

SAMPLE = ["collections/__init__.py", "_collections_abc.py", "numbers.py", "enum.py", "typing.py",
          "asyncio/tasks.py", "asyncio/futures.py", "functools.py", "contextlib.py", "argparse.py", "fractions.py",
          "email/message.py", "json/decoder.py", "importlib/abc.py", "selectors.py", "string.py"]

OWN = {
    "fixlib/__init__.py": "",
    "fixlib/shapes.py": """\
        from typing import Generic, Protocol, TypeVar, Mapping, List
        T = TypeVar("T")
        K = TypeVar("K")
        V = TypeVar("V")
        class A: pass
        class B(A): pass
        class C(A): pass
        class D(B, C): pass
        class Box(Generic[T]):
            def get(self) -> T: ...
            @classmethod
            def make(cls, x: T): ...
            @staticmethod
            def helper(y): ...
            @property
            def size(self): return 1
        class Pair(Box[K], Generic[K, V]): pass
        class Both(Box[T], Protocol[T]): pass
        class Nested(Mapping[str, List[T]]): pass
        class Declared[X, Y](Box[X]): pass
        class Plain[Z]: pass
        def first[S](items: list[S]) -> S: return items[0]
        class Left(D, Box[int]): pass
        """,
}


def run(lib, files=None):
    from pysource import typeledger  # noqa: F401
    from pysource import inferenceengine
    engine = inferenceengine.CInferenceEngine([lib])
    try:
        engine._fDetailsStore.GetDetails(set(), engine.NewContext())
    except NotImplementedError as e:
        pytest.skip("not written yet: %s" % e)
    out = io.StringIO()
    tally, status = dc.run(lib, sys.executable, 2, list(dc.CHECKS), 5, files=files, out=out)
    return tally, status, out.getvalue()


def test_sample_agrees():
    lib = os.path.dirname(os.__file__)
    tally, status, report = run(lib, [os.path.join(lib, p) for p in SAMPLE])
    assert status == 0, report
    for check in dc.CHECKS:
        if check != "params":  # the standard library declares no type parameters
            assert tally.agree[check] > 0, (check, report)
    assert tally.total["names"] > 300 and tally.total["mro"] > 100, report


def test_own_library_agrees(tmp_path):
    for name, text in OWN.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text), encoding="utf-8")
    tally, status, report = run(str(tmp_path))
    assert status == 0, report
    # Box, Pair, Both, Nested, Declared's __parameters__; Declared, Plain and first's type parameters
    assert tally.agree["typevars"] >= 3 and tally.agree["params"] == 3, report
    assert tally.agree["flags"] >= 4 and tally.agree["order"] >= 10, report
