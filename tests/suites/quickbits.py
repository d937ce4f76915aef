"""pysource._quickbits, its binding runtime and the strutils/bytebuffer stand-ins:
under python and python -O, in the sanitizer build, built against 3.13, and with the
tokenizer core's fast paths off."""

import os

from run_all import Suite


def suites(ctx):
    found = ctx.package_suites("quickbits", "tests/quickbits")
    py313 = ctx.interpreters.get("3.13.0")
    if py313 and os.path.isdir(os.path.join(ctx.variant("py313"), "pkg", "pysource")):
        found.append(Suite("quickbits py3.13", ctx.pytest(py313, "tests/quickbits"),
                           ctx.package_env(ctx.variant("py313"))))
    scalar = ctx.variant("scalar")
    if os.path.isdir(os.path.join(scalar, "pkg", "pysource")):
        found.append(Suite("quickbits scalar", ctx.pytest(ctx.python, "tests/quickbits"), ctx.package_env(scalar)))
    return found
