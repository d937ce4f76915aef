"""What a scan is kept as outside the process, in the user's scan cache
(scancache) or in the build's prescans (prescans): marshal data (dicts,
tuples, bytes, text and numbers: nothing that runs when read), compressed,
behind a digest of what follows it.

What is read back is taken only whole and well formed: a regular file of a
bounded size, whose digest holds, which decompresses within its bound, and
whose values have the shape their readers take. Anything else (a damaged or
cut file, one another writer made, a FIFO, a link) reads as nothing: the
digest is checked before marshal reads a byte, so no length a damaged file
claims is ever allocated."""

import hashlib
import marshal
import os
import stat
import zlib

from pysource import scopeinfo as _sci
from pysource._engine.files import CFile
from pysource._engine.scopestack import _ScanName

__all__ = ["kMaxKeptBytes"]

kMaxKeptBytes = 256 * 1024 * 1024  # bytes of one thing kept read back at most, packed or unpacked
_kDigestSize = 16


def _Digest(data):
    return hashlib.blake2b(data, digest_size=_kDigestSize).digest()


def _Pack(data, level=1):
    """The bytes `data` is kept as: the digest of the compressed marshal
    data, then that data."""
    body = zlib.compress(marshal.dumps(data), level)
    return _Digest(body) + body


def _Unpack(packed):
    """The data of _Pack's bytes, or None where they do not read back whole."""
    if not isinstance(packed, bytes) or len(packed) <= _kDigestSize:
        return None
    body = memoryview(packed)[_kDigestSize:]
    if _Digest(body) != packed[:_kDigestSize]:
        return None
    unpacker = zlib.decompressobj()
    try:
        raw = unpacker.decompress(body, kMaxKeptBytes)
        if not unpacker.eof or unpacker.unconsumed_tail or unpacker.unused_data:
            return None
        return marshal.loads(raw)
    except Exception:  # (zlib.error, and what marshal raises for data another writer made)
        return None


def _ReadRegular(path, limit=kMaxKeptBytes):
    """The bytes of the file at `path` when it is a regular file (not
    through a link) of at most `limit` bytes; None where there is none
    there, False where what is there is something else."""
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0)
    try:
        fd = os.open(path, flags)
    except FileNotFoundError:
        return None
    except OSError:
        return False
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or st.st_size > limit:
            return False
        chunks, left = [], st.st_size
        while left > 0:
            chunk = os.read(fd, left)
            if not chunk:
                return False  # (cut while read)
            chunks.append(chunk)
            left -= len(chunk)
        return b"".join(chunks)
    except OSError:
        return False
    finally:
        os.close(fd)


# --- a scan's data -----------------------------------------------------------------------------

def _ScanData(f):
    """What a whole scan of a file is kept as: (lines, failed lines, {scope
    name: (kind, names, instance names or None)}). Its file's path and time
    are the reader's (_ScannedFile)."""
    scopes = {}
    for name, info in f.scopes.items():
        inst = info.inst_type_equivs
        scopes[name] = (info.scope_kind, dict(info.type_equivs), dict(inst) if inst else None)
    return (f.lines, f.failed_lines, scopes)


_kStr, _kBytes = frozenset([str]), frozenset([bytes])


def _Entries(names):
    """Whether `names` maps str to bytes (gone through in C: a scan has
    tens of thousands of names)."""
    return type(names) is dict and _kStr.issuperset(map(type, names)) and _kBytes.issuperset(map(type, names.values()))


def _WellFormedScan(data):
    if type(data) is not tuple or len(data) != 3:
        return False
    lines, failed, scopes = data
    if type(lines) is not int or type(failed) is not int or not 0 <= failed <= lines or type(scopes) is not dict:
        return False
    for name, scope in scopes.items():
        if type(name) is not str or type(scope) is not tuple or len(scope) != 3:
            return False
        kind, names, inst = scope
        if type(kind) is not int or not 0 <= kind < 256 or not _Entries(names) or \
                inst is not None and not _Entries(inst):
            return False
    return True


def _ScannedFile(path, loc, st, data):
    """The scanned file of _ScanData's data, read as the file at `path` as
    stat gave it; None where the data is not of that shape."""
    if not _WellFormedScan(data):
        return None
    lines, failed, scopes = data
    f = CFile(path, loc, st)
    f.lines, f.failed_lines = lines, failed
    scan_name = _ScanName()
    mtime = f.mtime / 1e9
    for name, (kind, names, inst) in scopes.items():
        info = _sci.CScopeInfo(_sci.CScopeInfoKey(loc, name, scan_name, loc, name), names, mtime)
        info.scope_kind = kind
        for attr, ibytes in (inst or {}).items():
            info._SetInstInfoBytes(attr, ibytes)
        info.FinishedBuilding()
        f.scopes[name] = info
    return f
