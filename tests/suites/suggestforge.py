"""pysource.suggestforge: the completions builder and the single-scope name finder,
under python and python -O and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("suggestforge", "tests/suggestforge")
