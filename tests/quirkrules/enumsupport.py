"""What the enum handler's tests share: an engine over a small library (and
the standard library after it), its details store and its enum handler."""

import os
import pathlib

from pysource import quirkrules  # noqa: F401  (the engine's dispatcher is made from it)
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from zelvobase import location

STDLIB = os.path.dirname(os.__file__)


class Lib:
    """An engine over `paths`, its store, its enum handler, and the classes of a file."""

    def __init__(self, *paths, version=None):
        args = [[str(p) for p in paths]] + ([version] if version else [])
        self.engine = ie.CInferenceEngine(*args)
        self.store = self.engine._fDetailsStore
        self.handler = self.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList[0]

    def ctx(self):
        return self.engine.NewContext()

    def loc(self, path):
        return location.CreateFromUrl(pathlib.Path(os.path.abspath(path)).as_uri())

    def resolve(self, path, expr):
        return self.engine.Resolve(si.FullyScopedName(self.loc(path), "", expr), self.ctx()) or set()

    def enum_details(self, path, cls_path):
        """The class details of the class at `cls_path` when the store takes it for an enum class."""
        ctx = self.ctx()
        for single in self.resolve(path, cls_path):
            details = self.store.GetClassDetailsIfEnumSubClass(single, ctx)
            if details is not None:
                return details
        return None
