"""The analysis package whole: every module imported first and a sample of
the import orders in fresh interpreters, re-initialisation, a second
interpreter and a failing module body for each of the eight native modules;
under python and python -O and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("package", "tests/package")
