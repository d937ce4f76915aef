"""Built against 3.13 the module does not import: it binds the node module,
whose body needs lib2to3, which 3.13 no longer has."""

import sys

import pytest

pytestmark = pytest.mark.skipif(sys.version_info < (3, 13), reason="3.13 only")


def test_import_fails_for_lack_of_lib2to3():
    with pytest.raises(ModuleNotFoundError) as info:
        import pysource.typeledger  # noqa: F401
    assert info.value.name == "lib2to3"
    assert "pysource.typeledger" not in sys.modules
