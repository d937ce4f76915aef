"""The scans the build made of the files the engine reads of the standard
library (tools/gen/gen_prescans.py): its stubs, the compiled modules'
generated stubs and the standard library's sources, kept in one file of
the package beside this module. Where the user's scan cache has no scan of
a file, a file whose bytes are those of one scanned there is read from it.
A scan holds nothing of its file's path or time, only what its text makes,
so a prescan is keyed by a digest of the file's bytes, for the analysed
version and scan name it was made for, by the scanner files it was made
with. Read only: never written at run time; what does not read back whole
and well formed is a miss.

The file: kMagic, the header's length (4 bytes), the header (scandata's
packed data: the format, the analysed version, the scan name, the
scanner's stamp, the number of scans and the digest of the index), the
index (for each scan in the order of their keys: the key, its offset past
the index and its length) and the scans (each packed by scandata, with
its key)."""

import os
import stat
import struct

from pysource._engine.scancache import _ScannerStamp
from pysource._engine.scandata import _Digest, _Pack, _ScannedFile, _Unpack, kMaxKeptBytes
from pysource._engine.scopestack import _ScanName

__all__ = ["kPrescansFile", "PrescansPath", "PrescanKey", "PrescanOf", "WritePrescans"]

kPrescansFile = "stdlib.prescans"
kMagic = b"ZELVOPRE"
kPrescansFormat = 1
_kRecord = struct.Struct("<16sQI")  # key, offset, length
_kLength = struct.Struct("<I")
_kMaxHeader = 1024 * 1024
_gLoaded = {}  # path -> its _CPrescans, or None where it does not read (looked at once per process)


def PrescansPath():
    return os.path.join(os.path.dirname(__file__), kPrescansFile)


def PrescanKey(raw):
    """The key of a file's bytes among the prescans."""
    return _Digest(raw)


def _Stamp():
    """The scanner's stamp by its files' names: the package's place is not
    part of it."""
    return tuple((os.path.basename(name), mtime, size) for name, mtime, size in _ScannerStamp())


class _CPrescans:
    """The index of a prescans file, for the version and scan name its scans
    were made for."""

    __slots__ = ("path", "version", "scan_name", "index", "count", "base", "size")

    def __init__(self, path, version, scan_name, index, base, size):
        self.path, self.version, self.scan_name = path, version, scan_name
        self.index, self.count, self.base, self.size = index, len(index) // _kRecord.size, base, size

    def Find(self, key):
        """(offset, length) of the key's scan in the file, or None."""
        index, size = self.index, _kRecord.size
        lo, hi = 0, self.count
        while lo < hi:
            mid = (lo + hi) // 2
            if index[mid * size:mid * size + 16] < key:
                lo = mid + 1
            else:
                hi = mid
        if lo == self.count:
            return None
        found, offset, length = _kRecord.unpack_from(index, lo * size)
        if found != key or length > kMaxKeptBytes or self.base + offset + length > self.size:
            return None
        return self.base + offset, length


def _Open(path):
    """The file at `path` opened to read, where it is a regular file; else None."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0))
    except OSError:
        return None
    try:
        if stat.S_ISREG(os.fstat(fd).st_mode):
            return os.fdopen(fd, "rb")
    except OSError:
        pass
    os.close(fd)
    return None


def _Load(path):
    """The _CPrescans of the file, or None where it is not there or does not
    read as one made by this scanner."""
    fh = _Open(path)
    if fh is None:
        return None
    try:
        with fh:
            size = os.fstat(fh.fileno()).st_size
            head = fh.read(len(kMagic) + _kLength.size)
            if len(head) != len(kMagic) + _kLength.size or head[:len(kMagic)] != kMagic:
                return None
            (length,) = _kLength.unpack_from(head, len(kMagic))
            header = _Unpack(fh.read(length)) if length <= _kMaxHeader else None
            if type(header) is not tuple or len(header) != 6:
                return None
            form, version, scan_name, stamp, count, digest = header
            if form != kPrescansFormat or stamp != _Stamp() or type(count) is not int or \
                    not 0 <= count <= kMaxKeptBytes // _kRecord.size:
                return None
            index = fh.read(count * _kRecord.size)
            if len(index) != count * _kRecord.size or _Digest(index) != digest:
                return None
            return _CPrescans(path, version, scan_name, index, len(head) + length + len(index), size)
    except OSError:
        return None


def _Prescans(path):
    if path not in _gLoaded:
        _gLoaded[path] = _Load(path)
    return _gLoaded[path]


def PrescanOf(state, path, loc, st, raw, prescans=None):
    """The scanned file of the file at `path` (as stat gave it) whose bytes
    are `raw`, from the prescans (those of the package, or the prescans
    file given), or None where they have none of it."""
    found = _Prescans(prescans or PrescansPath())
    if found is None or found.version != tuple(state.version) or found.scan_name != _ScanName():
        return None
    key = PrescanKey(raw)
    at = found.Find(key)
    if at is None:
        return None
    fh = _Open(found.path)
    if fh is None:
        return None
    try:
        with fh:
            fh.seek(at[0])
            packed = fh.read(at[1])
    except OSError:
        return None
    kept = _Unpack(packed)
    # (each scan holds its key: a file rewritten since its index was read answers none of another's)
    if type(kept) is not tuple or len(kept) != 2 or kept[0] != key:
        return None
    return _ScannedFile(path, loc, st, kept[1])


def WritePrescans(path, version, scan_name, scans):
    """Writes the prescans file: `scans` maps each key (PrescanKey) to its
    scan's data (_ScanData), made under the analysed version and scan
    name. Whole or not at all."""
    keys = sorted(scans)
    packed = [_Pack((key, scans[key]), 9) for key in keys]
    index, offset = [], 0
    for key, entry in zip(keys, packed):
        index.append(_kRecord.pack(key, offset, len(entry)))
        offset += len(entry)
    index = b"".join(index)
    header = _Pack((kPrescansFormat, tuple(version), scan_name, _Stamp(), len(keys), _Digest(index)), 9)
    temp = path + ".tmp"
    with open(temp, "wb") as fh:
        fh.write(kMagic + _kLength.pack(len(header)) + header + index)
        for entry in packed:
            fh.write(entry)
    os.replace(temp, path)
