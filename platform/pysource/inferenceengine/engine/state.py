"""What an engine keeps besides its fields (_State): the files read, the
modules found, the analyzer, the editors' texts (SetText); and what it
keeps across contexts: the resolutions found (_CKept, by _ResolvedKey),
those that read an editor's text only through the names of its scopes
(_KeptByNames), and what callers made of them (KeptMade), each with the
snapshot of the disk reads it was found from (reads), answering while
those stand. The engine's operations hold its lock (Guarded): one thread
at a time reads and changes the state."""

import collections
import functools
import os
import pathlib
import sys
import threading

from pysource import inferencectx as _ctx, inferenceengine as _ie
from pysource._engine import reads as _reads, stubs as _stubs
from pysource._engine.entries import _NameInfoBytes
from pysource._engine.modules import _CheckedListing, _Listing
from pysource._engine.resolver import kOutOfTime
from zelvobase import location as _location

__all__ = ["KeptMade", "SetText", "kMaxMadeKept", "kMaxResolvedKept", "kMaxFoundKept", "kMaxTextChars",
           "kStubDirName"]

kStubDirName = "stubs"  # the installation's directory of the compiled modules' stubs
kMaxResolvedKept = 4096  # resolutions kept in each table, the least recently used dropped first
kMaxMadeKept = 512  # things KeptMade keeps in each table, likewise
kMaxFoundKept = 16384  # modules found, stubs of files, packages' submodules, star imports' targets and names: each
kMaxTextChars = 2 * 2**20  # characters of the editors' texts held, the least recently given dropped first


class _CKept:
    """What the engine keeps across contexts, in two tables: what was found
    without reading an editor's text (kept while the disk reads stand) and
    what read one (kept while the editors' texts are the same too). The
    state's count of text reads tells them apart: a finding that counted
    none is the first kind."""

    def __init__(self, limit):
        self.plain, self.text = _reads.CKept(limit), _reads.CKept(limit)

    def Entry(self, state, key):
        """(what is kept for the key, its snapshot, whether it read no
        editor's text), or None (an unhashable key raises TypeError)."""
        entry = self.plain.Entry(state, key)
        if entry is not None:
            return entry + (True,)
        entry = self.text.Entry(state, key)
        if entry is None:
            return None
        state.text_reads += 1  # (what this answers for read an editor's text)
        return entry + (False,)

    def Put(self, state, reads, key, value, snap):
        """Keeps what was found with the snapshot while the count of text reads went from `reads`."""
        (self.plain if state.text_reads == reads else self.text).Put(key, value, snap)

    def Clear(self):
        self.plain.Clear()
        self.text.Clear()

    def ClearText(self):
        self.text.Clear()


class _CTexts(collections.OrderedDict):
    """The editors' texts by path (path -> [text, its CFile or None]), the
    least recently given first, with the count of their characters and a
    version that each change to them moves on."""

    def __init__(self):
        super().__init__()
        self.chars = 0
        self.version = 0

    def __setitem__(self, path, given):
        old = self.get(path)
        super().__setitem__(path, given)
        self.chars += len(given[0]) - (len(old[0]) if old is not None else 0)
        self.version += 1

    def __delitem__(self, path):
        old = self[path]
        super().__delitem__(path)
        self.chars -= len(old[0])
        self.version += 1

    def pop(self, path, *default):
        if path not in self:
            return super().pop(path, *default)
        given = self[path]
        del self[path]
        return given

    def popitem(self, last=True):
        path, given = super().popitem(last)
        self.chars -= len(given[0])
        self.version += 1
        return path, given

    def setdefault(self, path, given=None):
        if path not in self:
            self[path] = given
        return self[path]

    def update(self, *others, **more):
        for path, given in dict(*others, **more).items():
            self[path] = given

    def clear(self):
        super().clear()
        self.chars = 0
        self.version += 1


class _State:
    """What an engine keeps besides its fields: the files read, the modules
    found, the analyzer, and the mark of the last NewContext seen."""

    def __init__(self, search_path, version):
        self.search_path = search_path
        self.version = version
        self.lock = threading.RLock()  # held by each operation of the engine (Guarded)
        self.files = collections.OrderedDict()  # path -> its scan (a CFile), the least recently read first
        self.scanned_bytes = 0  # the sizes of the files of those scans together (scopes._KeepScan)
        self.locs = {}         # path -> its location
        self.paths = {}        # location -> path
        self.now = _reads.CGeneration(0)  # what is known of the disk in this context (reads)
        self.frames = []       # the frames gathering what is read (reads.Open), the engine's _fReads
        self.modules = _reads.CKept(kMaxFoundKept)  # (directory or None, dotted name) -> path or None
        self.listings = {}     # directory -> its _CListing, kept while the directory's time stays
        self.listing_versions = 0  # the listings read so far (a listing's version)
        self.implicit = _reads.CKept(kMaxFoundKept)  # a package's init location -> its implicit (name, location)
        self.resolved = _CKept(kMaxResolvedKept)  # what Resolve found (_Resolve)
        self.resolved_here = {}  # key -> (found, reason, snapshot): the kept resolutions of plain.resolved that
        #                          answered or were found in this context, which Resolve's warm road answers
        self.by_names = _reads.CKept(kMaxResolvedKept)  # key -> (found, reason, the names read): what Resolve
        #                        found reading an editor's text only through names of its scopes, kept while those
        #                        read the same (_Resolve)
        self.name_reads = None  # the names of an editor's text the resolution being kept reads, or None
        self.made = _CKept(kMaxMadeKept)  # what callers made of the resolutions (KeptMade), kept with them
        self.cuts = 0          # scans the deadline stopped so far
        self.text_reads = 0    # the reads of an editor's text's scan so far (_FileFor), and of what read one
        self.texts_seen = 0    # the version of the editors' texts (_CTexts) the last context read
        self.all_values = (None, {})  # (the warm scopes of a context, {module location: (the names
        #                               its __all__ holds, whether finding them read an editor's text, snapshot)})
        self.star_values = _reads.CKept(kMaxFoundKept)  # module location -> its __all__'s names where they read
        #                                                no editor's text
        self.star_targets = _reads.CKept(kMaxFoundKept)  # (location, its star entries) -> what each imports
        self.analyzer = None
        self.warm = None       # the engine's _fWarmScopes when the state last saw it
        self.stub_dir = _StubDir()
        self.stdlib_stubs = _stubs.StdlibStubs(version)  # the standard library's stubs, or None
        self.stubs_of = _reads.CKept(kMaxFoundKept)  # path -> (the path of the file merged into its module
        #                        scope, that file first), or None
        self.primary_locs = {}  # a source's location -> its stub's (the location cache's own dict)
        self.real_builtins = None  # the location of the builtins' real stub, or None
        self.import_names = {}  # location -> the dotted name it was found under (the location cache's own dict)
        self.texts = _CTexts()  # path -> [text, its CFile or None]: an editor's text read in place of the file
        #                         (SetText), the least recently given first
        self.line_memos = {}   # path -> the analysed lines of its last scan (linememo), for the next one
        self.cut_texts = {}    # path -> the logical lines of its last large text (textcut's _CCut), likewise
        self.last_scans = {}   # path -> the last scan of an editor's text for it, which the next one goes on from
        #                        (while the path's text is held, or its file not read since)
        self.disk_places = {}  # path -> (its scan, that scan again keeping its places): place.py
        self.builtin_names = frozenset(sys.builtin_module_names) if version[:2] == sys.version_info[:2] else \
            frozenset(["builtins", "sys"])

    def Loc(self, path):
        loc = self.locs.get(path)
        if loc is None:
            loc = _location.CreateFromUrl(pathlib.Path(path).as_uri())
            self.locs[path] = loc
            self.paths[loc] = path
            name = self.ImportNameOf(path)
            if name is not None:
                self.import_names.setdefault(loc, name)
        return loc

    def ImportNameOf(self, path):
        """The dotted name a file is imported under: below the standard
        library's stubs, else below the first directory of the search path
        that holds it (a `foo-stubs` package's files as foo's); else None."""
        roots = [self.stdlib_stubs.directory] if self.stdlib_stubs else []
        for d in roots + list(self.search_path):
            rel = os.path.relpath(path, d)
            if rel.startswith(os.pardir) or os.path.isabs(rel):
                continue
            parts = os.path.splitext(rel)[0].split(os.sep)
            if parts[-1] == "__init__":
                parts.pop()
            if parts and parts[0].endswith(_stubs.kStubPackageSuffix) and d not in roots:
                parts[0] = parts[0][:-len(_stubs.kStubPackageSuffix)]
            return ".".join(parts) if parts and all(p.isidentifier() for p in parts) else None
        return None

    def Path(self, loc):
        path = self.paths.get(loc)
        if path is None and isinstance(loc, _location.CResourceLocation):
            path = loc.GetLocalName()
            name = self.ImportNameOf(path) if isinstance(path, str) else None
            if name is not None:
                self.import_names.setdefault(loc, name)
        return path

    def Listing(self, directory):
        """The directory's entries by name as the engine reads them (once per
        context), noted as read: _Listing."""
        return _Listing(self, directory)

    def ListingVersion(self, directory):
        """The version of the directory's listing in this context."""
        return _CheckedListing(self, directory).version

    def Analyzer(self):
        if self.analyzer is None:
            from pysource import nodelore
            if self.version[0] < 3:
                self.analyzer = nodelore.CPGenAnalyzerImpl(self.version, nodelore.kPy2DefaultGrammar, None, False)
            else:
                self.analyzer = nodelore.CPGenAnalyzerImpl(self.version)
        return self.analyzer


def _StubDir():
    try:
        import config
        path = config.GetZelvoFilename(kStubDirName)
    except (ImportError, ValueError):
        return None
    return path if os.path.isdir(path) else None


def _Refresh(engine):
    """The state, in the generation of the engine's context: a NewContext
    (a new dict of warm scopes) begins a new one, in which every file and
    listing is checked against its disk again once it is read; what was
    kept answers while the reads it was found from stand (reads). What
    read an editor's text is dropped once the editors' texts change."""
    state = engine._fState
    warm = engine._fWarmScopes
    if state.warm is not warm:
        state.warm = warm
        state.now = _reads.CGeneration(state.now.number + 1)
        state.resolved_here = {}
        if state.texts_seen != state.texts.version:
            # (what read no editor's text stands: a file read from disk that is an editor's now no longer
            # stands, by its read)
            state.resolved.ClearText()
            state.made.ClearText()
            state.texts_seen = state.texts.version
    return state


def Guarded(body):
    """The operation's body, under the engine's lock: an engine used by
    several threads answers each in turn."""
    @functools.wraps(body)
    def guarded(engine, *args):
        with engine._fState.lock:
            return body(engine, *args)
    return guarded


def SetText(state, path, text):
    """Has the engine read the editor's text (str) in place of the file at
    path, or the file again (None); the caller takes a new context after it.
    The texts held add up to at most kMaxTextChars characters: those given
    least recently are dropped first (their files are read from disk until
    a text is given again), the one given last always held."""
    if not isinstance(path, str):
        raise TypeError("path must be str, not %s" % type(path).__name__)
    if text is not None and not isinstance(text, str):
        raise TypeError("text must be str or None, not %s" % type(text).__name__)
    with state.lock:
        texts = state.texts
        if text is None:
            texts.pop(path, None)
            return
        given = texts.get(path)
        if given is None or given[0] != text:
            texts[path] = [text, None]
        texts.move_to_end(path)
        while texts.chars > kMaxTextChars and len(texts) > 1:
            gone, _ = texts.popitem(last=False)
            state.last_scans.pop(gone, None)


def _KeptByNames(engine, state, key, ctx):
    """(found, reason) of a resolution that read an editor's text only
    through the names it looked up in the text's scopes (CResolver.BoundIn),
    while each of them reads as it did and its disk reads stand; else None.
    (A person typing changes a row: the resolutions of the names of the
    other rows stand.)"""
    kept = state.by_names.Get(state, key)
    if kept is None:
        return None
    for loc, scope, name, ibytes, had_info in kept[2]:
        info = engine.GetScopeInfo(loc, scope, ctx)
        if (info is not None) != had_info or info is not None and _NameInfoBytes(info, name) != ibytes:
            state.by_names.Pop(key)
            return None
    return kept[:2]


def _ResolvedKey(engine, fsn, ctx):
    """The key a resolution is kept under, or None where it is not kept.
    Within a context the engine reads no file again, and a resolution
    answers in a later one only while what finding it read stands (reads),
    so it depends on the expression and its scope alone, as long as the
    context is a plain one: complete, not out of
    time, caching, reading files (one that reads none answers from the
    files read so far), not logging, not isolated, with no scope being
    inferred on its chain (those decide recursion), and the engine is no
    subclass (whose overrides may answer otherwise). One that leaves its
    context incomplete is kept with the reason, which marks each context
    it is answered in; one the deadline cut short is not kept."""
    if not isinstance(fsn.name, str) or not _Keeps(engine, ctx):
        return None
    key = (fsn.loc, fsn.scope_name, fsn.name, bool(fsn.type_hint))
    try:
        hash(key)
    except TypeError:
        return None
    return key


def _Keeps(engine, ctx, incomplete=False):
    """Whether what is found under the context may be kept for later
    contexts, and what was kept answers in it (_ResolvedKey): a plain
    context of the engine itself, complete unless `incomplete` allows it."""
    return type(engine) is _ie.CInferenceEngine and type(ctx) is _ctx.CInferContext and not (
        ctx.fIncomplete and not incomplete or ctx.fIgnoreCache or ctx.fDontScan or ctx.fLog is not None) and \
        _Unmarked(ctx) and not ctx.OutOfTime()


def KeptMade(engine, ctx, key, make):
    """make(), or what it gave under an earlier context for the same key: a
    caller's product of the engine's resolutions alone (a completion's names
    built from a resolved set), which must never be changed. It is kept
    while what the engine read making it stands (reads), and answers in a
    context of the kind a resolution is kept for (_Keeps), which may be
    incomplete already for a reason other than the deadline. It is not kept
    when the deadline had a part in it (the context out of time, or a scan
    stopped before it); one that left the context incomplete is kept with
    the reason, which marks each context it is answered in, as a kept
    resolution's does."""
    before = ctx.fReasonIncomplete if ctx is not None and ctx.fIncomplete else None
    if before == kOutOfTime or not _Keeps(engine, ctx, before is not None):
        return make()
    state = engine._fState
    with state.lock:
        _Refresh(engine)
        try:
            kept = state.made.Entry(state, (key, before))
        except TypeError:  # (an unhashable key keeps nothing)
            return make()
        if kept is not None:
            made, reason = kept[0]
            if reason is not None:
                ctx.MarkAsIncomplete(reason)
            return made
        cuts, reads = state.cuts, state.text_reads
        token = _reads.Open(state)
        try:
            made = make()
        finally:
            snap = _reads.Close(state, token)
        reason = ctx.fReasonIncomplete if before is None and ctx.fIncomplete else None
        if state.cuts == cuts and reason != kOutOfTime and _Keeps(engine, ctx, True):
            state.made.Put(state, reads, (key, before), (made, reason), snap)
        return made


def _Unmarked(ctx):
    """No context on the chain is isolated or records scopes being inferred."""
    while ctx is not None:
        if ctx.fScopesSeen is not None or ctx.fIsolationLevel:
            return False
        ctx = ctx.fParent
    return True

