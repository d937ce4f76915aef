"""The type-comment walker: comment texts, statement and signature hints,
errors positioned inside comments, hostile arguments, and a sample of the
comparison with ast's type comments, under python and python -O, and in the
sanitizer build."""


def suites(ctx):
    return ctx.package_suites("typehints", "tests/typehints")
