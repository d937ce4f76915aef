"""The test runner (tests/run_all.py): the cores it counts, and what it gives
every suite, seen from inside a suite it runs and through its own helpers;
and what no test may do to pass where it should fail."""

import glob
import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import run_all  # noqa: E402


def test_this_suite_has_a_scan_cache_of_its_own_and_no_deadline():
    cache = os.environ.get("ZELVO_SCAN_CACHE")
    assert cache and os.path.isabs(cache)
    assert not cache.startswith(os.path.expanduser("~") + os.sep)  # (not the user's own cache)
    assert os.environ.get("ZELVO_INFER_SECONDS") == "0"


def test_every_suite_gets_its_own_directory_unless_it_names_one(tmp_path):
    suites = [run_all.Suite("a b", []), run_all.Suite("a b", []), run_all.Suite("own", [], env={
        "ZELVO_SCAN_CACHE": "/elsewhere", "ZELVO_INFER_SECONDS": "0.5", "X": "1"})]
    run_all.give_settings(suites, str(tmp_path))
    first, second, own = (s.env for s in suites)
    assert first["ZELVO_SCAN_CACHE"] != second["ZELVO_SCAN_CACHE"]
    assert all(e["ZELVO_SCAN_CACHE"].startswith(str(tmp_path) + os.sep) for e in (first, second))
    assert first["ZELVO_INFER_SECONDS"] == second["ZELVO_INFER_SECONDS"] == "0"
    assert own == {"ZELVO_SCAN_CACHE": "/elsewhere", "ZELVO_INFER_SECONDS": "0.5", "X": "1"}


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="the platform has no CPU affinity")
def test_the_cores_counted_are_those_the_process_may_use():
    # One core allowed of the machine's many: the runner runs one suite at a time.
    cpu = min(os.sched_getaffinity(0))
    code = ("import os, sys; os.sched_setaffinity(0, {%d}); sys.path.insert(0, %r); import run_all; "
            "print(run_all.usable_cores())" % (cpu, os.path.dirname(HERE)))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["1"]


# Modules that are not the project's own, which a test may do without.
OUTSIDE = {"_testcapi"}
SKIPPED_IMPORT = re.compile(r"importorskip\(\s*[\"']([\w.]+)")
LOOSE_XFAIL = re.compile(r"xfail\([^)]*strict\s*=\s*False")


def test_no_test_skips_where_a_module_of_the_project_fails_to_import():
    # (a module that fails to import fails its suite; a version that lacks
    # what a module needs is skipped by the version)
    tests = os.path.dirname(HERE)
    found = []
    for path in glob.glob(os.path.join(tests, "**", "*.py"), recursive=True):
        with open(path, encoding="utf-8", errors="replace") as f:  # (a corpus file holds bytes of every kind)
            text = f.read()
        found += [(os.path.relpath(path, tests), name) for name in SKIPPED_IMPORT.findall(text)
                  if name not in OUTSIDE]
        if LOOSE_XFAIL.search(text):
            found.append((os.path.relpath(path, tests), "a loose xfail"))
    assert found == []


def test_an_expected_failure_that_passes_fails():
    with open(os.path.join(os.path.dirname(os.path.dirname(HERE)), "pytest.ini")) as f:
        assert re.search(r"^xfail_strict\s*=\s*true$", f.read(), re.M)
