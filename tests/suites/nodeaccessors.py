"""The node classes' accessors, their module functions and the test module's
native calls: case tables over parsed lines and hand-built trees, under
python and python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("nodeaccessors", "tests/nodeaccessors")
