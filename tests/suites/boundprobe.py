"""pysource.boundprobe: the definedness support, under python and python -O
and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("boundprobe", "tests/boundprobe")
