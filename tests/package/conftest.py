import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))                           # the tests' shared helpers
sys.path.insert(0, os.path.join(os.path.dirname(here), "..", "tools"))

import pytest


# The import tests start their children with each mode's own flags (python,
# -O, -W error), so under python -O they would start the very children the
# plain run starts: they run once, in the plain suite.
CHILD_RUNS = ("test_orders.py", "test_modules.py", "test_broken_standin.py")


def pytest_collection_modifyitems(config, items):
    if sys.flags.optimize:
        skip = pytest.mark.skip(reason="the children carry their own flags; the plain suite runs them")
        for item in items:
            if item.fspath.basename in CHILD_RUNS:
                item.add_marker(skip)
