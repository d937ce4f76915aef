"""The tracer's suites: the scenario and API tests under every interpreter on
the machine, and the layout check against every interpreter's headers."""

import os

from run_all import Suite


def suites(ctx):
    here = os.path.join(ctx.root, "tests", "tracer")
    env = ctx.pyenv({"PYTHONPATH": os.pathsep.join([ctx.pkg, os.path.join(ctx.root, "platform", "ide")])})
    result = []
    for version, python in sorted(ctx.interpreters.items()):
        result.append(Suite("tracer-" + version, [python, "-m", "unittest", "discover", "-s", here, "-p", "test_*.py"],
                            env=env))
    result.append(Suite("tracer-offsets",
                        [ctx.python, os.path.join(here, "check_offsets.py"), os.path.join(ctx.bin, "tracer_layout_dump")]
                        + [python for _, python in sorted(ctx.interpreters.items())], env=env))
    return result
