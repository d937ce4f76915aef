"""The engine's reading of untyped code: a parameter without a hint is what
the calls in its file pass it, a list, set or dict holds what the file adds
to it, and a comprehension's items are what its item expression gives with
its targets read as what they iterate."""

import os

import pytest

import versionneeds

from pysource import inferenceengine as ie, symbolinfo as si

versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)

PROG = '''\
import collections
import re
from typing import TypedDict, cast

class Item:
    pass

class Other:
    pass

def plain(a, b=None, *rest, c=0, **named):
    return a

def chained(x):
    return plain(x)

def looping(n):
    return looping(n)

def hinted(h: Other, q=Item()):
    pass

def unused(u):
    pass

class Holder:
    def __init__(self, value, where=""):
        self.value = value

    def put(self, thing):
        pass

    @staticmethod
    def static(s):
        pass

    @classmethod
    def make(cls, m):
        pass

    def use(self):
        self.put(Item())
        Holder.make(1.5)

class Movie(TypedDict, total=False):
    title: str
    year: int

class Sequel(Movie):
    before: Movie

class Store:
    def __init__(self):
        self.found = []
        self.names = set()
        self.table = {}

    def fill(self):
        self.found.append(Item())
        self.names.add("n")
        self.table["k"] = Other()

def gather():
    out = []
    out.extend([Other()])
    out.insert(0, Item())
    return out

def elsewhere():
    out = []
    return out

Pair = collections.namedtuple("Pair", "left right")

def paired():
    made = Pair(Item(), right=Other())

class Stranger:
    def put(self, thing):
        pass

def calls():
    plain(Item(), c="s")
    plain(a=b"x")
    chained(Other())
    looping(1)
    hinted(Item())
    Holder(Item(), where=3)
    h = Holder(Item())
    h.put("text")
    Holder.static(Other())
    Holder.put(h, 2)
    Stranger().put(Other())
    items = [re.compile(p) for p in ("a", "b")]
    table = {name: len(name) for name in ["a"]}
    pairs = {v for k, v in enumerate(items)}
    nested = [w for ws in ["ab", "cd"] for w in ws if w]
    shadowed = [calls for calls in [1.5]]
    for first, second in ((Item(), "a"), (Other(), "b")):
        pass
'''

# (scope, expression read there, what it resolves to: (kind, class scope name, file))
CASES = [
    ("plain|0|", "a", [("I", "Item|0|", "prog.py"), ("l", "bytes", "builtins.pyi"), ("I", "Other|0|", "prog.py")]),
    ("plain|0|", "b", [("l", "None", "prog.py")]),            # only its default: no call passes it
    ("plain|0|", "c", [("l", "int", "prog.py"), ("l", "str", "builtins.pyi")]),  # its default and the keyword
    ("chained|0|", "x", [("I", "Other|0|", "prog.py")]),     # through the calls of the def that calls it
    ("looping|0|", "n", [("l", "int", "builtins.pyi")]),      # a call inside the def itself
    ("hinted|0|", "h", [("I", "Other|0|", "prog.py")]),      # the hint, never the calls
    ("unused|0|", "u", []),
    ("Holder|0|.__init__|0|", "value", [("I", "Item|0|", "prog.py")]),     # the class's calls
    ("Holder|0|.__init__|0|", "self.value", [("I", "Item|0|", "prog.py")]),
    ("Holder|0|.put|0|", "thing", [("I", "Item|0|", "prog.py"), ("l", "str", "builtins.pyi"),
                                   ("l", "int", "builtins.pyi")]),  # on an instance, and on the class
    ("Holder|0|.put|0|", "self", [("I", "Holder|0|", "prog.py")]),
    ("Holder|0|.static|0|", "s", [("I", "Other|0|", "prog.py")]),
    ("Holder|0|.make|0|", "m", [("l", "float", "builtins.pyi")]),
    ("Stranger|0|.put|0|", "thing", [("I", "Other|0|", "prog.py")]),       # not Holder's calls
    ("Store|0|.fill|0|", "self.found[0]", [("I", "Item|0|", "prog.py")]),  # what the class's methods add
    ("Store|0|.fill|0|", "list(self.names)[0]", [("I", "str|0|", "builtins.pyi")]),
    ("Store|0|.fill|0|", "self.table['k']", [("I", "Other|0|", "prog.py")]),
    ("gather|0|", "out[0]", [("I", "Item|0|", "prog.py"), ("I", "Other|0|", "prog.py")]),
    ("elsewhere|0|", "out[0]", []),                            # another scope's list of that name
    ("calls|0|", "Sequel()['before']['year']", [("I", "int|0|", "builtins.pyi")]),  # a TypedDict's key
    ("calls|0|", "Movie()['other']", []),
    # a dict's methods, as the stubs write them (setdefault is MutableMapping's there)
    ("calls|0|", "Movie().setdefault", [("m", "MutableMapping|0|.setdefault|0|", "typing.pyi"),
                                        ("m", "MutableMapping|0|.setdefault|1|", "typing.pyi")]),
    ("calls|0|", "Movie().keys", [("m", "dict|0|.keys|0|", "builtins.pyi")]),
    ("calls|0|", "first", [("I", "Item|0|", "prog.py"), ("I", "Other|0|", "prog.py")]),  # a display's items
    ("calls|0|", "dict().items().__iter__().__next__()[0]", []),  # no type variable's object for an item
    ("paired|0|", "made.left", [("I", "Item|0|", "prog.py")]),   # a named tuple's field by position
    ("paired|0|", "made.right", [("I", "Other|0|", "prog.py")]),  # ... and by its name
    ("calls|0|", "cast(Other, items)", [("I", "Other|0|", "prog.py")]),  # cast(T, value): a T
    ("calls|0|", "items[0]", [("I", "Pattern|0|", "re.pyi")]),
    ("calls|0|", "table['a']", [("I", "int|0|", "builtins.pyi")]),
    ("calls|0|", "list(pairs)[0]", [("I", "Pattern|0|", "re.pyi")]),       # a tuple target's item
    ("calls|0|", "nested[0]", [("I", "str|0|", "builtins.pyi")]),           # a later clause reads an earlier target
    ("calls|0|", "shadowed[0]", [("I", "float|0|", "builtins.pyi")]),     # the target, not the def of that name
]


@pytest.fixture(scope="module")
def engine(tmp_path_factory):
    root = tmp_path_factory.mktemp("untyped")
    (root / "prog.py").write_text(PROG, encoding="utf-8")
    return ie.CInferenceEngine([str(root), STDLIB])


def described(singles):
    """(kind, class scope name without subscripts or a literal's class,
    file name) of the singles, sorted, each once."""
    out = []
    for s in singles:
        if s.IsLiteral():
            name = s.ibytes[2:].split(b"(", 1)[0].split(b":", 1)[0].decode()
        else:
            name = si.RemoveAllScopeNameSubscripts(s.GetDefinedScopeName() if s.IsClass() or s.IsDef() else
                                                   s.GetClassNameOfInstance())
        out.append((chr(s.kind), name, os.path.basename(str(s.loc))))
    return sorted(set(out))


def resolve(engine, scope, text):
    loc = engine.GetLocForNameInImportNamespace("prog", None)
    return engine.Resolve(si.FullyScopedName(loc, scope, text), engine.NewContext())


@pytest.mark.parametrize("scope, text, want", CASES)
def test_untyped_values(engine, scope, text, want):
    assert described(resolve(engine, scope, text)) == sorted(want)


def test_calls_read_for_a_parameter_are_bounded(tmp_path):
    # a chain of defs each passing its parameter on: only the first few links are followed
    rows = ["class Item:\n    pass\n", "def f0(p):\n    pass\n"]
    rows += ["def f%d(p):\n    f%d(p)\n" % (i, i - 1) for i in range(1, 8)]
    rows += ["def start():\n    f7(Item())\n"]
    rows += ["def many():\n"] + ["    f0(%d)\n" % i for i in range(200)]
    (tmp_path / "chain.py").write_text("".join(rows), encoding="utf-8")
    e = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = e.GetLocForNameInImportNamespace("chain", None)
    near = e.Resolve(si.FullyScopedName(loc, "f6|0|", "p"), e.NewContext())
    far = e.Resolve(si.FullyScopedName(loc, "f0|0|", "p"), e.NewContext())
    assert described(near) == [("I", "Item|0|", "chain.py")]
    assert ("I", "Item|0|", "chain.py") not in described(far)
    assert 0 < len(far) <= 8  # of the 200 calls, a few are read


class _Reentrant(ie.CInferenceEngine):
    """Reads of a scope resolve again (as the special cases and the details
    store call the engine back while it resolves)."""

    def GetScopeInfo(self, loc, scope_name, ctx=None):
        self.Resolve(si.FullyScopedName(loc, "", "Holder().value.real"), ctx)
        return super().GetScopeInfo(loc, scope_name, ctx)


def test_a_resolution_the_engine_is_called_back_in_stays_within_its_bounds(tmp_path):
    (tmp_path / "prog.py").write_text(PROG, encoding="utf-8")
    e = _Reentrant([str(tmp_path), STDLIB])
    loc = e.GetLocForNameInImportNamespace("prog", None)
    ctx = e.NewContext()
    assert described(e.Resolve(si.FullyScopedName(loc, "Holder|0|.__init__|0|", "value"), ctx)) == \
        [("I", "Item|0|", "prog.py")]
    assert ctx.fIncomplete  # (the walk back into itself is cut)


def test_calls_in_the_modules_beside_the_file(tmp_path):
    # the def's file calls it nowhere: the modules of its directory are read for its calls
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("", encoding="utf-8")
    (pkg / "lib.py").write_text("def helper(x):\n    pass\n\ndef local(y):\n    pass\n\nlocal(1)\n", encoding="utf-8")
    (pkg / "user.py").write_text("from .lib import helper, local\nclass Item:\n    pass\n"
                                 "helper(Item())\nlocal('s')\n", encoding="utf-8")
    (pkg / "other.py").write_text("def helper(x):\n    pass\nhelper(1.5)\n", encoding="utf-8")  # another def
    e = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = e.GetLocForNameInImportNamespace("pkg.lib", None)
    assert described(e.Resolve(si.FullyScopedName(loc, "helper|0|", "x"), e.NewContext())) == \
        [("I", "Item|0|", "user.py")]
    # (its own file's calls are enough)
    assert described(e.Resolve(si.FullyScopedName(loc, "local|0|", "y"), e.NewContext())) == \
        [("l", "int", "builtins.pyi")]
