"""A sample of the hostile-argument sweep (tools/check/hostilecheck.py): a few
entry points of every native module with a short table of hostile values, in
the normal and the sanitizer build, and the tracer under 2.7 as well. The
tool sweeps everything when run by hand without --sample and --quick."""

import os

from run_all import Suite


def suites(ctx):
    tool = os.path.join(ctx.root, "tools", "check", "hostilecheck.py")
    sample = [ctx.python, tool, "--build", ctx.build, "--sample", "6", "--quick"]
    found = [Suite("hostile", sample, timeout=900.0),
             Suite("hostile tracer-2.7", sample + ["-m", "framehook_x64", "--tracer-python",
                                                    ctx.interpreters["2.7.18"]])]
    if os.path.isdir(os.path.join(ctx.variant("asan"), "pkg")):
        found.append(Suite("hostile asan", sample + ["--asan"], timeout=1800.0))
    return found
