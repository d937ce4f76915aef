"""What the named-tuple tests share: an engine over one small source file
(and the standard library), its named-tuple handler, a context whose whole
expression is read in the file's module scope, and the real classes the
same source makes when Python runs it."""

import collections
import os
import pathlib
import textwrap
import typing

from pysource import typeledger  # noqa: F401  (the engine's store is made from it)
from pysource import inferenceengine as ie
from pysource import quirkrules as qr
from pysource import symbolinfo as si
from zelvobase import location

# A named tuple with a defaulted field and a method, in the sources of the tests.
TUPLE_A = """
class A(NamedTuple):
    x: int
    y: str = "a"
    def m(self):
        return 1
"""


class NTLib:
    def __init__(self, root, text, name="m"):
        root = pathlib.Path(root)
        self.text = textwrap.dedent(text)
        self.path = root / (name + ".py")
        self.path.write_text(self.text, encoding="utf-8")
        self.loc = location.CreateFromUrl(self.path.as_uri())
        self.engine = ie.CInferenceEngine([str(root), os.path.dirname(os.__file__)])
        self.typing = self.engine._fTypingSupportImpl
        self.handler = qr._CNamedTupleSupport(self.engine, self.typing)
        self.cache = self.engine._fLocCache

    def ctx(self, scope=""):
        ctx = self.engine.NewContext()
        ctx.fWholeExpr = si.FullyScopedName(self.loc, scope, "x")
        return ctx

    def resolve(self, expr, scope=""):
        return set(self.engine.Resolve(si.FullyScopedName(self.loc, scope, expr), self.ctx()) or ())

    def one(self, expr, test="IsClass"):
        """The one single of `expr` that passes the single's `test`."""
        found = [s for s in self.resolve(expr) if getattr(s, test)()]
        assert len(found) == 1, (expr, found)
        return found[0]

    def real(self):
        """The module namespace Python makes of the fixture source (our own
        text, run here to have the real classes to compare with)."""
        ns = {"__name__": "ntfixture", "collections": collections, "typing": typing}
        exec(compile(self.text, str(self.path), "exec"), ns)
        return ns

    def class_single(self, name):
        return si.CreateSingleResolvedForClass(self.cache.GetTypingClassLoc(), name)

    def instance_single(self, name):
        return si.CreateSingleResolvedForInstance(self.cache.GetTypingClassLoc(), name)


def fields(defn):
    return None if defn is None else (defn.field_name_list, defn.field_hint_list)


def bare_hint(hint):
    """A hint without the location and scope prefixes a specialized name puts on it."""
    if hint is None:
        return None
    while hint.startswith(":") and " " in hint:
        hint = hint.split(" ", 1)[1]
    return hint
