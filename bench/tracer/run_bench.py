"""Tracer overhead beside its references, in one run.

For each interpreter (3.12, 3.11, 3.8, 2.7 by default) the same CPU-bound
workload (workload.py: recursive calls and a loop) is timed untraced, under a
no-op C trace function installed with PyEval_SetTrace (the floor of any tracer
built on the trace function; notrace.c, compiled here per interpreter), under
a no-op Python sys.settrace function, under bdb with one breakpoint elsewhere,
and under framehook_x64 with tracing started and no stop requested. Each mode
runs in processes of its own, the modes taking turns, and the best time counts; the slowdowns are
against the untraced time. A benchmark, not a test: it never fails a build.

    run_bench.py [--repeats N] [VERSION ...]
"""

import argparse
import os
import subprocess
import sys
import sysconfig
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MODES = ["untraced", "floor", "settrace", "bdb", "tracer"]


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3, help="timed runs per process")
    parser.add_argument("--rounds", type=int, default=5, help="processes per mode, taking turns")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("versions", nargs="*", default=["3.12", "3.11", "3.8", "2.7"])
    args = parser.parse_args()
    print("workload: fib(24) + a 1000000-step loop; best of %d processes x %d runs per mode" % (args.rounds, args.repeats))
    print("%-8s %10s %8s %8s %8s %8s   tracer/floor" % ("python", "untraced", "floor", "settrace", "bdb", "tracer"))
    for version in args.versions:
        python = interpreter(version)
        scratch = tempfile.mkdtemp()
        build_floor(python, scratch)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([scratch, os.path.join(args.build, "pkg")]))
        # Modes take turns, round after round, so that a busy moment of the
        # machine does not fall on one mode alone; the best time counts.
        times = {}
        for _ in range(args.rounds):
            for mode in MODES:
                out = subprocess.check_output([python, os.path.join(HERE, "workload.py"), mode, str(args.repeats)],
                                              env=env)
                t = float(out.decode().split()[-1])
                times[mode] = min(times.get(mode, t), t)
        base = times["untraced"]
        ratios = [times[m] / base for m in MODES[1:]]
        print("%-8s %9.3fs %7.2fx %7.2fx %7.2fx %7.2fx   %.2f" % ((version, base) + tuple(ratios) + (ratios[3] / ratios[0],)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
