"""tools/names_vs_symtable.py, the name walker's records against symtable, on
a sample of the standard library, under python and python -O."""

import os

from run_all import Suite


def suites(ctx):
    def env(build):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv({"PYTHONPATH": os.pathsep.join(paths)})

    tests = "tests/namescheck"
    return [
        Suite("namescheck", ctx.pytest(ctx.python, tests), env(ctx.build)),
        Suite("namescheck -O", ctx.pytest(ctx.python, tests, optimize=True), env(ctx.build)),
    ]
