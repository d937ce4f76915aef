"""The grammar engine with pysource.nodelore's node factory and hand-back
against 3.12's `ast.parse`, in one run.

    bench_nodelore.py [--rounds N]

Corpus: the grammar engine bench's (bench/optpgen/bench_optpgen.py): the 3.8
standard library outside its tests, the files that 3.8's `parser.suite` and
3.12's `ast.parse` both accept, with 3.8's own tokens typed by the parser
driver's tables. Per file and round: the engine fed natively through its
table (optpgenconsumer.native_parse) with the node factory as its
converter (the node module's test consumer), then the tree handed back with
FinishedWithNode; against `ast.parse` of the file's text. One warm-up round
fills the free lists first; the node allocations of the timed rounds are
counted by the class callables the factory is given and, for every node
class, by the node objects the collector knows before and after. Each rate
is the median of N rounds with the spread. Never fails: a benchmark, not a
test.
"""

import argparse
import gc
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
sys.path.insert(0, os.path.join(ROOT, "bench", "optpgen"))

import bench_optpgen  # noqa: E402  (the corpus and its tokens)
import grammarcheck  # noqa: E402
import nodecheck  # noqa: E402


def rate_line(name, tokens, times):
    med = statistics.median(times)
    return "  %-44s %7.2f M tokens/s  (median %.3f s, spread %.3f-%.3f s, %d rounds)" % (
        name, tokens / med / 1e6, med, min(times), max(times), len(times))


def live_nodes(node_type):
    return {id(o) for o in gc.get_objects() if isinstance(o, node_type)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=7)
    args = ap.parse_args()
    exe38 = grammarcheck.interpreter("3.8")
    grammar = os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8")
    tables = nodecheck.Tables(grammar)

    read = bench_optpgen.token_records(exe38)
    feeds, texts = [tables.feed(rec["tokens"]) for rec, _ in read], [text for _, text in read]
    tokens = sum(len(f) for f in feeds)
    keywords = nodecheck.header_kwlist(exe38)
    side = nodecheck.SIDES["native"](tables, frozenset(keywords))
    parse, discard = side.parse, side.discard
    from pysource import nodelore

    def one_round():
        t0 = time.perf_counter()
        for feed in feeds:
            discard(parse(feed))
        return time.perf_counter() - t0

    warm = one_round()
    made_warm = side.created()
    gc.collect()
    before = live_nodes(nodelore.CNode)
    made_before = side.created()
    ours = [one_round() for _ in range(args.rounds)]
    made = side.created() - made_before
    gc.collect()
    fresh = len(live_nodes(nodelore.CNode) - before)

    theirs = bench_optpgen.ast_rounds(texts, args.rounds)

    print("nodelore bench: %d files of the 3.8 standard library outside its tests, %d tokens" % (len(feeds), tokens))
    print(rate_line("engine + factory + hand-back (warm)", tokens, ours))
    print(rate_line("3.12 ast.parse", tokens, theirs))
    print("  %-44s %7.2f M tokens/s  (%.3f s, %d nodes created)" % ("warm-up round (empty free lists)",
                                                                   tokens / warm / 1e6, warm, made_warm))
    print("  ratio ast.parse / ours:  %.2fx (spread %.2f-%.2fx)" % (
        statistics.median(theirs) / statistics.median(ours), min(theirs) / max(ours), max(theirs) / min(ours)))
    print("  node allocations after the warm-up: %d by the class callables, %d new node objects" % (made, fresh))
    return 0


if __name__ == "__main__":
    sys.exit(main())
