"""A sample of the hostile-argument sweep (tools/check/hostilecheck.py): a few
entry points of every native module with a short table of hostile values, in
the normal and the sanitizer build, and the tracer under 2.7 as well. The
tool sweeps everything when run by hand without --sample and --quick."""

import os

from run_all import Suite


def suites(ctx):
    tool = os.path.join(ctx.root, "tools", "check", "hostilecheck.py")
    # (a call that makes no progress for ten minutes hangs, however loaded the machine)
    sample = [ctx.python, tool, "--build", ctx.build, "--sample", "6", "--quick", "--timeout", "600"]
    found = [Suite("hostile", sample),
             Suite("hostile tracer-2.7", sample + ["-m", "framehook_x64", "--tracer-python",
                                                    ctx.interpreters["2.7.18"]])]
    if os.path.isdir(os.path.join(ctx.variant("asan"), "pkg")):
        found.append(Suite("hostile asan", sample + ["--asan"]))
    return found
