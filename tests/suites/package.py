"""The analysis package whole: every module imported first and a sample of
the import orders in fresh interpreters, re-initialisation, a second
interpreter and a failing module body for each of the eight native modules;
nodelore refusing broken test builds of a stand-in and the version warning
of a build for another interpreter; many completion requests in one process
(memory, pools, free lists, the destroy protocol); inspect.signature of every
generated callable against its declaration; under python and python -O and
in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("package", "tests/package")
