"""Calls every Python-visible entry point of the native modules with hostile
arguments and reports each call that crashed the interpreter, drew a
sanitizer report, hung, or raised SystemError.

Each module is swept in a child process (tools/check/hostilecheck_child.py) inside a
temporary sandbox: its working directory, HOME, the XDG directories, the
registry file and the program that opens files all point into the sandbox.
When the child dies or stops answering, the call it had announced last is
recorded and the child is started again with that call skipped, so that one
fault does not hide the ones after it.

    hostilecheck.py [--build DIR] [--asan] [-m MODULE]... [--sample N] [--quick]
                     [--timeout S] [--report FILE] [--allow KEY]...

The exit status is 1 when any fault was found (other than the --allow keys).
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from refchildren import pyenv_exe, sanitizer_preload

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "hostilecheck_child.py")


# module -> (interpreter, extra path entries relative to the root, extra environment)
ANALYSIS = ["pysource._quickbits", "pysource.nodelore", "pysource.optpgen", "pysource.logicalline",
            "pysource.bytebuffer", "pysource.locationcache", "pysource.pycodeutils", "pysource.strutils",
            "pysource.symbolinfo", "pysource.usageordereddict", "pysource.literalvalues", "pysource.scopeinfo",
            "pysource.inferencectx", "pysource.infertyping", "pysource.infercalls", "pysource.inferenceengine",
            "pysource.typeledger", "pysource.scopewalk", "pysource.quirkrules", "pysource.canonicalize",
            "pysource.boundprobe", "pysource.suggestforge", "zelvobase.destroyable", "zelvobase._location",
            "ossundry", "fileprobe"]
QT = ["widgetkin", "scintillaedit"]
TRACER = ["framehook_x64"]
MODULES = ANALYSIS + TRACER + QT


def interpreter_for(module, tracer_python, python=""):
    if module in QT:
        return "/usr/bin/python3"
    if module in TRACER and tracer_python:
        return tracer_python
    return python or pyenv_exe("3.12.1")


def sanitized_env():
    return {"LD_PRELOAD": sanitizer_preload(), "PYTHONMALLOC": "malloc",
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:exitcode=66",
            "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=66"}


def sandbox_env(sandbox):
    env = {"HOME": sandbox, "TMPDIR": os.path.join(sandbox, "tmp"),
           "XDG_DATA_HOME": os.path.join(sandbox, "data"), "XDG_CONFIG_HOME": os.path.join(sandbox, "config"),
           "XDG_CACHE_HOME": os.path.join(sandbox, "cache"), "XDG_RUNTIME_DIR": os.path.join(sandbox, "run"),
           "ZELVO_WIN32_REGISTRY_DIR": os.path.join(sandbox, "registry"),
           "ZELVO_WIN32_OPENER": shutil.which("true") or "/bin/true",
           "ZELVO_WIN32_MESSAGEBOX_LOG": os.path.join(sandbox, "messagebox.log"),
           "QT_QPA_PLATFORM": "offscreen", "PYTHONDONTWRITEBYTECODE": "1"}
    for key in ("TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                "ZELVO_WIN32_REGISTRY_DIR"):
        os.makedirs(env[key], exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    with open(os.path.join(sandbox, "a"), "w") as f:  # a file for the path arguments to find
        f.write("x = 1\n")
    return env


def read_log(path, done_file):
    """(the last announced key without an answer, done, bad results, notes,
    calls); the answered keys are added to done_file."""
    last, done, bad, notes, calls = None, False, [], [], 0
    answered = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("C "):
                last = line[2:]
                calls += 1
            elif line.startswith("R "):
                rest = line[2:]
                outcome, _, key = rest.partition(" ")
                if outcome == "bad":
                    key, _, detail = key.partition(" :: ")
                    bad.append((key, detail))
                if " probe" not in key:
                    answered.append(key)
                last = None
            elif line.startswith("DONE"):
                done = True
            elif line.startswith("N "):
                notes.append(line[2:])
    with open(done_file, "a") as f:
        f.writelines(key + "\n" for key in answered)
    return last, done, bad, notes, calls


def excerpt(stderr):
    """The lines of a child's stderr that say what went wrong."""
    lines = stderr.splitlines()
    for i, line in enumerate(lines):
        if "ERROR: AddressSanitizer" in line or "runtime error:" in line or "Fatal Python error" in line:
            return "\n".join(lines[i:i + 12])
    return "\n".join(lines[-12:])


def sweep_module(module, args, env, python):
    """Runs the child until it finishes; a list of fault records and the call count."""
    faults, skips = [], []
    work = tempfile.mkdtemp(prefix="hostile-")
    log = os.path.join(work, "calls.log")
    skip_file = os.path.join(work, "skip")
    open(skip_file, "w").close()
    done_file = os.path.join(work, "done")  # calls answered before a restart
    open(done_file, "w").close()
    starts = 0
    sandbox = os.path.join(work, "sandbox")
    os.makedirs(sandbox)
    child_env = dict(os.environ)
    child_env.update(env)
    child_env.update(sandbox_env(sandbox))
    total_calls = 0
    notes = []
    try:
        while True:
            starts += 1
            if starts > args.max_restarts:
                faults.append({"key": module, "kind": "gave-up", "detail": "more than %d restarts" % args.max_restarts})
                break
            open(log, "w").close()
            argv = [python, CHILD, module, log, "--skip", skip_file, "--done", done_file]
            if args.sample:
                argv += ["--sample", str(args.sample)]
            if args.quick:
                argv.append("--quick")
            err_path = os.path.join(work, "stderr")
            with open(err_path, "wb") as err:
                proc = subprocess.Popen(argv, cwd=sandbox, env=child_env, stdout=subprocess.DEVNULL, stderr=err,
                                        start_new_session=True)
                size, quiet_since, hung = -1, time.time(), False
                while proc.poll() is None:
                    time.sleep(0.2)
                    now_size = os.path.getsize(log)
                    if now_size != size:
                        size, quiet_since = now_size, time.time()
                    elif time.time() - quiet_since > args.timeout:
                        hung = True
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait()
                        break
            with open(err_path, errors="replace") as f:
                stderr = f.read()
            last, done, bad, more_notes, calls = read_log(log, done_file)
            total_calls += calls
            notes += more_notes
            for key, detail in bad:
                if key not in [f["key"] for f in faults]:
                    faults.append({"key": key, "kind": "SystemError", "detail": detail})
            if done and proc.returncode == 0 and not hung:
                break
            if last is None:
                faults.append({"key": module, "kind": "startup", "detail": excerpt(stderr)})
                break
            kind = "hang" if hung else ("asan" if "Sanitizer" in stderr or "runtime error:" in stderr
                                        else "crash %s" % describe_status(proc.returncode))
            faults.append({"key": last, "kind": kind, "detail": "" if hung else excerpt(stderr)})
            skips.append(last)
            with open(skip_file, "a") as f:
                f.write(last + "\n")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return faults, total_calls, notes


def describe_status(code):
    if code is None:
        return "?"
    if code < 0:
        try:
            return signal.Signals(-code).name
        except ValueError:
            return "signal %d" % -code
    return "exit %d" % code


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--asan", action="store_true", help="the sanitizer tree (build/asan) under ASan")
    parser.add_argument("-m", "--module", action="append", default=[])
    parser.add_argument("--sample", type=int, default=0, help="sweep about N targets of each module")
    parser.add_argument("--quick", action="store_true", help="a shorter table of hostile values")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds without progress that make a hang")
    parser.add_argument("--max-restarts", type=int, default=400)
    parser.add_argument("--tracer-python", default="", help="the interpreter the tracer is swept under")
    parser.add_argument("--python", default="", help="the interpreter of the analysis modules (their build's)")
    parser.add_argument("--report", help="write the results as JSON")
    parser.add_argument("--allow", action="append", default=[], help="a key (regex) that is not a fault")
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()

    build = os.path.abspath(os.path.join(args.build, "asan") if args.asan else args.build)
    pkg = os.path.join(build, "pkg")
    env = {"PYTHONPATH": os.pathsep.join([pkg, os.path.join(ROOT, "platform", "ide")])}
    if args.asan:
        env.update(sanitized_env())
    if QT[1] in (args.module or MODULES):
        env["ZELVO_SCINTILLAEDIT_CASES"] = os.path.join(build, "scintillaedit-gen")
    results, failed = {}, False
    for module in args.module or MODULES:
        if not glob.glob(os.path.join(pkg, *module.split(".")) + "*"):
            results[module] = {"skipped": "not built in " + pkg}
            continue
        started = time.time()
        faults, calls, notes = sweep_module(module, args, env, interpreter_for(module, args.tracer_python, args.python))
        allowed = [f for f in faults if any(re.search(a, f["key"]) for a in args.allow)]
        real = [f for f in faults if f not in allowed]
        results[module] = {"calls": calls, "faults": real, "allowed": allowed, "seconds": round(time.time() - started, 1),
                           "no_template": notes}
        failed = failed or bool(real)
        if real or args.v:
            print("%s: %d calls, %d faults (%.0fs)" % (module, calls, len(real), time.time() - started))
            for f in real:
                print("  [%s] %s" % (f["kind"], f["key"]))
                if f["detail"] and args.v:
                    print("      " + f["detail"].replace("\n", "\n      "))
    if args.report:
        with open(args.report, "w") as f:
            json.dump(results, f, indent=1)
    total = sum(r.get("calls", 0) for r in results.values())
    faults = sum(len(r.get("faults", [])) for r in results.values())
    swept = [r for r in results.values() if "calls" in r]
    print("hostile calls: %d modules, %d calls, %d faults; %d passed%s" % (
        len(swept), total, faults, len([r for r in swept if not r["faults"]]),
        "; not built: " + ", ".join(m for m, r in results.items() if "skipped" in r)
        if any("skipped" in r for r in results.values()) else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
