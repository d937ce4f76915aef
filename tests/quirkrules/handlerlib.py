"""An engine over a small source file, its handlers, and a context whose
whole expression is read in the file's module scope."""

import os
import pathlib
import textwrap

from pysource import typeledger  # noqa: F401  (the engine's store is made from it)
from pysource import inferenceengine as ie
from pysource import quirkrules as qr
from pysource import symbolinfo as si
from zelvobase import location


class Lib:
    def __init__(self, root, text):
        root = pathlib.Path(root)
        (root / "m.py").write_text(textwrap.dedent(text), encoding="utf-8")
        self.loc = location.CreateFromUrl((root / "m.py").as_uri())
        self.engine = ie.CInferenceEngine([str(root), os.path.dirname(os.__file__)])
        self.typing = self.engine._fTypingSupportImpl

    def ctx(self):
        ctx = self.engine.NewContext()
        ctx.fWholeExpr = si.FullyScopedName(self.loc, "", "x")
        return ctx

    def handler(self, cls):
        return cls(self.engine, self.typing)

    def hint(self, text):
        """The singles of a type-hint text of the module."""
        return set(self.engine.ResolveHint(si.FullyScopedName(self.loc, "", text), self.ctx()) or ())

    def names(self, singles):
        """The singles as the sorted texts of their info bytes."""
        return sorted(s.ibytes.decode() for s in singles)
