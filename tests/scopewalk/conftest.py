import os
import sys

here = os.path.dirname(__file__)
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "check"))


import pytest

from walkfixtures import engine_over


@pytest.fixture()
def env(tree):
    """An engine over the test module's tree and the standard library, a
    context of it and the tree's folder."""
    engine = engine_over(tree)
    return engine, engine.NewContext(), tree
