"""The Python side of the info-bytes fuzz target. Each input is untrusted
compound info bytes (the first byte picks the kind filter: "c" classes and
functions, "p" plain equivalences, anything else none), walked by:

  - CInfoBytesIter, against the reader written from the format's rules
    (tests/scopewalk/infobytes_model.py): the same entries, or the same kind
    of ordinary exception; every walk ends; each entry's info bytes are a
    slice of the buffer; the next position never falls or passes the end;
  - CSingleResolvedIter over the same bytes with an engine whose details
    store is scripted (every scope specialized), so that the transforms run:
    every walk ends and gives singles or an ordinary exception.
"""

import os

from pysource import inferenceengine as ie, scopewalk as sw, symbolinfo as si
from zelvobase import location

import fuzzsupport
import infobytes_model

MAX_STEPS = 10000
STATE = {}


class Details:
    def SpecializeSingle(self, single):
        return single


class Store:
    def GetDetails(self, scope, ctx):
        return Details()


class Engine(ie.CInferenceEngine):
    @property
    def _fDetailsStore(self):
        return Store()


def setup():
    engine = Engine([os.path.dirname(os.__file__)])
    STATE["engine"] = engine
    STATE["ctx"] = engine.NewContext()
    STATE["loc"] = location.CreateFromUrl("file:///fuzz/m.py")
    STATE["filters"] = {b"c": si.CKindFilter(si.kClassPrefix, si.kFunctionPrefix),
                        b"p": si.CKindFilter(si.kPlainEquivSpec)}
    fuzzsupport.silence()


ORDINARY = (ValueError, TypeError, UnicodeError, AttributeError, KeyError, IndexError, OverflowError,
            RecursionError, LookupError)


def outcome(fn):
    try:
        return ("ok", fn())
    except ORDINARY as e:
        return ("error", type(e))


def native(buf, filt):
    engine, ctx, loc = STATE["engine"], STATE["ctx"], STATE["loc"]
    it = sw.InfoBytesIter(buf, loc, "K|0|[int].m|0|", engine, ctx, filt)
    out, last = [], 0
    for n, item in enumerate(it):
        if n > MAX_STEPS:
            raise AssertionError("the walk does not end: %r" % (buf,))
        pos = it._fNextPosition
        if not last <= pos <= len(buf):
            raise AssertionError("position %d after %d in %d bytes: %r" % (pos, last, len(buf), buf))
        last = pos
        if item[2] not in buf:
            raise AssertionError("info bytes %r are not in the buffer %r" % (item[2], buf))
        out.append(item)
    return out


def resolved(buf, filt):
    engine, ctx, loc = STATE["engine"], STATE["ctx"], STATE["loc"]
    it = sw.SingleResolvedIter(buf, loc, "K|0|[int].m|0|", engine, ctx, filt)
    try:
        for n, single in enumerate(it):
            if n > MAX_STEPS:
                raise AssertionError("the walk does not end: %r" % (buf,))
            if not isinstance(single, si.CSingleResolvedInfo):
                raise AssertionError("not a single: %r" % (single,))
    finally:
        it.Done()


@fuzzsupport.checked
def one(data):
    road, buf = fuzzsupport.road(data)
    if not road:
        return None
    filt = STATE["filters"].get(road)
    engine, ctx, loc = STATE["engine"], STATE["ctx"], STATE["loc"]
    got = outcome(lambda: native(buf, filt))
    want = outcome(lambda: list(infobytes_model.steps(buf, loc, "K|0|[int].m|0|", engine, ctx, filt)))
    if got != want:
        raise AssertionError("native %r, model %r for %r" % (got, want, buf))
    outcome(lambda: resolved(buf, filt))
    return None
