"""The demo's road from source to completions (tools/check/chainstages.py), timed
stage by stage over 20 fixed 3.12 standard-library files, each stage beside
its reference and the goal set for it:

    tokens            _quickbits.Tokenize vs tokenize.generate_tokens
                                                  (goal: >= 10x faster)
    logical lines     the cutter vs tokenize.generate_tokens
                                                  (goal: >= 10x faster)
    analysed lines    cut + every line analysed vs ast.parse
                                                  (goal: <= 1.0x)
    scopes and names  a fresh engine's scan of the file vs ast.parse +
                      symtable.symtable           (goal: <= 3x)
    class details     the first three top-level classes' details (no
                      reference)
    completions       warm requests at the positions the demo's rules find
                      in each file vs Jedi's warm requests at the same
                      places (Debian's python3-jedi in a child)
                                                  (goal: >= 10x faster at the median)

Each round times every file once per stage, ours and the reference in turn;
a stage's figure is the median of the rounds' totals with the spread
(min-max), its ratio the median of the rounds' ratios with their spread.
Completions: --requests warm requests per position after one, median and
p95 over all of them, and the ratio of Jedi's median to ours with the spread
of the positions' ratios. The load average is printed before and after;
under load read the ratios, not the times. A benchmark: it never fails.

    $(pyenv prefix 3.12.1)/bin/python3.12 bench/chain/bench_chain.py [--rounds N] [--requests N] [--no-jedi]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build("tools/check", testpkg=False)

import chainstages as cs  # noqa: E402
import completions_positions as cp  # noqa: E402
import zelvocompletion as zc  # noqa: E402

FILES = ["tokenize.py", "ast.py", "argparse.py", "asyncio/base_events.py", "collections/__init__.py",
         "dataclasses.py", "email/message.py", "enum.py", "functools.py", "inspect.py", "json/decoder.py",
         "logging/__init__.py", "pathlib.py", "shutil.py", "subprocess.py", "textwrap.py", "threading.py",
         "typing.py", "unittest/case.py", "urllib/parse.py"]

# stage -> (reference, how the figure reads, the goal)
#   "faster": reference time / ours, at least the goal; "cost": ours / reference, at most the goal
GOALS = {
    "tokens": ("tokenize", "faster", 10.0),
    "logical lines": ("tokenize", "faster", 10.0),
    "analysed lines": ("ast.parse", "cost", 1.0),
    "scopes and names": ("ast.parse + symtable", "cost", 3.0),
    "class details": (None, None, None),
}


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def clock(fn):
    t = time.perf_counter()
    result = fn()
    return time.perf_counter() - t, result


def one_round(chains):
    """{stage: (ours s, reference s or None)} over every file, once."""
    out = {stage: [0.0, 0.0] for stage in GOALS}

    def add(stage, ours, ref=0.0):
        out[stage][0] += ours
        out[stage][1] += ref

    for chain in chains:
        text = chain.text
        add("tokens", clock(chain.tokens)[0], clock(lambda: cs.reference_tokens(text))[0])
        cut, lines = clock(chain.logical_lines)
        add("logical lines", cut, clock(lambda: cs.reference_tokens(text))[0])
        analysed = clock(lambda: chain.analyse(chain.logical_lines()))[0]
        add("analysed lines", analysed, clock(lambda: cs.reference_parse(text))[0])
        scanned, (engine, loc, _) = clock(chain.scan)
        add("scopes and names", scanned, clock(lambda: (cs.reference_parse(text),
                                                         cs.reference_symbols(text, chain.path)))[0])
        add("class details", clock(lambda: chain.class_details(engine, loc, chain.class_names()))[0])
    return out


def spread(values, fmt="%.2f"):
    return (fmt + "  (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def verdict(figure, how, goal):
    return "met" if (figure >= goal if how == "faster" else figure <= goal) else "NOT met"


def stages(chains, rounds):
    one_round(chains)  # warm-up: the package's first calls, the interpreter's caches
    totals = {stage: ([], []) for stage in GOALS}
    for _ in range(rounds):
        for stage, (ours, ref) in one_round(chains).items():
            totals[stage][0].append(ours * 1e3)
            totals[stage][1].append(ref * 1e3)
    print("%-17s %-27s %-21s %-27s %-24s %s" % ("stage", "ours ms", "reference", "its ms", "figure", "goal"))
    for stage, (ref_name, how, goal) in GOALS.items():
        ours, ref = totals[stage]
        if ref_name is None:
            print("%-17s %-27s %-21s" % (stage, spread(ours), "-"))
            continue
        ratios = [r / o if how == "faster" else o / r for o, r in zip(ours, ref)]
        figure = statistics.median(ratios)
        print("%-17s %-27s %-21s %-27s %-24s %s %.1fx: %s" % (
            stage, spread(ours), ref_name, spread(ref), spread(ratios, "%.2fx"),
            ">=" if how == "faster" else "<=", goal, verdict(figure, how, goal)))


def completions(chains, requests, with_jedi):
    ours, theirs, ratios, positions = [], [], [], 0
    jedi, why = None, None
    if with_jedi:
        try:
            from completionsjedicheck import Jedi
            jedi = Jedi()
        except Exception as e:  # noqa: BLE001  (no Jedi on this machine)
            why = "%s: %s" % (type(e).__name__, e)
    else:
        why = "--no-jedi"
    try:
        for chain in chains:
            for _, pattern, insert, _ in cp.by_rule(chain.text):
                edited, line, column = cp.place(chain.text, pattern, insert)
                chain.complete(edited, line, column)
                mine = []
                for _ in range(requests):
                    mine.append(clock(lambda: chain.complete(edited, line, column))[0] * 1e3)
                ours += mine
                positions += 1
                if jedi is None:
                    continue
                answer = jedi.ask(chain.path, edited, line, column, chain.search, repeat=requests + 1)
                warm = answer["ms"][1:]
                theirs += warm
                ratios.append(statistics.median(warm) / statistics.median(mine))
    finally:
        if jedi is not None:
            jedi.close()
    print("completions at %d positions found by rule, %d warm requests each (after one):" % (positions, requests))
    if not ours:
        print("  no position found")
        return
    p95 = sorted(ours)[min(len(ours) - 1, int(round(0.95 * (len(ours) - 1))))]
    print("  ours  median %.2f ms, p95 %.2f ms" % (statistics.median(ours), p95))
    if not theirs:
        print("  without Jedi (%s)" % why)
        return
    jp95 = sorted(theirs)[min(len(theirs) - 1, int(round(0.95 * (len(theirs) - 1))))]
    figure = statistics.median(theirs) / statistics.median(ours)
    print("  Jedi %s  median %.2f ms, p95 %.2f ms" % (jedi.header.get("jedi", "?"), statistics.median(theirs), jp95))
    print("  Jedi / ours at the median %.1fx (positions %.1fx-%.1fx); goal >= 10x faster: %s"
          % (figure, min(ratios), max(ratios), "met" if figure >= 10 else "NOT met"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--requests", type=int, default=7, help="warm completion requests per position")
    ap.add_argument("--no-jedi", action="store_true", help="leave Jedi out")
    args = ap.parse_args()
    lib = zc._Stdlib312()
    chains = []
    for rel in FILES:
        path = os.path.join(lib, rel)
        with open(path, encoding="utf-8") as f:
            chains.append(cs.Chain(path, f.read()))
    lines = sum(len(c.logical_lines()) for c in chains)
    started = time.perf_counter()
    print("the analysis chain over %d files of %s (%d logical lines); %d rounds; load average %s"
          % (len(chains), lib, lines, args.rounds, load()))
    stages(chains, args.rounds)
    completions(chains, args.requests, not args.no_jedi)
    print("load average %s; %.1f s" % (load(), time.perf_counter() - started))


if __name__ == "__main__":
    main()
