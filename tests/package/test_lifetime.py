"""Many completion requests in one process (tools/check/lifetimecheck.py runs 10,000
on a standard-library file, by hand): a sample of a few hundred on a small
package, each position of the file found by rule. After a warm-up memory
stays flat (traced and resident), the iterator pools and the analyzer's
free lists stay bounded, no request leaves a sub-context open; destroying
the engine's objects leaves none of them alive. The bounds hold with room
(the interpreter's and the engine's caches still fill after the warm-up)
and a real leak passes them: a tracked object kept every few requests, or
a kilobyte a request."""

import gc
import os
import textwrap
import time

import pytest

import lifetimecheck as tool

import zelvocompletion as zc

HELPERS = '''
    UNIT = 1


    def double(n):
        return 2 * n


    class Label:
        def __init__(self, text):
            self.text = text
'''

SHAPES = '''
    import helpers


    class Box:
        """A box of a size."""

        def __init__(self, size, label=None):
            self.size = size
            self.label = label or helpers.Label("box")

        def grow(self, by=1):
            return Box(self.size + by, label=self.label)


    def make(size, label=None):
        box = Box(size, label)
        return box.grow()
'''

# The sanitizers keep freed memory from reuse for a while: the resident
# size is no figure there.
SANITIZED = bool(os.environ.get("ASAN_OPTIONS"))
BOUNDS = {"traced_per_request": 1024, "resident_bytes_total": None if SANITIZED else 4 << 20,
          "objects_per_request": 0.2}


@pytest.fixture
def shapes(tmp_path):
    for name, text in (("helpers.py", HELPERS), ("shapes.py", SHAPES)):
        (tmp_path / name).write_text(textwrap.dedent(text).lstrip())
    # (times in the past: a directory listed within a tick of its time is
    # listed again at each request, and what the engine keeps goes with it,
    # so the figures would depend on when the checkpoints fall)
    then = time.time_ns() - 100 * 10**9
    for p in (tmp_path / "helpers.py", tmp_path / "shapes.py", tmp_path):
        os.utime(p, ns=(then, then))
    yield str(tmp_path / "shapes.py")
    zc._gEngines.clear()
    gc.collect()


def check(figures):
    bounds = dict(BOUNDS)
    if bounds["resident_bytes_total"] is None:
        bounds["resident_bytes_total"] = float("inf")
    return tool.check(figures, **bounds)


@pytest.mark.parametrize("retype, requests, block, warm", [(False, 200, 50, 100), (True, 120, 30, 60)],
                         ids=["one text", "a text a request"])
def test_many_requests_keep_memory_flat_and_leave_nothing(shapes, retype, requests, block, warm):
    figures = tool.measure(shapes, requests, block, warm, traced=True, retype=retype)
    # every rule found its position, and each gave names
    assert sorted(figures["positions"]) == ["call keywords", "function locals", "module attr", "self attr"]
    # (a module's attributes: its three names and those of the module type)
    assert figures["positions"]["module attr"] > 3 and all(figures["positions"].values())
    # the free lists are the probe's (testpkg): they must be read
    assert all(cp["free nodes"] for cp in figures["checkpoints"])
    assert check(figures) == []
    assert figures["alive after"] == dict.fromkeys(figures["alive after"], 0)


def test_the_checks_see_a_leak(shapes):
    # A request whose result is kept, and a builder that is never destroyed
    # (its cycle through the engine then outlives the engines). The result
    # is copied: the names of one resolved set are the engine's own, kept
    # once for every request over it.
    kept = []
    real = zc._NamesFor
    from pysource import suggestforge

    def leaking(request):
        out = real(request)
        kept.append(([(name, list(words)) for name, words in out],
                     suggestforge.CSuggestForge(request.engine, request.visible_from, False)))
        return out

    zc._NamesFor = leaking
    try:
        figures = tool.measure(shapes, 60, 20, 20, traced=True)
    finally:
        zc._NamesFor = real
    problems = check(figures)
    assert any(p.startswith("traced memory grew") for p in problems), problems
    assert any(p.startswith("tracked objects grew") for p in problems), problems
    left = [p for p in problems if p.startswith("alive after the destroy: ")]
    assert left and "'builder': 60" in left[0] and "'engine': 1" in left[0], problems
    del kept[:]
