"""What the builder's tests share: an engine over the small fixture files
(and the standard library after them), singles resolved in them, and a
builder run over a resolved set."""

import os
import pathlib

from pysource import inferencectx, inferenceengine as ie, quirkrules, symbolinfo as si, suggestforge as sf
from zelvobase import location

HERE = pathlib.Path(__file__).parent
FIXTURES = HERE / "fixtures"
STDLIB = os.path.dirname(os.__file__)
kContextSeconds = 3600.0


def new_engine(*dirs):
    return ie.CInferenceEngine([str(d) for d in dirs] + [str(FIXTURES), STDLIB])


def loc_of(path):
    return location.CreateFromUrl(pathlib.Path(os.path.abspath(path)).as_uri())


SHAPES = loc_of(FIXTURES / "shapes.py")


class Chain:
    """An engine with one context, resolving expressions in a fixture module."""

    def __init__(self, *dirs):
        self.engine = new_engine(*dirs)
        self.engine.NewContext()  # the engine's files are checked against the disk once
        # One context serves a whole module of tests, so its deadline must not
        # pass while they run, however slow the machine (a context out of time
        # resolves less, and the builder's words change with it).
        self.ctx = inferencectx.CInferContext(max_time=kContextSeconds, log=self.engine.fLog)

    def resolve(self, expr, loc=SHAPES, scope=""):
        return self.engine.Resolve(si.FullyScopedName(loc, scope, expr), self.ctx) or set()

    def single(self, expr, loc=SHAPES, scope=""):
        (s,) = self.resolve(expr, loc, scope)
        return s

    def forge(self, *args, **kwargs):
        return sf.CSuggestForge(self.engine, *args, **kwargs)

    def complete(self, expr, *args, loc=SHAPES, **kwargs):
        """The completion dict of `expr` by a builder made with these arguments."""
        builder = self.forge(*args, **kwargs)
        builder.Build(self.resolve(expr, loc), self.ctx)
        return builder.GetCompletionsDict()
