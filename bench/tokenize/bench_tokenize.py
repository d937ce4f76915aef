"""Tokenizer speed on the 3.12 standard library, against CPython's tokenize.

Prints, from one run: tokens per second of _quickbits.Tokenize, of a
CStringTokenizer.Next() loop and of tokenize.generate_tokens over every .py
file of the standard library (decoded once, in memory; best of --repeat
runs), their ratios, and the native core's MB/s from bench/tokcore.

    scripts/build && build/.../python3.12 bench/tokenize/bench_tokenize.py [--repeat N]
"""

import argparse
import io
import json
import os
import subprocess
import sys
import time
import tokenize

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "build", "pkg"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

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


def run_tokenize(texts):
    n = 0
    for text in texts:
        n += len(qb.Tokenize(text))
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


def best(fn, texts, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        n = fn(texts)
        times.append(time.perf_counter() - t0)
    return n, min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    texts = load_corpus()
    size = sum(len(t.encode()) for t in texts)
    print("corpus: %d files of the Python %s standard library, %.1f MB; best of %d runs"
          % (len(texts), sys.version.split()[0], size / 1e6, args.repeat))
    results = {}
    for name, fn in (("Tokenize", run_tokenize), ("CStringTokenizer.Next loop", run_next_loop),
                     ("tokenize.generate_tokens", run_cpython)):
        n, secs = best(fn, texts, args.repeat)
        results[name] = n / secs
        print("  %-28s %10d tokens in %6.3f s = %6.2f M tokens/s" % (name, n, secs, n / secs / 1e6))
    ref = results["tokenize.generate_tokens"]
    for name in ("Tokenize", "CStringTokenizer.Next loop"):
        print("  %-28s x%.1f the tokens per second of tokenize" % (name, results[name] / ref))
    exe = os.path.join(ROOT, "build", "bin", "tokcore_bench")
    if os.path.exists(exe):
        out = subprocess.run([exe, "--benchmark_repetitions=%d" % args.repeat, "--benchmark_format=json"],
                             capture_output=True, text=True).stdout
        rates = {}
        for run in json.loads(out)["benchmarks"]:
            if run.get("run_type") == "iteration":
                name = run["run_name"][3:]
                rates[name] = max(rates.get(name, 0.0), run["bytes_per_second"] / 1e6)
        for name, mbs in rates.items():
            print("  native core, %-28s %6.0f MB/s (best of %d)" % (name, mbs, args.repeat))
    else:
        print("  (build bench/tokcore for the native core's figure)")


if __name__ == "__main__":
    main()
