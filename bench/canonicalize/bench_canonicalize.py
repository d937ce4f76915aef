"""The reduction of resolved sets against a Python model of it, in one run:

    reduce      ReduceResolved of one reducer (cleared before each set) over
                the resolved set of every module-level name of the corpus
                (resolved beforehand), beside the main loop and the grouping
                of generics written here in Python over the same outside
                operations; both hand special forms and type hints to the
                reducer's own operations for them, so that part is the same
                work on both sides                        (goal: >= 10x)
    net         the same with the time of the outside operations alone
                subtracted from both: the stand-in typing support and
                symbol-information functions are written in Python, and
                their calls (the same ones on both sides) are most of
                either figure

    bench_canonicalize.py [--rounds N] [--files N]

Corpus and figures: as bench/stdlibcorpus.py says of the benches over it.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build()

from stdlibcorpus import corpus, corpus_parser, timed  # noqa: E402
from pysource import canonicalize as cz, inferenceengine as ie, symbolinfo as si  # noqa: E402
from zelvobase import location  # noqa: E402

LIB = os.path.dirname(os.__file__)
CANONICAL = (si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind, si.kClassKind, si.kInstanceKind,
             si.kModuleKind, si.kDefLineScopeKind)
HINTS = (si.kTypeHintKind, si.kInferredTypeHintKind)


def collect(engine, paths):
    """The non-empty resolved set of every module-level name."""
    sets = []
    for path in paths:
        loc = location.CreateFromUrl("file://" + path)
        info = engine.GetScopeInfo(loc, "", engine.NewContext())
        if info is None:
            continue
        for name in info.fInfoBytesDict:
            if not isinstance(name, str):
                continue
            try:
                got = engine.Resolve(si.FullyScopedName(loc, "", name), engine.NewContext())
            except Exception:  # a name the stand-in engine cannot follow: not part of the figure
                continue
            if got:
                sets.append(got)
    return sets


class Model:
    """The main loop and the grouping of generics in Python, over the
    reducer's fields and the outside operations the native loop calls."""

    def __init__(self, engine):
        self.engine, self.typing, self.cache = engine, engine._fTypingSupportImpl, engine._fLocCache
        self.helper = cz.ResolvedReducer(engine, 0, 0)  # its special-form and hint reductions
        self.reduced, self.groups, self.hidden = set(), {}, set()

    def reduce(self, resolved, ctx):
        self.reduced, self.groups, self.hidden = set(), {}, set()
        self.add_all(resolved, ctx)
        self.generics()
        return self.reduced - self.hidden

    def add_all(self, resolved, ctx):
        for single in resolved:
            if self.typing.IsSpecialForm(single):
                reduced = self.helper._ReduceSpecialFormSingle(single, ctx, True)
                if len(reduced) == 1 and single in reduced:
                    self.add(single)
                elif reduced:
                    self.add_all(reduced, ctx)
            elif single.kind in CANONICAL:
                self.add(single)
            elif single.kind in HINTS:
                reduced = self.helper._ReduceTypeHintSingleResolved(single, ctx)
                if reduced:
                    self.add_all(reduced, ctx)
            elif single.kind == si.kTypedLiteralKind:
                scope = single.GetClassScope()
                made = single if scope is None else si.CreateSingleResolvedForInstance(scope)
                if made is not None:
                    self.add(made)
            elif self.engine.fLog is not None:
                self.engine.fLog("Unexpected single in ReduceResolved(): {}".format(repr(single)))

    @staticmethod
    def class_name(single):
        if single.IsClass():
            return single.GetDefinedScopeName()
        return single.GetClassNameOfInstance() if single.IsInstance() else None

    def add(self, single):
        cache = self.cache
        if single.kind in (si.kClassKind, si.kInstanceKind, si.kModuleKind) and cache.IsBuiltinLoc(single.loc):
            primary = cache.GetBuiltinLoc()
            if single.loc != primary:
                single = si.SingleResolvedInfo(single.ibytes, primary, single.scope_name, single.conditional)
        if single is None:
            return
        if single.kind == si.kInstanceKind and cache.FetchSingleResolveds() and cache.IsBuiltinLoc(single.loc):
            base = si.SplitScopeNameFromSuffixes(self.class_name(single))[0]
            v2 = base in ("bytes", "basestring") and cache.GetPythonMajorVersion() == 2
            prebuilt = {"str": [cache.fStrSingleResolved],
                        "bytes": [cache.fStrSingleResolved if v2 else cache.fBytesSingleResolved],
                        "unicode": [cache.fUnicodeSingleResolved],
                        "basestring": [cache.fStrSingleResolved,
                                       cache.fUnicodeSingleResolved if v2 else cache.fBytesSingleResolved]}.get(base)
            if prebuilt is not None:
                self.reduced.update(prebuilt)
                return
        if single.kind in (si.kClassKind, si.kInstanceKind):
            base, index, _ = si.SplitScopeNameFromSuffixes(self.class_name(single))
            key = (single.kind, single.loc, si.AppendScopeSuffixes(base, index, None))
            self.groups.setdefault(key, set()).add(single)
        self.reduced.add(single)

    def generics(self):
        for members in self.groups.values():
            if len(members) < 2:
                continue
            plain, special = [], []
            for single in members:
                subscripts = si.SplitScopeNameFromSuffixes(self.class_name(single))[2]
                (plain if subscripts is None else special).append(single)
            if special:
                self.reduced.difference_update(plain)


def outside_calls(model, sets, ctx):
    """The outside operations the loop calls for these sets, alone, in the
    loop's order for the common members (special forms and hints: their own
    reductions)."""
    typing, cache, helper = model.typing, model.cache, model.helper
    for resolved in sets:
        for single in resolved:
            if typing.IsSpecialForm(single):
                helper._ReduceSpecialFormSingle(single, ctx, True)
                continue
            if single.kind in HINTS:
                helper._ReduceTypeHintSingleResolved(single, ctx)
                continue
            if single.kind in (si.kClassKind, si.kInstanceKind, si.kModuleKind):
                cache.IsBuiltinLoc(single.loc)
            if single.kind == si.kInstanceKind:
                cache.FetchSingleResolveds()
            if single.kind in (si.kClassKind, si.kInstanceKind):
                base, index, _ = si.SplitScopeNameFromSuffixes(model.class_name(single))
                si.AppendScopeSuffixes(base, index, None)


def main(argv=None):
    args = corpus_parser(__doc__, 100000).parse_args(argv)
    load_before = os.getloadavg()
    engine = ie.CInferenceEngine([LIB])
    sets = collect(engine, corpus(args.files))
    ctx = engine.NewContext()
    reducer = cz.ResolvedReducer(engine, 0, 0)
    model = Model(engine)

    def native():
        for s in sets:
            reducer.Clear()
            reducer.ReduceResolved(s, ctx)

    def python():
        for s in sets:
            model.reduce(s, ctx)

    differing = 0
    for s in sets:
        reducer.Clear()
        differing += reducer.ReduceResolved(s, ctx) != model.reduce(s, ctx)
    n, nlo, nhi = timed(native, args.rounds)
    p, plo, phi = timed(python, args.rounds)
    o, olo, ohi = timed(lambda: outside_calls(model, sets, ctx), args.rounds)
    print("sets %d (%d singles); results differing from the model %d"
          % (len(sets), sum(len(s) for s in sets), differing))
    print("reduce  native %.3fs (%.3f-%.3f)  python %.3fs (%.3f-%.3f)  ratio %.1fx (goal >= 10x)"
          % (n, nlo, nhi, p, plo, phi, p / n))
    print("outside %.3fs (%.3f-%.3f) alone;  net native %.4fs  python %.4fs  ratio %s"
          % (o, olo, ohi, n - o, p - o, "%.1fx" % ((p - o) / (n - o)) if n > o else "n/a (native within the outside time)"))
    print("load    before %s after %s" % (load_before, os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
