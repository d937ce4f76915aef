import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))                           # the tests' shared helpers
sys.path.insert(0, os.path.join(os.path.dirname(here), "..", "tools"))

import pytest


def pytest_collection_modifyitems(config, items):
    # Every test here starts its children with each mode's own flags (python,
    # -O, -W error), so under python -O the suite would start the very
    # children the plain run starts: they run once, in the plain suite.
    if sys.flags.optimize:
        skip = pytest.mark.skip(reason="the children carry their own flags; the plain suite runs them")
        for item in items:
            item.add_marker(skip)
