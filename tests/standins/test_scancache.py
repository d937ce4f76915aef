"""The engine's scans kept on disk for later processes (the user's scan
cache): whatever stands in an entry's place that does not read back whole
and well formed (another shape under the right header, bytes no writer of
ours made, a length no file holds, a cut entry, a FIFO, a directory, a file
past the bound) is a miss: the file is scanned again, the entry dropped for
the new scan's, and nothing raises. Likewise the analysed lines kept of an
editor's text."""

import os
import struct

import pytest

import versionneeds
from pysource import inferenceengine as ie
from pysource._engine import linememo, scan as _scan, scancache

nl = versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)
STUB = "class K:\n    x: int\n    def m(self, a: str) -> int: ...\ndef f(n: int) -> K: ...\nV: int\n"
# marshal's list of 2**31 - 1 items, of which one is there
HUGE_LIST = b"[" + struct.pack("<i", 2 ** 31 - 1) + b"N"


def _scopes(f):
    return f.lines, f.failed_lines, {name: (dict(info.fInfoBytesDict), dict(info.inst_type_equivs or {}),
                                            info.scope_kind, info.disk_mtime) for name, info in f.scopes.items()}


@pytest.fixture
def cache(tmp_path, monkeypatch):
    directory = tmp_path / "scans"
    monkeypatch.setenv(scancache.kScanCacheSetting, str(directory))
    return directory


@pytest.fixture
def scans_made(monkeypatch):
    """The paths the scanner went through the lines of."""
    made = []
    real = _scan._ScanText

    def counting(state, f, *rest):
        made.append(f.path)
        return real(state, f, *rest)

    monkeypatch.setattr(_scan, "_ScanText", counting)
    return made


def _ScanFile(path):
    """The file's scan by a new engine (as a later process makes it)."""
    engine = ie.CInferenceEngine([os.path.dirname(path)])
    state = engine._fState
    return _scan.ScanFile(engine, state, path, state.Loc(path), os.stat(path))


def _kept(*data):
    """Writes the data as our writer keeps it, behind the entry's header."""
    return lambda entry, header: scancache._Keep(entry, (header,) + data)


def _raw(data):
    def write(entry, header):
        with open(entry, "wb") as fh:
            fh.write(data)
    return write


def _cut(entry, header):
    with open(entry, "rb") as fh:
        whole = fh.read()
    with open(entry, "wb") as fh:
        fh.write(whole[:len(whole) // 2])


def _fifo(entry, header):
    os.unlink(entry)
    os.mkfifo(entry)


def _directory(entry, header):
    os.unlink(entry)
    os.mkdir(entry)


def _past_the_bound(entry, header):
    with open(entry, "wb") as fh:
        fh.truncate(300 * 1024 * 1024)  # (sparse: nothing is written)


# what stands in a scan's entry -> whether the new scan's entry takes its place
BAD_SCANS = {
    "scopes not a dict": (_kept(1, 0, "scopes"), True),
    "instance names not a dict": (_kept(1, 0, {"": (77, {"x": b":x"}, ["x"], 0.0)}), True),
    "a kind past a byte": (_kept(1, 0, {"": (2 ** 70, {}, None, 0.0)}), True),
    "entries not bytes": (_kept((1, 0, {"": (77, {"x": "text"}, None)})), True),
    "counts not numbers": (_kept(("1", 0, {})), True),
    "no marshal data": (_raw(b"\x00not marshal"), True),
    "a length no file holds": (_raw(HUGE_LIST), True),
    "cut short": (_cut, True),
    "a FIFO": (_fifo, True),
    "past the bound": (_past_the_bound, True),
    "a directory": (_directory, False),
}


@pytest.mark.parametrize("case", list(BAD_SCANS))
def test_a_kept_scan_that_does_not_read_back_whole_is_a_miss(cache, tmp_path, scans_made, case):
    path = str(tmp_path / "m.pyi")
    with open(path, "w") as fh:
        fh.write(STUB)
    good = _scopes(_ScanFile(path))
    engine = ie.CInferenceEngine([str(tmp_path)])
    state = engine._fState
    st = os.stat(path)
    entry = scancache._CachePath(state, path, st.st_size)
    assert os.path.isfile(entry) and _scopes(_ScanFile(path)) == good and scans_made == [path]
    damage, replaced = BAD_SCANS[case]
    damage(entry, scancache._Header(state, path, st))
    assert _scopes(_ScanFile(path)) == good and scans_made == [path] * 2
    if replaced:  # (the next process reads the new scan's entry)
        assert _scopes(_ScanFile(path)) == good and scans_made == [path] * 2


def _Lines(memo, wanted, change):
    """The memos with the first that wanted() takes changed by change()."""
    at = next(i for i, m in enumerate(memo) if wanted(m))
    return memo[:at] + [change(memo[at])] + memo[at + 1:]


def _def_with_args(m):
    return m[0] == "funcdef" and m[6]


# what stands in the kept lines' place, from the memos of the text's scan
BAD_LINES = {
    "records not pairs": lambda memo: _Lines(memo, lambda m: m[5], lambda m: m[:5] + (5,) + m[6:]),
    "a def's texts cut": lambda memo: _Lines(memo, _def_with_args, lambda m: m[:7] + (m[7][:2], m[8])),
    "argument names not bytes": lambda memo: _Lines(
        memo, _def_with_args, lambda m: m[:6] + (tuple((n.decode(), i) for n, i in m[6]),) + m[7:]),
    "a header's body not a triple": lambda memo: _Lines(memo, _def_with_args, lambda m: m[:8] + ((False, 5, ()),)),
    "memos not tuples": lambda memo: [list(m) for m in memo],
    "a length no file holds": HUGE_LIST,
    "a FIFO": None,
}


@pytest.mark.parametrize("case", list(BAD_LINES))
def test_kept_lines_that_do_not_read_back_whole_are_a_miss(cache, tmp_path, monkeypatch, case):
    with open(os.path.join(STDLIB, "argparse.py"), encoding="utf-8") as fh:
        text = fh.read()
    path = str(tmp_path / "big.py")
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)

    def scan():
        engine = ie.CInferenceEngine([str(tmp_path)])
        state = engine._fState
        state.texts[path] = [text, None]
        f = _scan.CFile(path, state.Loc(path), os.stat(path))
        _scan._ScanText(state, f, text)
        return state, f

    state, first = scan()
    entry = scancache._LinesPath(state, path)
    assert os.path.isfile(entry)
    bad = BAD_LINES[case]
    if bad is None:
        os.unlink(entry)
        os.mkfifo(entry)
    elif isinstance(bad, bytes):
        _raw(bad)(entry, None)
    else:
        scancache._Keep(entry, (scancache._LinesHeader(state, path), bad(state.line_memos[path])))
    assert _scopes(scan()[1]) == _scopes(first)
    # the lines of that scan took the entry's place: the next one analyses none
    analysed = []
    real = linememo._Analysed
    monkeypatch.setattr(linememo, "_Analysed", lambda *a: analysed.append(a) or real(*a))
    assert _scopes(scan()[1]) == _scopes(first) and analysed == []
