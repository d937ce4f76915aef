"""pysource.scopewalk: the resolution iterators, under python and python -O
and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("scopewalk", "tests/scopewalk")
