"""The parser driver of pysource.nodelore (construction, token feeding,
special-case syntax, type parameters) and its checks against ast.parse over a
sample of the standard libraries, under python and python -O, and in the
sanitizer build."""


def suites(ctx):
    return ctx.package_suites("parserdriver", "tests/parserdriver")
