import os
import sys

HERE = os.path.dirname(__file__)
sys.path[:0] = [os.path.join(HERE, "..", "..", "tools", "check"), os.path.join(HERE, "..")]

import pytest  # noqa: E402

# The engine's settings in the environment the suite began with.
_kSettings = {k: v for k, v in os.environ.items() if k.startswith("ZELVO_")}


@pytest.fixture(autouse=True)
def settings_kept():
    """After each test the engine's settings in the environment are those
    the suite began with: a checker's context sets them for good
    (typedcheck's leaves the standard library's stubs out), which would
    change what a later test's completions read (a module's fixture sets
    them before a test's own fixtures start)."""
    yield
    for key in [k for k in os.environ if k.startswith("ZELVO_") and k not in _kSettings]:
        del os.environ[key]
    os.environ.update(_kSettings)
