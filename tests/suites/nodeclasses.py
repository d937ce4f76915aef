"""The loop, with, except, assignment, return/yield, test-list, trailer, atom and
type-parameter nodes with their module functions: case tables over parsed lines
and hand-built trees, under python and python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("nodeclasses", "tests/nodeclasses")
