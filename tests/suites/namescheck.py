"""tools/check/namescheck.py, the name walker's records against symtable, on
a sample of the standard library, under python and python -O."""

from run_all import Suite


def suites(ctx):
    tests = "tests/namescheck"
    return [
        Suite("namescheck", ctx.pytest(ctx.python, tests), ctx.package_env(ctx.build)),
        Suite("namescheck -O", ctx.pytest(ctx.python, tests, optimize=True), ctx.package_env(ctx.build)),
    ]
