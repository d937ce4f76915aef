"""pysource.typeledger: the module's set-up, its class objects, tables and
object lifetime, under python and python -O, in the sanitizer build, and (the
refusal only) built against 3.13."""


def suites(ctx):
    return (ctx.package_suites("typeledger", "tests/typeledger")
            + ctx.py313_suites("typeledger", "tests/typeledger/test_py313.py"))
