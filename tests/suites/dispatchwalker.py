"""The dispatch walker: dispatch, limits, one walk at a time and its table
called natively, under python and python -O, and in the sanitizer build."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    tests = "tests/dispatchwalker"
    found = [
        Suite("dispatchwalker", ctx.pytest(ctx.python, tests), env(ctx.build)),
        Suite("dispatchwalker -O", ctx.pytest(ctx.python, tests, optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.exists(os.path.join(asan, "testpkg")) and os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("dispatchwalker asan", ctx.pytest(ctx.python, tests), env(asan, ctx.sanitized_env())))
    return found
