"""The Windows layer's and the launchers' Python suites: the built programs
run against real child interpreters."""

import os
import re

from run_all import Suite


def support_address(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            found = re.search(r"^ZELVO_SUPPORT_EMAIL:STRING=(.*)$", f.read(), re.M)
            return found.group(1) if found else ""
    except OSError:
        return ""


def suites(ctx):
    def env(build):
        return ctx.pyenv({
            "ZELVO_BIN": os.path.join(build, "bin"),
            "ZELVO_TEST_BIN": os.path.join(build, "tests", "bin"),
            "ZELVO_TEST_PYTHON": ctx.python,
            "ZELVO_SUPPORT_EMAIL": support_address(build),
            "ASAN_OPTIONS": "detect_leaks=0",
        })

    tests = os.path.join(ctx.root, "tests", "launchers")
    found = [Suite("launchers", ctx.pytest(ctx.python, tests), env=env(ctx.build))]
    asan = ctx.variant("asan")
    if os.path.exists(os.path.join(asan, "bin", "zelvodb")):
        found.append(Suite("launchers asan", ctx.pytest(ctx.python, tests), env=env(asan)))
    return found
