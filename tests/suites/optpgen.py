"""pysource.optpgen, the grammar engine: its Python suite (with the grammar
check over a sample of the 3.8 and 2.7 standard libraries) under python and
python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("optpgen", "tests/optpgen")
