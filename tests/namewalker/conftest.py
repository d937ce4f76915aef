"""Shared set-up of the name walker tests: one logical line cut by
pysource.utils and parsed by the parser driver, the walker's records read
back with their infos decoded, and hand-built trees."""

import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSERTS = not sys.flags.optimize
sys.path.insert(0, os.path.join(ROOT, "tests"))

from pysource import nodelore as nl, symbolinfo as si, utils  # noqa: E402
from nodetrees import L, S, T, build, nc, py27_driver, released, traceback_names  # noqa: E402,F401

def call(obj, cls_name, op, *args):
    """A native operation of a nodelore class, called through its table."""
    return nc.call_slot(cls_name, op, obj, *args)


class Parser:
    """Lines of one language version, parsed by the parser driver: the
    logical line of a text and its tree (each leaf's context its token's
    index in the line)."""

    def __init__(self, driver):
        self.driver = driver
        self.roots = []

    def line(self, text, in_async_def=False):
        """(tree, logical) of the first logical line of `text`."""
        logical = [lg for lg in utils.GetLogicalsFromText(text) if lg.fToks and
                   not lg.fToks[0].startswith("#")][0]
        root = call(self.driver, "CPGenParserImpl", "ParseToNode", logical, in_async_def)
        self.roots.append(root)
        return root, logical

    def release(self):
        for root in self.roots:
            self.driver.DiscardNode(root)
        self.roots = []


@pytest.fixture(scope="session")
def driver3():
    return nl.CPGenParserImpl((3, 12, 0))


@pytest.fixture(scope="session")
def driver2():
    return py27_driver()


@pytest.fixture
def p38(driver3):
    yield from released(Parser(driver3))


@pytest.fixture
def p27(driver2):
    yield from released(Parser(driver2))


def new_walker(version=(3, 12)):
    return nl.CNodeWalker(version)


@pytest.fixture
def walker():
    return new_walker()


class PlainExprStmt(nl.CExprStmt):
    """An expression statement that is no assignment, plain or augmented: the
    tests' subclasses run walker operations from its GetAnnotatedAssignNode,
    inside a walk as a visit runs them."""

    def GetEqualCount(self):
        return 0

    def GetAugAssignOp(self):
        return None


def empty_line(text="x"):
    """A logical line to record into (its tokens do not matter to the records)."""
    return utils.GetLogicalsFromText(text)[0]


# --- reading records -------------------------------------------------------------------------

# kind prefix bytes -> kind name ("Set", "Import", ...), longest first
KINDS = sorted(((v, k[1:-len("Prefix")]) for k, v in vars(si).items()
                if k.startswith("k") and k.endswith("Prefix") and isinstance(v, bytes)),
               key=lambda kv: -len(kv[0]))
PACKED = {"ExpressionEquiv", "SetTrailers", "Called", "DiscardCallResultStatement", "TypeParameter",
          "GenericTypeAlias"}


def decode(info):
    """An info as a readable text: "Set", "Import a.b", "WithinExpr 3",
    "SetTrailers('.a', 'v')", a plain equivalent as "= text"."""
    if info.startswith(si.kPlainEquivSpec):
        inner = si.packedops.UnpackFields(info)[0].encode("utf-8")
        return "= " + (decode(inner) if inner.startswith(b":") else inner.decode("utf-8"))
    for prefix, name in KINDS:
        if info.startswith(prefix):
            if name in PACKED:
                return "%s(%s)" % (name, ", ".join(repr(f) for f in si.packedops.UnpackFields(info)))
            rest = info[len(prefix):].decode("utf-8")
            return name + (" " + rest if rest else "")
    return "= " + info.decode("utf-8")


def records(logical):
    """The line's type equivalents as (name, decoded info)."""
    return [(n.decode("utf-8"), decode(i)) for n, i in logical.fTypeEquivs or []]


def arg_records(logical):
    return [(n.decode("utf-8"), decode(i)) for n, i in logical.fArgTypeEquivs or []]


def walk(walker, parser, text):
    """Walks the first logical line of `text`: its records, decoded."""
    node, logical = parser.line(text)
    walker.Walk(node, logical)
    return records(logical)
