"""The dispatch walker: dispatch, limits, one walk at a time and its table
called natively, under python and python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("dispatchwalker", "tests/dispatchwalker")
