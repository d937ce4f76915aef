"""tools/nodecheck.py, the typed-tree check of the node factory against the
reference parsers: its reference side and harness, and the check itself over
a sample of the libraries, under python and python -O, and in the sanitizer
build (the whole corpus is the tool's own run)."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    tests = "tests/nodecheck"
    found = [
        Suite("nodecheck", ctx.pytest(ctx.python, tests), env(ctx.build)),
        Suite("nodecheck -O", ctx.pytest(ctx.python, tests, optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.exists(os.path.join(asan, "testpkg")) and os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("nodecheck asan", ctx.pytest(ctx.python, tests), env(asan, ctx.sanitized_env())))
    return found
