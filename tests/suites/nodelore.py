"""pysource.nodelore: the module, its class objects and its node model, under
python and python -O, in the sanitizer build, and (the lib2to3 refusal only)
built against 3.13."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    found = [
        Suite("nodelore", ctx.pytest(ctx.python, "tests/nodelore"), env(ctx.build)),
        Suite("nodelore -O", ctx.pytest(ctx.python, "tests/nodelore", optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("nodelore asan", ctx.pytest(ctx.python, "tests/nodelore"), env(asan, ctx.sanitized_env())))
    py313 = ctx.interpreters.get("3.13.0")
    if py313 and os.path.isdir(os.path.join(ctx.variant("py313"), "pkg", "pysource")):
        found.append(Suite("nodelore py3.13", ctx.pytest(py313, "tests/nodelore/test_py313.py"),
                           env(ctx.variant("py313"))))
    return found
