"""The analysis package's outside stand-ins (symbolinfo and those that
follow it): under python and python -O, in the sanitizer build, and built
against 3.13."""

import os

from run_all import Suite


def suites(ctx):
    found = ctx.package_suites("standins", "tests/standins")
    py313 = ctx.interpreters.get("3.13.0")
    if py313 and os.path.isdir(os.path.join(ctx.variant("py313"), "pkg", "pysource")):
        found.append(Suite("standins py3.13", ctx.pytest(py313, "tests/standins"),
                           ctx.package_env(ctx.variant("py313"))))
    return found
