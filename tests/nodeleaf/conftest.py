import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.dirname(here))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "check"))

import pytest  # noqa: E402


@pytest.fixture(scope="session")
def parser38():
    """Source text through the grammar engine and the node factory; trees go
    back to the free lists through `discard`."""
    from nodetrees import TreeParser, make_grammar
    return TreeParser(make_grammar("Python-Grammar-3.8"))
