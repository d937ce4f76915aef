"""A real analysis module (nodelore) binding a stand-in it does not match:
test builds of pysource.logicalline (tests/native/brokenstandin), each with
one thing broken, loaded by a child interpreter from their own directory;
each refusal with its exact text, and the warning of a build that claims
another interpreter version."""

import os
import sys

import pytest

from childrun import run_child

import pysource
from pysource import logicalline

BUILD = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(pysource.__file__))))
BROKEN = os.path.join(BUILD, "brokenstandin")
SIZE = logicalline.CLogicalLine.__basicsize__
TABLE_SLOT = object.__basicsize__ + 8  # the smaller class: the object header and the table pointer
FLAGS = [(), ("-O",)]
FLAG_IDS = ["python", "-O"]

# The child imports nodelore with the broken stand-in first in pysource's
# path; it prints the error (or "bound"), the init entries of its traceback,
# whether pysource.logicalline came from the test build, and the texts of
# the RuntimeWarnings issued.
CHILD = """
    import os, sys, traceback, warnings
    import pysource
    pysource.__path__.insert(0, %(dir)r)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always" if not sys.warnoptions else sys.warnoptions[-1])
        try:
            %(statement)s
            print("bound")
            print([])
        except Exception as e:
            print("%%s: %%s" %% (type(e).__name__, e))
            print([f.name for f in traceback.extract_tb(e.__traceback__) if f.name.startswith("init ")])
    module = sys.modules.get("pysource.logicalline")
    print(module is not None and os.path.dirname(module.__file__) == %(dir)r)
    print([str(w.message) for w in caught if w.category is RuntimeWarning])
"""


def child(case, *flags, statement="import pysource.nodelore"):
    folder = os.path.join(BROKEN, case, "pysource")
    if not os.path.isdir(folder):
        pytest.fail("no test build %s (tests/native/brokenstandin)" % folder)
    rc, out, err = run_child(CHILD % {"dir": folder, "statement": statement}, *flags)
    assert rc == 0, err
    lines = out.splitlines()
    assert len(lines) == 4, out + err
    return lines[0], eval(lines[1]), lines[2] == "True", eval(lines[3])


def size_text(got):
    return ("pysource.logicalline.CLogicalLine size changed, may indicate binary incompatibility. "
            "Expected %d from C header, got %d from PyObject" % (SIZE, got))


REFUSALS = [
    ("missing_function", "ImportError: pysource.logicalline does not export expected C function NonNestedFindTokenIndex"),
    ("changed_signature", "TypeError: C function pysource.logicalline.NonNestedFindTokenIndex has wrong signature "
                          "(expected Py_ssize_t (PyObject *, PyObject *, int, tNonNestedFindTokenIndexOptionals *), "
                          "got Py_ssize_t (PyObject *, PyObject *, tNonNestedFindTokenIndexOptionals *))"),
    ("smaller_class", "ValueError: " + size_text(TABLE_SLOT)),
    ("no_table", "KeyError: '__zelvo_vtable__'"),
    ("empty_table", "RuntimeError: invalid vtable found for imported type"),
    ("not_a_class", "TypeError: pysource.logicalline.CLogicalLine is not a type object"),
]


@pytest.mark.parametrize("flags", FLAGS, ids=FLAG_IDS)
@pytest.mark.parametrize("case, expected", REFUSALS, ids=[c for c, _ in REFUSALS])
def test_a_refused_stand_in_fails_the_import_with_its_text(case, expected, flags):
    error, entries, from_test_build, warned = child(case, *flags)
    assert (error, entries, from_test_build, warned) == (expected, ["init pysource.nodelore"], True, [])


@pytest.mark.parametrize("flags", FLAGS, ids=FLAG_IDS)
def test_a_larger_class_warns_and_binds(flags):
    error, entries, from_test_build, warned = child("larger_class", *flags)
    assert (error, entries, from_test_build, warned) == ("bound", [], True, [size_text(SIZE + 8)])


def test_a_larger_class_under_w_error_fails_the_import():
    error, entries, from_test_build, warned = child("larger_class", "-W", "error")
    assert (error, entries, from_test_build) == ("RuntimeWarning: " + size_text(SIZE + 8),
                                                 ["init pysource.nodelore"], True)


# The version a build claims: the running interpreter's previous minor version.
RUNNING = "%d.%d" % sys.version_info[:2]
CLAIMED = "%d.%d" % (sys.version_info[0], sys.version_info[1] - 1)
VERSION_TEXT = ("compile time Python version %s of module 'pysource.logicalline' does not match runtime version %s"
                % (CLAIMED, RUNNING))


@pytest.mark.parametrize("flags", FLAGS, ids=FLAG_IDS)
def test_a_build_for_another_version_warns_and_binds(flags):
    error, entries, from_test_build, warned = child("version", *flags)
    assert (error, entries, from_test_build, warned) == ("bound", [], True, [VERSION_TEXT])


def test_a_build_for_another_version_under_w_error_fails_its_import():
    statement = "import pysource.logicalline"
    error, entries, from_test_build, warned = child("version", "-W", "error", statement=statement)
    assert (error, entries, from_test_build) == ("RuntimeWarning: " + VERSION_TEXT, ["init pysource.logicalline"],
                                                 False)
