"""The filter index and the 32 prebuilt filters, through the bound table:
index arithmetic, which kinds each filter lets through, the shared lookup."""

import pytest

from pysource import symbolinfo as si

import boundprobeconsumer as bc
from probefixtures import engine_over, flags, support_for

NAMES = [si.kSetKind, si.kSetTypeHintKind, si.kImportKind, si.kFromImportKind, si.kImportAsNameKind, si.kArgKind]
COMPLETION = [si.kFunctionKind, si.kUnboundMethodKind, si.kMethodKind, si.kClassKind, si.kTypedLiteralKind,
              si.kPlainEquivKind, si.kTypeHintKind]
ALL_KINDS = sorted(set(NAMES + COMPLETION + [si.kTypeParameterKind, si.kGetKind, si.kGlobalKind, si.kNonlocalKind]))


@pytest.fixture(scope="module")
def support(tmp_path_factory):
    return support_for(engine_over(str(tmp_path_factory.mktemp("f"))))


@pytest.mark.parametrize("record, completion, index", [
    (flags(), 0, 0),
    (flags(), 1, 16),
    (flags(names=1), 0, 1),
    (flags(type_params=1), 0, 2),
    (flags(used=1), 0, 4),
    (flags(local=1), 0, 8),
    (flags(names=1, local=1), 0, 9),
    (flags(1, 1, 1, 1, 1), 0, 15),
    (flags(1, 1, 1, 1, 1), 1, 31),
    (flags(1, 1, 0, 1, 1), 1, 31),         # pyi_only takes no part
    (flags(pyi=1), 0, 0),
    (flags(2, -1, 0, 7, 2), 0, 15),        # any non-zero member counts as 1
])
def test_filter_index(support, record, completion, index):
    assert bc.filter_index(support, record, completion) == index


def expected_kinds(index):
    kinds = set()
    if index & 1:
        kinds.update(NAMES)
    if index & 2:
        kinds.add(si.kTypeParameterKind)
    if index & 4:
        kinds.add(si.kGetKind)
    if index & 8:
        kinds.update((si.kGlobalKind, si.kNonlocalKind))
    if index & 16:
        kinds.update(COMPLETION)
    return kinds


def test_every_filter_lets_through_its_kinds(support):
    table = support._fInfoFilterList
    assert len(table) == 32 and all(type(f) is si.CKindFilter for f in table)
    for index, filt in enumerate(table):
        record = flags(used=index & 4, local=index & 8, names=index & 1, type_params=index & 2)
        assert bc.filter_index(support, record, index & 16) == index
        assert bc.get_filter(support, record, index & 16) is filt
        built = bc.build_filter(support, record, index & 16)
        assert built is not filt
        want = expected_kinds(index)
        for kind in ALL_KINDS:
            assert filt.KindMatches(kind) == (kind in want), (index, kind)
            assert built.KindMatches(kind) == (kind in want), (index, kind)


def test_bad_records_are_refused(support):
    for record, exc in [((0, 0, 0), ValueError), (None, TypeError), ((0, 0, 0, 0, "x"), TypeError),
                        ((0, 0, 0, 0, 2 ** 40), OverflowError)]:
        with pytest.raises(exc):
            bc.filter_index(support, record, 0)
    with pytest.raises(TypeError):
        bc.filter_index(object(), flags(), 0)


def test_a_record_list_changed_while_it_is_read(support):
    """A member whose __index__ empties the caller's list: the record is read
    as it stood (the test module once read past the list's end)."""
    class Emptying:
        def __init__(self, record):
            self.record = record

        def __index__(self):
            del self.record[:]
            return 1

    record = [0, 1, 1, 1, 1]
    record[0] = Emptying(record)
    assert bc.filter_index(support, record, 0) == 15
    assert record == []
