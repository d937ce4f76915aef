"""What an interpreter version lacks, for the tests that need it:
pysource.nodelore's body imports lib2to3, which 3.13 no longer has (see the
README), so its tests, and the engine's (whose scanner analyses with it),
are skipped under 3.13 and only there: anywhere else an import that fails
fails its test."""

import sys

import pytest

NO_LIB2TO3 = sys.version_info >= (3, 13)
REASON = "pysource.nodelore imports lib2to3, which this interpreter lacks"


def nodelore():
    """pysource.nodelore; the calling test (or, at import, its module) is
    skipped where the interpreter lacks lib2to3."""
    if NO_LIB2TO3:
        pytest.skip(REASON, allow_module_level=True)
    from pysource import nodelore as module
    return module
