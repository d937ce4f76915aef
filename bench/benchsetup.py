"""Where a bench finds what it measures: the checkout (`ROOT`), the build
(`BUILD`: $ZELVO_BUILD_DIR, else build/ of the checkout), and `use_build`,
which puts the build's package directories and folders of the checkout
first on the module path."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("ZELVO_BUILD_DIR", os.path.join(ROOT, "build"))


def use_build(*folders, testpkg=True):
    """Import from BUILD/pkg (and BUILD/testpkg, the test modules, unless
    `testpkg` is false), then from `folders`, paths below ROOT."""
    built = ["pkg", "testpkg"] if testpkg else ["pkg"]
    sys.path[:0] = [os.path.join(BUILD, d) for d in built] + [os.path.join(ROOT, f) for f in folders]
