"""The node-to-text converter: its table of texts, hints, the safe-character
rule, the depth guard and a sample of tools/check/totextcheck.py, under python
and python -O, and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("totext", "tests/totext")
