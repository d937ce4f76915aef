"""The analysis package's outside stand-ins (symbolinfo and those that
follow it): under python and python -O, in the sanitizer build, and built
against 3.13."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    found = [
        Suite("standins", ctx.pytest(ctx.python, "tests/standins"), env(ctx.build)),
        Suite("standins -O", ctx.pytest(ctx.python, "tests/standins", optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("standins asan", ctx.pytest(ctx.python, "tests/standins"), env(asan, ctx.sanitized_env())))
    py313 = ctx.interpreters.get("3.13.0")
    if py313 and os.path.isdir(os.path.join(ctx.variant("py313"), "pkg", "pysource")):
        found.append(Suite("standins py3.13", ctx.pytest(py313, "tests/standins"), env(ctx.variant("py313"))))
    return found
