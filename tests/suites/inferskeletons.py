"""The inference modules quirkrules, canonicalize, boundprobe and
suggestforge: set-up, tables, construction and the dispatch rule, under
python and python -O and in the sanitizer build."""

from run_all import Suite  # noqa: F401 (the runner's interface)


def suites(ctx):
    return ctx.package_suites("inferskeletons", "tests/inferskeletons")
