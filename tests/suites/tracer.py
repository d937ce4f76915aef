"""The tracer's suites: the scenario and API tests under every interpreter on
the machine, and the layout check against every interpreter's headers."""

import os

from run_all import Suite


# The interpreters the sanitizer build's tracer is tested under: the oldest,
# one of the legacy eval-frame road and the analysis modules' own.
SANITIZED_VERSIONS = ["2.7.18", "3.8.18", "3.12.1"]


def suites(ctx):
    here = os.path.join(ctx.root, "tests", "tracer")
    ide = os.path.join(ctx.root, "platform", "ide")
    env = ctx.pyenv({"PYTHONPATH": os.pathsep.join([ctx.pkg, ide])})
    result = []

    def discover(python):
        return [python, "-m", "unittest", "discover", "-s", here, "-p", "test_*.py"]

    for version, python in sorted(ctx.interpreters.items()):
        result.append(Suite("tracer-" + version, discover(python), env=env))
    asan = ctx.variant("asan")
    if os.path.exists(os.path.join(asan, "pkg", "framehook_x64.so")):
        asan_env = ctx.pyenv(dict(ctx.sanitized_env(), PYTHONPATH=os.pathsep.join([os.path.join(asan, "pkg"), ide])))
        for version in SANITIZED_VERSIONS:
            result.append(Suite("tracer asan-" + version, discover(ctx.interpreters[version]), env=asan_env))
    result.append(Suite("tracer-offsets",
                        [ctx.python, os.path.join(here, "check_offsets.py"), os.path.join(ctx.bin, "tracer_layout_dump")]
                        + [python for _, python in sorted(ctx.interpreters.items())], env=env))
    # The any-breakpoint walk over a sample of each standard library (the
    # tool checks the whole of it when run by hand).
    result.append(Suite("tracer-bpwalk",
                        [ctx.python, os.path.join(ctx.root, "tools", "check", "bpwalkcheck.py"), "--sample", "20",
                         "--walker", os.path.join(ctx.bin, "tracer_lnotab_lines")]
                        + [python for _, python in sorted(ctx.interpreters.items())]))
    return result
