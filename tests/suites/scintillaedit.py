"""The scintillaedit suites: the editor widget binding under Debian's python3
and PyQt6 on the offscreen platform (also in the sanitizer build), and a
screenshot under Xvfb of what a person would see (saved as
build/screenshots/scintillaedit.png)."""

import glob
import os

from run_all import Suite


def suites(ctx):
    here = os.path.join(ctx.root, "tests", "scintillaedit")
    screenshot = os.path.join(here, "screenshot")
    env = {"PYTHONPATH": ctx.pkg, "PYTHONDONTWRITEBYTECODE": "1", "QT_QPA_PLATFORM": "offscreen",
           "ZELVO_SCINTILLAEDIT_CASES": os.path.join(ctx.build, "scintillaedit-gen")}
    x_env = dict(env, QT_QPA_PLATFORM="xcb", ZELVO_SCREENSHOT_DIR=os.path.join(ctx.build, "screenshots"))
    found = [
        Suite("scintillaedit", ctx.pytest(ctx.qt_python, here, "--ignore=" + screenshot), env=env),
        Suite("scintillaedit-screenshot",
              ["xvfb-run", "-a", "-s", "-screen 0 800x500x24"] + ctx.pytest(ctx.qt_python, screenshot),
              env=x_env),
    ]
    asan = ctx.variant("asan")
    if glob.glob(os.path.join(asan, "pkg", "scintillaedit.*.so")):
        asan_env = dict(env, PYTHONPATH=os.path.join(asan, "pkg"),
                        ZELVO_SCINTILLAEDIT_CASES=os.path.join(asan, "scintillaedit-gen"), **ctx.sanitized_env())
        found.append(Suite("scintillaedit asan", ctx.pytest(ctx.qt_python, here, "--ignore=" + screenshot),
                           env=asan_env))
        found.append(Suite("scintillaedit-screenshot asan",
                           ["xvfb-run", "-a", "-s", "-screen 0 800x500x24"] + ctx.pytest(ctx.qt_python, screenshot),
                           env=dict(asan_env, QT_QPA_PLATFORM="xcb",
                                    ZELVO_SCREENSHOT_DIR=os.path.join(asan, "screenshots"))))
    return found
