import os
import sys
import tempfile
import textwrap

import pytest

sys.path.insert(0, os.path.dirname(__file__))

SOURCE = """
import typing
from typing import List, Optional, Type, Any, Union, Tuple, TypeVar
class C: pass
def f(): pass
T = TypeVar("T", int, str)
K = TypeVar("K")
V = TypeVar("V")
class G(typing.Generic[K, V]): pass
"""


@pytest.fixture(scope="module")
def world():
    """An engine over one small module (and the interpreter's library), and its location."""
    from pysource import inferenceengine as ie
    from zelvobase import location
    d = tempfile.mkdtemp()
    path = os.path.join(d, "m.py")
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(SOURCE))
    engine = ie.CInferenceEngine([d, os.path.dirname(os.__file__)])
    return engine, location.CreateFromUrl("file://" + path)
