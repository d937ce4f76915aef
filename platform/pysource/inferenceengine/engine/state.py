"""What an engine keeps besides its fields (_State): the files read, the
modules found, the analyzer, the editors' texts; and what it keeps across
contexts: the resolutions found (_CKept, by _ResolvedKey, while nothing they
read changes: _Refresh checks at each NewContext, _DiskStands against the
disk), those that read an editor's text only through the names of its
scopes (_KeptByNames), and what callers made of them (KeptMade)."""

import os
import pathlib
import sys

from pysource import inferencectx as _ctx, inferenceengine as _ie
from pysource._engine import stubs as _stubs
from pysource._engine.entries import _NameInfoBytes
from pysource._engine.modules import _Listing
from pysource._engine.resolver import kOutOfTime
from zelvobase import location as _location

__all__ = ["KeptMade", "SetText", "kMaxMadeKept", "kMaxResolvedKept", "kStubDirName"]

kStubDirName = "stubs"  # the installation's directory of the compiled modules' stubs
kMaxResolvedKept = 4096  # resolutions kept; the table is emptied when full
kMaxMadeKept = 512  # things KeptMade keeps; the table is emptied when full


class _CKept:
    """What the engine keeps across contexts, in two tables: what was found
    without reading an editor's text (kept while the files and listings
    read stand) and what read one (kept while the editors' texts are the
    same too). The state's count of text reads tells them apart: a finding
    that counted none is the first kind. Each table is emptied when full."""

    def __init__(self, limit):
        self.plain, self.text, self.limit = {}, {}, limit

    def Get(self, state, key):
        """What is kept for the key, or None (an unhashable key raises TypeError)."""
        found = self.plain.get(key)
        if found is None:
            found = self.text.get(key)
            if found is not None:
                state.text_reads += 1  # (what this answers for read an editor's text)
        return found

    def Put(self, state, reads, key, value):
        """Keeps what was found while the count of text reads went from `reads`."""
        table = self.plain if state.text_reads == reads else self.text
        if len(table) >= self.limit:
            table.clear()
        table[key] = value

    def Clear(self):
        self.plain.clear()
        self.text.clear()

    def ClearText(self):
        self.text.clear()


class _State:
    """What an engine keeps besides its fields: the files read, the modules
    found, the analyzer, and the mark of the last NewContext seen."""

    def __init__(self, search_path, version):
        self.search_path = search_path
        self.version = version
        self.files = {}        # path -> its scan (a CFile)
        self.locs = {}         # path -> its location
        self.paths = {}        # location -> path
        self.modules = {}      # (directory or None, dotted name) -> path or None, kept as the resolutions are
        self.listings = {}     # directory -> its _CListing, kept while the directory's time stays
        self.listed = set()    # the directories whose listing was checked since the last NewContext
        self.implicit = {}     # a package's init location -> its implicit (name, location) pairs, likewise
        self.resolved = _CKept(kMaxResolvedKept)  # what Resolve found, while nothing read changes (_Resolve)
        self.by_names = {}     # key -> (found, reason, the names read): what Resolve found reading an editor's
        #                        text only through names of its scopes, kept while those read the same (_Resolve)
        self.name_reads = None  # the names of an editor's text the resolution being kept reads, or None
        self.made = _CKept(kMaxMadeKept)  # what callers made of the resolutions (KeptMade), kept with them
        self.cuts = 0          # scans the deadline stopped so far
        self.text_reads = 0    # the reads of an editor's text's scan so far (_FileFor), and of what read one
        self.read = set()      # the paths of the files read (checked or scanned) since the kept ones were
        self.missing = set()   # the paths a file was asked of and could not be read (stat failed), likewise
        self.lists = set()     # the directories whose listing was checked, likewise
        self.disk_asked = False  # a path was asked of the disk, past the kept listings
        self.kept_texts = {}   # the editor's texts (the lists of texts) the kept resolutions were found under
        self.all_values = (None, {})  # (the warm scopes of a context, {module location: (the names
        #                               its __all__ holds, whether finding them read an editor's text)})
        self.star_values = {}  # module location -> its __all__'s names where they read no editor's text, likewise
        self.star_targets = {}  # (location, its star entries) -> what each imports, while the disk stands
        self.analyzer = None
        self.warm = None       # the engine's _fWarmScopes when the state last saw it
        self.stub_dir = _StubDir()
        self.stdlib_stubs = _stubs.StdlibStubs(version)  # the standard library's stubs, or None
        self.stubs_of = {}     # path -> (the path of the file merged into its module scope, that file first), or None
        self.primary_locs = {}  # a source's location -> its stub's (the location cache's own dict)
        self.real_builtins = None  # the location of the builtins' real stub, or None
        self.import_names = {}  # location -> the dotted name it was found under (the location cache's own dict)
        self.texts = {}        # path -> [text, its CFile or None]: an editor's text read in place of the file
        self.line_memos = {}   # path -> the analysed lines of its last scan (linememo), for the next one
        self.cut_texts = {}    # path -> the logical lines of its last large text (textcut's _CCut), likewise
        self.last_scans = {}   # path -> the last scan of an editor's text for it, which the next one goes on from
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
        NewContext; a change to it drops what was kept): _Listing."""
        return _Listing(self, directory)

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
    """After a NewContext every file is checked against its disk again; what
    Resolve kept (and what callers made of it, KeptMade), the modules found
    and the packages' implicit submodules stay only while everything the
    engine read stands as it was read."""
    state = engine._fState
    warm = engine._fWarmScopes
    if state.warm is not warm:
        state.warm = warm
        state.listed.clear()
        for f in state.files.values():
            f.checked = False
        if not _DiskStands(state):
            state.resolved.Clear()
            state.by_names.clear()
            state.made.Clear()
            state.star_values.clear()
            state.star_targets.clear()
            # (the modules found stand while the files and listings they were found from do: an
            # editor's text changes no file of the search path)
            state.modules.clear()
            state.stubs_of.clear()  # (a location's primary one stays until its stub is found again)
            state.implicit.clear()
            state.read.clear()
            state.missing.clear()
            state.lists.clear()
            state.disk_asked = False
        elif state.texts.keys() != state.kept_texts.keys():  # (a file read from disk may be an editor's now)
            state.resolved.Clear()
            state.by_names.clear()
            state.made.Clear()
            state.star_values.clear()
        elif any(given is not state.kept_texts[path] for path, given in state.texts.items()):
            # (what read no editor's text stands: a person typing changes one file)
            state.resolved.ClearText()
            state.made.ClearText()
        state.kept_texts = dict(state.texts)
    return state


def _DiskStands(state):
    """Whether every file and directory listing the engine read since the
    kept resolutions began (and every path it found no file at) stands as it
    was read: then a module found before is found again, and, while the
    editor's texts are the ones they were too, a resolution found before
    answers as it did. (A context reads a file's scopes through _FileFor,
    which records it, before it reads them from the warm scopes.) The files
    and the listings checked here count as checked for the new context."""
    if state.disk_asked:
        return False
    for path in state.read:
        f = state.files.get(path)
        try:
            st = os.stat(path)
        except OSError:
            return False
        if f is None or f.mtime != st.st_mtime_ns or f.size != st.st_size:
            return False
        f.checked = True
    for path in state.missing:
        try:
            os.stat(path)
        except OSError:
            continue
        return False
    # a listing read again (its directory's time moved, or it had not settled) is a new dict
    for directory in list(state.lists):
        listing = state.listings.get(directory)
        if listing is None or _Listing(state, directory) is not listing.entries:
            return False
    return True


def _KeptByNames(engine, state, key, ctx):
    """(found, reason) of a resolution that read an editor's text only
    through the names it looked up in the text's scopes (CResolver.BoundIn),
    while each of them reads as it did; else None. (A person typing changes
    a row: the resolutions of the names of the other rows stand.)"""
    kept = state.by_names.get(key)
    if kept is None:
        return None
    for loc, scope, name, ibytes, had_info in kept[2]:
        info = engine.GetScopeInfo(loc, scope, ctx)
        if (info is not None) != had_info or info is not None and _NameInfoBytes(info, name) != ibytes:
            del state.by_names[key]
            return None
    return kept[:2]


def _ResolvedKey(engine, fsn, ctx):
    """The key a resolution is kept under, or None where it is not kept.
    Between two NewContext calls the engine reads no file again, and a
    NewContext keeps the resolutions only while nothing it read changed
    (_Refresh), so a resolution depends on the expression and its scope
    alone, as long as the context is a plain one: complete, not out of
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
    built from a resolved set), which must never be changed. It is kept as
    long as the kept resolutions are, while nothing the engine read changes,
    and answers in a context of the kind a resolution is kept for (_Keeps),
    which may be incomplete already for a reason other than the deadline.
    It is not kept when the deadline had a part in it (the context out of
    time, or a scan stopped before it); one that left the context incomplete
    is kept with the reason, which marks each context it is answered in, as
    a kept resolution's does."""
    before = ctx.fReasonIncomplete if ctx is not None and ctx.fIncomplete else None
    if before == kOutOfTime or not _Keeps(engine, ctx, before is not None):
        return make()
    state = _Refresh(engine)
    try:
        kept = state.made.Get(state, (key, before))
    except TypeError:  # (an unhashable key keeps nothing)
        return make()
    if kept is not None:
        made, reason = kept
        if reason is not None:
            ctx.MarkAsIncomplete(reason)
        return made
    cuts, reads = state.cuts, state.text_reads
    made = make()
    reason = ctx.fReasonIncomplete if before is None and ctx.fIncomplete else None
    if state.cuts == cuts and reason != kOutOfTime and _Keeps(engine, ctx, True):
        state.made.Put(state, reads, (key, before), (made, reason))
    return made


def _Unmarked(ctx):
    """No context on the chain is isolated or records scopes being inferred."""
    while ctx is not None:
        if ctx.fScopesSeen is not None or ctx.fIsolationLevel:
            return False
        ctx = ctx.fParent
    return True


def SetText(state, path, text):
    """Has the engine read the editor's text in place of the file's (or the
    file again, for None); a NewContext after it sees the change."""
    texts = state.texts
    if text is None:
        texts.pop(path, None)
        return
    given = texts.get(path)
    if given is None or given[0] != text:
        texts[path] = [text, None]
