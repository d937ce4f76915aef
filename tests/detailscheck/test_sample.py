"""tools/check/detailscheck.py on a sample of the 3.12 standard library and on a
small library of its own (generic classes, declared type parameters, a
diamond): the store's base names, bases, type variables, method flags and
common bases agree with ast and the runtime up to the listed differences
(the whole library is the tool's own run)."""

import io
import os
import sys
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(ROOT, "tools", "check"), os.path.join(ROOT, "tests")]

from samplelibs import DIAMOND, write_library  # noqa: E402
import detailscheck as dc  # noqa: E402
import pytest  # noqa: E402

SAMPLE = ["collections/__init__.py", "_collections_abc.py", "numbers.py", "enum.py", "typing.py",
          "asyncio/tasks.py", "asyncio/futures.py", "functools.py", "contextlib.py", "argparse.py", "fractions.py",
          "email/message.py", "json/decoder.py", "importlib/abc.py", "selectors.py", "string.py"]

OWN = {
    "fixlib/__init__.py": "",
    "fixlib/shapes.py": DIAMOND + textwrap.dedent("""\
        class Box(Generic[T]):
            def get(self) -> T: ...
            @classmethod
            def make(cls, x: T): ...
            @staticmethod
            def helper(y): ...
            @property
            def size(self): return 1
        class Pair(Box[K], Generic[K, V]): pass
        class Both(Box[T], Generic[T]): pass
        class Proto(Protocol[K]): pass
        class Nested(Mapping[str, List[T]]): pass
        class Declared[X, Y](Box[X]): pass
        class Plain[Z]: pass
        def first[S](items: list[S]) -> S: return items[0]
        class Left(D, Box[int]): pass
        """),
}


def write_own(root):
    return write_library(root, OWN)


def run(lib, files=None, checks=None):
    out = io.StringIO()
    tally, status = dc.run(lib, sys.executable, 2, checks or list(dc.CHECKS), 5, files=files, out=out)
    return tally, status, out.getvalue()


def needs_store(lib):
    from pysource import typeledger  # noqa: F401
    from pysource import inferenceengine
    engine = inferenceengine.CInferenceEngine([lib])
    assert engine._fDetailsStore.GetDetails(set(), engine.NewContext()) is None


# the checks that read definitions only, not the records the store builds
TEXT_CHECKS = ["names", "params", "flags"]


def test_definition_checks_agree(tmp_path):
    lib = os.path.dirname(os.__file__)
    tally, status, report = run(lib, [os.path.join(lib, p) for p in SAMPLE], TEXT_CHECKS)
    assert status == 0, report
    assert tally.agree["names"] > 0 and tally.agree["flags"] > 0, report
    tally, status, report = run(write_own(tmp_path), None, TEXT_CHECKS)
    assert status == 0, report
    # Declared, Plain and first declare their type parameters
    assert tally.agree["params"] == 3 and tally.agree["flags"] > 0, report


def test_sample_agrees():
    lib = os.path.dirname(os.__file__)
    needs_store(lib)
    tally, status, report = run(lib, [os.path.join(lib, p) for p in SAMPLE])
    assert status == 0, report
    for check in dc.CHECKS:
        if check != "params":  # (the library hardly declares type parameters: the own library below does)
            assert tally.agree[check] > 0, (check, report)


def test_own_library_agrees(tmp_path):
    lib = write_own(tmp_path)
    needs_store(lib)
    tally, status, report = run(lib)
    assert status == 0, report
    for check in dc.CHECKS:
        assert tally.agree[check] > 0, (check, report)
