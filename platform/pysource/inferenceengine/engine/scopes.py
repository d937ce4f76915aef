"""The scope informations of a file: its scan (an editor's text in place of
the file, a file read again when it changed; the scans kept bounded by
their files' sizes), its module scope merged with its stub's, and a
specialised class's scope made from its class's."""

from pysource import scopeinfo as _sci, symbolinfo as _si
from pysource._engine import reads as _reads, scan as _scan, stubs as _stubs
from pysource._engine.files import _GivenStat
from pysource._engine.modules import _StubOf
from pysource._engine.state import _Refresh

__all__ = ["kMaxScannedBytes"]

# The scans kept: their files' sizes add up to at most this many bytes (a
# scan takes some 11 times its file's size); those read least recently are
# dropped first, and scanned again (or loaded from the scan cache) once read.
kMaxScannedBytes = 4 * 2**20


def _FileFor(engine, loc, ctx):
    """The scanned file of a location, read again when it changed, noted as
    read; None for a location that is no readable file, or one not read
    yet under a context that allows no scanning."""
    state = _Refresh(engine)
    path = state.Path(loc)
    if path is None:
        return None
    given = state.texts.get(path)
    if given is not None:
        state.text_reads += 1
        return _GivenFile(state, path, loc, given, ctx)
    state.last_scans.pop(path, None)
    f = state.files.get(path)
    stopped = None
    if f is not None and f.partial and f.warm is not state.warm:
        stopped, f = f, None  # the deadline stopped its scan under an earlier context: read on
    st = _reads.Stat(state, path)
    if st is None:
        _DropScan(state, path)
        _reads.Note(state, ("m", path))
        return None
    if f is not None and f.mtime == st.st_mtime_ns and f.size == st.st_size:
        _Used(state, f)
        return f
    if ctx is not None and ctx.fDontScan:
        _reads.Note(state, ("c", path))
        return None
    f = _scan.ScanFile(engine, state, path, loc, st, ctx, stopped)
    _KeepScan(state, f)
    _Used(state, f)
    return f


def _Used(state, f):
    """Notes the scan as read, and as the most recently read once per context."""
    _reads.Note(state, ("c", f.path) if f.partial else ("f", f.path, f.mtime, f.size))
    now = state.now.number
    if f.used != now:
        f.used = now
        state.files.move_to_end(f.path)


def _KeepScan(state, f):
    """Keeps the scan, dropping those read least recently while the sizes
    of the files kept add up to more than kMaxScannedBytes (none read in
    this context: its scopes stay as they were read in it)."""
    files = state.files
    _DropScan(state, f.path)
    files[f.path] = f
    state.scanned_bytes += f.size
    while state.scanned_bytes > kMaxScannedBytes:
        oldest = next(iter(files.values()))
        if oldest.used == state.now.number or oldest is f:
            break
        _DropScan(state, oldest.path)


def _DropScan(state, path):
    f = state.files.pop(path, None)
    if f is not None:
        state.scanned_bytes -= f.size


def _GivenFile(state, path, loc, given, ctx):
    """The scan of the text an editor gives for the path (scanned once per
    text, from the lines of the path's last scan where they are the same;
    one the deadline stopped goes on under a later context); the file on
    disk, scanned or not, stays as it was. Whoever sets or drops a text takes
    a NewContext after it, so that no scope of the other text is answered
    warm."""
    f = given[1]
    if f is None or f.partial and f.warm is not state.warm:
        text = given[0]
        before = f if f is not None else state.last_scans.get(path)
        f = _scan.CFile(path, loc, _GivenStat(-1, len(text)))
        _scan._ScanText(state, f, text if len(text) <= _scan.kMaxFileSize else "", ctx, before)
        given[1] = f
        state.last_scans[path] = f  # (the path's next text goes on from it)
    return f


def _Merge(engine, f, ctx):
    """(the other file's scan, how, the names of the scopes that merge, the
    merged scopes made so far) for a file that merges another's scopes
    (_StubOf tells which, enginestubs.MergingScopes how), else None; kept
    while both scans stand."""
    state = engine._fState
    other = _StubOf(state, f.path)
    if other is None:
        return None
    other_f = _FileFor(engine, state.Loc(other[0]), ctx)
    if other_f is None:
        return None
    kept = f.merged
    if kept is not None and kept[0] is other_f:
        return kept
    names = _stubs.MergingScopes(f.scopes, other_f.scopes, other[1])
    f.merged = (other_f, other[1], names, {})
    f.specialised.clear()  # (made from the scopes merged before)
    return f.merged


def _MergedScope(merge, f, scope_name):
    """The merged information of the scope, made once, or None where the
    scope does not merge."""
    other_f, how, names, made = merge
    info = made.get(scope_name)
    if info is None and scope_name in names:
        own, other = f.scopes.get(scope_name), other_f.scopes.get(scope_name)
        if own is not None and other is not None:
            info = made[scope_name] = _stubs.MergedInfo(own, other, other_f.loc, scope_name, how)
    return info


def _Specialised(f, loc, scope_name, merge=None):
    """The information of a specialised scope: its unspecialised scope's, keyed
    by the specialised name, with the specialised class named."""
    info = f.specialised.get(scope_name)
    if info is not None:
        return info
    bare = _si.RemoveAllScopeNameSubscripts(scope_name)
    base = (merge is not None and _MergedScope(merge, f, bare)) or f.scopes.get(bare)
    if base is None or bare == scope_name:
        return None
    key = _sci.CScopeInfoKey(loc, scope_name, base.key.scan_name, loc, bare)
    info = _sci.CScopeInfo(key, base.type_equivs, base.disk_mtime, base.incomplete)
    for name, ibytes in (base.inst_type_equivs or {}).items():
        info._SetInstInfoBytes(name, ibytes)
    info.specialized_cls_name = _si.GetSpecializedClassName(scope_name)
    info.scope_kind = base.scope_kind
    info.FinishedBuilding()
    if len(f.specialised) < 10000:
        f.specialised[scope_name] = info
    return info
