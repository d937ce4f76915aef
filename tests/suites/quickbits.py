"""pysource._quickbits, its binding runtime and the strutils/bytebuffer stand-ins:
under python and python -O, in the sanitizer build, built against 3.13, and with the
tokenizer core's fast paths off."""


def suites(ctx):
    return (ctx.package_suites("quickbits", "tests/quickbits") + ctx.py313_suites("quickbits", "tests/quickbits")
            + ctx.built_variant_suites("quickbits scalar", "scalar", ctx.python, "tests/quickbits"))
