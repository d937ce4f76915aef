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
    env = ctx.pyenv({
        "ZELVO_BIN": ctx.bin,
        "ZELVO_TEST_BIN": os.path.join(ctx.build, "tests", "bin"),
        "ZELVO_TEST_PYTHON": ctx.python,
        "ZELVO_SUPPORT_EMAIL": support_address(ctx.build),
    })
    return [Suite("launchers", ctx.pytest(ctx.python, os.path.join(ctx.root, "tests", "launchers")),
                  env=env)]
