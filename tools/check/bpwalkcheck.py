"""Checks the tracer's any-breakpoint walk over every code object of each
interpreter's standard library.

Before 3.11 the walk reads co_lnotab; tracer_lnotab_lines (the walk itself,
built with the tracer) gives the lines it tests. Every line that
dis.findlinestarts gives must be among them, and a line that is not must come
from a split delta: a step followed by a pair that moves no address (a line
delta too large for one pair, or the table's first pairs). From 3.11 on the
walk tests every line co_lines() gives; the check is that those cover every
line dis.findlinestarts gives.

On 3.10 a generator or coroutine begins with an instruction of no line
(GEN_START), which the line table gives to the first line: the walk tests the
def line there, a line no event comes from. That costs a frame tracing and
never a stop; it is counted apart. So are lines of 3.8 and 3.9 tables whose
address lies past the end of the code (code the optimiser dropped), which
dis.findlinestarts leaves out since 3.8.

    bpwalkcheck.py [--sample N] [--lib DIR] --walker PATH PYTHON...

--sample N checks every N-th file only (the test suite's run); by default the
whole library. --lib DIR compiles the .py files below the directories given
(any code, such as installed packages) with each interpreter instead; files an
interpreter does not compile are counted and left out. Exits 1 when any code object fails.
"""

import argparse
import json
import subprocess
import sys

from refchildren import add_lib_option

# Run by each interpreter: one JSON line per code object of the library.
CHILD = r'''
import dis, json, os, sys
sample = int(sys.argv[1])
paths = []
for lib in sys.argv[2:] or [os.path.dirname(os.__file__)]:
    for root, dirs, files in os.walk(lib):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "dist-packages", "__pycache__"))
        paths.extend(os.path.join(root, f) for f in sorted(files) if f.endswith(".py"))
skipped = 0
for index, path in enumerate(paths):
    if index % sample:
        continue
    try:
        with open(path, "rb") as f:
            code = compile(f.read(), path, "exec", 0, True)
    except (SyntaxError, ValueError, UnicodeDecodeError):
        skipped += 1
        continue
    stack = [code]
    while stack:
        co = stack.pop()
        stack.extend(c for c in co.co_consts if hasattr(c, "co_code"))
        record = {"file": path, "name": co.co_name, "first": co.co_firstlineno, "gen": bool(co.co_flags & 0x2a0),
                  "starts": sorted(set(line for _, line in dis.findlinestarts(co) if line is not None))}
        if hasattr(co, "co_lines") and sys.version_info >= (3, 11):
            record["lines"] = sorted(set(line for _, _, line in co.co_lines() if line is not None))
        else:
            table = bytearray(co.co_lnotab)
            record["lnotab"] = "".join("%02x" % b for b in table)
            record["size"] = len(co.co_code)
        sys.stdout.write(json.dumps(record) + "\n")
sys.stdout.write(json.dumps({"skipped": skipped, "version": "%d.%d" % sys.version_info[:2]}) + "\n")
'''


def split_steps(table):
    """The address delta that follows each step of the walk (None for the
    last), and the address each step starts at."""
    deltas = [table[i] for i in range(0, len(table) - 1, 2)]
    starts, address = [], 0
    for delta in deltas:
        starts.append(address)
        address += delta
    return deltas + [None], starts + [address]


def check(python, walker, sample, libs=()):
    out = subprocess.run([python, "-c", CHILD, str(sample)] + list(libs), capture_output=True, check=True).stdout
    records = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    tail = records.pop()
    failures, extra, generator_firsts, past_end, codes = [], 0, 0, 0, len(records)
    files = len(set(r["file"] for r in records))
    tables = [r for r in records if "lnotab" in r]
    if tables:
        signed = 0 if tail["version"] == "2.7" else 1
        feed = "".join("%d %d %s\n" % (r["first"], signed, r["lnotab"] or "-") for r in tables)
        walked = subprocess.run([walker], input=feed.encode(), capture_output=True, check=True).stdout
        for record, line in zip(tables, walked.decode().splitlines()):
            steps = [int(n) for n in line.split()]
            starts = set(record["starts"])
            missing = starts - set(steps)
            table = bytes.fromhex(record["lnotab"])
            follows, addresses = split_steps(table)
            stray = []
            for n, after, address in zip(steps, follows, addresses):
                if n in starts or after == 0:
                    continue
                if address >= record["size"] and tail["version"] in ("3.8", "3.9"):
                    past_end += 1
                else:
                    stray.append(n)
            if tail["version"] == "3.10" and record["gen"] and stray == [record["first"]] == steps[:1]:
                generator_firsts += 1
                stray = []
            extra += sum(1 for n in steps if n not in starts)
            if missing or stray:
                failures.append("%s:%s (line %d): not tested %s, extra not at a split delta %s" % (
                    record["file"], record["name"], record["first"], sorted(missing), stray))
    for record in records:
        if "lines" in record:
            missing = set(record["starts"]) - set(record["lines"])
            extra += len(set(record["lines"]) - set(record["starts"]))
            if missing:
                failures.append("%s:%s: co_lines misses %s" % (record["file"], record["name"], sorted(missing)))
    road = "co_lnotab" if tables else "co_lines()"
    print("python %s (%s): %d files (%d not compiled), %d code objects, %d extra lines tested "
          "(%d generator def lines, %d past the code's end), %d failures" % (
              tail["version"], road, files, tail["skipped"], codes, extra, generator_firsts, past_end,
              len(failures)))
    for failure in failures[:10]:
        print("  " + failure)
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sample", type=int, default=1, help="check every N-th file")
    parser.add_argument("--walker", required=True, help="the tracer_lnotab_lines program")
    parser.add_argument("pythons", nargs="+")
    add_lib_option(parser)
    args = parser.parse_args()
    passed = sum(1 for python in args.pythons if check(python, args.walker, max(args.sample, 1), args.lib or ()))
    print("%d passed, %d failed (interpreters)" % (passed, len(args.pythons) - passed))
    return 0 if passed == len(args.pythons) else 1


if __name__ == "__main__":
    sys.exit(main())
