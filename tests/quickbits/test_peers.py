"""Modules that bind each other import in either order (publish, create
classes, then bind), and a class can derive from another module's class."""

import gc
import subprocess
import sys

import pytest

import capiconsumer as cc
import capipeer

CHECK = """
import capiconsumer as cc, capipeer
assert cc.peer_name(capipeer.CPeer()) == "peer"
assert cc.call_count(capipeer.CPeerProbe()) == 9
print("ok")
"""


@pytest.mark.parametrize("first", ["capiconsumer", "capipeer"])
def test_modules_that_bind_each_other_import_in_either_order(first):
    code = "import %s\n" % first + CHECK
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=900)
    assert (r.returncode, r.stdout.strip()) == (0, "ok"), r.stderr[-2000:]


class PyPeer(capipeer.CPeerProbe):
    def Describe(self, x):
        return "py:%r" % (x,)


def test_a_class_derived_across_modules():
    p = capipeer.CPeerProbe()
    assert isinstance(p, cc.CProbe) and p.fExtra is None
    assert (cc.call_count(p), cc.call_describe(p, 1), p.Count()) == (9, "native:1", 9)
    assert (cc.call_count(PyPeer()), cc.call_describe(PyPeer(), 1)) == (9, "py:1")
    a, b = capipeer.CPeerProbe(), PyPeer()
    a.fExtra, b.fExtra = b, a  # a cycle through the derived class's own field
    del a, b
    assert gc.collect() >= 2
    with pytest.raises(AttributeError):
        capipeer.CPeer().fExtra  # the field is the derived class's only
