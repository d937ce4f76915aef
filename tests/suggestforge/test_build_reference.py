"""The builder against the running interpreter: a module's public attribute
completions against dir() of the imported module (a sample of the standard
library), a class's against dir() of the class, and the keyword names of a
call against inspect.signature. Each difference that is expected is listed
with its reason; any other is a fault."""

import importlib
import inspect
import sys

import pytest

from pysource import symbolinfo as si
from pysource._engine import stubs

from forgechain import FIXTURES, SHAPES, Chain, loc_of

sys.path.insert(0, str(FIXTURES))
import shapes  # noqa: E402


@pytest.fixture(scope="module")
def chain():
    return Chain()


# module -> (names only the run time has, names only the analysis has), each with its reason
MODULES = {
    "json": (set(), {"tool"}),  # a submodule, offered as the package's: the import of json does not load it
    "textwrap": (set(), set()),
    "string": (set(), set()),
    "shlex": (set(), {"f", "fn"}),  # bound only under `if __name__ == "__main__"`
    "fnmatch": (set(), set()),
    "glob": (set(), set()),
    "bisect": (set(), set()),
    "heapq": (set(), {"doctest"}),  # imported only under the main guard
    "copy": (set(), {"d", "t", "types", "weakref"} |  # removed again with `del`
             ({"PyStringMap"} if stubs.StdlibStubs(sys.version_info) else set())),  # its stub names it
    "colorsys": (set(), set()),
}


@pytest.mark.parametrize("name", sorted(MODULES))
def test_module_attributes_against_dir(chain, name):
    module = importlib.import_module(name)
    single = si.SingleResolvedInfo(b":M" + name.encode(), loc_of(module.__file__), "", None)
    builder = chain.forge()
    builder.Build({single}, chain.ctx)
    ours = {n for n in builder.GetCompletionsDict() if not n.startswith("_")}
    runtime = {n for n in dir(module) if not n.startswith("_")}
    only_runtime, only_ours = MODULES[name]
    assert (runtime - ours, ours - runtime) == (only_runtime, only_ours)


# Names the class statement itself makes, and the names of a private member
# as the run time stores them (mangled) rather than as written.
MADE_BY_TYPE = {"__dict__", "__doc__", "__module__", "__weakref__", "__qualname__"}


@pytest.mark.parametrize("name", ["Shape", "Base"])
def test_class_attributes_against_dir(chain, name):
    cls = getattr(shapes, name)
    ours = set(chain.complete(name))
    mangled = {n for n in dir(cls) if any(n.startswith("_%s__" % k.__name__) for k in cls.__mro__)}
    assert set(dir(cls)) - mangled - ours <= MADE_BY_TYPE
    assert {"__" + n.split("__", 1)[1] for n in mangled} <= ours
    assert "mro" in ours and "mro" not in dir(cls)  # the walk ends in type's instance scope


KEYWORD = (inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.KEYWORD_ONLY)

# (expression, the object the run time calls)
CALLABLES = [
    ("plain", shapes.plain),
    ("posonly", shapes.posonly),
    ("shape.grow", shapes.shape.grow),
    ("Shape.grow", shapes.Shape.grow),
    ("shape.hand", shapes.shape.hand),
    ("Shape.hand", shapes.Shape.hand),
    ("shape.__init__", shapes.shape.__init__),
    ("Shape", shapes.Shape),  # a class call binds its constructor's self
    ("Base", shapes.Base),    # object's constructor: no keyword
    ("tools.scale", shapes.tools.scale),  # a static method binds nothing, through an instance too
    ("Tools.scale", shapes.Tools.scale),
    ("tools.make", shapes.tools.make),    # a class method binds its cls, through its class too
    ("Tools.make", shapes.Tools.make),
]


@pytest.mark.parametrize("expr,obj", CALLABLES, ids=[c[0] for c in CALLABLES])
def test_keyword_names_against_signature(chain, expr, obj):
    want = {p.name for p in inspect.signature(obj).parameters.values() if p.kind in KEYWORD}
    builder = chain.forge(invocation_keyword_args_only=True)
    assert builder._FindInvocationKeywordArgs(chain.resolve(expr, SHAPES), chain.ctx) == want
