"""pysource.quirkrules: the special-cases handlers and the argument-text
parser, under python and python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("quirkrules", "tests/quirkrules")
