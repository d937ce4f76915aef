import sys

import pytest

from pysource import _quickbits


@pytest.fixture
def qb():
    return _quickbits


ASSERTIONS = not sys.flags.optimize
