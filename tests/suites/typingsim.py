"""A sample of the typing simulator (tools/check/typingsim.py): requests while
files are typed, with hostile fragments put in and as an editor may find
them on disk; under python and python -O, and in the sanitizer build. Run by
hand without --sample it goes over the whole standard library."""

import os

from run_all import Suite


def suites(ctx):
    tool = os.path.join(ctx.root, "tools", "check", "typingsim.py")
    args = [tool, "--sample", "5", "--rows", "4"]
    found = [Suite("typing simulator", [ctx.python] + args, ctx.package_env(ctx.build)),
             Suite("typing simulator -O", [ctx.python, "-O"] + args, ctx.package_env(ctx.build))]
    asan = ctx.variant("asan")
    if os.path.isdir(os.path.join(asan, "pkg", "pysource")):
        found.append(Suite("typing simulator asan", [ctx.python] + args,
                           ctx.package_env(asan, ctx.sanitized_env())))
    return found
