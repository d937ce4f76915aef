"""tools/check/nodecheck.py, the typed-tree check of the node factory against the
reference parsers: its reference side and harness, and the check itself over
a sample of the libraries, under python and python -O, and in the sanitizer
build (the whole corpus is the tool's own run)."""


def suites(ctx):
    return ctx.package_suites("nodecheck", "tests/nodecheck")
