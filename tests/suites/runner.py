"""The test runner itself: the cores it counts and what it gives each suite
(its own scan cache, no inference deadline)."""

from run_all import Suite


def suites(ctx):
    return [Suite("runner", ctx.pytest(ctx.python, "tests/runner"), ctx.pyenv())]
