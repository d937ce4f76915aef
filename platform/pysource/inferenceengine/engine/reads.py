"""What the engine read of the disk, and whether the disk still says so.

Each read describes itself:
    ("f", path, mtime_ns, size)   the scan of a file at that time and size was used
    ("c", path)                   a scan the deadline cut short, or one not made (a
                                  context that scans nothing): stands in no later context
    ("m", path)                   the path is no readable file
    ("l", directory, version)     the directory's listing (_CListing.version) was used
    ("p", path, kind, answer)     os.path.isfile or isdir (kind "file", "dir") of a path
                                  no kept listing answers for (a link, an unlisted directory)
    ("s", path, size)             a file's size (None: no file)
A read of a file stands while the disk says the same and no editor's text
stands in place of the file. Each context of the engine is a generation
(_Refresh bumps it): a path is stat'ed, a read and a snapshot checked, at
most once in it.

What the engine keeps across contexts is found inside a frame (Open,
Close), which gathers what is read meanwhile: the reads, the snapshots of
kept things answered, and the locations whose scopes the engine answered
(natively too: GetScopeInfo's warm road adds the location to the top frame,
the engine's _fReads, which is this list), each standing for what reading
that location read in the generation (loc_reads). Close gives the frame's
snapshot, a frozenset of its reads (the same set once per generation), and
adds it to the frame below, so that whatever is found around a kept thing
depends on what it read; a kept thing answers while its snapshot stands
(Stands), and then adds its snapshot to the top frame in turn."""

import collections
import os

__all__ = []

kNothing = frozenset()  # the snapshot of what read nothing: it always stands

_kDiskAsks = {"file": os.path.isfile, "dir": os.path.isdir}


class CGeneration:
    """What is known of the disk in one generation: the stats, the answers
    of os.path asked, the reads and snapshots checked, the snapshot of the
    reads of each location read, the snapshots made (one object each)."""

    __slots__ = ("number", "stats", "asked", "valid", "stood", "loc_reads", "interned")

    def __init__(self, number):
        self.number = number
        self.stats = {}      # path -> its os.stat, or None where it has none
        self.asked = {}      # (kind, path) -> what _kDiskAsks[kind] answered
        self.valid = {}      # read -> whether it stands
        self.stood = {}      # snapshot -> whether it stands
        self.loc_reads = {}  # location -> the snapshot of what reading its scopes read
        self.interned = {}   # snapshot -> itself


def Stat(state, path):
    """os.stat(path), or None where it fails: once per generation."""
    stats = state.now.stats
    try:
        return stats[path]
    except KeyError:
        pass
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        st = None
    stats[path] = st
    return st


def Asked(state, kind, path):
    """os.path.isfile (kind "file") or isdir ("dir") of the path, once per generation."""
    asked = state.now.asked
    key = (kind, path)
    try:
        return asked[key]
    except KeyError:
        pass
    answer = asked[key] = _kDiskAsks[kind](path)
    return answer


def Size(state, path):
    """The file's size (None where there is none), noted as read."""
    st = Stat(state, path)
    size = st.st_size if st is not None else None
    Note(state, ("s", path, size))
    return size


def Note(state, read):
    """Adds a read (or a snapshot, or a location read) to the top frame."""
    frames = state.frames
    if frames:
        frames[-1].add(read)


def Open(state):
    """A new frame; give its token to Close."""
    state.frames.append(set())
    return state.now


def Close(state, token):
    """Ends the top frame: its snapshot (kNothing for one that read
    nothing), added to the frame below it; None where a new generation came
    meanwhile (what was found then is not kept)."""
    frame = state.frames.pop()
    if token is not state.now:
        return None
    snap = _Frozen(state, frame)
    if snap and state.frames:
        state.frames[-1].add(snap)
    return snap


def _Frozen(state, frame):
    if not frame:
        return kNothing
    if len(frame) == 1:
        (only,) = frame
        if type(only) is frozenset:  # (what read only one kept thing read what it read)
            return only
    reads = set()
    loc_reads = state.now.loc_reads
    for item in frame:
        kind = type(item)
        if kind is tuple:
            reads.add(item)
        elif kind is frozenset:
            reads |= item
        else:  # a location whose scopes were answered
            reads |= loc_reads.get(item, kNothing)
    snap = frozenset(reads)
    return state.now.interned.setdefault(snap, snap) if snap else kNothing


def Stands(state, snap):
    """Whether every read of the snapshot stands (checked once per generation)."""
    if not snap:
        return True
    stood = state.now.stood
    found = stood.get(snap)
    if found is None:
        found = stood[snap] = all(_ReadStands(state, read) for read in snap)
    return found


def Answer(state, snap):
    """Whether a kept thing found with the snapshot answers now: its reads
    stand; then they count as read again (Note)."""
    if not Stands(state, snap):
        return False
    if snap:
        Note(state, snap)
    return True


def _ReadStands(state, read):
    valid = state.now.valid
    found = valid.get(read)
    if found is None:
        found = valid[read] = _kStands[read[0]](state, read)
    return found


def _FileStands(state, read):
    st = Stat(state, read[1])
    return read[1] not in state.texts and st is not None and st.st_mtime_ns == read[2] and st.st_size == read[3]


def _MissingStands(state, read):
    return read[1] not in state.texts and Stat(state, read[1]) is None


def _SizeStands(state, read):
    st = Stat(state, read[1])
    return (st.st_size if st is not None else None) == read[2]


_kStands = {
    "f": _FileStands,
    "c": lambda state, read: False,
    "m": _MissingStands,
    "l": lambda state, read: state.ListingVersion(read[1]) == read[2],
    "p": lambda state, read: Asked(state, read[2], read[1]) == read[3],
    "s": _SizeStands,
}


class CKept:
    """A table of what is kept across contexts, each value with the
    snapshot of what finding it read: an entry answers while its snapshot
    stands (and is dropped once it does not), the least recently used
    dropped first past the limit."""

    __slots__ = ("entries", "limit")

    def __init__(self, limit):
        self.entries = collections.OrderedDict()  # key -> (value, snapshot)
        self.limit = limit

    def Entry(self, state, key):
        """(value, snapshot) kept for the key while it answers (Answer), else
        None; an unhashable key raises TypeError."""
        entries = self.entries
        entry = entries.get(key)
        if entry is None:
            return None
        if not Answer(state, entry[1]):
            del entries[key]
            return None
        entries.move_to_end(key)
        return entry

    def Get(self, state, key, default=None):
        entry = self.Entry(state, key)
        return default if entry is None else entry[0]

    def Put(self, key, value, snap):
        """Keeps the value found with the snapshot (None: nothing is kept)."""
        if snap is None:
            return
        entries = self.entries
        entries[key] = (value, snap)
        entries.move_to_end(key)
        while len(entries) > self.limit:
            entries.popitem(last=False)

    def Pop(self, key):
        self.entries.pop(key, None)

    def Clear(self):
        self.entries.clear()

    def keys(self):
        return self.entries.keys()

    def __getitem__(self, key):
        return self.entries[key][0]

    def __contains__(self, key):
        return key in self.entries

    def __iter__(self):
        return iter(self.entries)

    def __len__(self):
        return len(self.entries)


def Found(state, table, key, find):
    """What the table keeps for the key, else find(), kept with what it read."""
    found = table.Get(state, key, _kUnset)
    if found is _kUnset:
        token = Open(state)
        try:
            found = find()
        finally:
            snap = Close(state, token)
        table.Put(key, found, snap)
    return found


_kUnset = object()
