"""Shared set-up of the type-comment walker's tests: a walker with its own
parser driver and a name walker, and one call that analyses a source line the
way the analyzer does (parse, name walk, type-comment walk, hand back)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from pysource import logicalline, nodelore as nl, symbolinfo, utils  # noqa: E402
from nodetrees import GRAMMARS, ROOT  # noqa: E402,F401

GRAMMAR = os.path.join(GRAMMARS, "Python-Grammar-3.8")
VERSION = (3, 12, 0)
HINT = symbolinfo.kTypeHintPrefix


def bare_walker():
    """A walker that was never initialised: every field None."""
    return nl.CTypeHintWalker.__new__(nl.CTypeHintWalker)


def new_walker(general=True):
    name_walker = nl.CNodeWalker(VERSION) if general else None
    return nl.CTypeHintWalker(VERSION, GRAMMAR, name_walker)


@pytest.fixture(scope="module")
def walker():
    return new_walker()


def lines_of(src):
    return [l for l in utils.GetLogicalsFromText(src) if l.fType not in (logicalline.kBlankLine,)]


def hints(records):
    """The type-hint records of a record list as (name, hint text) str pairs."""
    return [(n.decode(), i[len(HINT):].decode()) for n, i in (records or []) if i.startswith(HINT)]


class Analysis:
    def __init__(self, line):
        self.line = line
        self.plain = hints(line.fTypeEquivs)
        self.args = hints(line.fArgTypeEquivs)


def analyze(w, src, first_in_def=False, line=None):
    """Analyses the one logical line of `src` (or `line`, a comment-only line
    when it has no tree) with walker `w` and its name walker."""
    if line is None:
        found = lines_of(src)
        assert len(found) == 1, found
        line = found[0]
    tree = None
    if line.fType != logicalline.kComment:
        tree = w._ParseHint(src.rstrip("\n"), 0, False)
        w._fGeneralNodeWalker.Walk(tree, line)
    try:
        w.Walk(tree, line, first_in_def)
    finally:
        if tree is not None:
            nl.FinishedWithNode(tree)
    return Analysis(line)
