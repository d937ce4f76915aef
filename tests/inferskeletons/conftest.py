import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture
def engine():
    from pysource import inferenceengine
    return inferenceengine.CInferenceEngine(())
