"""The OS helper modules ossundry and fileprobe against the host: under python
and python -O, and in the sanitizer build."""

import glob
import os

from run_all import Suite


def suites(ctx):
    here = os.path.join(ctx.root, "tests", "oshelpers")
    found = [
        Suite("oshelpers", ctx.pytest(ctx.python, here), env=ctx.pyenv()),
        Suite("oshelpers -O", ctx.pytest(ctx.python, here, optimize=True), env=ctx.pyenv()),
    ]
    asan_pkg = os.path.join(ctx.variant("asan"), "pkg")
    if glob.glob(os.path.join(asan_pkg, "fileprobe.*")):
        env = ctx.pyenv(dict({"PYTHONPATH": os.pathsep.join([asan_pkg, ctx.pytest_links])}, **ctx.sanitized_env()))
        found.append(Suite("oshelpers asan", ctx.pytest(ctx.python, here), env=env))
    return found
