"""pysource.canonicalize: the reduction of resolved sets, under python and
python -O and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("canonicalize", "tests/canonicalize")
