"""The Python side of the special-cases fuzz target (tests/fuzz/quirkrules):
what it takes for an ordinary refusal of an input, and what for a fault."""

import importlib.util
import os
import sys

import pytest

FUZZ = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fuzz")
sys.path.insert(0, os.path.join(FUZZ, "embedded"))  # (fuzzsupport, as the target's main gives it)
_spec = importlib.util.spec_from_file_location("quirkrules_harness", os.path.join(FUZZ, "quirkrules", "harness.py"))
harness = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(harness)


def raising(error):
    def fn(*args):
        raise error("refused")
    return fn


@pytest.mark.parametrize("error", [ValueError, TypeError, KeyError, RecursionError, AttributeError])
def test_an_ordinary_refusal_gives_none(error):
    assert harness.call(raising(error), 1) is None
    assert harness.call(lambda a: {a}, 1) == {1}


# A native failure reported as a result, and a reader left unwritten, are
# faults the run must stop at, never inputs refused.
@pytest.mark.parametrize("error", [SystemError, NotImplementedError])
def test_a_fault_goes_through(error):
    with pytest.raises(error):
        harness.call(raising(error))
