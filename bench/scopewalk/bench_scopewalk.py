"""The resolution iterators' two inner loops against Python models of them,
in one run:

    entries     CInfoBytesIter over every info-bytes buffer of the engine's
                scope infos for the corpus, stepped by Python iteration,
                against the format's reader in Python
                (tests/scopewalk/infobytes_model.py); bytes.split(b";") of the
                same buffers is printed as the floor       (goal: >= 20x)
    name walks  CScopeInfoIter name walks (builtins included) from every def
                and class scope of the corpus, against a Python model of the
                same walk on the same (warm) engine; the time of the outside
                calls alone, measured apart, is subtracted from both and the
                rest printed per step                      (goal: >= 10x)

Each native loop is counted as its model is: the entries of both sides by
a `for` loop over the iterator (the model is a generator), a native walk by
the length of the list its iteration gives, as the model's walk returns a
list of its steps. --per-step steps the native walks through GetNext with
`n += 1` after each step instead, which adds a few hundred instructions a
step to the native side only.

Both sides of a walk make the same outside calls (the scope look-ups, the
builtins location and the test whether the leaf file is the builtins, and
the module's implicit package names), and keep the same pairs-seen set; the
step counts of the two sides are printed to show they did the same work.

It also prints the share of buffers that name a .pyi file, the ones whose
resolved-symbol iterator pays for the class-mismatch scan.

    bench_scopewalk.py [--rounds N] [--files N] [--only LOOP] [--per-step]

--only LOOP runs one loop (entries, model-entries, plain, model-plain, walks,
model-walks, engine) --rounds times after one warm-up run and prints its
count: under callgrind, the instructions of 2 rounds less those of 1 are the
loop's own, a steady figure on a loaded machine.

Corpus and figures: as bench/stdlibcorpus.py says of the benches over it.
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build("tests/scopewalk", "tools/check")

from stdlibcorpus import corpus, corpus_parser, scope_infos  # noqa: E402
from pysource import inferenceengine as ie, scopewalk as sw, symbolinfo as si  # noqa: E402

import infobytes_model  # noqa: E402

LIB = os.path.dirname(os.__file__)
DEF_KINDS = {si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind}
END = sw.ScopeInfoIter(None, None, None, None, False, False).GetNext()   # the end marker, as GetNext gives it


def collect(engine, ctx, paths):
    """(buffers with their location and scope, walk leaves (location, scope))."""
    buffers, leaves = [], []
    for loc, scope, info in scope_infos(engine, ctx, paths):
        if scope:
            leaves.append((loc, scope))
        for value in info.fInfoBytesDict.values():
            if isinstance(value, bytes):
                buffers.append((value, loc, scope))
    return buffers, leaves


def model_walk(engine, ctx, loc, scope, builtins_loc):
    """A Python model of the name walk (star imports skipped, as the native
    walks here skip them): the leaf, each enclosing scope with information,
    the module with its implicit package names, the builtins, each with the
    names flag; the same outside calls as the native walk."""
    cache = engine._fLocCache
    out = []
    seen = set()
    info = engine.GetScopeInfo(loc, scope, ctx)
    def_seen = info is not None and info.scope_kind in DEF_KINDS
    out.append((info, True))
    current = scope
    while current:
        parent = si.ParentScopeName(current)
        if not parent or parent == current:
            break
        pinfo = engine.GetScopeInfo(loc, parent, ctx)
        if pinfo is not None:
            is_def = pinfo.scope_kind in DEF_KINDS
            out.append((pinfo, is_def or not def_seen))
            def_seen = def_seen or is_def
        current = parent
    minfo = engine.GetScopeInfo(loc, "", ctx)
    out.append((minfo, True))
    if minfo is not None:
        seen.add((loc, si.kWildcardScope))
        if cache.GetImplicitImportPairs(minfo.loc) and (minfo.loc, si.kPackageDirScope) not in seen:
            seen.add((minfo.loc, si.kPackageDirScope))
            out.append((cache.GetImplicitPackageInfo(minfo.loc), True))
    if not cache.IsBuiltinLoc(loc):
        out.append((engine.GetScopeInfo(cache.GetBuiltinLoc(), "", ctx), True))
    return out


def engine_only(engine, ctx, loc, scope, builtins_loc):
    """The outside calls of one walk alone."""
    cache = engine._fLocCache
    n = 0
    engine.GetScopeInfo(loc, scope, ctx)
    current = scope
    while current:
        parent = si.ParentScopeName(current)
        if not parent or parent == current:
            break
        engine.GetScopeInfo(loc, parent, ctx)
        n += 1
        current = parent
    minfo = engine.GetScopeInfo(loc, "", ctx)
    if minfo is not None and cache.GetImplicitImportPairs(minfo.loc):
        cache.GetImplicitPackageInfo(minfo.loc)
    if not cache.IsBuiltinLoc(loc):
        engine.GetScopeInfo(cache.GetBuiltinLoc(), "", ctx)
    return n


def timed(fn):
    t = time.perf_counter()
    n = fn()
    return time.perf_counter() - t, n


def med(xs):
    return "%.3g (%.3g-%.3g)" % (statistics.median(xs), min(xs), max(xs))


def main(argv=None):
    parser = corpus_parser(__doc__, 200)
    parser.add_argument("--per-step", action="store_true", help="step the native walks through GetNext")
    parser.add_argument("--only", choices=("entries", "model-entries", "plain", "model-plain", "walks",
                                           "model-walks", "engine"))
    args = parser.parse_args(argv)
    engine = ie.CInferenceEngine([LIB])
    ctx = engine.NewContext()
    buffers, leaves = collect(engine, ctx, corpus(args.files))
    builtins_loc = engine._fLocCache.GetBuiltinLoc()
    pyi = sum(b".pyi" in b for b, _, _ in buffers)
    load0 = os.getloadavg()

    # buffers without conditions: the iterator's own cost (a condition is
    # decided by the engine's evaluator, in Python, for both sides)
    plain = [b for b in buffers if b":?" not in b[0]]

    def counter(steps, items):
        """A round that counts the steps `steps` makes over each buffer."""
        def run():
            n = 0
            for buf, loc, scope in items:
                for _ in steps(buf, loc, scope, engine, ctx):
                    n += 1
            return n
        return run

    native_plain, model_plain = counter(sw.InfoBytesIter, plain), counter(infobytes_model.steps, plain)
    native_entries, model_entries = counter(sw.InfoBytesIter, buffers), counter(infobytes_model.steps, buffers)

    def split_entries():
        return sum(len(buf.split(b";")) for buf, _, _ in buffers)

    def native_walks():
        n = 0
        if args.per_step:
            for loc, scope in leaves:
                it = sw.ScopeInfoIter(loc, scope, engine, ctx, True, False, skip_import_star=True)
                get = it.GetNext
                while get() is not END:
                    n += 1
                it.Done()
            return n
        for loc, scope in leaves:
            it = sw.ScopeInfoIter(loc, scope, engine, ctx, True, False, skip_import_star=True)
            n += len(list(it))
            it.Done()
        return n

    def model_walks():
        return sum(len(model_walk(engine, ctx, loc, scope, builtins_loc)) for loc, scope in leaves)

    def engine_walks():
        return sum(engine_only(engine, ctx, loc, scope, builtins_loc) for loc, scope in leaves)

    if args.only:
        run = {"entries": native_entries, "model-entries": model_entries, "plain": native_plain,
               "model-plain": model_plain, "walks": native_walks, "model-walks": model_walks,
               "engine": engine_walks}[args.only]
        run()
        for _ in range(args.rounds):
            n = run()
        print("%s: %d steps, %d buffers (%d without conditions), %d walks" % (
            args.only, n, len(buffers), len(plain), len(leaves)))
        return 0

    rates = {k: [] for k in ("native", "model", "split", "wnative", "wmodel", "pnative", "pmodel", "wraw", "mraw",
                             "engine")}
    counts = {}
    for _ in range(args.rounds):
        for key, run in (("pnative", native_plain), ("pmodel", model_plain), ("native", native_entries),
                         ("model", model_entries), ("split", split_entries)):
            t, n = timed(run)
            counts[key] = n
            rates[key].append(n / t)
        te, _ = timed(engine_walks)
        rates["engine"].append(te)
        t, n = timed(native_walks)
        counts["walks"] = n
        rates["wraw"].append(n / t)
        rates["wnative"].append((t - te) / n * 1e9)
        t, n = timed(model_walks)
        counts["model-walks"] = n
        rates["mraw"].append(n / t)
        rates["wmodel"].append((t - te) / n * 1e9)
    load1 = os.getloadavg()
    print("corpus: %d files, %d buffers (%d name a .pyi file: %.2f%% pay for the class-mismatch scan), %d walks"
          % (args.files, len(buffers), pyi, 100.0 * pyi / max(len(buffers), 1), len(leaves)))
    print("entries/s  CInfoBytesIter %s   Python model %s   ratio %.1fx   bytes.split floor %s" % (
        med(rates["native"]), med(rates["model"]),
        statistics.median(rates["native"]) / statistics.median(rates["model"]), med(rates["split"])))
    print("entries/s without conditions (%d buffers)  CInfoBytesIter %s   Python model %s   ratio %.1fx" % (
        len(plain), med(rates["pnative"]), med(rates["pmodel"]),
        statistics.median(rates["pnative"]) / statistics.median(rates["pmodel"])))
    print("steps: entries %d (model %d), without conditions %d (model %d), walks %d (model %d)" % (
        counts["native"], counts["model"], counts["pnative"], counts["pmodel"], counts["walks"], counts["model-walks"]))
    # the time left after the outside calls' own, per step: it can come out
    # at or below zero on a loaded machine, where no ratio is meaningful
    own_native, own_model = statistics.median(rates["wnative"]), statistics.median(rates["wmodel"])
    print("walk ns/step beyond the outside calls  CScopeInfoIter %s   Python model %s   ratio %s" % (
        med(rates["wnative"]), med(rates["wmodel"]),
        "%.1fx" % (own_model / own_native) if own_native > 0 and own_model > 0 else "n/a"))
    print("walk steps/s with the engine  CScopeInfoIter %s   Python model %s   (engine look-ups alone %s s)" % (
        med(rates["wraw"]), med(rates["mraw"]), med(rates["engine"])))
    print("load average before %.2f %.2f %.2f, after %.2f %.2f %.2f" % (load0 + load1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
