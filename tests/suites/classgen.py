"""The class generator's own tests (tools/gen/classgen): every refusal with its
text and a small declaration's generated files, under python and python -O;
the build gives the commands that compile those files."""

from run_all import Suite


def suites(ctx):
    env = ctx.pyenv({"ZELVO_BUILD": ctx.build})
    return [Suite("classgen", ctx.pytest(ctx.python, "tests/classgen"), env),
            Suite("classgen -O", ctx.pytest(ctx.python, "tests/classgen", optimize=True), env)]
