"""The analyzer (pysource.nodelore's CPGenAnalyzerImpl): per-line handling,
embedded expressions, free lists and a sample of the standard library end to
end, under python and python -O and in the sanitizer build."""

import os

from run_all import Suite


def suites(ctx):
    def env(build, extra=None):
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), ctx.pytest_links]
        return ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    found = [
        Suite("analyzer", ctx.pytest(ctx.python, "tests/analyzer"), env(ctx.build)),
        Suite("analyzer -O", ctx.pytest(ctx.python, "tests/analyzer", optimize=True), env(ctx.build)),
    ]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("analyzer asan", ctx.pytest(ctx.python, "tests/analyzer"), env(asan, ctx.sanitized_env())))
    return found
