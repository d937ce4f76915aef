"""pysource.nodelore's leaf nodes and helpers (number and string literals,
syntax errors, sequence helpers, the shared primitives it installs), through
the test module nodeleafprobe: under python and python -O and in the
sanitizer build. The module needs lib2to3, so 3.13 runs none of it."""


def suites(ctx):
    return ctx.package_suites("nodeleaf", "tests/nodeleaf")
