"""tools/check/typedcheck.py: what its reference child reports of a small typed
library, how its checks judge the store's answers, and a run over a sample of
the 3.12 standard library and that library."""

import functools
import io
import os
import sys
import types
from unittest import mock

import pytest

import typedcheck as tc
from refchildren import Tally, child_records
from samplelibs import write_library

OWN = {
    "typedlib/__init__.py": "",
    "typedlib/shapes.py": """\
        from typing import Generic, List, Optional, Self, Type, TypeVar, Union
        T = TypeVar("T")
        KT = TypeVar("KT")
        VT = TypeVar("VT")
        class Coll(Generic[KT]):
            def first(self) -> KT: ...
        class Map(Coll[KT], Generic[KT, VT]):
            size: int
            def get(self, key: KT) -> VT: ...
            def keys(self) -> List[KT]: ...
        class Box(Generic[T]):
            label: str
            def copy(self) -> Self: return self
            @property
            def width(self) -> int: return 1
            @classmethod
            def make(cls) -> "Box[T]": return cls()
        class Declared[X, Y](Box[X]):
            pass
        AnyStr = TypeVar("AnyStr", bytes, str)
        class Text(Generic[AnyStr]):
            def read(self) -> AnyStr: ...
        N = TypeVar("N", bound=int)
        class Numbers(Generic[N]):
            def pick(self) -> N: ...
        from typing import ContextManager
        class Managed(ContextManager[T], Generic[T]):
            pass
        class Nested(Generic[T]):
            items: "Optional[List[T]]"
        def count() -> int: return 0
        def kind() -> Type[Box]: return Box
        def either() -> Union[int, str]: return 0
        def maybe() -> Optional[Box]: return None
        def missing() -> "NoSuchName": ...
        """,
}


def write_own(root):
    return write_library(root, OWN)


def child_record(lib, rel):
    path = os.path.join(lib, rel)
    recs = [r for r in child_records(sys.executable, tc.CHILD, ["%s\t%s" % (lib, path)], 1) if "file" in r]
    assert len(recs) == 1 and "skip" not in recs[0], recs
    return recs[0]


def test_child_reports_parameters_bases_and_hints(tmp_path):
    rec = child_record(write_own(tmp_path), "typedlib/shapes.py")
    generics = {g["name"]: g for g in rec["generics"]}
    assert generics["Map"]["parameters"] == ["KT", "VT"]
    assert generics["Map"]["bases"] == [["Coll", [["KT"]]], ["Generic", [["KT"], ["VT"]]]]
    assert generics["Map"]["bound_args"] == ["int", "str"] and generics["Text"]["bound_args"] == ["bytes"]
    assert generics["Numbers"]["bound_args"] == ["int"]
    assert [b[0] for b in generics["Managed"]["bases"]] == ["ContextManager", "Generic"]
    assert generics["Declared"]["declared"] and generics["Declared"]["parameters"] == ["X", "Y"]
    assert [b[0] for b in generics["Declared"]["bases"]] == ["Box", "Generic"]
    hints = {expr: (how, desc) for expr, how, desc in rec["hints"]}
    name = lambda desc: [c[:3] for c in desc["classes"]]  # noqa: E731
    assert name(hints["count"][1]) == [["instance", "builtins", "int"]]
    assert name(hints["kind"][1]) == [["class", "typedlib.shapes", "Box"]]
    assert name(hints["either"][1]) == [["instance", "builtins", "int"], ["instance", "builtins", "str"]]
    assert name(hints["maybe"][1]) == [["instance", "typedlib.shapes", "Box"], ["instance", "builtins", "NoneType"]]
    assert name(hints["Map.keys"][1]) == [["instance", "builtins", "list"]]
    assert hints["Map.get"][1]["special"] == "type variable" and hints["Map.get"][1]["bound"] == 1
    assert hints["Coll.first"][1]["bound"] == 0 and "bound" not in hints["Map.keys"][1]
    assert hints["Box.copy"][1]["special"] == "Self"
    assert hints["Box.width"][0] == "property" and hints["Box.make"][0] == "classmethod"
    assert name(hints["Map.size"][1]) == [["instance", "builtins", "int"]] and hints["Map.size"][0] == "attribute"
    assert hints["missing"][1] == {"error": "NameError"}


class FakeValue:
    def __init__(self, name):
        self.name = name


class FakeDetails:
    """A class record that binds subscripts as `binding` says and whose
    specialised record has the immediate bases `bases`."""

    def __init__(self, binding, bases=()):
        self.binding = binding
        self.fImmediateBaseList = [(text, None) for text in bases]

    def GetTypeVarSubstitionDict(self, loc, subscripts):
        args = subscripts[1:-1].split(",")
        return {k: FakeValue(args[i]) for k, i in self.binding.items()}

    def Specialize(self, subscripts, ctx):
        return "specialised"


class FakeContext:
    def __init__(self, details):
        self.details = details
        self.loc = None
        self.store = types.SimpleNamespace(GetDetails=lambda singles, ctx: details)

    def top_class(self, name):
        return None, self.details

    def new(self):
        return None


MAP = {"name": "Map", "parameters": ["KT", "VT"], "made": None, "declared": False,
       "bases": [["Coll", [["KT"]]], ["Generic", [["KT"], ["VT"]]]]}


@pytest.mark.parametrize("binding, agrees", [
    ({"KT": 0, "VT": 1}, True),
    ({"KT": 1}, False),                 # a repeated variable bound by position: KT gets the second subscript
    ({"KT": 0}, False),                 # VT left unbound
    ({"KT": 0, "VT": 1, "T": 0}, False),
])
def test_binding_judged_against_parameters(binding, agrees):
    tally = Tally(tc.EXPECTED)
    tc.check_binding(FakeContext(FakeDetails(binding)), {"file": "f", "generics": [MAP]}, tally)
    assert (tally.agree["binding"], tally.total["binding"]) == (int(agrees), 1)
    assert agrees or list(tally.kinds["binding"]) == ["unexplained"]


@pytest.mark.parametrize("bases, agree, kinds", [
    (["Coll[_ZvArg0]", "Generic[_ZvArg0,_ZvArg1]"], 2, []),
    (["Coll[_ZvArg1]", "Generic[_ZvArg1, VT]"], 0, ["unexplained"]),
    (["Coll[ _ZvArg0 ]", "typing.Generic[_ZvArg0, _ZvArg1]"], 2, []),
    (["Coll[Dict[str, _ZvArg0]]", "Generic[_ZvArg0,_ZvArg1]"], 2, []),  # a nested subscript still holds it
    (["Generic[_ZvArg0,_ZvArg1]"], 1, ["unexplained: base not listed"]),
    (["Coll[_ZvArg0]", "Protocol[_ZvArg0,_ZvArg1]"], 2, []),
])
def test_specialised_bases_judged_against_orig_bases(bases, agree, kinds):
    tally = Tally(tc.EXPECTED)
    tc.check_bases(FakeContext(FakeDetails({}, bases)), {"file": "f", "generics": [MAP]}, tally)
    assert tally.agree["bases"] == agree and sorted(tally.kinds["bases"]) == kinds


def run(lib, files=None):
    out = io.StringIO()
    tally, status = tc.run(lib, sys.executable, 2, list(tc.CHECKS), 5, files=files, out=out)
    return tally, status, out.getvalue()


def test_own_library_compared(tmp_path):
    tally, _, report = run(write_own(tmp_path))
    for check in tc.CHECKS:
        assert tally.total[check] > 0, (check, report)
    # what the engine resolves today agrees: plain classes and a union of them
    assert tally.agree["returns"] >= 2 and tally.agree["attributes"] >= 1, report
    not_compared = tally.kinds["returns (not compared)"]
    assert not_compared["type variable"] >= 2 and not_compared["Self"] == 1, report


SAMPLE = ["typing.py", "pstats.py", "tomllib/_parser.py", "importlib/metadata/__init__.py", "asyncio/staggered.py",
          "graphlib.py", "zoneinfo/_common.py", "importlib/resources/_common.py", "dataclasses.py", "enum.py"]
# typed modules of Debian's dist-packages, imported under Debian's python3
DIST_SAMPLE = ["_pytest/stash.py", "_pytest/capture.py", "_pytest/runner.py", "_pytest/outcomes.py"]
DIST = "/usr/lib/python3/dist-packages"


@functools.lru_cache(maxsize=None)
def run_sample(where):
    """(module count, tally with every example kept, status, report, the
    unexplained differences by (check, file in the library, subject))."""
    if where == "stdlib":
        lib, exe, names = os.path.dirname(os.__file__), sys.executable, SAMPLE
    else:
        lib, exe, names = DIST, "/usr/bin/python3", DIST_SAMPLE
    out = io.StringIO()
    with mock.patch.object(Tally, "examples_kept", 10 ** 6):
        tally, status = tc.run(lib, exe, 2, list(tc.CHECKS), 5, files=[os.path.join(lib, p) for p in names], out=out)
    unexplained = {(check, os.path.relpath(example[0], lib), example[1]): kind
                   for (check, kind), examples in tally.examples.items() if kind.startswith("unexplained")
                   for example in examples}
    return len(names), tally, status, out.getvalue(), unexplained


@pytest.fixture(scope="module", params=["stdlib", "dist-packages"])
def sample(request):
    return run_sample(request.param)[:4]


def test_sample_runs(sample):
    count, tally, _, report = sample
    assert report.startswith("typedcheck: %d modules checked" % count), report
    for check in ("typevars", "binding", "bases", "returns", "bound"):
        assert tally.total[check] > 0, (check, report)


# What the sample's modules still differ in, each difference by (check, file
# in the library, expression or class) with its kind: the typed half's open
# faults. Any other difference fails test_sample_differs_only_where_known;
# each of these is an expected failure of its own until it agrees.
KNOWN = {
    "stdlib": {
        ("bases", "typing.py", "SupportsAbs"): "unexplained",
        ("bases", "typing.py", "SupportsRound"): "unexplained",
        ("returns", "tomllib/_parser.py", "suffixed_err()"): "unexplained",
    },
    "dist-packages": {},
}


@pytest.mark.parametrize("where", sorted(KNOWN))
def test_sample_differs_only_where_known(where):
    *_, report, unexplained = run_sample(where)
    new = {key: kind for key, kind in unexplained.items() if key not in KNOWN[where]}
    assert not new, report


@pytest.mark.parametrize("where, key", [
    pytest.param(where, key, marks=pytest.mark.xfail(reason=KNOWN[where][key], strict=True))
    for where in sorted(KNOWN) for key in sorted(KNOWN[where])])
def test_known_difference(where, key):
    assert key not in run_sample(where)[-1]


class FakeFile:
    def __init__(self, defs=1, overloaded=False, stub=False):
        self.defs, self.is_overloaded, self.stub = defs, overloaded, stub

    def definitions(self, parts):
        return self.defs

    def overloaded(self, parts):
        return self.is_overloaded

    def in_stub(self, name):
        return self.stub


LOCAL = ["instance", "py._path.local", "LocalPath", "/lib/py/_path/local.py"]
NONE = ["instance", "builtins", "NoneType", None]


@pytest.mark.parametrize("ctx, desc, got, kind", [
    (FakeFile(), {"classes": [LOCAL]}, {("instance", "py.path", "local", "/lib/py/path.pyi")}, "named by a stub"),
    (FakeFile(), {"classes": [LOCAL, NONE]}, {("instance", "py.path", "local", "/lib/py/path.pyi"), tuple(NONE)},
     "named by a stub"),
    (FakeFile(), {"classes": [LOCAL]}, {("instance", "py.path", "local", "/lib/py/path.py")}, None),
    (FakeFile(), {"classes": [LOCAL]}, {("other", "m", None, None)}, None),
    (FakeFile(), {"classes": [LOCAL]}, set(), "nothing resolved"),
    (FakeFile(), {"classes": [LOCAL], "wrapped": True}, set(), "decorated"),
    (FakeFile(defs=2), {"classes": [LOCAL]}, {tuple(LOCAL), tuple(NONE)}, "several definitions"),
    (FakeFile(defs=2), {"classes": [LOCAL]}, {("other", "m", None, None)}, None),  # a property not followed
    (FakeFile(defs=3, overloaded=True), {"classes": [LOCAL]}, {tuple(NONE)}, "overloaded"),
    (FakeFile(defs=3, overloaded=True), {"classes": [LOCAL]}, set(), "nothing resolved"),
    (FakeFile(stub=True), {"classes": [LOCAL]}, set(), "stub first"),
])
def test_hint_differences_explained(ctx, desc, got, kind):
    assert tc.explain_hint(ctx, ["C", "m"], desc, got) == kind
