import os
import sys

import pytest

from pysource import nodelore, utils
import nodeconsumer

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from nodetrees import py27_driver  # noqa: E402
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")


def call(driver, op, *args):
    """A native operation of the driver, called through its table."""
    return nodeconsumer.call_slot("CPGenParserImpl", op, driver, *args)


def logicals(text):
    return utils.GetLogicalsFromText(text)


def line(text):
    found = logicals(text)
    assert len(found) == 1, found
    return found[0]


def shape(node):
    """A tree as text: leaves by their text, symbols by class name."""
    if node is None:
        return "None"
    if not isinstance(node, nodelore.CNode):
        return repr(node)
    if node.fChildren is None:
        return repr(node.fText)
    return type(node).__name__[1:] + "(" + ", ".join(shape(c) for c in node.fChildren) + ")"


def walk(node):
    out = [node]
    for c in node.fChildren or ():
        if isinstance(c, nodelore.CNode):
            out.extend(walk(c))
    return out


@pytest.fixture(scope="session")
def p312():
    return nodelore.CPGenParserImpl((3, 12, 0))


@pytest.fixture(scope="session")
def p38():
    return nodelore.CPGenParserImpl((3, 8, 0))


@pytest.fixture(scope="session")
def p36():
    return nodelore.CPGenParserImpl((3, 6, 8))


@pytest.fixture(scope="session")
def p27():
    return py27_driver()


def parse(driver, text, in_async_def=False):
    """The tree of a one-line text (the caller hands it back)."""
    return call(driver, "ParseToNode", line(text), in_async_def)


def parse_shape(driver, text, in_async_def=False):
    node = parse(driver, text, in_async_def)
    try:
        return shape(node)
    finally:
        driver.DiscardNode(node)
