"""tools/check/detailscheck.py, the details store's bases, type variables and
method flags against ast and the runtime, on a sample of the standard
library and a small library of its own."""

from run_all import Suite


def suites(ctx):
    tests = "tests/detailscheck"
    return [Suite("detailscheck", ctx.pytest(ctx.python, tests), ctx.package_env(ctx.build))]
