"""A long editing session against the IDE's completion requests, two ways:

    drift   the same warm request (a position of
            tools/check/completions_positions.py) early in a session and again
            after requests on --files other standard-library files: ms per
            request, median of --rounds with its spread, and the os.stat
            calls of one warm request late      (goal: late within 1.3x of
            early; a handful of stat calls)
    memory  --requests requests over --session-files files (each a position
            its file's text gives by rule), ours and Jedi's, each side in a
            child of its own: the child's peak resident memory, as the
            kernel reports it when the child ends, and how long the session
            took        (goal: ours no more than Jedi's)

    bench_session.py [--rounds N] [--files N] [--requests N] [--session-files N]
                     [--jedi-python EXE] [--no-jedi] [--seed S]

Never fails: a benchmark, not a test. The load average is printed before
and after; under load, take the figures as ratios, not as times.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import BUILD, use_build  # noqa: E402

use_build("tools/check", testpkg=False)

import completions_positions  # noqa: E402
from completionsjedicheck import Jedi  # noqa: E402

# the positions timed early and late
kDriftPositions = ["module attr", "self attr", "function locals", "class attr, bases"]
# the library's directories no session goes into
kSkipped = frozenset(["test", "tests", "site-packages", "idlelib", "tkinter", "lib2to3", "__pycache__", "turtledemo"])


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def library_files(lib, seed):
    """The library's .py files outside kSkipped, in an order of the seed."""
    files = []
    for root, dirs, names in os.walk(lib):
        dirs[:] = sorted(d for d in dirs if d not in kSkipped)
        files += [os.path.join(root, n) for n in sorted(names) if n.endswith(".py")]
    random.Random(seed).shuffle(files)
    return files


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeDecodeError):
        return None


def session(lib, count, files, seed):
    """`count` requests (path, text, line, column) over `files` files: each
    a position its file's text gives by rule, the files taken at random."""
    texts = {}
    for path in library_files(lib, seed):
        text = read(path)
        if text and completions_positions.by_rule(text):
            texts[path] = text
        if len(texts) == files:
            break
    rng = random.Random(seed)
    paths = sorted(texts)
    out = []
    for _ in range(count):
        path = rng.choice(paths)
        _, pattern, insert, _ = rng.choice(completions_positions.by_rule(texts[path]))
        out.append((path,) + completions_positions.place(texts[path], pattern, insert))
    return out


def spread(times):
    """Median with the lowest and highest of the rounds."""
    return "%7.2f ms (%.2f-%.2f)" % (statistics.median(times), min(times), max(times))


# --- the children ---------------------------------------------------------------------------------

def child_drift(args):
    import zelvocompletion as zc
    lib = zc._Stdlib312()

    def warm(name):
        path, text, line, column = completions_positions.make(lib, name)
        zc.GetCompletionNames(path, line, column, text=text)
        times = []
        for _ in range(args.rounds):
            started = time.perf_counter()
            zc.GetCompletionNames(path, line, column, text=text)
            times.append(1000.0 * (time.perf_counter() - started))
        return times

    early = {name: warm(name) for name in kDriftPositions}
    own = {os.path.join(lib, completions_positions.POSITIONS[n][0]) for n in kDriftPositions}
    done, started = 0, time.perf_counter()
    for path in library_files(lib, args.seed):
        if done == args.files:
            break
        text = read(path)
        if text is None or path in own:
            continue
        rows = text.split("\n")
        try:
            zc.GetCompletionNames(path, len(rows), len(rows[-1]), text=text)
        except Exception:  # (a benchmark goes on)
            continue
        done += 1
    between = time.perf_counter() - started
    late = {name: warm(name) for name in kDriftPositions}
    stats = {}
    real = os.stat
    for name in kDriftPositions:
        path, text, line, column = completions_positions.make(lib, name)
        calls = [0]

        def counting(*a, **k):
            calls[0] += 1
            return real(*a, **k)
        os.stat = counting
        try:
            zc.GetCompletionNames(path, line, column, text=text)
        finally:
            os.stat = real
        stats[name] = calls[0]
    json.dump({"early": early, "late": late, "stats": stats, "files": done, "between": between}, sys.stdout)


def child_session(args):
    import zelvocompletion as zc
    requests = json.load(sys.stdin)
    failed = 0
    for path, text, line, column in requests:
        try:
            zc.GetCompletionNames(path, line, column, text=text)
        except Exception:  # (counted: a benchmark goes on)
            failed += 1
    json.dump({"failed": failed}, sys.stdout)


def run_child(mode, args, requests=None):
    """(the child's JSON answer, its peak resident memory in MiB, seconds)."""
    import tempfile
    command = [sys.executable, os.path.abspath(__file__), "--child", mode, "--rounds", str(args.rounds),
               "--files", str(args.files), "--seed", str(args.seed)]
    with tempfile.TemporaryFile("w+", encoding="utf-8") as given:
        json.dump(requests or [], given)
        given.seek(0)
        started = time.perf_counter()
        child = subprocess.Popen(command, stdin=given, stdout=subprocess.PIPE, text=True)
        out = child.stdout.read()
        child.stdout.close()
        peak = reaped_peak(child)
    if child.returncode:
        raise SystemExit("the %s child ended with %d" % (mode, child.returncode))
    return json.loads(out), peak, time.perf_counter() - started


def reaped_peak(child):
    """Waits for the child; its own peak resident memory (MiB), as the
    kernel reports it for that child alone."""
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024.0


def jedi_session(requests, exe, search_path):
    """(Jedi's peak resident memory in MiB, seconds, failures) over the requests."""
    jedi = Jedi(exe)
    failed = 0
    started = time.perf_counter()
    for path, text, line, column in requests:
        try:
            jedi.ask(path, text, line, column, search_path(path))
        except RuntimeError:
            failed += 1
    took = time.perf_counter() - started
    jedi.child.stdin.close()
    return reaped_peak(jedi.child), took, failed


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=int, default=15, help="warm requests per position, early and late")
    ap.add_argument("--files", type=int, default=300, help="other files requested between early and late")
    ap.add_argument("--requests", type=int, default=2000, help="requests of the memory session (0: none)")
    ap.add_argument("--session-files", type=int, default=250, help="files the memory session goes over")
    ap.add_argument("--jedi-python", default="/usr/bin/python3", help="the interpreter that has Jedi")
    ap.add_argument("--no-jedi", action="store_true", help="leave Jedi's session out")
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--child", choices=["drift", "session"], help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    if args.child == "drift":
        return child_drift(args)
    if args.child == "session":
        return child_session(args)

    print("load before: %s" % load())
    drift, _, _ = run_child("drift", args)
    print("drift: %d rounds per position, %d other files between (%.1f s)" % (args.rounds, drift["files"],
                                                                              drift["between"]))
    for name in kDriftPositions:
        early, late = drift["early"][name], drift["late"][name]
        print("  %-20s early %s   late %s   x%.2f   os.stat late %d" % (
            name, spread(early), spread(late), statistics.median(late) / statistics.median(early),
            drift["stats"][name]))
    if args.requests:
        import zelvocompletion as zc
        requests = session(zc._Stdlib312(), args.requests, args.session_files, args.seed)
        answer, peak, took = run_child("session", args, requests)
        print("memory: %d requests over %d files" % (len(requests), len({r[0] for r in requests})))
        print("  ours  peak %7.1f MiB  %6.1f s  (%d failed)" % (peak, took, answer["failed"]))
        if not args.no_jedi:
            search = lambda path: list(zc._SearchPathKey(path, None))
            jedi_peak, jedi_took, failed = jedi_session(requests, args.jedi_python, search)
            print("  Jedi  peak %7.1f MiB  %6.1f s  (%d failed; %s)" % (jedi_peak, jedi_took, failed,
                                                                        args.jedi_python))
            print("  ours / Jedi: %.2f" % (peak / jedi_peak if jedi_peak else float("inf")))
    print("load after: %s" % load())
    return 0


if __name__ == "__main__":
    sys.exit(main())
