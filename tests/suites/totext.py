"""The node-to-text converter: its table of texts, hints, the safe-character
rule, the depth guard and a sample of tools/totext_roundtrip.py, under python
and python -O, and in the sanitizer build."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    tests = "tests/totext"
    found = [
        Suite("totext", ctx.pytest(ctx.python, tests), env(ctx.build)),
        Suite("totext -O", ctx.pytest(ctx.python, tests, optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.exists(os.path.join(asan, "testpkg")) and os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("totext asan", ctx.pytest(ctx.python, tests), env(asan, ctx.sanitized_env())))
    return found
