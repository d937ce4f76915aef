"""Tracer overhead beside its references, in one run.

For each interpreter (3.12, 3.11, 3.8, 2.7 by default) the same CPU-bound
workload (workload.py: recursive calls and a loop) is timed untraced, under a
no-op C trace function installed with PyEval_SetTrace (the floor of any tracer
built on the trace function; notrace.c, compiled here per interpreter), under
a no-op Python sys.settrace function, under bdb with one breakpoint elsewhere,
and under framehook_x64 with tracing started and no stop requested. Each mode
runs in processes of its own, the modes taking turns; the median of the rounds counts, with
their spread; the slowdowns are against the untraced time of the same round. Further modes: 100
breakpoints in a file that never runs, 100 on never-run lines of the workload's own file (and bdb
with the same), one breakpoint set and cleared every 0.05 s from another thread, and the idle thread on
with a 0.1 s period (3.7 and later). A benchmark, not a test: it never fails a build.

With --callgrind the untraced, floor and tracer modes are counted in instructions instead (one
process each under valgrind, unmoved by the machine's load): the whole workload's ratio tracer/floor,
and what the tracer adds over the floor per line event (from the loop) and per call with its return
(from the recursion, its lines taken off at the loop's rate).

With --modes only the modes named run (untraced, floor and tracer always do): the tracer's own
figure, tracer/floor, is also given round by round (the two run next to each other in each round).

    run_bench.py [--repeats N] [--rounds N] [--modes MODE,...] [--callgrind] [VERSION ...]
"""

import argparse
import ast
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import instructions  # noqa: E402

MODES = ["untraced", "floor", "settrace", "bdb", "tracer", "tracer-bp-elsewhere", "bdb-own", "tracer-bp-own",
         "tracer-toggle", "tracer-idle"]
TITLES = {"tracer-bp-elsewhere": "100 bps elsewhere", "bdb-own": "bdb, 100 own", "tracer-bp-own": "100 own",
          "tracer-toggle": "toggled", "tracer-idle": "idle thread"}


def interpreter(version):
    root = subprocess.check_output(["pyenv", "root"]).decode().strip()
    for name in sorted(os.listdir(os.path.join(root, "versions"))):
        if name == version or name.startswith(version + "."):
            return os.path.join(root, "versions", name, "bin", "python" + version)
    raise SystemExit("no pyenv interpreter " + version)


def build_floor(python, out_dir):
    info = subprocess.check_output([python, "-c", "import sysconfig; print(sysconfig.get_paths()['include'])"])
    include = info.decode().strip()
    subprocess.check_call(["cc", "-O2", "-shared", "-fPIC", "-I" + include, os.path.join(HERE, "notrace.c"),
                           "-o", os.path.join(out_dir, "notrace.so")])


def load():
    """The machine's load average over 1, 5 and 15 minutes: other work slows the runs unevenly."""
    return " ".join("%.2f" % value for value in os.getloadavg())


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


def callgrind(versions, build):
    """Instruction counts of the workload's two halves per mode."""
    print("workload: fib(24), then a 1000000-step loop, once per process under callgrind; the tracer as in the "
          "tracer mode (started, no stop)")
    for version in versions:
        python = interpreter(version)
        scratch = tempfile.mkdtemp()
        build_floor(python, scratch)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([scratch, os.path.join(build, "pkg")]))
        fib_events, loop_events = ast.literal_eval(subprocess.check_output([python, os.path.join(HERE, "workload.py"), "count",
                                                                "1"], env=env).decode())
        counts = {}
        for mode in ("untraced", "floor", "tracer"):
            _, phases = instructions.run(os.path.join(HERE, "workload.py"), [mode, "1", "mark"], python, env)
            counts[mode] = phases[:2]  # the recursion, the loop
        per_line = float(counts["tracer"][1] - counts["floor"][1]) / loop_events["line"]
        per_call = (counts["tracer"][0] - counts["floor"][0] - per_line * fib_events["line"]) / fib_events["call"]
        floor, tracer = sum(counts["floor"]), sum(counts["tracer"])
        print("python %s: untraced %d, floor %d, tracer %d instructions; tracer/floor %.3f; over the floor: "
              "%.1f per line event, %.0f per call and return" % (
                  version, sum(counts["untraced"]), floor, tracer, float(tracer) / floor, per_line, per_call))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3, help="timed runs per process")
    parser.add_argument("--rounds", type=int, default=5, help="processes per mode, taking turns")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--callgrind", action="store_true", help="count instructions instead of timing")
    parser.add_argument("--modes", default=",".join(MODES), help="the modes to run, comma-separated")
    parser.add_argument("versions", nargs="*", default=["3.12", "3.11", "3.8", "2.7"])
    args = parser.parse_args()
    if args.callgrind:
        return callgrind(args.versions, args.build)
    print("workload: fib(24) + a 1000000-step loop; median of %d rounds (the modes take turns), best of %d runs "
          "per process; slowdown against the untraced time of the same round, with the spread of the rounds"
          % (args.rounds, args.repeats))
    print("  modes: floor = no-op C trace function; bdb = one breakpoint elsewhere; tracer = started, no stop; "
          "100 bps elsewhere = in a file never run; 100 own = on never-run lines of the workload's file; "
          "toggled = one set and cleared every 0.05 s; "
          "idle thread = the tracer's idle thread, period 0.1 s")
    print("load average at the start %s" % load())
    wanted = set(args.modes.split(",")) | set(MODES[:2]) | {"tracer"}
    unknown = wanted - set(MODES)
    if unknown:
        parser.error("unknown modes: " + ", ".join(sorted(unknown)))
    modes = [mode for mode in MODES if mode in wanted]
    for version in args.versions:
        python = interpreter(version)
        scratch = tempfile.mkdtemp()
        build_floor(python, scratch)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([scratch, os.path.join(args.build, "pkg")]))
        ratios = dict((mode, []) for mode in modes[1:])
        base_times, own = [], []
        for _ in range(args.rounds):
            times = {}
            for mode in modes:
                out = subprocess.check_output([python, os.path.join(HERE, "workload.py"), mode, str(args.repeats)],
                                              env=env)
                times[mode] = float(out.decode().split()[-1])
            base_times.append(times["untraced"])
            own.append(times["tracer"] / times["floor"])
            for mode in modes[1:]:
                ratios[mode].append(times[mode] / times["untraced"])
        print("python %s: untraced %.3fs (median); load average %s" % (version, median(base_times), load()))
        for mode in modes[1:]:
            values = ratios[mode]
            print("  %-20s %6.2fx  (%.2f-%.2f)" % (TITLES.get(mode, mode), median(values), min(values), max(values)))
        tracer, floor = median(ratios["tracer"]), median(ratios["floor"])
        print("  tracer/floor %.2f; round by round %.2f (%.2f-%.2f)" % (tracer / floor, median(own), min(own), max(own)))
        if len(modes) < len(MODES):
            continue
        print("  100 bps elsewhere/none %.2f; toggled/none %.2f; "
              "own-file slowdown tracer/bdb %.2f; idle thread/floor %.2f" % (
                  median(ratios["tracer-bp-elsewhere"]) / tracer,
                  median(ratios["tracer-toggle"]) / tracer,
                  (median(ratios["tracer-bp-own"]) - 1) / max(median(ratios["bdb-own"]) - 1, 1e-9),
                  median(ratios["tracer-idle"]) / floor))
    return 0


if __name__ == "__main__":
    sys.exit(main())
