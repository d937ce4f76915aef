"""pysource._quickbits, its binding runtime and the strutils/bytebuffer stand-ins."""

import os

from run_all import Suite


def suites(ctx):
    env = ctx.pyenv({"PYTHONPATH": os.pathsep.join([ctx.pkg, os.path.join(ctx.build, "testpkg"), ctx.pytest_links])})
    return [
        Suite("quickbits", ctx.pytest(ctx.python, "tests/quickbits"), env),
        Suite("quickbits -O", ctx.pytest(ctx.python, "tests/quickbits", optimize=True), env),
    ]
