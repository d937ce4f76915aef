"""The grammar engine against the interpreters' own parsers, in one run.

    bench_optpgen.py [--rounds N] [--build DIR]

Corpus: the 3.8 standard library outside its tests (no directory named test,
tests or idle_test; no site-packages), the files that 3.8's `parser.suite`
and 3.12's `ast.parse` both accept. Tokens: 3.8's own `tokenize` (from a
child, as tools/check/grammarcheck.py feeds them), typed with the parser driver's
tables. Measured, each as the median of N rounds with the spread:
  - the engine (pysource.optpgen's parser) in a native loop over the typed
    tokens with a builder that keeps nothing (build/bin/optpgen_bench);
  - 3.12's `ast.parse` over the same texts, in this process;
  - 3.8's `parser.suite` over the same texts, in a child;
  - for reference, one round of the engine through its Python API
    (addtoken per token, no converter) in this process.
All rates are tokens of that token stream per second. Never fails: a
benchmark, not a test.
"""

import argparse
import ast
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import tokenize

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

import grammarcheck  # noqa: E402  (the child's tokens and the driver's tables)

CHILD = r"""
import json, sys, time, parser
sys.path.insert(0, %(tools)r)
import grammarcheck_child as c
mode = sys.argv[1]
files = [l.strip() for l in sys.stdin if l.strip()]
if mode == "tokens":
    for path in files:
        try:
            source = c.read_source(path)
            parser.suite(source)
            toks = c.tokens_of(source)
        except Exception:
            continue
        sys.stdout.write(json.dumps({"file": path, "tokens": [[k, t] for k, t, _, _ in toks]}) + "\n")
else:
    sources = [c.read_source(p) for p in files]
    times = []
    for _ in range(int(sys.argv[2])):
        t0 = time.perf_counter()
        for s in sources:
            parser.suite(s)
        times.append(time.perf_counter() - t0)
    sys.stdout.write(json.dumps(times) + "\n")
"""


def corpus(exe):
    lib = subprocess.run([exe, "-c", "import os; print(os.path.dirname(os.__file__))"], capture_output=True,
                         text=True).stdout.strip()
    skip = {"test", "tests", "idle_test", "site-packages"}
    out = []
    for dirpath, dirnames, filenames in os.walk(lib):
        dirnames[:] = sorted(d for d in dirnames if d not in skip)
        out.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return out


def child(exe, args, files):
    code = CHILD % {"tools": os.path.join(ROOT, "tools", "check")}
    r = subprocess.run([exe, "-c", code] + args, input="".join(f + "\n" for f in files), capture_output=True,
                       text=True, encoding="utf-8", check=True)
    return r.stdout.splitlines()


def token_records(exe):
    """(record, text) of each file of `exe`'s library that its tokens child
    reads and that ast parses here: a record is the child's {"file",
    "tokens"}."""
    out = []
    for line in child(exe, ["tokens"], corpus(exe)):
        rec = json.loads(line)
        try:
            with tokenize.open(rec["file"]) as f:
                text = f.read()
            ast.parse(text)
        except (SyntaxError, ValueError, UnicodeDecodeError):
            continue
        out.append((rec, text))
    return out


def ast_rounds(texts, rounds):
    """The time of each of `rounds` rounds of ast.parse over the texts."""
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        for text in texts:
            ast.parse(text)
        times.append(time.perf_counter() - t0)
    return times


def summary(times):
    med = statistics.median(times)
    return med, min(times), max(times)


def rate_line(name, tokens, times):
    med, lo, hi = summary(times)
    return "  %-40s %8.2f M tokens/s  (median %.3f s, spread %.3f-%.3f s, %d rounds)" % (
        name, tokens / med / 1e6, med, lo, hi, len(times))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()
    exe38 = grammarcheck.interpreter("3.8")
    grammar = os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8")
    engine = grammarcheck.Engine(grammar)

    read = token_records(exe38)
    records, texts = [rec for rec, _ in read], [text for _, text in read]
    files = [r["file"] for r in records]
    tokens = sum(len(r["tokens"]) for r in records)

    with tempfile.NamedTemporaryFile(suffix=".tokens", delete=False) as out:
        for rec in records:
            for kind, text in rec["tokens"]:
                data = text.encode("utf-8")
                out.write(struct.pack("<ii", engine.type_of(kind, text), len(data)) + data)
            out.write(struct.pack("<ii", -1, 0))
        token_file = out.name
    try:
        native = subprocess.run([os.path.join(args.build, "bin", "optpgen_bench"), grammar, token_file,
                                 str(args.rounds)], capture_output=True, text=True)
    finally:
        os.unlink(token_file)
    if native.returncode != 0:
        print("native loop failed: " + native.stderr.strip())
        return 0
    n_tokens, n_files, _, med, lo, hi = native.stdout.split()
    assert int(n_tokens) == tokens and int(n_files) == len(files)

    ast_times = ast_rounds(texts, args.rounds)
    suite_times = json.loads(child(exe38, ["suite", str(args.rounds)], files)[0])

    fi = engine.file_input
    raw = engine.optpgen.CreateParser(engine.grammar, None)
    typed = [[(engine.type_of(k, t), None if k == "ENDMARKER" else t) for k, t in r["tokens"]] for r in records]
    t0 = time.perf_counter()
    for toks in typed:
        raw.StartParse(fi)
        add = raw.addtoken
        for i, (tp, tx) in enumerate(toks):
            add(tp, tx, i)
    py_api = time.perf_counter() - t0

    eng_med = float(med)
    print("optpgen bench: %d files of the 3.8 standard library outside its tests, %d tokens" % (len(files), tokens))
    print("  %-40s %8.2f M tokens/s  (median %.3f s, spread %.3f-%.3f s, %d rounds)" % (
        "engine, native loop, keeps nothing", tokens / eng_med / 1e6, eng_med, float(lo), float(hi), args.rounds))
    print(rate_line("3.12 ast.parse (this process)", tokens, ast_times))
    print(rate_line("3.8 parser.suite (child)", tokens, suite_times))
    print(rate_line("engine, Python API, no converter", tokens, [py_api]))
    print("  ratio engine / ast.parse:     %.1fx" % (summary(ast_times)[0] / eng_med))
    print("  ratio engine / parser.suite:  %.1fx" % (summary(suite_times)[0] / eng_med))
    return 0


if __name__ == "__main__":
    sys.exit(main())
