"""pysource._quickbits, its binding runtime and the strutils/bytebuffer stand-ins:
under python and python -O, in the sanitizer build, built against 3.13, and with the
tokenizer core's fast paths off."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    found = [
        Suite("quickbits", ctx.pytest(ctx.python, "tests/quickbits"), env(ctx.build)),
        Suite("quickbits -O", ctx.pytest(ctx.python, "tests/quickbits", optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("quickbits asan", ctx.pytest(ctx.python, "tests/quickbits"),
                           env(asan, ctx.sanitized_env())))
    py313 = ctx.interpreters.get("3.13.0")
    if py313 and os.path.isdir(os.path.join(ctx.variant("py313"), "pkg", "pysource")):
        found.append(Suite("quickbits py3.13", ctx.pytest(py313, "tests/quickbits"), env(ctx.variant("py313"))))
    scalar = ctx.variant("scalar")
    if os.path.isdir(os.path.join(scalar, "pkg", "pysource")):
        found.append(Suite("quickbits scalar", ctx.pytest(ctx.python, "tests/quickbits"), env(scalar)))
    return found
