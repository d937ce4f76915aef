"""tools/check/astcheck.py, the node accessors against the interpreters' ast: its
reference side, the feeding of lone lines, and the check over a sample of the
libraries, under python and python -O (the whole corpus is the tool's own
run)."""

from run_all import Suite


def suites(ctx):
    env = ctx.package_env(ctx.build)
    tests = "tests/astcheck"
    return [
        Suite("astcheck", ctx.pytest(ctx.python, tests), env),
        Suite("astcheck -O", ctx.pytest(ctx.python, tests, optimize=True), env),
    ]
