"""The type-comment walker: comment texts, statement and signature hints,
errors positioned inside comments, hostile arguments, and a sample of the
comparison with ast's type comments, under python and python -O, and in the
sanitizer build."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    tests = "tests/typehints"
    found = [
        Suite("typehints", ctx.pytest(ctx.python, tests), env(ctx.build)),
        Suite("typehints -O", ctx.pytest(ctx.python, tests, optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("typehints asan", ctx.pytest(ctx.python, tests), env(asan, ctx.sanitized_env())))
    return found
