"""The typed-code references: tools/check/typedcheck.py (type variables, bases and
hints against the runtime) on a sample, and the tools that measure
completions on typed programs against the runtime and on real files against
Jedi, each on small inputs of its own, and ours on the shaped half of the
kinds' programs held to today's floor by kind; under python and python -O and
in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("typedrefs", "tests/typedrefs")
