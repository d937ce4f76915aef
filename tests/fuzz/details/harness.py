"""The Python side of the details fuzz target. One input, by its first
byte: "t" (or any other) the rest is source text, written to a scratch file
of its own beside an engine over the scratch directory and the standard
library. For every class, def and type alias the text defines at its top
level, and every def inside those classes, the store is asked for the
details, and its base-class, type-variable and method-flag operations are
called on each definition and class record. Checks: each call gives a
result, RecursionError or an ordinary exception (never SystemError, which
would be a native failure reported as a result)."""

import os
import re
import sys
import tempfile

import fuzzsupport

STATE = {}
MAX_NAMES = 24
DEFINED = re.compile(r"^[ \t]*(?:async[ \t]+)?(class|def|type)[ \t]+(\w+)", re.M)


def setup():
    from pysource import typeledger  # noqa: F401  (the engine's store is made from it)
    from pysource import inferenceengine as ie
    STATE["dir"] = tempfile.mkdtemp(prefix="details_fuzz.")
    STATE["engine"] = ie.CInferenceEngine([STATE["dir"], os.path.dirname(os.__file__)])
    STATE["n"] = 0
    fuzzsupport.silence()


def call(fn, *args):
    """fn(*args): its result, or None for an ordinary refusal."""
    try:
        return fn(*args)
    except SystemError:
        raise
    except (Exception, RecursionError):  # noqa: BLE001  (an ordinary refusal is fine; a crash is not)
        return None


def ask(engine, loc, scope, name):
    from pysource import symbolinfo as si
    from pysource import typeledger as tl
    store = engine._fDetailsStore
    ctx = engine.NewContext()
    found = call(engine.Resolve, si.FullyScopedName(loc, scope, name), ctx) or set()
    singles = sorted(s for s in found if s.loc == loc)
    details = call(store.GetDetails, set(singles), ctx)
    for s in singles:
        if s.IsClass():
            call(store._GetBaseNameList, s, ctx)
            call(store._FindClassOrderedTypeVars, s, ctx)
        elif s.kind in (si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind):
            call(store._FindDefOrderedTypeVars, s, details if isinstance(details, tl.CTypeLedger) else None, ctx)
        call(store._FindSingleFileTypeVarInfo, s, None, ctx)
        call(store._PreferPyiKeyFunc, s)
    if singles:
        call(store._FindMethodFlags, singles, ctx)
        call(store._FindPrimarySingle, si.Scope(loc, scope), singles)
    if isinstance(details, tl.CClassDetails):
        call(store._FindAllBasesFromDetails, details, singles, ctx)
        call(store._FindImmediateBaseList, details, [s for s in singles if s.IsClass()], ctx)
        call(store._GetCommonBaseDetails, [details] + list(details.fAllBaseDetailsList or ())[:2], ctx)
        call(store._IsBuiltinObjectClass, details)
        if isinstance(details, tl.CSpecialFormDetails):
            call(store._FindEffectiveLiteralBaseList, details, ctx)
    return details


@fuzzsupport.checked
def one(data):
    _, rest = fuzzsupport.road(data)
    text = fuzzsupport.text_of(rest)
    from zelvobase import location
    import pathlib
    engine = STATE["engine"]
    STATE["n"] += 1
    path = os.path.join(STATE["dir"], "scratch%d.py" % STATE["n"])
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    try:
        loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
        found = DEFINED.findall(text)[:MAX_NAMES]
        classes = [name for kind, name in found if kind == "class"]
        defs = [name for kind, name in found if kind == "def"]
        for _, name in found:
            ask(engine, loc, "", name)
        for cls in classes[:4]:
            for name in defs[:6]:
                ask(engine, loc, "%s|0|" % cls, name)
    finally:
        os.unlink(path)
    return None
