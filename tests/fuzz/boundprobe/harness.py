"""The Python side of the definedness fuzz target. Each input is untrusted
compound info bytes (every kind byte, prefixes cut short); its first byte
picks the flag record (its low five bits, one per member) and whether the
scope is the module's top level (bit 5), and the rest is tested through the
test module boundprobeconsumer:

  - the complete test (_IsDefinedInBytes): None, the scope's own location
    or another location, or an ordinary exception;
  - the same walk step by step (the entry, verdict and class-variable
    operations) over an iterator of the bytes: each result as declared;
  - never a result with an exception set (the interpreter reports one as
    SystemError), and every iterator the support takes is handed back: the
    number of live info-bytes iterators stays where it was and never passes
    the pool's limit of 100.
"""

import gc
import os

from pysource import boundprobe as bp, inferenceengine as ie, scopeinfo, scopewalk as sw, symbolinfo as si
from zelvobase import location

import boundprobeconsumer as bc
import fuzzsupport

STATE = {}
POOL_LIMIT = 100
ORDINARY = (ValueError, TypeError, UnicodeError, AttributeError, KeyError, IndexError, OverflowError,
            RecursionError, LookupError)


def setup():
    engine = ie.CInferenceEngine([os.path.dirname(os.__file__)])
    STATE["engine"] = engine
    STATE["ctx"] = engine.NewContext()
    STATE["support"] = bp.CIsDefinedSupport(engine, engine._fLocCache)
    loc = location.CreateFromUrl("file:///fuzz/m.py")
    STATE["loc"] = loc
    STATE["infos"] = {scope: scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(loc, scope), {}, 0.0, False)
                      for scope in ("", "C|0|")}
    STATE["runs"] = 0
    fuzzsupport.silence()


def live_iterators():
    return sum(1 for o in gc.get_objects() if type(o) is sw.CInfoBytesIter)


def answer(got):
    if got is not None and type(got) is not type(STATE["loc"]):
        raise AssertionError("answer %r" % (got,))


def steps(support, buf, info, flags, ctx):
    loc, scope = info.key.for_loc, info.key.for_scope
    filt = bc.get_filter(support, flags, flags[0] & 1)
    loop = (0,) * 8 + (flags[2] and 1,) + (0,)
    it = sw.InfoBytesIter(buf, loc, scope, STATE["engine"], ctx, filt)
    pyi = None
    for n, _ in enumerate(it):
        if n > 10000:
            raise AssertionError("the walk does not end: %r" % (buf,))
        got, loop = bc.process_match(support, it, loc, loop)
        if len(loop) != 10 or any(v not in (0, 1) for v in loop):
            raise AssertionError("loop record %r" % (loop,))
        if got is not None and got is not loc and pyi is None:
            pyi = got
    verdict = bc.verdict(support, "x", buf, info, pyi, loop, ctx)
    if verdict is not None and verdict is not loc and verdict is not pyi:
        raise AssertionError("verdict %r (own %r, stub %r)" % (verdict, loc, pyi))
    if bc.has_classvar_hint(support, buf, si.Scope(loc, scope), loop, ctx) not in (True, False):
        raise AssertionError("not a flag")


@fuzzsupport.checked
def one(data):
    road, buf = fuzzsupport.road(data)
    if not road:
        return None
    bits = road[0]
    flags = tuple((bits >> i) & 1 for i in range(5))
    info = STATE["infos"]["" if bits & 32 else "C|0|"]
    support, ctx = STATE["support"], STATE["ctx"]
    check = STATE["runs"] % 32 == 0
    STATE["runs"] += 1
    before = live_iterators() if check else 0
    try:
        got = bc.is_defined_in_bytes(support, si.FullyScopedName(info.key.for_loc, info.key.for_scope, "x"), buf,
                                     info, flags, ctx)
        answer(got)
    except ORDINARY:
        pass
    if check:
        after = live_iterators()
        if after != (max(before, 1) if buf else before):  # the one it took, or made, is back (none for no bytes)
            raise AssertionError("live info-bytes iterators %d before the test, %d after: %r" % (before, after, buf))
        if after > POOL_LIMIT:
            raise AssertionError("%d idle info-bytes iterators" % after)
    try:
        steps(support, buf, info, flags, ctx)
    except ORDINARY:
        pass
    return None
