"""The analysis package's outside stand-ins (symbolinfo and those that
follow it): under python and python -O, in the sanitizer build, and built
against 3.13."""


def suites(ctx):
    return ctx.package_suites("standins", "tests/standins") + ctx.py313_suites("standins", "tests/standins")
