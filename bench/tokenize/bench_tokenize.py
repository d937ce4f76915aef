"""Tokenizer speed on the 3.12 standard library, against CPython's tokenize.

Prints, from one run: tokens per second of _quickbits.Tokenize, of a
CStringTokenizer.Next() loop and of tokenize.generate_tokens over every .py
file of the standard library (decoded once, in memory), their ratios, where
the time of one token goes in the Python-visible forms, and the native core's
figures from bench/tokcore. Every figure is the median of --rounds rounds
with the spread (lowest..highest); the ratios are taken round by round, the
passes of a round running back to back. The build type and the core's path
(fast or scalar) are those of the build directory given.

    scripts/build && $(pyenv prefix 3.12.1)/bin/python3.12 bench/tokenize/bench_tokenize.py [--rounds N] [--build DIR]
"""

import argparse
import io
import os
import re
import statistics
import subprocess
import sys
import time
import tokenize

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="build directory whose pkg/ is measured (build/scalar: the fast paths off)")
    return parser.parse_args()


ARGS = parse_args()
sys.path.insert(0, os.path.join(ARGS.build, "pkg"))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

from pysource import _quickbits as qb  # noqa: E402
import tokcheck  # noqa: E402


def load_corpus():
    texts = []
    for path in tokcheck.stdlib_files():
        try:
            texts.append(tokcheck.read_source(path))
        except (SyntaxError, UnicodeDecodeError):
            pass
    return texts


def build_settings(build):
    found = {}
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for name in ("CMAKE_BUILD_TYPE", "ZELVO_TOKCORE_FAST"):
                m = re.search(r"^%s:\w+=(.*)$" % name, f.read(), re.M)
                f.seek(0)
                found[name] = m.group(1) if m else "?"
    except OSError:
        pass
    return found.get("CMAKE_BUILD_TYPE", "?"), {"ON": "fast", "OFF": "scalar"}.get(found.get("ZELVO_TOKCORE_FAST"), "?")


# The passes. Each returns the number of tokens it saw.

def run_tokenize(texts):
    n = 0
    for text in texts:
        n += len(qb.Tokenize(text))
    return n


def run_tokenize_lists(texts):
    n = 0
    for text in texts:
        n += len(qb.Tokenize(text, [], []))
    return n


def run_next_loop(texts):
    n = 0
    tok = qb.CStringTokenizer(None)
    for text in texts:
        tok.InitWith(text)
        while not tok.fDone:
            tok.fTokenID
            tok.Next()
            n += 1
    return n


def run_cpython(texts):
    n = 0
    for text in texts:
        try:
            for _ in tokenize.generate_tokens(io.StringIO(text).readline):
                n += 1
        except (SyntaxError, tokenize.TokenError):
            pass
    return n


# The parts of one Next() loop step, each on its own, as many times as the
# corpus has tokens: a Next() call on a done tokenizer (the call without the
# scanning), the two property reads, and the loop itself.

def make_part(n, body):
    def run(_texts):
        tok = qb.CStringTokenizer(None)
        tok.InitWith("")
        count = 0
        if body == "next":
            while count < n:
                tok.Next()
                count += 1
        elif body == "token_id":
            while count < n:
                tok.fTokenID
                count += 1
        elif body == "done":
            while count < n:
                tok.fDone
                count += 1
        else:
            while count < n:
                count += 1
        return n
    return run


def timed_rounds(passes, texts, rounds):
    """{name: [seconds per round]} and {name: tokens}; the passes of a round run back to back."""
    secs = {name: [] for name, _ in passes}
    counts = {}
    for _ in range(rounds):
        for name, fn in passes:
            t0 = time.perf_counter()
            counts[name] = fn(texts)
            secs[name].append(time.perf_counter() - t0)
    return secs, counts


def spread(values, fmt):
    return ("%s..%s" % (fmt, fmt)) % (min(values), max(values))


def main():
    texts = load_corpus()
    size = sum(len(t.encode()) for t in texts)
    build_type, path = build_settings(ARGS.build)
    print("corpus: %d files of the Python %s standard library, %.1f MB; build %s (type %s, %s core path); "
          "median of %d rounds (spread: lowest..highest)"
          % (len(texts), sys.version.split()[0], size / 1e6, ARGS.build, build_type, path, ARGS.rounds))

    main_passes = [("Tokenize", run_tokenize), ("CStringTokenizer.Next loop", run_next_loop),
                   ("tokenize.generate_tokens", run_cpython)]
    secs, counts = timed_rounds(main_passes, texts, ARGS.rounds)
    ref = "tokenize.generate_tokens"
    for name, _ in main_passes:
        rates = [counts[name] / s / 1e6 for s in secs[name]]
        print("  %-28s %9d tokens  %6.2f M tokens/s (%s)"
              % (name, counts[name], statistics.median(rates), spread(rates, "%.2f")))
    for name in ("Tokenize", "CStringTokenizer.Next loop"):
        ratios = [(counts[name] / a) / (counts[ref] / b) for a, b in zip(secs[name], secs[ref])]
        print("  %-28s x%.1f the tokens per second of tokenize (%s)"
              % (name, statistics.median(ratios), spread(ratios, "%.1f")))

    core_ns, batch_ns = native_core(texts)

    n = counts["CStringTokenizer.Next loop"]
    part_passes = [("Tokenize with start and type lists", run_tokenize_lists),
                   ("Next() on a done tokenizer", make_part(n, "next")),
                   ("fTokenID read", make_part(n, "token_id")),
                   ("fDone read", make_part(n, "done")),
                   ("the Python loop alone", make_part(n, "loop"))]
    part_secs, part_counts = timed_rounds(part_passes, texts, ARGS.rounds)
    part_secs.update(secs)
    part_counts.update(counts)

    def ns(name):
        return statistics.median(s / part_counts[name] * 1e9 for s in part_secs[name])

    print("where the time of one token goes (ns per token, medians):")
    if core_ns:
        print("  %-40s %6.1f" % ("native core alone, a step a token (split)", core_ns))
    if batch_ns:
        print("  %-40s %6.1f" % ("native core alone, in batches (split)", batch_ns))
    # Tokenize takes its tokens in batches.
    for name in ("Tokenize", "Tokenize with start and type lists"):
        extra = "  (beyond the core: %.1f)" % (ns(name) - batch_ns) if batch_ns else ""
        print("  %-40s %6.1f%s" % (name, ns(name), extra))
    print("  %-40s %6.1f" % ("CStringTokenizer.Next loop", ns("CStringTokenizer.Next loop")))
    loop = ns("the Python loop alone")
    for name in ("Next() on a done tokenizer", "fTokenID read", "fDone read"):
        print("    %-38s %6.1f  (beyond the loop: %.1f)" % (name, ns(name), ns(name) - loop))
    print("    %-38s %6.1f" % ("the Python loop alone", loop))


def native_core(texts):
    """Runs bench/tokcore and prints its report; returns the core's ns per token (split, file by file), a step
    a token and in batches."""
    exe = os.path.join(ARGS.build, "bin", "tokcore_bench")
    if not os.path.exists(exe):
        print("  (build bench/tokcore in %s for the native core's figures)" % ARGS.build)
        return None, None
    out = subprocess.run([exe, "--rounds", str(ARGS.rounds)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        print("  " + line)
    def figure(name):
        m = re.search(r"^file by file:.*?%s .*?([\d.]+) ns/token" % name, out, re.M | re.S)
        return float(m.group(1)) if m else None
    return figure("core split"), figure("batch split")


if __name__ == "__main__":
    main()
