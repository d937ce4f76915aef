"""The Python side of the special cases' fuzz target. One input, by its first
byte, the rest as text:

  "a"   an argument list for _ParseArgsToNodes, as a call's arguments and as
        a def's parameters;
  "t"   a subscript of tuple[int, str, bytes] and of tuple[int, ...], through
        the tuple handler's ResolveGetItem and _ResolveGetItemSingleArg, and
        the rest's bytes as (index, length) pairs for _NormalizeIndexVal;
  "v"   the arguments of a typing.TypeVar call, through the TypeVar handler;
  "n"   the arguments of a typing.NamedTuple call, one field item, and a
        field trailer of a named tuple's record, through the named-tuple
        handler's readers;
  anything else: source text written to a scratch file, and every top-level
        name's subscript, attribute and call resolved by the engine, which
        asks its dispatcher for each.

Checks: each call gives a result of its kind or an ordinary exception (never
SystemError, a native failure reported as a result, nor NotImplementedError,
a reader not written)."""

import os
import re
import tempfile

import fuzzsupport

STATE = {}
MAX_NAMES = 16
DEFINED = re.compile(r"^(\w+)\s*(?:[:=]|\()", re.M)
SOURCE = "x = 0\nt: tuple[int, str, bytes]\nv: tuple[int, ...]\n"


def setup():
    from pysource import typeledger  # noqa: F401  (the engine's store is made from it)
    from pysource import quirkrules as qr
    from pysource import inferenceengine as ie
    from pysource import symbolinfo as si
    from zelvobase import location
    STATE["dir"] = tempfile.mkdtemp(prefix="quirkrules_fuzz.")
    engine = ie.CInferenceEngine([STATE["dir"], os.path.dirname(os.__file__)])
    path = os.path.join(STATE["dir"], "fixed_m.py")
    with open(path, "w") as f:
        f.write(SOURCE)
    loc = location.CreateFromUrl("file://" + path)
    STATE.update(engine=engine, qr=qr, si=si, location=location, loc=loc, n=0)
    handlers = engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList
    STATE["enum"], STATE["nt"], STATE["tuple"], STATE["typevar"] = handlers
    ctx = engine.NewContext()
    STATE["tuples"] = [engine.ResolveHint(si.FullyScopedName(loc, "", h), ctx) or set()
                       for h in ("tuple[int, str, bytes]", "tuple[int, ...]")]
    STATE["typevar_cls"] = si.CSingleResolvedInfo(b":cTypeVar|0| (None None)", engine._fLocCache.GetTypingLoc(), "")
    fuzzsupport.silence()


def ctx():
    c = STATE["engine"].NewContext()
    c.fWholeExpr = STATE["si"].FullyScopedName(STATE["loc"], "", "x")
    return c


def call(fn, *args):
    """fn(*args): its result, or None for an ordinary refusal."""
    try:
        return fn(*args)
    except SystemError:
        raise
    except (ValueError, TypeError, IndexError, KeyError, UnicodeError, RecursionError, OverflowError,
            AttributeError, SyntaxError, MemoryError):
        return None


def is_set_or_none(r):
    if r is not None and not isinstance(r, set):
        raise AssertionError("not a set: %r" % (r,))


def args_road(text):
    for defining in (False, True):
        r = call(STATE["qr"]._ParseArgsToNodes, text, defining)
        if r is not None and not isinstance(r, list):
            raise AssertionError("not a list: %r" % (r,))


def tuple_road(text, raw):
    h = STATE["tuple"]
    for singles in STATE["tuples"]:
        is_set_or_none(call(h.ResolveGetItem, set(singles), "[%s]" % text, ctx()))
        for single in singles:
            is_set_or_none(call(h._ResolveGetItemSingleArg, single, text, ctx()))
    for j in range(0, min(len(raw), 32) - 1, 2):
        index, length = raw[j] - 128, raw[j + 1] % 16
        r = h._NormalizeIndexVal(index, length, bool(j & 2))
        if not -1 <= r <= length:
            raise AssertionError("position %d of %d for %d" % (r, length, index))


def typevar_road(text):
    h = STATE["typevar"]
    left = {STATE["typevar_cls"]}
    r = call(h.ResolveCall, left, "(%s)" % text, ctx())
    is_set_or_none(r)
    if r is not None and (len(r) != 1 or left):
        raise AssertionError("a TypeVar call answered %r, left %r" % (r, left))


def named_tuple_road(text):
    h, qr = STATE["nt"], STATE["qr"]
    first, _, rest = text.partition("\n")
    call(h._GetDefnFromTypingNamedTupleTrailer, "(%s)" % first, STATE["loc"], "")
    call(h._AddFieldFromHintArg, first, [], [])
    call(h._GetDefnFromCollectionsFunctionCall, "(%s)" % first, ctx())
    defn = qr.CNamedTupleDefn(STATE["loc"], "P", ["x", "y"], [None, "int"])
    for trailer in (rest or first, "." + first, "[%s]" % first):
        is_set_or_none(call(h._ResolveField, defn, trailer, ctx()))


def source_road(text):
    si, engine = STATE["si"], STATE["engine"]
    STATE["n"] += 1
    path = os.path.join(STATE["dir"], "m%d.py" % STATE["n"])
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    try:
        loc = STATE["location"].CreateFromUrl("file://" + path)
        names = list(dict.fromkeys(DEFINED.findall(text)))[:MAX_NAMES]
        for name in names:
            for trailer in (".RED", ".x", "[0]", "[1:]", "[-1]", "()", "(1, 2)", "._fields", "._asdict()"):
                r = call(engine.Resolve, si.FullyScopedName(loc, "", name + trailer), engine.NewContext())
                if r is not None and not isinstance(r, set):
                    raise AssertionError("not a set: %r" % (r,))
    finally:
        os.unlink(path)


@fuzzsupport.checked
def one(data):
    road, rest = fuzzsupport.road(data)
    if not road:
        return None
    text = fuzzsupport.text_of(rest)
    if road == b"a":
        args_road(text)
    elif road == b"t":
        tuple_road(text, rest)
    elif road == b"v":
        typevar_road(text)
    elif road == b"n":
        named_tuple_road(text)
    else:
        source_road(text)
    return None
