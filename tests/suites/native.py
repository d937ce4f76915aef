"""The native GoogleTest suites, through CTest, in the main and the sanitizer build, and
in the build with the tokenizer core's fast paths off."""

import os

from run_all import Suite


def suites(ctx):
    found = [Suite("native", ["ctest", "--test-dir", ctx.build, "--output-on-failure", "-j4"])]
    asan = ctx.variant("asan")
    if os.path.isdir(asan):
        found.append(Suite("native asan", ["ctest", "--test-dir", asan, "--output-on-failure", "-j4"],
                           env={"ASAN_OPTIONS": "detect_leaks=0", "UBSAN_OPTIONS": "halt_on_error=1"}))
    scalar = ctx.variant("scalar")
    if os.path.isdir(scalar):
        found.append(Suite("native scalar", ["ctest", "--test-dir", scalar, "--output-on-failure", "-j4"]))
    return found
