"""The engine's prescans: the scans the build makes of the standard
library's stubs and sources and of the compiled modules' generated stubs
(tools/gen/gen_prescans.py), read where the user's scan cache has none, by
the bytes of a file. A prescanned file reads as a fresh scan of it reads,
wherever the file stands; a changed file is never answered from them; a
damaged prescan, or a prescans file that does not read, is a miss."""

import os
import shutil
import sys

import pytest

import versionneeds
from pysource import inferenceengine as ie
from pysource._engine import prescans, scan as _scan, scancache, scopestack

nl = versionneeds.nodelore()  # the scanner's analyzer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "gen"))
import gen_prescans  # noqa: E402

STDLIB = os.path.dirname(os.__file__)


def _sample():
    """Every 40th file the build prescans, and the ones every request reads."""
    files = gen_prescans.PrescannedFiles()
    named = [p for p in files if p.endswith(("/builtins.pyi", "/typing.py", "/typing.pyi", "/os/__init__.pyi",
                                             "/argparse.py", "/_collections_abc.py"))]
    return sorted(set(files[::40] + named))


SAMPLE = _sample()


def _scopes(f):
    return f.lines, f.failed_lines, {name: (dict(info.fInfoBytesDict), dict(info.inst_type_equivs or {}),
                                            info.scope_kind, info.disk_mtime, info.key.AsTuple())
                                     for name, info in f.scopes.items()}


def _state(directory=STDLIB, version=None):
    return ie.CInferenceEngine([directory], version)._fState


def _read(path):
    with open(path, "rb") as fh:
        return fh.read()


def _prescan(state, path, archive=None):
    return prescans.PrescanOf(state, path, state.Loc(path), os.stat(path), _read(path), archive)


def _fresh(state, path):
    return _scan.ScanBytes(state, path, state.Loc(path), os.stat(path), _read(path))


def _write(archive, files):
    prescans.WritePrescans(str(archive), _state().version, scopestack._ScanName(),
                           dict(filter(None, map(gen_prescans._Scan, files))))


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """Prescans of the sample, made as the build makes them."""
    path = tmp_path_factory.mktemp("prescans") / "sample.prescans"
    _write(path, SAMPLE)
    return str(path)


def test_the_sample_holds_the_kinds_of_files_prescanned():
    assert any(p.endswith(".pyi") and "typeshed" in p for p in SAMPLE)
    assert any(p.startswith(STDLIB) and p.endswith(".py") for p in SAMPLE)
    assert any(os.path.basename(os.path.dirname(p)) == "stubs" for p in SAMPLE)
    assert not any("/test/" in p or "/tests/" in p for p in gen_prescans.PrescannedFiles())


@pytest.mark.parametrize("which", ["made here", "the build's"])
def test_a_prescanned_file_reads_as_a_fresh_scan_of_it(archive, tmp_path, which):
    if which == "the build's":
        if not os.path.isfile(prescans.PrescansPath()):
            pytest.skip("this build makes no prescans")
        archive = None
    state = _state()
    elsewhere = tmp_path / "copy"
    elsewhere.mkdir()
    for path in SAMPLE:
        assert _scopes(_prescan(state, path, archive)) == _scopes(_fresh(state, path)), path
        # the same bytes at another path, under another name and suffix, read as their scan there
        other = str(elsewhere / ("other" + (".py" if path.endswith(".pyi") else ".pyi")))
        shutil.copyfile(path, other)
        assert _scopes(_prescan(state, other, archive)) == _scopes(_fresh(state, other)), path


@pytest.mark.parametrize("edit", ["a line added", "one byte changed"])
def test_a_changed_file_is_never_answered_from_the_prescans(archive, tmp_path, monkeypatch, edit):
    monkeypatch.setenv(scancache.kScanCacheSetting, "")
    monkeypatch.setattr(prescans, "PrescansPath", lambda: archive)
    source = next(p for p in SAMPLE if p.endswith("/argparse.py"))
    path = str(tmp_path / "argparse.py")
    shutil.copyfile(source, path)
    state = _state(str(tmp_path))
    assert _prescan(state, path) is not None
    with open(path, "ab" if edit == "a line added" else "r+b") as fh:
        if edit == "a line added":
            fh.write(b"def later(): pass\n")
        else:  # (the first comment's blank: its scan would be the same, its bytes are not)
            fh.seek(1)
            assert fh.read(1) == b" "
            fh.seek(1)
            fh.write(b"#")
    assert _prescan(state, path) is None
    f = _scan.ScanFile(None, state, path, state.Loc(path), os.stat(path))
    assert _scopes(f) == _scopes(_fresh(state, path))
    assert ("later" in f.scopes[""].fInfoBytesDict) == (edit == "a line added")


def _flip(at):
    """Changes the byte at `at` (from the end where negative) of the file."""
    def damage(path):
        with open(path, "r+b") as fh:
            fh.seek(at, os.SEEK_SET if at >= 0 else os.SEEK_END)
            byte = fh.read(1)
            fh.seek(-1, os.SEEK_CUR)
            fh.write(bytes([byte[0] ^ 0x5A]))
    return damage


def _cut(path):
    with open(path, "r+b") as fh:
        fh.truncate(os.path.getsize(path) // 2)


def _replaced(make):
    def damage(path):
        os.unlink(path)
        make(path)
    return damage


def _index_at(path):
    return prescans._Load(path).base - len(prescans._Load(path).index) + 5


# damage to a prescans file -> whether the sample's other files still read from it
DAMAGES = {
    "a byte of the last scan": (_flip(-3), True),
    "cut in the middle": (_cut, None),
    "a byte of the magic": (_flip(2), False),
    "a byte of the header": (_flip(len(prescans.kMagic) + 9), False),
    "a byte of the index": ("index", False),
    "empty": (_replaced(lambda p: open(p, "wb").close()), False),
    "a FIFO": (_replaced(os.mkfifo), False),
    "a directory": (_replaced(os.mkdir), False),
    "made by another scanner": ("stamp", False),
}


@pytest.mark.parametrize("case", list(DAMAGES))
def test_a_damaged_prescan_is_a_miss(archive, tmp_path, monkeypatch, case):
    monkeypatch.setenv(scancache.kScanCacheSetting, "")
    path = str(tmp_path / ("damaged-%d.prescans" % list(DAMAGES).index(case)))
    damage, others_read = DAMAGES[case]
    if damage == "stamp":
        monkeypatch.setattr(prescans, "_Stamp", lambda: (("scan.py", 0, 0),))
        _write(path, SAMPLE[:3])
        monkeypatch.undo()
        monkeypatch.setenv(scancache.kScanCacheSetting, "")
    else:
        shutil.copyfile(archive, path)
        if damage == "index":
            damage = _flip(_index_at(path))
        damage(path)
    state = _state()
    # the scan the last entry holds: the greatest key's
    last = max(SAMPLE, key=lambda p: prescans.PrescanKey(_read(p)))
    if case == "a byte of the last scan":
        assert _prescan(state, last, path) is None
    read = [p for p in SAMPLE if p != last and _prescan(state, p, path) is not None]
    if others_read is not None:
        assert bool(read) == others_read and (not others_read or len(read) == len(SAMPLE) - 1)
    # the engine then scans the file itself
    monkeypatch.setattr(prescans, "PrescansPath", lambda: path)
    monkeypatch.setattr(prescans, "_gLoaded", {})
    f = _scan.ScanFile(None, state, last, state.Loc(last), os.stat(last))
    assert _scopes(f) == _scopes(_fresh(state, last))


def test_prescans_are_for_the_version_they_were_made_for(archive):
    path = next(p for p in SAMPLE if p.endswith("/argparse.py"))
    assert _prescan(_state(), path, archive) is not None
    assert _prescan(_state(version=(3, 8)), path, archive) is None
