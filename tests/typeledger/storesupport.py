"""The details store's tests share this: an engine over the small library in
storefix/ (and the standard library after it), and the scopes, singles and
contexts they ask the store about."""

import os
import pathlib

import pytest

from pysource import typeledger as tl  # noqa: F401  (the engine's store is made from it)
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from zelvobase import location

FIXTURES = pathlib.Path(__file__).with_name("storefix")
STDLIB = os.path.dirname(os.__file__)


class Lib:
    """An engine over storefix/ and the standard library, and its store."""

    def __init__(self, engine_class=ie.CInferenceEngine):
        self.engine = engine_class([str(FIXTURES), STDLIB])
        self.store = self.engine._fDetailsStore
        self.typing = self.engine._fTypingSupportImpl

    def loc(self, name="shapes.py"):
        return location.CreateFromUrl((FIXTURES / name).as_uri())

    def ctx(self, **flags):
        ctx = self.engine.NewContext()
        for name, value in flags.items():
            setattr(ctx, name, value)
        return ctx

    def scope(self, name, file="shapes.py"):
        return si.Scope(self.loc(file), name)

    def resolve(self, expr, file="shapes.py", scope=""):
        return self.engine.Resolve(si.FullyScopedName(self.loc(file), scope, expr), self.ctx()) or set()

    def single(self, expr, file="shapes.py"):
        got = sorted(self.resolve(expr, file))
        assert len(got) == 1, (expr, got)
        return got[0]

    def literal_scope(self, *terms, file="shapes.py"):
        """The Literal form subscripted by the terms, read in the file's module."""
        module = self.scope("", file)
        return self.typing.SpecialFormScope("Literal", [module.ExprIn(t) for t in terms], self.ctx())

    def builtin_scope(self, name):
        return si.Scope(self.engine._fLocCache.GetBuiltinLoc(), name)


def requires(call, *args):
    """Runs call(*args)."""
    return call(*args)


@pytest.fixture(scope="module")
def lib():
    return Lib()
