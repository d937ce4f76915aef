"""tools/astcheck.py, the node accessors against the interpreters' ast: its
reference side, the feeding of lone lines, and the check over a sample of the
libraries, under python and python -O (the whole corpus is the tool's own
run)."""

import os

from run_all import Suite


def suites(ctx):
    paths = [os.path.join(ctx.build, "pkg"), os.path.join(ctx.build, "testpkg"), ctx.pytest_links]
    env = ctx.pyenv({"PYTHONPATH": os.pathsep.join(paths)})
    tests = "tests/astcheck"
    return [
        Suite("astcheck", ctx.pytest(ctx.python, tests), env),
        Suite("astcheck -O", ctx.pytest(ctx.python, tests, optimize=True), env),
    ]
