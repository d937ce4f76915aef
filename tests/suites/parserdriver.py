"""The parser driver of pysource.nodelore (construction, token feeding,
special-case syntax, type parameters) and its checks against ast.parse over a
sample of the standard libraries, under python and python -O, and in the
sanitizer build."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    tests = "tests/parserdriver"
    found = [
        Suite("parserdriver", ctx.pytest(ctx.python, tests), env(ctx.build)),
        Suite("parserdriver -O", ctx.pytest(ctx.python, tests, optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("parserdriver asan", ctx.pytest(ctx.python, tests), env(asan, ctx.sanitized_env())))
    return found
