"""The native GoogleTest suites, through CTest."""

from run_all import Suite


def suites(ctx):
    return [Suite("native", ["ctest", "--test-dir", ctx.build, "--output-on-failure", "-j4"])]
