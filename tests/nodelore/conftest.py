import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import pytest  # noqa: E402

PY313 = sys.version_info >= (3, 13)

if not PY313:
    # The node module does not import on 3.13 (no lib2to3).
    from nodetrees import OPS, TOK, TOK_NAMES, g27, g38, make_grammar, walk  # noqa: F401
    from nodetrees import KEYWORDS3 as KEYWORDS  # noqa: F401
    from nodetrees import TreeParser as Driver

    @pytest.fixture
    def drive38(g38):
        return Driver(g38)
else:
    walk = None  # the tests that walk trees do not run on 3.13


def counting(states):
    """The state list with each class behind a callable that counts the nodes it creates."""
    made = [0]

    def wrap(cls):
        def make(info):
            made[0] += 1
            return cls(info)
        return make

    return [wrap(c) for c in states], made
