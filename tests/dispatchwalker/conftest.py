"""Shared set-up of the dispatch walker's tests: trees built by hand through
the node test module, lines parsed through the grammar engine and the node
factory, and the table calls of the walker test module."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from pysource import logicalline, nodelore as nl  # noqa: E402
from nodetrees import L, S, build, g38, p38  # noqa: E402,F401
from nodetrees import walk as preorder  # noqa: E402,F401

sym = S


def logical():
    return logicalline.CLogicalLine((), (), ())


def leaf(text="a", cls=None):
    return L(text, cls)


def chain(length, cls=None):
    """A chain of `length` nodes, root included: a leaf under length - 1 parents."""
    tree = leaf()
    for _ in range(length - 1):
        tree = sym(cls or nl.CExpression, tree)
    return build(tree)

