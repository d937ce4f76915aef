"""The widgetkin suites: real PyQt6 and Qt under the offscreen platform, and a
screenshot under Xvfb of what a person would see (saved as
build/screenshots/widgetkin.png)."""

import glob
import os

from run_all import Suite


def suites(ctx):
    here = os.path.join(ctx.root, "tests", "widgetkin")
    screenshot = os.path.join(here, "screenshot")
    env = {"PYTHONPATH": ctx.pkg, "PYTHONDONTWRITEBYTECODE": "1", "QT_QPA_PLATFORM": "offscreen"}
    x_env = dict(env, QT_QPA_PLATFORM="xcb", ZELVO_SCREENSHOT_DIR=os.path.join(ctx.build, "screenshots"))
    found = [
        Suite("widgetkin", ctx.pytest(ctx.qt_python, here, "--ignore=" + screenshot), env=env),
        Suite("widgetkin-screenshot",
              ["xvfb-run", "-a", "-s", "-screen 0 640x300x24"] + ctx.pytest(ctx.qt_python, screenshot),
              env=x_env),
    ]
    asan = ctx.variant("asan")
    if glob.glob(os.path.join(asan, "pkg", "widgetkin.*.so")):
        asan_env = dict(env, PYTHONPATH=os.path.join(asan, "pkg"), **ctx.sanitized_env())
        found.append(Suite("widgetkin asan", ctx.pytest(ctx.qt_python, here, "--ignore=" + screenshot), env=asan_env))
    return found
