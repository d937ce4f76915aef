"""pysource.nodelore's leaf nodes and helpers (number and string literals,
syntax errors, sequence helpers, the shared primitives it installs), through
the test module nodeleafprobe: under python and python -O and in the
sanitizer build. The module needs lib2to3, so 3.13 runs none of it."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    found = [
        Suite("nodeleaf", ctx.pytest(ctx.python, "tests/nodeleaf"), env(ctx.build)),
        Suite("nodeleaf -O", ctx.pytest(ctx.python, "tests/nodeleaf", optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("nodeleaf asan", ctx.pytest(ctx.python, "tests/nodeleaf"), env(asan, ctx.sanitized_env())))
    return found
