"""pysource.nodelore: the module, its class objects and its node model, under
python and python -O, in the sanitizer build, and (the lib2to3 refusal only)
built against 3.13."""


def suites(ctx):
    return ctx.package_suites("nodelore", "tests/nodelore") + ctx.py313_suites("nodelore", "tests/nodelore/test_py313.py")
