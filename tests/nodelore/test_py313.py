"""3.13 has no lib2to3, which the module body imports: the import fails there
with the interpreter's own error, and nothing else of the module is tested."""

import sys

import pytest

pytestmark = pytest.mark.skipif(sys.version_info < (3, 13), reason="3.13 only")


def test_import_fails_for_lack_of_lib2to3():
    with pytest.raises(ModuleNotFoundError) as info:
        import pysource.nodelore  # noqa: F401
    assert info.value.name == "lib2to3"
    assert "pysource.nodelore" not in sys.modules
