"""Runs every test suite of the project and ends with one summary line.

Suites are declared by the modules in tests/suites/: each defines
``suites(ctx)`` returning a list of ``Suite`` records. A passing run prints only
the summary line; a failing suite's captured output is printed in full.

Every suite keeps its scans in a directory of its own under the run's
temporary directory (ZELVO_SCAN_CACHE), so that no suite reads what another
writes and nothing is left in the user's cache, and its inference contexts
have no deadline (ZELVO_INFER_SECONDS=0), so that what a test compares with
a reference does not depend on the machine's speed or load; a suite's own
env may say otherwise. The number of suites run at once is by default the number of cores
this process may run on.
"""

import argparse
import concurrent.futures
import dataclasses
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
from refchildren import sanitizer_preload  # noqa: E402  (the hostile sweep's children use the same preload)

# Interpreters the machine has, by version; the tracer runs under all of them.
PYENV_VERSIONS = ["2.7.18", "3.6.15", "3.7.16", "3.8.18", "3.9.18", "3.10.13",
                  "3.11.7", "3.12.1", "3.13.0"]


@dataclasses.dataclass
class Suite:
    name: str
    argv: list
    env: dict = dataclasses.field(default_factory=dict)
    cwd: str = ROOT
    # Only a guard against a suite that hangs, far past what a loaded machine
    # makes of the slowest one (CI's whole run has 90 minutes): it names the
    # suite that hung rather than deciding on one that is slow.
    timeout: float = 3600.0


@dataclasses.dataclass
class Context:
    root: str
    build: str
    pkg: str
    bin: str
    python: str            # the 3.12 interpreter of the analysis modules
    qt_python: str         # Debian's python3, which has PyQt6
    pytest_links: str      # pytest and its pure-Python dependencies, for pyenv interpreters
    interpreters: dict     # version text -> interpreter path, every one the suites require

    def pytest(self, python, *args, optimize=False):
        """argv running pytest quietly under `python` (with -O when asked)."""
        argv = [python]
        if optimize:
            argv.append("-O")
        return argv + ["-m", "pytest", "-q", "-p", "no:cacheprovider", *args]

    def variant(self, name):
        """The build directory of a variant build (asan, py313)."""
        return os.path.join(self.build, name)

    def sanitized_env(self):
        """Environment for a Python process that loads ASan+UBSan-built modules."""
        return {"LD_PRELOAD": sanitizer_preload(), "ASAN_OPTIONS": "detect_leaks=0", "PYTHONMALLOC": "malloc",
                "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1"}

    def pyenv(self, extra=None):
        """Environment for a Python suite: the package dir and pytest on the path."""
        paths = [self.pkg, self.pytest_links]
        env = {"PYTHONPATH": os.pathsep.join(paths), "PYTHONDONTWRITEBYTECODE": "1"}
        env.update(extra or {})
        return env

    def package_env(self, build, extra=None):
        """Environment for a suite of the analysis package built in `build`: its
        pkg and testpkg directories and pytest on the path."""
        paths = [os.path.join(build, "pkg"), os.path.join(build, "testpkg"), self.pytest_links]
        return self.pyenv(dict({"PYTHONPATH": os.pathsep.join(paths)}, **(extra or {})))

    def package_suites(self, name, tests):
        """The suites `name` of the tests in `tests` against the analysis
        package: under python and python -O, and in the sanitizer build where
        it has the package."""
        found = [
            Suite(name, self.pytest(self.python, tests), self.package_env(self.build)),
            Suite(name + " -O", self.pytest(self.python, tests, optimize=True), self.package_env(self.build)),
        ]
        asan = self.variant("asan")
        if os.path.exists(os.path.join(asan, "testpkg")) and os.path.isdir(os.path.join(asan, "pkg", "pysource")):
            found.append(Suite(name + " asan", self.pytest(self.python, tests),
                               self.package_env(asan, self.sanitized_env())))
        return found

    def built_variant_suites(self, name, variant, python, tests):
        """The suite `name` of the tests in `tests` under `python` against the
        analysis package of the variant build `variant`, where that build has
        the package and `python` is known; else none."""
        build = self.variant(variant)
        if not python or not os.path.isdir(os.path.join(build, "pkg", "pysource")):
            return []
        return [Suite(name, self.pytest(python, tests), self.package_env(build))]

    def py313_suites(self, name, tests):
        """The suite `name py3.13`: the tests in `tests` against the package built for 3.13."""
        return self.built_variant_suites(name + " py3.13", "py313", self.interpreters.get("3.13.0"), tests)

    def qt_suites(self, name, screen, env, build, suffix="", screenshot=True):
        """The suites of the Qt tests in tests/`name` under Debian's python3 with
        `env`: `name` on the offscreen platform, and (with `screenshot`)
        `name-screenshot` under Xvfb with a `screen` screen, saving into
        `build`/screenshots; `suffix` ends both names."""
        here = os.path.join(self.root, "tests", name)
        shots = os.path.join(here, "screenshot")
        found = [Suite(name + suffix, self.pytest(self.qt_python, here, "--ignore=" + shots), env=env)]
        if screenshot:
            x_env = dict(env, QT_QPA_PLATFORM="xcb", ZELVO_SCREENSHOT_DIR=os.path.join(build, "screenshots"))
            found.append(Suite(name + "-screenshot" + suffix,
                               ["xvfb-run", "-a", "-s", "-screen 0 " + screen] + self.pytest(self.qt_python, shots),
                               env=x_env))
        return found


def find_interpreters():
    """Every interpreter the suites require, by version, at the path it must
    have: one that is missing stays listed, so that its suites fail to start
    rather than silently not being run."""
    found = {}
    try:
        root = subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    except OSError:
        root = os.path.expanduser("~/.pyenv")
    for version in PYENV_VERSIONS:
        major_minor = ".".join(version.split(".")[:2])
        found[version] = os.path.join(root, "versions", version, "bin", "python" + major_minor)
    found["debian"] = "/usr/bin/python3"
    return found


def load_suites(ctx, only):
    suites = []
    folder = os.path.join(ROOT, "tests", "suites")
    for fname in sorted(os.listdir(folder)):
        if not fname.endswith(".py") or fname.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("suite_" + fname[:-3], os.path.join(folder, fname))
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        for suite in mod.suites(ctx):
            if not only or any(re.search(pat, suite.name) for pat in only):
                suites.append(suite)
    return suites


_COUNTS = [
    (re.compile(r"(\d+) passed"), "passed"),
    (re.compile(r"(\d+) skipped"), "skipped"),
    (re.compile(r"\[  PASSED  \] (\d+) test"), "passed"),
    (re.compile(r"tests passed, 0 tests failed out of (\d+)"), "passed"),
    (re.compile(r"^OK.*?(\d+) tests?", re.M), "passed"),
    (re.compile(r"^Ran (\d+) tests?", re.M), "ran"),
    (re.compile(r"^Done (\d+) runs in", re.M), "runs"),  # a libFuzzer target: one test
]


def count_tests(output):
    counts = {"passed": 0, "skipped": 0}
    tail = output[-4000:]
    for pattern, key in _COUNTS:
        m = pattern.findall(tail)
        if m and key in counts:
            counts[key] = max(counts[key], int(m[-1]))
        elif m and key == "ran" and not counts["passed"]:
            counts["passed"] = int(m[-1])
        elif m and key == "runs" and int(m[-1]) > 0:
            counts["passed"] = max(counts["passed"], 1)
    return counts


def usable_cores():
    """The cores this process may run on (its affinity), not the machine's."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def give_settings(suites, under):
    """Each suite's scan cache directory of its own, in `under`, and no
    inference deadline, unless its env says otherwise."""
    for number, suite in enumerate(suites):
        name = "%03d-%s" % (number, re.sub(r"[^A-Za-z0-9_.-]+", "_", suite.name))
        settings = {"ZELVO_SCAN_CACHE": os.path.join(under, name, "scans"), "ZELVO_INFER_SECONDS": "0"}
        suite.env = dict(settings, **suite.env)


def run_suite(suite):
    env = dict(os.environ)
    env.update(suite.env)
    start = time.time()
    try:
        proc = subprocess.run(suite.argv, cwd=suite.cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=suite.timeout)
        output = proc.stdout.decode("utf-8", "replace")
        ok = proc.returncode == 0
        if not ok:
            output += "\n[exit code %d]" % proc.returncode
    except subprocess.TimeoutExpired as exc:
        output = (exc.stdout or b"").decode("utf-8", "replace") + "\n[timed out after %.0fs]" % suite.timeout
        ok = False
    except OSError as exc:
        output, ok = "cannot start %s: %s" % (suite.argv[0], exc), False
    return suite, ok, output, time.time() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("-k", action="append", default=[], help="run only suites whose name matches")
    parser.add_argument("-j", type=int, default=usable_cores(), help="suites run at once (default: usable cores)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("-v", action="store_true", help="print every suite's output")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    interpreters = find_interpreters()
    ctx = Context(root=ROOT, build=build, pkg=os.path.join(build, "pkg"), bin=os.path.join(build, "bin"),
                  python=interpreters.get("3.12.1", sys.executable),
                  qt_python=interpreters.get("debian", "/usr/bin/python3"),
                  pytest_links=os.path.join(build, "pytest-links"), interpreters=interpreters)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    suites = load_suites(ctx, args.k)
    if args.list:
        for s in suites:
            print(s.name, " ".join(s.argv))
        return 0

    start = time.time()
    scratch = tempfile.mkdtemp(prefix="zelvo-tests-")
    give_settings(suites, scratch)
    try:
        return run_suites(args, suites, start)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_suites(args, suites, start):
    failed, passed_tests, skipped_tests = [], 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as pool:
        for suite, ok, output, secs in pool.map(run_suite, suites):
            counts = count_tests(output)
            if ok and not counts["passed"]:
                ok = False  # a suite that ran no test proves nothing
                output += "\n[the suite ran no test]"
            passed_tests += counts["passed"]
            skipped_tests += counts["skipped"]
            if not ok:
                failed.append(suite.name)
                print("=" * 20, "FAILED:", suite.name, "(%.1fs)" % secs, "=" * 20)
                print(" ".join(suite.argv))
                print(output.rstrip())
            elif args.v:
                print("=" * 20, suite.name, "(%.1fs)" % secs, "=" * 20)
                print(output.rstrip())
    summary = "%d of %d suites passed (%d tests passed, %d skipped) in %.1fs" % (
        len(suites) - len(failed), len(suites), passed_tests, skipped_tests, time.time() - start)
    if failed:
        summary += "; FAILED: " + ", ".join(failed)
    print(summary)
    return 1 if failed or not suites else 0


if __name__ == "__main__":
    sys.exit(main())
