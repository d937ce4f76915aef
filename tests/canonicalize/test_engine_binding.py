"""The engine's ReduceResolved reduces through the factory that
pysource.canonicalize publishes, bound by name and signature text at the
first reduction; a published entry that differs from the engine's own
declaration fails that reduction with the binding message. Each case runs in
a child interpreter, where nothing was bound yet."""

import os
import subprocess
import sys
import textwrap

import pytest

# The child replaces the published entry before the engine's first
# reduction, then prints the failure (or "ok").
CHILD = textwrap.dedent("""
    import ctypes, os, sys
    from pysource import canonicalize as cz, inferenceengine as ie, symbolinfo as si
    table = cz.__zelvo_capi__
    how = sys.argv[1]
    if how == "other-signature":
        name = ctypes.c_char_p(b"PyObject * (PyObject *, int, int)")
        new = ctypes.pythonapi.PyCapsule_New
        new.restype, new.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        table["ResolvedReducer"] = new(1, name, None)  # `name` holds the text for the process
    elif how == "missing":
        del table["ResolvedReducer"]
    engine = ie.CInferenceEngine([os.path.dirname(os.__file__)])
    builtins = engine._fLocCache.GetBuiltinLoc()
    single = si.CreateSingleResolvedForInstance(builtins, "int|0|")
    try:
        print("ok", engine.ReduceResolved({single}, False, False, None) == {single})
    except Exception as e:
        print(type(e).__name__, e)
""")

CASES = [
    ("as-published", "ok True"),
    ("other-signature", "TypeError C function pysource.canonicalize.ResolvedReducer has wrong signature "
                        "(expected PyObject * (PyObject *, int, int, int), got PyObject * (PyObject *, int, int))"),
    ("missing", "ImportError pysource.canonicalize does not export expected C function ResolvedReducer"),
]


@pytest.mark.parametrize("how, want", CASES, ids=[c[0] for c in CASES])
def test_the_engine_binds_the_published_factory(how, want):
    flags = ["-O"] if sys.flags.optimize else []
    run = subprocess.run([sys.executable, *flags, "-c", CHILD, how], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), timeout=900)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == want, run.stderr


def test_a_python_reducer_is_reached_by_native_callers():
    # The engine's own reducer is the module's; a Python subclass of the
    # abstract reducer is reached through the abstract table by any native
    # caller (capiconsumer calls slot 0 as an importer would).
    import capiconsumer as cc
    from pysource import canonicalize as cz

    seen = []

    class Recording(cz.CResolvedReducer):
        def ReduceResolved(self, resolved, ctx=None):
            seen.append((set(resolved), ctx))
            return None

    r = cc.call_slot("pysource.canonicalize", "CResolvedReducer", "ReduceResolved", Recording(), {1}, None)
    assert r is None and seen == [({1}, None)]
