"""Set-up of the loop, assignment, test-list, trailer, atom and type-parameter
node tests: lines parsed through the grammar engine and the node factory, trees
built by hand, native calls through the test module's `call` and `slots`."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from nodetrees import (K, L, S, T, build, g27, g38, idle, leaves, nc, nl, p27, p38,  # noqa: E402,F401
                       src)

ASSERTS = not sys.flags.optimize
