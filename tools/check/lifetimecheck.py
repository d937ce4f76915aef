"""Lifetime of the analysis package under many completion requests in one
process: memory stays flat, pools and free lists stay bounded, no
sub-context stays open, and destroying the engine's objects leaves none of
them alive.

One file (default: the 3.12 standard library's tokenize.py), the positions
that tools/check/completions_positions.py finds in it by rule, requested in turn
(each with the editor's text: the file with the position's line put in),
through the IDE's completion code (zelvocompletion: CompletionRequest then
the names, the two steps of GetCompletionNames, so that the request's
context can be read). After every block of requests, with the collector
run: the memory traced by tracemalloc, the resident size, the objects the
collector tracks, the idle iterators in scopewalk's three pools and the
iterators in use, and the nodes on the free lists of the engine's analyzer
(its line driver and its type-hint driver, through the test module
analyzerprobe). Then the engine's details store and special-cases
dispatcher are destroyed (their destroy protocol), the engines dropped and
the collector run: no dispatcher, handler, details record, store, builder,
name finder or engine may be left.

Usage (the package and the test modules on the path):
  PYTHONPATH=build/pkg:build/testpkg python3.12 tools/check/lifetimecheck.py [--requests N] [--block N] [--warm N]
      [--no-tracemalloc] [FILE]
Exit status 1 when a bound does not hold (what the figures are checked
against: check()).
"""

import argparse
import gc
import os
import sys
import time
import tracemalloc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import completions_positions  # noqa: E402

POOL_LIMIT = 100  # idle iterators a scopewalk pool keeps


def positions(path, retype=False):
    """(name, text, line, column) of each position found in the file by
    rule: all in one text, the file with every position's line put in, or,
    with `retype`, each in a text of its own (the file with its line only),
    so that the file is read again at every request, as while typing."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    found = completions_positions.by_rule(source)
    if retype:
        return [(name,) + completions_positions.place(source, pattern, insert) for name, pattern, insert, _ in found]
    text, placed = source, []
    for name, pattern, insert, _ in found:
        text, line, column = completions_positions.place(text, pattern, insert)
        # the rows from the new line on moved one down
        placed = [(n, l + 1 if l >= line else l, c) for n, l, c in placed] + [(name, line, column)]
    return [(name, text, line, column) for name, line, column in placed]


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def pools():
    """{iterator class name: (idle iterators in its pool, iterators in use)}.
    A pool is the list whose items are all iterators of its class (at rest,
    between requests, no other list holds them); one that holds none counts
    0."""
    from pysource import scopewalk as sw
    kinds = (sw.CInfoBytesIter, sw.CSingleResolvedIter, sw.CScopeInfoIter)
    idle = {k: 0 for k in kinds}
    every = {k: 0 for k in kinds}
    for o in gc.get_objects():
        t = type(o)
        if t in every:
            every[t] += 1
        elif t is list and o and type(o[0]) in idle and all(type(x) is type(o[0]) for x in o):
            idle[type(o[0])] += len(o)
    return {k.__name__: (idle[k], every[k] - idle[k]) for k in kinds}


def free_nodes(engine):
    """Nodes on the free lists of the engine's analyzer (both drivers), or
    None when the analyzer or the probe module is not there."""
    try:
        import analyzerprobe
    except ImportError:
        return None
    state = getattr(engine, "_fState", None)
    analyzer = getattr(state, "analyzer", None)
    if analyzer is None:
        return None
    return sum(sum(analyzerprobe.free_counts(d).values()) for d in analyzerprobe.drivers(analyzer) if d is not None)


def lifetime_classes():
    """(what, class) of every kind of object that must be gone once the
    engine's objects are destroyed and dropped."""
    from pysource import inferenceengine, quirkrules, suggestforge, typeledger
    return [("dispatcher", quirkrules.CSpecialCasedTypesSupport),
            ("handler", quirkrules._CSingleSpecialCasedSupport),
            ("details", typeledger.CTypeLedger),
            ("store", typeledger.CDetailsStore),
            ("builder", suggestforge.CSuggestForge),
            ("name finder", suggestforge.CSingleScopeNameFinder),
            ("engine", inferenceengine.CInferenceEngine)]


def alive(classes):
    counts = {what: 0 for what, _ in classes}
    for o in gc.get_objects():
        for what, cls in classes:
            if isinstance(o, cls):
                counts[what] += 1
    return counts


def own_objects(records):
    """The objects the collector tracks that the checkpoints taken so far
    hold (the list of them included): not counted as the requests' own."""
    count, stack = 0, [records]
    while stack:
        o = stack.pop()
        count += gc.is_tracked(o)
        if isinstance(o, dict):
            stack.extend(o.values())
        elif isinstance(o, (list, tuple)):
            stack.extend(o)
    return count


def traced_bytes():
    """The memory traced, but what this tool's own lines allocated (the
    checkpoints it keeps)."""
    snapshot = tracemalloc.take_snapshot().filter_traces(
        [tracemalloc.Filter(False, os.path.abspath(__file__)), tracemalloc.Filter(False, tracemalloc.__file__)])
    return sum(t.size for t in snapshot.traces)


def checkpoint(engine, started, done, traced, records):
    gc.collect()
    return {"requests": done, "seconds": time.process_time() - started,
            "traced": traced_bytes() if traced else None,
            "resident": resident_bytes(), "objects": len(gc.get_objects()) - own_objects(records),
            "pools": pools(), "free nodes": free_nodes(engine)}


def measure(path, requests=10000, block=1000, warm=None, traced=True, retype=False, out=None):
    """The figures of `requests` requests on the file, a checkpoint after
    each `block` of them; the first `warm` (default: one block) are the
    warm-up, the checkpoint after them the base the last one is compared
    with."""
    import zelvocompletion as zc
    warm = block if warm is None else warm
    places = positions(path, retype)
    if not places:
        raise ValueError("no completion position found by rule in %s" % path)
    classes = lifetime_classes()
    try:
        import analyzerprobe  # noqa: F401  (imported before memory is traced)
    except ImportError:
        pass
    zc._gEngines.clear()
    gc.collect()
    before = alive(classes)
    first = {}
    open_after = 0
    checkpoints = []
    if traced:
        tracemalloc.start()
    started = time.process_time()
    engine = None
    try:
        for i in range(requests):
            name, text, line, column = places[i % len(places)]
            request = zc.CompletionRequest(path, line, column, text=text)
            names = zc._NamesFor(request)
            engine = request.engine
            if request.ctx.fOpenSubContexts != 0:
                open_after += 1
            if i < len(places):
                first[name] = len(names)
            del request, names
            done = i + 1
            if done == warm or done > warm and (done - warm) % block == 0 or done == requests:
                checkpoints.append(checkpoint(engine, started, done, traced, checkpoints))
                if out is not None:
                    show(checkpoints[-1], out)
    finally:
        if traced:
            tracemalloc.stop()
    del engine
    # The destroy protocol for what the engines own, then nothing held.
    for engine, _ in list(zc._gEngines.values()):
        engine._fDetailsStore.destroy()
        engine._fSpecialCasedTypesSupport.destroy()
    del engine
    zc._gEngines.clear()
    gc.collect()
    return {"file": path, "positions": first, "requests": requests, "open sub-contexts": open_after,
            "checkpoints": checkpoints, "alive before": before, "alive after": alive(classes)}


def show(cp, out):
    pools_text = " ".join("%s %d/%d" % (k, idle, used) for k, (idle, used) in cp["pools"].items())
    traced = "-" if cp["traced"] is None else "%.1f KiB" % (cp["traced"] / 1024)
    print("%6d requests %7.1f s (CPU)  traced %s  resident %.1f MiB  objects %d  free nodes %s  pools (idle/used) %s"
          % (cp["requests"], cp["seconds"], traced, cp["resident"] / 2 ** 20, cp["objects"], cp["free nodes"],
             pools_text), file=out)


def growth(figures, key):
    """(growth of `key` from the base checkpoint to the last one, requests between)."""
    base, last = figures["checkpoints"][0], figures["checkpoints"][-1]
    if base[key] is None:
        return None, 0
    return last[key] - base[key], last["requests"] - base["requests"]


def check(figures, traced_per_request=8.0, resident_bytes_total=8 << 20, objects_per_request=0.01):
    """What does not hold, as texts (empty: every bound holds). Growth is
    measured from the checkpoint after the warm-up to the last one: traced
    memory at most `traced_per_request` bytes a request on average, the
    resident size at most `resident_bytes_total` in all, tracked objects at
    most `objects_per_request` a request; every pool at most its limit, the
    free lists no longer growing, no sub-context left open, nothing alive
    after the destroy."""
    problems = []
    grown, n = growth(figures, "traced")
    if grown is not None and n and grown / n > traced_per_request:
        problems.append("traced memory grew %d bytes over %d requests" % (grown, n))
    grown, n = growth(figures, "resident")
    if grown > resident_bytes_total:
        problems.append("resident size grew %.1f MiB over %d requests" % (grown / 2 ** 20, n))
    grown, n = growth(figures, "objects")
    if n and grown / n > objects_per_request:
        problems.append("tracked objects grew by %d over %d requests" % (grown, n))
    for cp in figures["checkpoints"]:
        for kind, (idle, used) in cp["pools"].items():
            if idle > POOL_LIMIT or used > POOL_LIMIT:
                problems.append("%s: %d idle, %d in use after %d requests" % (kind, idle, used, cp["requests"]))
    grown, n = growth(figures, "free nodes")
    if grown is not None and grown > 0:
        problems.append("the free lists grew by %d nodes over %d requests" % (grown, n))
    if figures["open sub-contexts"]:
        problems.append("%d requests left a sub-context open" % figures["open sub-contexts"])
    left = {what: n for what, n in figures["alive after"].items() if n}
    if left:
        problems.append("alive after the destroy: %s" % left)
    return problems


def main(argv=None):
    import zelvocompletion as zc
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", nargs="?", default=os.path.join(zc._Stdlib312(), "tokenize.py"))
    parser.add_argument("--requests", type=int, default=10000)
    parser.add_argument("--block", type=int, default=1000)
    parser.add_argument("--warm", type=int, default=None, help="requests before the base checkpoint (one block)")
    parser.add_argument("--no-tracemalloc", action="store_true", help="leave tracemalloc off (faster)")
    parser.add_argument("--retype", action="store_true", help="each position in a text of its own (read anew)")
    args = parser.parse_args(argv)
    path = os.path.abspath(args.file)
    print("%s: %d requests, a checkpoint every %d%s" % (path, args.requests, args.block,
                                                        ", each position in a text of its own" if args.retype else ""))
    figures = measure(path, args.requests, args.block, args.warm, not args.no_tracemalloc, args.retype,
                      out=sys.stdout)
    print("positions (names at the first request): %s" % figures["positions"])
    for key, unit in (("traced", 1), ("resident", 1), ("objects", 0), ("free nodes", 0)):
        grown, n = growth(figures, key)
        if grown is not None:
            print("%s: %+d%s over the last %d requests (%+.3f a request)"
                  % (key, grown, " bytes" if unit else "", n, grown / n if n else 0.0))
    print("open sub-contexts after a request: %d" % figures["open sub-contexts"])
    print("alive before the first request: %s" % figures["alive before"])
    print("alive after the destroy: %s" % figures["alive after"])
    problems = check(figures)
    for p in problems:
        print("FAILED: " + p)
    print("ok" if not problems else "%d bound(s) not held" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
