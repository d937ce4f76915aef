"""The inference modules quirkrules, canonicalize, boundprobe and
suggestforge: set-up, tables, construction and the dispatch rule, under
python and python -O and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("inferskeletons", "tests/inferskeletons")
