"""The class generator's own tests (tools/gen/classgen): every refusal with its
text and a small declaration's generated files, under python and python -O.
They need no build."""

from run_all import Suite


def suites(ctx):
    return [Suite("classgen", ctx.pytest(ctx.python, "tests/classgen"), ctx.pyenv()),
            Suite("classgen -O", ctx.pytest(ctx.python, "tests/classgen", optimize=True), ctx.pyenv())]
