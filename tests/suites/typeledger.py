"""pysource.typeledger: the module's set-up, its class objects, tables and
object lifetime, under python and python -O, in the sanitizer build, and (the
refusal only) built against 3.13."""

import os

from run_all import Suite


def suites(ctx):
    found = ctx.package_suites("typeledger", "tests/typeledger")
    py313 = ctx.interpreters.get("3.13.0")
    if py313 and os.path.isdir(os.path.join(ctx.variant("py313"), "pkg", "pysource")):
        found.append(Suite("typeledger py3.13", ctx.pytest(py313, "tests/typeledger/test_py313.py"),
                           ctx.package_env(ctx.variant("py313"))))
    return found
