"""The analyzer (pysource.nodelore's CPGenAnalyzerImpl): per-line handling,
embedded expressions, free lists and a sample of the standard library end to
end, under python and python -O and in the sanitizer build."""


def suites(ctx):
    return ctx.package_suites("analyzer", "tests/analyzer")
