"""The resolution iterators' whole-library checkers (tools/check/infobytescheck.py,
tools/check/scopecheck.py) on samples, under python and python -O."""

from run_all import Suite


def suites(ctx):
    tests = "tests/scopecheck"
    return [
        Suite("scopecheck", ctx.pytest(ctx.python, tests), ctx.package_env(ctx.build)),
        Suite("scopecheck -O", ctx.pytest(ctx.python, tests, optimize=True), ctx.package_env(ctx.build)),
    ]
