"""The name walker (frame, names, imports, parameters, assignments and
targets) and the names check against symtable on a sample, under python and
python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("namewalker", "tests/namewalker")
