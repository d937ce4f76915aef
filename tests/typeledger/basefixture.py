"""Small libraries for the base-class, type-variable and method-flag tests:
source files written into a directory, an engine over it, and the singles
and details of what they define, found by dotted name ("C", "C.m",
"Outer.Inner")."""

import os
import pathlib
import textwrap

from pysource import typeledger as tl  # noqa: F401  (the engine's store is made from it)
from pysource import inferencectx as ic
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from zelvobase import location


def loc_of(path):
    return location.CreateFromUrl(pathlib.Path(path).as_uri())


def scope_of(dotted):
    """The scope name that holds the last name of a dotted name, and that name."""
    parts = dotted.split(".")
    return ".".join("%s|0|" % p for p in parts[:-1]), parts[-1]


class FailingDone(ic.CInferContext):
    """A context whose sub-contexts are itself, and whose Done fails."""

    def SubContext(self, keep_reasons=False):
        return self

    def Done(self):
        raise RuntimeError("Done failed")


class Lib:
    """An engine over a directory holding `files` (name -> source text)."""

    def __init__(self, root, files, engine_class=ie.CInferenceEngine):
        self.root = pathlib.Path(root)
        for name, text in files.items():
            path = self.root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(textwrap.dedent(text), encoding="utf-8")
        # the standard library after the files, for typing and the like
        self.engine = engine_class([str(self.root), os.path.dirname(os.__file__)])
        self.store = self.engine._fDetailsStore

    def loc(self, name="m.py"):
        return loc_of(self.root / name)

    def ctx(self):
        return self.engine.NewContext()

    def singles(self, dotted, file="m.py", kinds=None):
        """The definitions of the dotted name in the file, in their own order."""
        scope, name = scope_of(dotted)
        found = self.engine.Resolve(si.FullyScopedName(self.loc(file), scope, name), self.ctx()) or ()
        return sorted(s for s in found
                      if s.loc == self.loc(file) and (kinds is None or s.kind in kinds))

    def single(self, dotted, file="m.py"):
        got = [s for s in self.singles(dotted, file) if s.IsClass() or s.IsDef()]
        assert len(got) == 1, (dotted, got)
        return got[0]

    def details(self, dotted, file="m.py"):
        ctx = self.ctx()
        d = self.store.GetDetails(set(self.singles(dotted, file)), ctx)
        assert d is not None, dotted
        return d

    def builtin(self, name):
        ctx = self.ctx()
        got = self.engine.Resolve(si.FullyScopedName(self.engine._fLocCache.GetBuiltinLoc(), "", name), ctx)
        return self.store.GetDetails(got, ctx)


def requires(call):
    """Runs `call`."""
    return call()


def leaf_name(details):
    """A details record as its scope name without indexes ("A", "Outer.Inner")."""
    return si.RemoveAllScopeIndicies(details.fDefinedScopeName)
