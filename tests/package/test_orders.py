"""Import orders of the analysis package, each in a fresh interpreter
(tools/check/importorderscheck.py runs all 720 orders of the six inference modules
under each mode, by hand): each of the eight modules imported first and a
sample of 24 orders, each run ending with the whole package bound, the node
tables intact and the chain answering."""

import io
import os

import pytest

import importorderscheck as tool

SAMPLE = 24
# The same sample every run; ZELVO_ORDER_SEED picks another.
SEED = int(os.environ.get("ZELVO_ORDER_SEED", "1"))


@pytest.mark.parametrize("mode", sorted(tool.MODES))
def test_each_module_first(mode):
    results = tool.run_all([(mode, (name,)) for name in tool.EIGHT], jobs=2)
    out = io.StringIO()
    assert tool.report(results, out=out), out.getvalue()


def test_a_sample_of_the_orders():
    plan = [r for r in tool.runs(sorted(tool.MODES), SAMPLE, SEED) if len(r[1]) > 1]
    assert len(plan) == SAMPLE and len({o for _, o in plan}) == SAMPLE
    results = tool.run_all(plan, jobs=2)
    out = io.StringIO()
    assert tool.report(results, out=out), "seed %d\n%s" % (SEED, out.getvalue())


def test_the_313_variant_refuses_what_binds_nodelore():
    import pysource
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(pysource.__file__))))
    pkg = os.path.join(build, "py313", "pkg")
    if not os.path.isdir(os.path.join(pkg, "pysource")):
        pytest.skip("no 3.13 variant beside this build")
    assert tool.py313_runs(pkg) == []
