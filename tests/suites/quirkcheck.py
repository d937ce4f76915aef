"""tools/check/quirkcheck.py, named tuples against the runtime, on samples of the
standard libraries, under python and python -O."""

from run_all import Suite


def suites(ctx):
    tests = "tests/quirkcheck"
    return [
        Suite("quirkcheck", ctx.pytest(ctx.python, tests), ctx.package_env(ctx.build)),
        Suite("quirkcheck -O", ctx.pytest(ctx.python, tests, optimize=True), ctx.package_env(ctx.build)),
    ]
