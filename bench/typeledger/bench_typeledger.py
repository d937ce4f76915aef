"""The details store: a warm lookup from Python, cold details of every class
of a few standard-library packages, and the bytes a record holds.

    bench_typeledger.py [--rounds N] [--packages a,b,...] [--lookups N] [--callgrind]

warm    GetDetails of one class scope whose details are cached, called from
        Python, against dict.get of the same scope key (the ratio is the
        figure: goal at most 3).
cold    for every file of the packages, the details of every class of it
        (GetDetails of the class's singles, each file with a new store over
        a warm engine, so the files are read and scanned once), the store's
        own time (the time spent in the engine's and the typing support's
        operations the store calls, measured by timing subclasses,
        subtracted), against ast.parse of the file's text; per file, the
        median of the per-file ratios, and the totals.
bytes   per record made in the cold run: the record, its per-file records
        and their lists, its dict and base lists (sys.getsizeof, objects the
        record alone holds).

Each figure is the median of N rounds with the spread; the machine's load
(os.getloadavg) is printed beside it. --callgrind gives the warm figure as
instruction counts instead (bench/instructions.py), which load leaves alone.
Never fails: a benchmark, not a test.
"""

import argparse
import ast
import os
import statistics
import sys
import time

STDLIB = os.path.dirname(os.__file__)
PACKAGES = ["asyncio", "email", "unittest", "xml", "collections", "typing", "enum"]


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def spread(times):
    return "median %.4g s, spread %.4g-%.4g s, %d rounds" % (statistics.median(times), min(times), max(times),
                                                             len(times))


def files_of(packages):
    out = []
    for name in packages:
        path = os.path.join(STDLIB, name)
        if os.path.isdir(path):
            for root, dirs, files in os.walk(path):
                dirs[:] = [d for d in sorted(dirs) if d not in ("test", "tests", "__pycache__")]
                out += [os.path.join(root, f) for f in sorted(files) if f.endswith(".py")]
        elif os.path.exists(path + ".py"):
            out.append(path + ".py")
    return out


def timed_classes():
    """Subclasses of the engine and the typing support whose operations add
    their time (outermost calls only) to a counter."""
    from pysource import inferenceengine as ie, infertyping as it
    state = {"depth": 0, "spent": 0.0}

    def wrap(base, name):
        inner = getattr(base, name)

        def op(self, *args, **kwargs):
            if state["depth"]:
                return inner(self, *args, **kwargs)
            state["depth"] += 1
            t = time.perf_counter()
            try:
                return inner(self, *args, **kwargs)
            finally:
                state["spent"] += time.perf_counter() - t
                state["depth"] -= 1
        op.__name__ = name
        return op

    engine_ops = ["GetScopeInfo", "Resolve", "IsDef", "GetIsDef", "ResolveHint", "_UnwrapTermAndPopPrefixes",
                  "_ReplaceTypingConstructs", "LookupName"]
    typing_ops = ["IsSpecialForm", "IsSpecialFormReturnsName", "SpecialFormScope", "IsGenericClass",
                  "RemoveRedundantSingles", "_FindAllClsOrDefSingles", "_AddTypeVarNamesFromTypeExpr",
                  "GetTypeVarInfo", "IsTypeVar", "HintTextForFullyScoped", "SubstituteBoundTypeVars"]
    engine = type("TimedEngine", (ie.CInferenceEngine,), {n: wrap(ie.CInferenceEngine, n) for n in engine_ops})
    typing_support = type("TimedTyping", (it.CTypingGenericSupport,),
                          {n: wrap(it.CTypingGenericSupport, n) for n in typing_ops})
    return engine, typing_support, state


def class_singles(engine, tl, si, path, tree):
    from zelvobase import location
    import pathlib
    loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
    out, counts = [], {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            index = counts.get(node.name, 0)
            counts[node.name] = index + 1
            out.append(si.Scope(loc, "%s|%d|" % (node.name, index)))
    return out


def record_bytes(record):
    seen, total = set(), 0
    todo = [record, record._fSingleFileDetailsDict, getattr(record, "fImmediateBaseList", None),
            getattr(record, "fAllBaseDetailsList", None)]
    todo += list((record._fSingleFileDetailsDict or {}).values())
    todo += [r.fOrderedTypeVars for r in (record._fSingleFileDetailsDict or {}).values()]
    todo += list(getattr(record, "fImmediateBaseList", None) or ())
    for o in todo:
        if o is not None and id(o) not in seen:
            seen.add(id(o))
            total += sys.getsizeof(o)
    return total


def warm_store():
    """(store, context, a cached class scope) over the standard library."""
    from pysource import typeledger as tl  # noqa: F401  (the engine's store is made from it)
    from pysource import inferenceengine as ie, symbolinfo as si
    engine = ie.CInferenceEngine([STDLIB])
    store = engine._fDetailsStore
    ctx = engine.NewContext()
    scope = si.Scope(engine.GetLocForNameInImportNamespace("enum", None, ctx), "Enum|0|")
    assert store.GetDetails(scope, ctx) is not None
    return store, ctx, scope


def callgrind_child(n):
    import instructions
    store, ctx, scope = warm_store()
    table = {scope: store.GetDetails(scope, ctx)}
    details, get = store.GetDetails, table.get
    instructions.mark()
    for _ in range(n):
        details(scope, ctx)
    instructions.mark()
    for _ in range(n):
        get(scope)
    instructions.mark()
    for _ in range(n):
        pass
    instructions.mark()
    print("done")


def callgrind(n):
    import instructions
    _, (hits, gets, empty) = instructions.run(os.path.abspath(__file__), ["--callgrind-child", str(n)])
    hit, got = (hits - empty) / n, (gets - empty) / n
    print("warm GetDetails hit under callgrind: %.0f instructions a call; dict.get %.0f; ratio %.2fx "
          "(loop overhead of %.0f a pass subtracted, %d calls)" % (hit, got, hit / got, empty / n, n))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--packages", default=",".join(PACKAGES))
    ap.add_argument("--lookups", type=int, default=200000)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--callgrind-child", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if args.callgrind_child:
        return callgrind_child(args.callgrind_child)
    if args.callgrind:
        return callgrind(min(args.lookups, 20000))
    from pysource import typeledger as tl
    from pysource import inferenceengine as ie, symbolinfo as si

    # --- warm lookups ---------------------------------------------------------------------------------
    engine = ie.CInferenceEngine([STDLIB])
    store = engine._fDetailsStore
    ctx = engine.NewContext()
    enum_loc = engine.GetLocForNameInImportNamespace("enum", None, ctx)
    scope = si.Scope(enum_loc, "Enum|0|")
    assert store.GetDetails(scope, ctx) is not None
    table = {scope: store.GetDetails(scope, ctx)}
    n = args.lookups
    hits, gets = [], []
    for _ in range(args.rounds):
        get, details = table.get, store.GetDetails
        t = time.perf_counter()
        for _ in range(n):
            details(scope, ctx)
        hits.append(time.perf_counter() - t)
        t = time.perf_counter()
        for _ in range(n):
            get(scope)
        gets.append(time.perf_counter() - t)
    ratios = [h / g for h, g in zip(hits, gets)]
    print("warm GetDetails hit: %.0f ns a call (%s); dict.get %.0f ns (%s)" % (
        statistics.median(hits) / n * 1e9, spread(hits), statistics.median(gets) / n * 1e9, spread(gets)))
    print("  ratio %.2fx (spread %.2f-%.2f)  [%s]" % (statistics.median(ratios), min(ratios), max(ratios), load()))

    # --- cold details ---------------------------------------------------------------------------------
    engine_class, typing_class, state = timed_classes()
    engine = engine_class([STDLIB])
    typing_support = typing_class(engine)
    paths = files_of(args.packages.split(","))
    texts = {}
    for p in paths:
        with open(p, encoding="utf-8") as f:
            texts[p] = f.read()
    trees = {p: ast.parse(t) for p, t in texts.items()}
    scopes = {p: class_singles(engine, tl, si, p, trees[p]) for p in paths}
    # a warm-up round: every file read and scanned by the engine once
    warm = tl._CDetailsStoreImpl(engine, typing_support)
    for p in paths:
        for s in scopes[p]:
            warm.GetDetails(s, engine.NewContext())
    per_file, totals_store, totals_parse, records = [], [], [], []
    for r in range(args.rounds):
        ratios, own_total, parse_total = [], 0.0, 0.0
        for p in paths:
            if not scopes[p]:
                continue
            fresh = tl._CDetailsStoreImpl(engine, typing_support)
            state["spent"] = 0.0
            t = time.perf_counter()
            for s in scopes[p]:
                fresh.GetDetails(s, engine.NewContext())
            own = time.perf_counter() - t - state["spent"]
            t = time.perf_counter()
            ast.parse(texts[p])
            parsed = time.perf_counter() - t
            ratios.append(own / parsed)
            own_total += own
            parse_total += parsed
            if r == 0:
                records += [fresh.GetDetails(s, engine.NewContext()) for s in scopes[p]]
        per_file.append(statistics.median(ratios))
        totals_store.append(own_total)
        totals_parse.append(parse_total)
    classes = sum(len(v) for v in scopes.values())
    print("cold details of %d classes in %d files: the store's own time %s; ast.parse %s" % (
        classes, sum(1 for v in scopes.values() if v), spread(totals_store), spread(totals_parse)))
    print("  per file, store/ast.parse: median %.2fx (rounds' spread %.2f-%.2f); totals %.2fx  [%s]" % (
        statistics.median(per_file), min(per_file), max(per_file),
        statistics.median(totals_store) / statistics.median(totals_parse), load()))

    # --- bytes per record -----------------------------------------------------------------------------
    made = [d for d in records if d is not None]
    sizes = [record_bytes(d) for d in made]
    if sizes:
        print("bytes per record: median %d, mean %.0f, max %d over %d records" % (
            statistics.median(sizes), statistics.mean(sizes), max(sizes), len(sizes)))


if __name__ == "__main__":
    main()
