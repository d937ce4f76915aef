"""The scintillaedit suites: the editor widget binding under Debian's python3
and PyQt6 on the offscreen platform (also in the sanitizer build), and a
screenshot under Xvfb of what a person would see (saved as
build/screenshots/scintillaedit.png)."""

import glob
import os


def suites(ctx):
    env = {"PYTHONPATH": ctx.pkg, "PYTHONDONTWRITEBYTECODE": "1", "QT_QPA_PLATFORM": "offscreen",
           "ZELVO_SCINTILLAEDIT_CASES": os.path.join(ctx.build, "scintillaedit-gen")}
    found = ctx.qt_suites("scintillaedit", "800x500x24", env, ctx.build)
    asan = ctx.variant("asan")
    if glob.glob(os.path.join(asan, "pkg", "scintillaedit.*.so")):
        asan_env = dict(env, PYTHONPATH=os.path.join(asan, "pkg"),
                        ZELVO_SCINTILLAEDIT_CASES=os.path.join(asan, "scintillaedit-gen"), **ctx.sanitized_env())
        found += ctx.qt_suites("scintillaedit", "800x500x24", asan_env, asan, " asan")
    return found
