import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))                           # the tests' shared helpers
sys.path.insert(0, os.path.join(os.path.dirname(here), "..", "tools", "check"))


# The import tests start their children with each mode's own flags (python,
# -O, -W error), so under python -O they would start the very children the
# plain run starts: they run once, in the plain suite, and the -O run leaves
# them out (deselected, so that its skip count means what it says).
CHILD_RUNS = ("test_orders.py", "test_modules.py", "test_broken_standin.py")


def pytest_collection_modifyitems(config, items):
    if not sys.flags.optimize:
        return
    kept = [item for item in items if item.fspath.basename not in CHILD_RUNS]
    if len(kept) != len(items):
        config.hook.pytest_deselected(items=[item for item in items if item.fspath.basename in CHILD_RUNS])
        items[:] = kept
