"""The widgetkin suites: real PyQt6 and Qt under the offscreen platform, and a
screenshot under Xvfb of what a person would see (saved as
build/screenshots/widgetkin.png)."""

import glob
import os


def suites(ctx):
    env = {"PYTHONPATH": ctx.pkg, "PYTHONDONTWRITEBYTECODE": "1", "QT_QPA_PLATFORM": "offscreen"}
    found = ctx.qt_suites("widgetkin", "640x300x24", env, ctx.build)
    asan = ctx.variant("asan")
    if glob.glob(os.path.join(asan, "pkg", "widgetkin.*.so")):
        asan_env = dict(env, PYTHONPATH=os.path.join(asan, "pkg"), **ctx.sanitized_env())
        found += ctx.qt_suites("widgetkin", "640x300x24", asan_env, asan, " asan", screenshot=False)
    return found
