"""Scans kept on disk for later processes.

The scan of a stub, or of any file of at least kKeptScanSize bytes, is kept
in a directory of this user's (the setting names it, else the user's cache
directory; an empty setting keeps none), one file per scanned path and
analysed version, with the path's modification time and size and a stamp of
the scanner's own files: a scan is taken from there only while all of them
are as they were. What is kept is what scandata packs (marshal data behind
a digest, read back only whole and well formed: any other entry is dropped
and the file scanned again), and the directory is used only when it is this
user's and no one else can write to it. Where it has no scan of a file, the
build's prescans may (prescans).

The analysed lines of an editor's text (the scan's line memos) are kept on
disk too, for a path whose file is kept (kKeptScanSize): the first scan of a
text for the path in a later process takes from them the lines it shares
with the last text scanned, at its start and end, as a scan in the same
process does. What a line's analysis gives depends on its tokens, their
positions and the analysed version alone, so the lines kept do for any
text."""

import os

from pysource import scopeinfo as _sci, symbolinfo as _si, utils as _utils
from pysource._engine.files import _GivenStat
from pysource._engine.scandata import _Pack, _ReadRegular, _ScanData, _ScannedFile, _Unpack
from pysource._engine.scopestack import _ScanName

__all__ = ["kScanCacheSetting", "kKeptScanSize"]

kScanCacheSetting = "ZELVO_SCAN_CACHE"
kKeptScanSize = 32 * 1024
kScanCacheFormat = 2
_gCacheDirs = set()         # the directories made (or found) so far
_gScannerStamp = []
# the files of the scanner's own code, beside this one
_kScannerFiles = ("scan.py", "files.py", "textcut.py", "headers.py", "cases.py", "linememo.py", "segments.py",
                  "scopestack.py", "scancache.py", "scandata.py", "prescans.py", "displays.py")


def _CacheDir():
    """The directory scans are kept in, or None: made (for this user alone)
    when it is not there, and used only while it is this user's and no one
    else can write to it (checked at each use)."""
    setting = os.environ.get(kScanCacheSetting)
    if setting is None:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        setting = os.path.join(base, "zelvo", "scans")
    if not setting:
        return None
    try:
        if setting not in _gCacheDirs:
            os.makedirs(setting, mode=0o700, exist_ok=True)
            _gCacheDirs.add(setting)
        st = os.stat(setting)
    except OSError:
        return None
    uid = getattr(os, "getuid", None)  # (a host without owners and modes has its own access rules)
    return setting if uid is None or st.st_uid == uid() and not st.st_mode & 0o022 else None


def _ScannerStamp():
    """(path, modification time, size) of the files whose code makes a scan."""
    if not _gScannerStamp:
        from pysource import nodelore, logicalline
        here = os.path.dirname(__file__)
        files = [os.path.join(here, name) for name in _kScannerFiles] + [_si.__file__, _sci.__file__, _utils.__file__,
                                                                         nodelore.__file__, logicalline.__file__]
        stamp = []
        for name in files:
            try:
                st = os.stat(name)
                stamp.append((name, st.st_mtime_ns, st.st_size))
            except (OSError, TypeError):
                stamp.append((str(name), 0, 0))
        _gScannerStamp.append(tuple(stamp))
    return _gScannerStamp[0]


def _CachePath(state, path, size):
    import hashlib
    if size < kKeptScanSize and not path.endswith(".pyi"):
        return None
    directory = _CacheDir()
    if not directory:
        return None
    # (the scanner's own files in the name too: builds side by side keep their own entries)
    key = repr((path, tuple(state.version), _ScanName(), _ScannerStamp())).encode("utf-8", "surrogateescape")
    return os.path.join(directory, hashlib.sha256(key).hexdigest() + ".scan")


def _Header(state, path, st):
    return (kScanCacheFormat, path, tuple(state.version), _ScanName(), st.st_mtime_ns, st.st_size, _ScannerStamp())


def _LoadScan(state, path, loc, st):
    """The file's kept scan, or None. An entry that does not read back whole
    and well formed is dropped (the scan made now takes its place)."""
    cache = _CachePath(state, path, st.st_size)
    if cache is None:
        return None
    kept = _LoadKept(cache)
    if kept is None:
        return None
    f = None
    if type(kept) is tuple and len(kept) == 2 and kept[0] == _Header(state, path, st):
        f = _ScannedFile(path, loc, st, kept[1])
        if f is None:
            _Drop(cache)
    return f


def _StoreScan(state, f):
    cache = _CachePath(state, f.path, f.size)
    if cache is None:
        return
    _Keep(cache, (_Header(state, f.path, _GivenStat(f.mtime, f.size)), _ScanData(f)))


def _LoadKept(cache):
    """The data kept in the cache file, or None; a file there that does not
    read back whole is dropped."""
    raw = _ReadRegular(cache)
    if raw is None:
        return None
    data = _Unpack(raw) if raw is not False else None
    if data is None:
        _Drop(cache)
    return data


def _Drop(cache):
    try:
        os.unlink(cache)
    except OSError:
        pass


def _Keep(cache, data):
    """Writes the data to the cache file (whole or not at all)."""
    temp = "%s.%d.tmp" % (cache, os.getpid())
    try:
        packed = _Pack(data)
        with open(temp, "wb") as fh:
            fh.write(packed)
        os.replace(temp, cache)
    except (OSError, ValueError):
        try:
            os.unlink(temp)
        except OSError:
            pass


# The analysed lines of an editor's text (_ScanText's memos) are kept on disk
# too, for a path whose file is kept (kKeptScanSize): the first scan of a text
# for the path in a later process takes from them the lines it shares with
# the last text scanned, at its start and end, as a scan in the same process
# does. What a line's analysis gives depends on its tokens, their positions
# and the analysed version alone, so the lines kept do for any text.
kMaxKeptLinesText = 4 * 1024 * 1024  # characters of a text whose lines are kept, from its start, at most


def _LinesPath(state, path):
    import hashlib
    try:
        if os.stat(path).st_size < kKeptScanSize:
            return None
    except OSError:
        return None
    directory = _CacheDir()
    if not directory:
        return None
    key = repr(("lines", path, tuple(state.version), _ScanName(), _ScannerStamp())).encode("utf-8", "surrogateescape")
    return os.path.join(directory, hashlib.sha256(key).hexdigest() + ".lines")


def _LinesHeader(state, path):
    return (kScanCacheFormat, "lines", path, tuple(state.version), _ScanName(), _ScannerStamp())


def _LoadLines(state, path, well_formed):
    """(the kept analysed lines of the path's last editor's text or None,
    the file they are kept in or None where none are kept): a list of the
    lines' memos, each of which well_formed() takes; kept lines that are
    not are dropped."""
    cache = _LinesPath(state, path)
    if cache is None:
        return None, None
    kept = _LoadKept(cache)
    if kept is None:
        return None, cache
    if type(kept) is not tuple or len(kept) != 2 or kept[0] != _LinesHeader(state, path):
        return None, cache
    memo = kept[1]
    if type(memo) is not list or not all(well_formed(m) for m in memo):
        _Drop(cache)
        return None, cache
    return memo, cache
