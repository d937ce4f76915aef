"""The kinds' programs (tests/corpus/typedkinds/ and its held-out half):
each kind in both sets, a runtime value at every marker, and ours on the
shaped set held to today's floor by kind."""

import functools
import io
import sys

import pytest

import typedcompletions_positions as tp
import typedcompletionscheck as tcr

KINDS_DIRS = [tcr.KINDS["shaped"], tcr.KINDS["heldout"]]


def test_kinds_programs_cover_each_kind_in_both_sets():
    kinds = {}
    for path in tp.program_files(KINDS_DIRS):
        kinds.setdefault(tcr.kind_of(path)[0], set()).add(tcr.kind_of(path)[1])
    want = {"match", "enumtuple", "comprehension", "async", "library", "misc"}
    assert kinds == {"typedkinds": want, "typedkinds_heldout": want}


def test_kinds_programs_give_every_marker_a_runtime_value():
    files = tp.program_files(KINDS_DIRS)
    records, failed = tcr.runtime_records(files, sys.executable)
    assert not failed
    for path in files:
        rec = records[path]
        assert rec["failed"] is None, (path, rec["failed"])
        lost = [(p["line"], p["expr"], p.get("error")) for p in rec["positions"] if "dir" not in p or not p["dir"]]
        assert not lost, (path, lost)


# Ours on the kinds' shaped programs today, by kind: the share of the
# runtime's names offered (in percent, rounded down) and the most positions
# where nothing is offered; and the precision over all of them. The held-out
# programs stay out of the suites, so that the engine is not shaped on them.
# Raise a floor when the engine learns a kind; a figure below one is a
# regression.
FLOORS = {
    "async": (99, 0),
    "comprehension": (98, 1),
    "enumtuple": (97, 1),
    "library": (89, 7),
    "match": (100, 0),
    "misc": (99, 0),
}
kPrecisionFloor = 97


@functools.lru_cache(maxsize=None)
def shaped_run():
    out = io.StringIO()
    with tcr.untimed():
        sides, not_taken = tcr.run(tp.program_files([tcr.KINDS["shaped"]]), sys.executable, None, 6, False,
                                   out=out, kinds=True)
    return sides, not_taken, out.getvalue()


@pytest.mark.parametrize("kind", sorted(FLOORS))
def test_shaped_kinds_keep_their_floor(kind):
    sides, not_taken, report = shaped_run()
    assert not not_taken, report
    ours = sides.kinds[("typedkinds", kind)].ours["all"]
    recall, nothing = FLOORS[kind]
    assert 100 * ours.pooled() >= recall and ours.empty <= nothing and not ours.raised, report


def test_shaped_set_keeps_its_precision():
    sides, _, report = shaped_run()
    assert sorted(k for _, k in sides.kinds if k) == sorted(FLOORS), report
    assert 100 * sides.ours["all"].precision() >= kPrecisionFloor, report
