import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

from pysource import logicalline as ll, nodelore as nl, utils  # noqa: E402
from zelvoutils import reflect  # noqa: E402

VERSION = (3, 12, 0)


def make(*args, **kwargs):
    """A new analyzer."""
    return nl.CPGenAnalyzerImpl(*args, **kwargs)


def line(text, i=0):
    """Logical line `i` of `text`."""
    return utils.GetLogicalsFromText(text)[i]


def walk(node):
    """Every node of a tree, pre-order."""
    out, stack = [], [node]
    while stack:
        n = stack.pop()
        if n is None:
            continue
        out.append(n)
        stack.extend(reversed(n.fChildren or []))
    return out


@pytest.fixture(scope="session")
def analyzer():
    return make(VERSION)


@pytest.fixture
def reported():
    """What reflect.ReportCurrentException records during the test."""
    del reflect.gReported[:]
    yield reflect.gReported
    del reflect.gReported[:]
