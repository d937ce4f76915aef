"""Small fixtures of the records' tests: an engine over a temporary directory
with its store, and builders of singles and records at plain locations."""

import os
import tempfile
import textwrap

from pysource import inferenceengine as ie, symbolinfo as si, typeledger as tl
from zelvobase import location


def engine_over(files=None):
    """An engine over a new directory holding `files` (name -> text)."""
    root = tempfile.mkdtemp(prefix="recs-")
    for rel, text in (files or {}).items():
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
    return ie.CInferenceEngine([root]), root


def loc_of(path):
    return location.CreateFromUrl("file://" + path)


class Store:
    """The store of an engine; its location cache maps stub locations to
    their sources through `stub()`."""

    def __init__(self):
        self.engine, self.root = engine_over()
        self.store = self.engine._fDetailsStore
        assert isinstance(self.store, tl._CDetailsStoreImpl)

    def stub(self, stub_loc, source_loc):
        self.store._fLocCache.fPrimaryLocs[stub_loc] = source_loc


# A source, its stub and another file: plain locations the stubbed store knows.
M, STUB, OTHER = "m.py", "m.pyi", "o.py"


def stubbed_store():
    """A Store whose location cache has STUB as the stub of M."""
    s = Store()
    s.stub(STUB, M)
    return s


def class_single(loc, name):
    return si.CreateSingleResolvedForClass(loc, name)


def def_single(loc, scope_name, leaf, kind=None):
    ibytes = si.packedops.PackDefInfo(kind or si.kMethodKind, leaf, "self", None, None, None)
    return si.SingleResolvedInfo(ibytes, loc, scope_name)


def record(cls, loc, name, store=None, parent=None, single=None):
    """A record of class `cls` for the scope `name` at `loc` (primary single: a
    class single of the name without subscripts, unless given)."""
    scope = si.Scope(loc, name)
    if single is None:
        single = class_single(loc, scope.UnspecializedName())
    return cls(scope, single, parent, store)


def with_vars(rec, loc, ordered, parent=None, subscripts=None):
    info = tl._CSingleFileTypeVarInfo(loc, ordered, False, parent, subscripts)
    rec._AddSingleFileDetails(info)
    return info


def bound_texts(d):
    """A substitution as {variable: (expression text, scope name)}."""
    return {k: (v.name, v.scope.name) for k, v in d.items()}
