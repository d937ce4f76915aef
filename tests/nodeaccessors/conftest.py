"""Set-up of the node accessor tests: lines parsed through the grammar engine
and the node factory, trees built by hand, native calls through the test
module's `call`."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from nodetrees import (L, S, T, build, g27, g38, leaves, nc, nl, p27, p38, src, texts,  # noqa: E402,F401
                       traceback_names)

ASSERTS = not sys.flags.optimize
