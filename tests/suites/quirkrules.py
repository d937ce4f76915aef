"""pysource.quirkrules: the dispatcher and its handlers, under python and
python -O and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("quirkrules", "tests/quirkrules")
