"""The whole-library checkers of definedness and reduction
(tools/check/definedcheck.py, tools/check/reducecheck.py) on samples, under python and
python -O."""

from run_all import Suite


def suites(ctx):
    tests = "tests/definedcheck"
    return [
        Suite("definedcheck", ctx.pytest(ctx.python, tests), ctx.package_env(ctx.build)),
        Suite("definedcheck -O", ctx.pytest(ctx.python, tests, optimize=True), ctx.package_env(ctx.build)),
    ]
