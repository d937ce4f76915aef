"""The widgetkin suites: real PyQt6 and Qt under the offscreen platform, and a
screenshot under Xvfb of what a person would see."""

import os

from run_all import Suite


def suites(ctx):
    env = {"PYTHONPATH": ctx.pkg, "PYTHONDONTWRITEBYTECODE": "1", "QT_QPA_PLATFORM": "offscreen"}
    here = os.path.join(ctx.root, "tests", "widgetkin")
    return [Suite("widgetkin", ctx.pytest(ctx.qt_python, here), env=env)]
