# The Python part of pysource.inferenceengine, run when the module is
# imported in a namespace of its own: the bodies behind the tables of
# CSimpleConditionEvaluator and CInferenceEngine. What __all__ names becomes a
# module attribute; the rest stays private.
#
# Nothing here runs analysed text: files are cut into logical lines and
# analysed by nodelore's analyzer, conditions and literals are parsed with
# `ast` and read, and every walk (names followed, bases, alternatives) is
# bounded.

import ast
import importlib.machinery
import os
import pathlib
import sys
import time

from pysource import inferenceengine as _ie, inferencectx as _ctx, locationcache as _lc, scopeinfo as _sci
from pysource import symbolinfo as _si
from pysource import _enginescan, _enginestubs
from pysource._engine import entries as _entries, resolver as _resolver
from zelvobase import location as _location

__all__ = ["kMaxResolveDepth", "kMaxResults", "kMaxBases", "kStubDirName", "kTypingClassStub", "kTypesClassStub",
           "kTypingAliases", "kMaxMadeKept", "_SingleResolvedInfoPy", "KeptMade"]

kMaxResolveDepth = 24   # names, assignments and imports followed from one expression
kMaxResults = 256       # singles one expression resolves to
kMaxBases = 64          # classes in one resolution order
kStubDirName = "stubs"  # the installation's directory of the compiled modules' stubs
kTypingClassStub = "_typingclasses.pyi"  # its stub of the classes named-tuple calls make (GetTypingClassLoc)
kTypesClassStub = "_typesclasses.pyi"    # its stub of the classes of modules and functions the types module names

# The typing module's aliases of builtin classes: resolved as classes of the
# typing module, which _ReplaceTypingConstructs replaces by the builtin ones.
kTypingAliases = {"List": "list", "Dict": "dict", "Set": "set", "FrozenSet": "frozenset", "Tuple": "tuple",
                  "Type": "type", "Text": "str"}

_kDefKinds = (_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind)
_kBareKinds = (_si.kBuiltinModuleKind, _si.kTypingModuleKind)


# --- the condition evaluator ----------------------------------------------------------------

def _VersionTuple(version):
    if version is None:
        return tuple(sys.version_info[:3])
    if not isinstance(version, (tuple, list)) or not 1 <= len(version) <= 3 or not all(
            isinstance(v, int) and not isinstance(v, bool) for v in version):
        raise TypeError("version must be a tuple of 1 to 3 ints, not %r" % (version,))
    version = tuple(version) + (0,) * (3 - len(version))
    if version[0] not in (2, 3):
        raise ValueError("version %r is not a Python 2 or 3 version" % (version,))
    return version


def _EvaluatorFields(version, platform):
    if platform is None:
        platform = sys.platform
    if not isinstance(platform, str):
        raise TypeError("platform must be str, not %s" % type(platform).__name__)
    return (_VersionTuple(version), platform)


class _Unknown(Exception):
    pass


class _Condition:
    """Decides a condition's expression tree: True, False, or _Unknown."""

    def __init__(self, version, platform):
        self.version = version
        self.platform = platform

    def value(self, node, depth=0):
        if depth > 50:
            raise _Unknown()
        d = depth + 1
        if isinstance(node, ast.BoolOp):
            known = []
            for v in node.values:
                try:
                    known.append(self.value(v, d))
                except _Unknown:
                    known.append(None)
            stop = isinstance(node.op, ast.Or)
            if stop in known:
                return stop
            if None in known:
                raise _Unknown()
            return not stop
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Not):
            return not self.value(node.operand, d)
        if isinstance(node, ast.Name) and node.id == "TYPE_CHECKING":
            return True
        if isinstance(node, ast.Attribute) and node.attr == "TYPE_CHECKING":
            return True
        if isinstance(node, ast.Compare) and len(node.ops) == 1:
            return self.compare(node.left, node.ops[0], node.comparators[0])
        if isinstance(node, ast.Call) and _Dotted(node.func) == "sys.platform.startswith" and len(node.args) == 1 \
                and not node.keywords:
            prefix = _Constant(node.args[0])
            if isinstance(prefix, str):
                return self.platform.startswith(prefix)
        if isinstance(node, ast.Constant) and isinstance(node.value, (bool, int)):
            return bool(node.value)
        raise _Unknown()

    def compare(self, left, op, right):
        name = _Dotted(left)
        if name is None or name not in ("sys.version_info", "sys.platform"):
            name, left, right = _Dotted(right), right, left
            op = _kSwapped.get(type(op))
            op = op() if op else None
        if op is None or name is None:
            raise _Unknown()
        if name == "sys.platform":
            value = _Constant(right)
            if isinstance(value, str) and isinstance(op, (ast.Eq, ast.NotEq)):
                return (self.platform == value) == isinstance(op, ast.Eq)
            raise _Unknown()
        if name == "sys.version_info":
            value = _Constant(right)
            if isinstance(value, tuple) and value and all(isinstance(v, int) for v in value):
                mine = self.version[:len(value)]
                return _kCompare[type(op)](mine, value)
        raise _Unknown()


_kSwapped = {ast.Lt: ast.Gt, ast.Gt: ast.Lt, ast.LtE: ast.GtE, ast.GtE: ast.LtE, ast.Eq: ast.Eq, ast.NotEq: ast.NotEq}
_kCompare = {ast.Lt: lambda a, b: a < b, ast.Gt: lambda a, b: a > b, ast.LtE: lambda a, b: a <= b,
             ast.GtE: lambda a, b: a >= b, ast.Eq: lambda a, b: a == b, ast.NotEq: lambda a, b: a != b}


def _Dotted(node):
    parts = []
    while isinstance(node, ast.Attribute):
        parts.append(node.attr)
        node = node.value
    if not isinstance(node, ast.Name):
        return None
    parts.append(node.id)
    return ".".join(reversed(parts))


def _Constant(node):
    if isinstance(node, ast.Constant):
        return node.value
    if isinstance(node, ast.Tuple):
        items = [_Constant(e) for e in node.elts]
        return None if any(i is None for i in items) else tuple(items)
    return None


kMaxConditionLen = 10000  # characters of one condition read; a longer one passes


def _EvaluateSimpleCondition(evaluator, loc, scope_name, condition, ctx):
    if isinstance(condition, bytes):
        condition = condition.decode("utf-8", "replace")
    if not isinstance(condition, str):
        raise TypeError("condition must be bytes or str, not %s" % type(condition).__name__)
    if len(condition) > kMaxConditionLen:
        return 1
    try:
        tree = ast.parse(condition.strip(), mode="eval")
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return 1
    try:
        return 1 if _Condition(evaluator.fVersion, evaluator.fPlatform).value(tree.body) else 0
    except _Unknown:
        return 1


# --- the engine's state ---------------------------------------------------------------------------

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
        self.files = {}        # path -> _enginescan.CFile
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
        self.stdlib_stubs = _enginestubs.StdlibStubs(version)  # the standard library's stubs, or None
        self.stubs_of = {}     # path -> (the path of the file merged into its module scope, that file first), or None
        self.primary_locs = {}  # a source's location -> its stub's (the location cache's own dict)
        self.real_builtins = None  # the location of the builtins' real stub, or None
        self.import_names = {}  # location -> the dotted name it was found under (the location cache's own dict)
        self.texts = {}        # path -> [text, its CFile or None]: an editor's text read in place of the file
        self.line_memos = {}   # path -> the analysed lines of its last scan (_enginescan), for the next one
        self.cut_texts = {}    # path -> the logical lines of its last large text (_enginescan._CCut), likewise
        self.last_scans = {}   # path -> the last scan of an editor's text for it, which the next one goes on from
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
            if parts and parts[0].endswith(_enginestubs.kStubPackageSuffix) and d not in roots:
                parts[0] = parts[0][:-len(_enginestubs.kStubPackageSuffix)]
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


def _EngineFields(engine, search_path, version):
    search_path = _enginescan.SearchPath(search_path)
    version = _VersionTuple(version)
    state = _State(search_path, version)
    # Fields are set after this returns: locations are found by the state alone.
    typing_path = _FindModule(state, "typing")
    types_path = _FindModule(state, "types")
    builtins_path = _FindModule(state, "builtins")
    loc = lambda p: state.Loc(p) if p else None
    class_stub = os.path.join(state.stub_dir, kTypingClassStub) if state.stub_dir else None
    class_loc = loc(class_stub) if class_stub and os.path.isfile(class_stub) else None
    cache = _CEngineLocationCache(loc(builtins_path), loc(typing_path), version[0], None, None, loc(types_path),
                                  None, class_loc)
    cache._fState = state
    real = _StubOf(state, builtins_path) if builtins_path else None
    state.real_builtins = state.Loc(real[0]) if real and real[1] == _enginestubs.kInstead else None
    cache.fImportNames.update(state.import_names)
    state.import_names = cache.fImportNames
    cache.fPrimaryLocs.update(state.primary_locs)
    state.primary_locs = cache.fPrimaryLocs
    evaluator = _ie.CSimpleConditionEvaluator(version)
    return (search_path, version, cache, evaluator, state)


class _CEngineLocationCache(_lc.CLocationCache):
    """The engine's location cache: what it knows of packages and of the
    standard library comes from the engine's search path (the state)."""

    def IsBuiltinLoc(self, loc):
        """The builtins' location, or its real stub's."""
        return loc == self.GetBuiltinLoc() or loc == self._fState.real_builtins

    def IsStdlibModule(self, name_or_loc):
        if isinstance(name_or_loc, str):
            return super().IsStdlibModule(name_or_loc)
        state = self._fState
        path = state.Path(name_or_loc)
        if not path:
            return False
        stdlib = _StdlibDir(state)
        roots = [d for d in (stdlib, state.stub_dir, state.stdlib_stubs and state.stdlib_stubs.directory) if d]
        return any(os.path.dirname(path) == d or path.startswith(d + os.sep) and
                   os.sep + "site-packages" + os.sep not in path[len(d):] for d in roots)

    def GetImplicitImportPairs(self, loc):
        state = self._fState
        found = state.implicit.get(loc, _kUnset)
        if found is _kUnset:
            found = state.implicit[loc] = _ImplicitPairs(state, loc)
        return found

    def GetImplicitPackageInfo(self, loc):
        pairs = self.GetImplicitImportPairs(loc)
        if not pairs:
            return None
        names = {name: _si.kSetPrefix + b";" + _si.kImportPrefix + ("." + name).encode("utf-8") for name, _ in pairs}
        key = _sci.CScopeInfoKey(loc, _si.kPackageDirScope, _enginescan._ScanName(), loc, _si.kPackageDirScope)
        info = _sci.CScopeInfo(key, names, 0.0)
        info.scope_kind = _si.kModuleKind
        info.FinishedBuilding()
        return info


_kUnset = object()


def _StdlibDir(state):
    """The directory of the search path that holds the standard library (the one with os.py)."""
    path = _FindModule(state, "os")
    return os.path.dirname(path) if path and os.path.basename(path).startswith("os.") else None


def _ImplicitPairs(state, loc):
    """(name, location) of each module and package in the directory of a
    package's init file, by name; None for any other location."""
    path = state.Path(loc)
    if not path or not os.path.basename(path).startswith("__init__."):
        return None
    directory = os.path.dirname(path)
    if _Listing(state, directory) is None:  # (the kept listing tells when the directory changes)
        state.disk_asked = True
    try:
        entries = sorted(os.listdir(directory))
    except OSError:
        return None
    pairs = []
    for entry in entries:
        name = entry.split(".", 1)[0]
        if not name.isidentifier() or name == "__init__" or any(p[0] == name for p in pairs):
            continue
        found, _ = _ModuleIn(directory, name, state)
        if found and found != "compiled":
            pairs.append((name, state.Loc(found)))
    return tuple(pairs) or None


def _MakeSupport(engine, which):
    """The engine's supports, each from the module that has it when that
    module imports, else None (the literal support is always there)."""
    try:
        if which == "typing":
            from pysource import infertyping
            return infertyping.CTypingGenericSupport(engine)
        if which == "callable":
            from pysource import infercalls
            return infercalls.CCallableSupport(engine)
        if which == "literal":
            from pysource import literalvalues
            return literalvalues.CLiteralSupport(engine)
        if which == "special":
            from pysource import quirkrules
            return quirkrules.CSpecialCasedTypesSupport(engine, engine._fTypingGenericSupport)
        if which == "details":
            from pysource import typeledger
            return typeledger._CDetailsStoreImpl(engine, engine._fTypingSupportImpl)
    except ImportError:
        return None
    raise ValueError("no support %r" % (which,))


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


def _NewContext(engine):
    _Refresh(engine)
    return _ctx.CInferContext(log=engine.fLog)


# --- finding modules ----------------------------------------------------------------------------

_kExtensionSuffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)

# A directory's listing is kept while the directory's modification time
# stays, and checked once per NewContext, as the import system's own path
# finder keeps it. A listing read less than this long after that time is
# read again at the next check: a change made within the same tick of the
# file system's clock leaves the time as it was.
kListingSettleNs = 2 * 10**9


class _CListing:
    """The entries of one directory (name -> os.DirEntry) at its time."""

    __slots__ = ("mtime", "entries", "settled")

    def __init__(self, mtime, entries, settled):
        self.mtime = mtime
        self.entries = entries
        self.settled = settled


def _Listing(state, directory):
    """The directory's entries by name, checked against the disk once per
    NewContext; {} for a directory that is not there; None where the
    directory cannot be listed (its paths are then asked of the disk)."""
    listing = state.listings.get(directory)
    if listing is not None and directory in state.listed:
        return listing.entries
    state.listed.add(directory)
    state.lists.add(directory)
    try:
        mtime = os.stat(directory).st_mtime_ns
    except OSError:
        mtime = None
    if listing is not None and listing.settled and listing.mtime == mtime:
        return listing.entries
    entries = {}
    if mtime is not None:
        try:
            with os.scandir(directory) as it:
                entries = {e.name: e for e in it}
        except (FileNotFoundError, NotADirectoryError):
            entries = {}
        except OSError:
            entries = None
    settled = mtime is None or time.time_ns() - mtime >= kListingSettleNs
    state.listings[directory] = _CListing(mtime, entries, settled)
    return entries


def _Entry(state, path):
    """The path's directory entry (None when there is none), or False where
    its directory cannot be listed."""
    directory, name = os.path.split(path)
    if not name or not directory:
        return False
    entries = _Listing(state, directory)
    return False if entries is None else entries.get(name)


def _EntryIs(state, path, on_disk, of_entry):
    """on_disk(path) or of_entry(its directory entry), from the kept listing
    where there is one (without the state, the disk answers)."""
    entry = False if state is None else _Entry(state, path)
    if entry is None:
        return False
    if entry is False or entry.is_symlink():  # a link's target is asked of the disk each time
        if state is not None:
            state.disk_asked = True
        return on_disk(path)
    try:
        return of_entry(entry)
    except OSError:
        return False


def _IsFile(state, path):
    return _EntryIs(state, path, os.path.isfile, os.DirEntry.is_file)


def _IsDir(state, path):
    return _EntryIs(state, path, os.path.isdir, os.DirEntry.is_dir)


def _ModuleIn(directory, name, state=None):
    """(path, is a package) of module `name` in the directory as the import
    system finds it there: a package's __init__, a compiled module (read
    from its stub), a source file; (None, False) for a namespace directory
    or nothing; (None, None) for a compiled module without a stub. With the
    engine's state, the directories' kept listings answer."""
    base = os.path.join(directory, name)
    if _IsDir(state, base):
        for init in ("__init__.py", "__init__.pyi"):
            p = os.path.join(base, init)
            if _IsFile(state, p):
                return p, True
    for suffix in _kExtensionSuffixes:
        if _IsFile(state, base + suffix):
            return "compiled", False
    for suffix in (".py", ".pyi"):
        if _IsFile(state, base + suffix):
            return base + suffix, False
    return None, False


def _FindModule(state, dotted, package_dir=None):
    """The file of the dotted module, absolute (from the search path) or
    below package_dir; None when there is none."""
    key = (package_dir, dotted)
    if key in state.modules:
        return state.modules[key]
    parts = dotted.split(".")
    path = None
    if package_dir is None:
        first = parts[0]
        if first in state.builtin_names:
            path = _Stub(state, first)
            dirs = []
        else:
            dirs = list(state.search_path)
        for d in dirs:
            found, is_package = _ModuleIn(d, first, state)
            if found == "compiled":
                path = _Stub(state, first)
                break
            if found:
                path = found
                break
            if _IsDir(state, os.path.join(d, first)) and len(parts) > 1:  # a namespace package: its first portion
                path = _FindModule(state, ".".join(parts[1:]), os.path.join(d, first))
                state.modules[key] = path
                return path
        if path is None and first not in state.builtin_names and state.stub_dir and len(parts) == 1:
            path = _Stub(state, first)
        rest = parts[1:]
    else:
        path, rest = package_dir, parts
    for part in rest:
        if path is None:
            break
        here = path if package_dir is not None and path == package_dir else (
            os.path.dirname(path) if os.path.basename(path).startswith("__init__.") else None)
        if here is None:
            path = None
            break
        found, _ = _ModuleIn(here, part, state)
        path = None if found in (None, "compiled") else found
        if found == "compiled":
            path = _Stub(state, dotted)
        elif found is None and _IsDir(state, os.path.join(here, part)):
            path = os.path.join(here, part)  # a namespace portion: a directory, no file
        package_dir = None
    if path is not None and _IsDir(state, path):
        path = None
    if path is None and key[0] is None:
        path = _StubOnly(state, dotted)
    state.modules[key] = path
    if path is not None and key[0] is None:
        state.import_names.setdefault(state.Loc(path), dotted)
    if path is not None:
        _StubOf(state, path)
    return path


def _Stub(state, dotted):
    """The stub a compiled module is read from: the generated one (its real
    stub, where there is one, merges into it: _StubOf), else the standard
    library's."""
    generated = os.path.join(state.stub_dir, dotted + ".pyi") if state.stub_dir else None
    if generated is not None and _IsFile(state, generated):
        return generated
    real = _StdlibStub(state, dotted)
    if real is not None:
        state.import_names.setdefault(state.Loc(real), dotted)
    return real


def _StdlibStub(state, dotted):
    """The standard library's stub of the module where the analysed version
    has the module, else None."""
    stubs = state.stdlib_stubs
    if stubs is None or dotted.split(".", 1)[0] in _enginestubs.kSourceOnlyModules or not stubs.Exists(dotted):
        return None
    return _StubUnder(state, stubs.directory, dotted.split("."))


def _StubUnder(state, directory, parts):
    """The stub of the module `parts` in a directory of stubs (its first
    part a package directory or a .pyi file there), or None."""
    first = os.path.join(directory, parts[0])
    if _IsDir(state, first):
        return _enginestubs.StubIn(first, parts, lambda p: _IsFile(state, p), lambda p: _IsDir(state, p))
    if len(parts) == 1 and _IsFile(state, first + ".pyi"):
        return first + ".pyi"
    return None


def _StubPackage(state, parts):
    """The stub of the module in the first `foo-stubs` package of the
    search path that has it, or None."""
    for d in state.search_path:
        root = os.path.join(d, parts[0] + _enginestubs.kStubPackageSuffix)
        if _IsDir(state, root):
            found = _enginestubs.StubIn(root, parts, lambda p: _IsFile(state, p), lambda p: _IsDir(state, p))
            if found is not None:
                return found
    return None


def _StubOnly(state, dotted):
    """A module the search path has no file of: its stub, from a stubs
    package of the search path or the standard library's stubs, or None."""
    parts = dotted.split(".")
    return _StubPackage(state, parts) or _StdlibStub(state, dotted)


def _StubOf(state, path):
    """(the path of the file merged into this file's scopes, how) or None. A
    source's stub (a stubs package's, a .pyi beside it, the standard
    library's for a module of the standard library) comes first in its
    module scope and is the source's primary location; a compiled module's
    real stub stands for its generated one's names there (but kOwnNames);
    the real stub's classes get the members only the generated stub has
    (enginestubs.MergingScopes)."""
    found = state.stubs_of.get(path, _kUnset)
    if found is not _kUnset:
        return found
    found = None
    stubs = state.stdlib_stubs
    if path.endswith(".pyi"):
        if state.stub_dir and os.path.dirname(path) == state.stub_dir:
            dotted = os.path.basename(path)[:-len(".pyi")]
            real = _StdlibStub(state, dotted)
            if real is not None:
                found = (real, _enginestubs.kInstead)
                state.import_names.setdefault(state.Loc(real), dotted)
        elif stubs is not None and state.stub_dir and path.startswith(stubs.directory + os.sep):
            dotted = state.ImportNameOf(path)
            generated = os.path.join(state.stub_dir, dotted + ".pyi") if dotted else None
            if generated and _IsFile(state, generated):
                found = (generated, _enginestubs.kLacking)
    elif path.endswith(".py"):
        stub = _SourceStub(state, path)
        if stub is not None:
            found = (stub, _enginestubs.kFirst)
    if found is not None and found[1] != _enginestubs.kLacking:
        state.primary_locs[state.Loc(path)] = state.Loc(found[0])
    elif path in state.locs:
        state.primary_locs.pop(state.locs[path], None)
    state.stubs_of[path] = found
    return found


def _SourceStub(state, path):
    dotted = state.ImportNameOf(path)
    parts = dotted.split(".") if dotted else None
    if parts and parts[0] in _enginestubs.kSourceOnlyModules:
        return None
    found = _StubPackage(state, parts) if parts else None
    if found is None:
        beside = path[:-len(".py")] + ".pyi"
        found = beside if _IsFile(state, beside) else None
    if found is None and parts and _InStdlib(state, path):
        found = _StdlibStub(state, dotted)
    if found is not None and dotted:
        state.import_names.setdefault(state.Loc(found), dotted)
    return found


def _InStdlib(state, path):
    stdlib = _StdlibDir(state)
    return bool(stdlib) and path.startswith(stdlib + os.sep) and \
        os.sep + "site-packages" + os.sep not in path[len(stdlib):]


def _PackageDirOf(state, loc):
    path = state.Path(loc)
    return None if path is None else os.path.dirname(path)


def _GetLocForNameInImportNamespace(engine, module_name, importing_loc, ctx):
    state = _Refresh(engine)
    if isinstance(module_name, bytes):
        module_name = module_name.decode("utf-8")
    if not isinstance(module_name, str):
        raise TypeError("module name must be str or bytes, not %s" % type(module_name).__name__)
    path = _ModulePath(state, module_name, importing_loc)
    return None if path is None else state.Loc(path)


def _ModulePath(state, module_name, importing_loc):
    name = module_name.strip()
    if not name:
        return None
    level = len(name) - len(name.lstrip("."))
    rest = name[level:]
    if rest and not all(p.isidentifier() for p in rest.split(".")):
        return None
    if level == 0:
        return _FindModule(state, rest)
    here = _PackageDirOf(state, importing_loc) if importing_loc is not None else None
    if here is None:
        return None
    for _ in range(level - 1):
        parent = os.path.dirname(here)
        if parent == here:
            return None
        here = parent
    if not rest:
        for init in ("__init__.py", "__init__.pyi"):
            p = os.path.join(here, init)
            if _IsFile(state, p):
                return p
        return None
    return _FindModule(state, rest, here)


# --- scope information ------------------------------------------------------------------------

def _FileFor(engine, loc, ctx):
    """The scanned file of a location, read again when it changed; None for
    a location that is no readable file, or one not read yet under a
    context that allows no scanning."""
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
    if f is not None and f.checked:
        state.read.add(path)
        return f
    try:
        st = os.stat(path)
    except OSError:
        state.files.pop(path, None)
        state.missing.add(path)
        return None
    if f is not None and f.mtime == st.st_mtime_ns and f.size == st.st_size:
        f.checked = True
        state.read.add(path)
        return f
    if ctx is not None and ctx.fDontScan:
        return None
    f = _enginescan.ScanFile(engine, state, path, loc, st, ctx, stopped)
    state.files[path] = f
    state.read.add(path)
    return f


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
        f = _enginescan.CFile(path, loc, _GivenStat(-1, len(text)))
        _enginescan._ScanText(state, f, text if len(text) <= _enginescan.kMaxFileSize else "", ctx, before)
        given[1] = f
        state.last_scans[path] = f  # (the path's next text goes on from it)
    return f


class _GivenStat:
    __slots__ = ("st_mtime_ns", "st_size")

    def __init__(self, mtime_ns, size):
        self.st_mtime_ns = mtime_ns
        self.st_size = size


def _GetScopeInfo(engine, loc, scope_name, ctx):
    if isinstance(scope_name, bytes):
        scope_name = scope_name.decode("utf-8")
    if not isinstance(scope_name, str):
        raise TypeError("scope name must be str, not %s" % type(scope_name).__name__)
    f = _FileFor(engine, loc, ctx)
    if f is None:
        return None
    merge = _Merge(engine, f, ctx)
    info = _MergedScope(merge, f, scope_name) if merge is not None else None
    if info is None:
        info = f.scopes.get(scope_name)
    if info is None and "[" in scope_name:
        info = _Specialised(f, loc, scope_name, merge)
    if f.path in engine._fState.texts:  # (an editor's text's scopes are read here each time: _FileFor counts them)
        return info
    warm = engine._fWarmScopes.get(loc)
    if warm is None:
        warm = engine._fWarmScopes[loc] = dict(f.scopes)
        if merge is not None:  # (each merged scope is made when it is first asked for)
            for name in merge[2]:
                warm.pop(name, None)
            warm.update(merge[3])
    warm[scope_name] = info
    return info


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
    names = _enginestubs.MergingScopes(f.scopes, other_f.scopes, other[1])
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
            info = made[scope_name] = _enginestubs.MergedInfo(own, other, other_f.loc, scope_name, how)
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


def _GetIsDef(engine, loc, scope_name, ctx):
    info = engine.GetScopeInfo(loc, scope_name, ctx)
    return info is not None and info.scope_kind in _kDefKinds


# --- iterators (the resolution iterators' factories) --------------------------------------------

# (imported at the first call: the iterators' module binds this one's classes)
def _SingleResolvedIter(engine, ibytes, loc, scope_name, prefix_filter, ctx):
    from pysource import scopewalk
    return scopewalk.SingleResolvedIter(ibytes, loc, scope_name, engine, ctx, prefix_filter)


def _LookupResultsIter(engine, lookup_results, prefix_filter, ctx):
    from pysource import scopewalk
    return scopewalk.SingleResolvedIterForLookupResults(lookup_results, engine, ctx, prefix_filter)


def _ScopeInfoIter(engine, loc, scope_name, for_attrib, include_builtins, leaf_only, ctx):
    from pysource import scopewalk
    return scopewalk.ScopeInfoIter(loc, scope_name, engine, ctx, include_builtins, for_attrib, leaf_only)


# --- singles ------------------------------------------------------------------------------------

_SplitPrefixes = _entries.SplitPrefixes


def _EntryPlace(engine, entry, loc, scope_name):
    return _entries.EntryPlace(engine._fLocCache, entry, loc, scope_name)


def _SingleResolvedInfoPy(engine, ibytes, loc, scope_name, conditional, keep_prefixes):
    """The body of CInferenceEngine._SingleResolvedInfo, which makes the
    single of an entry without special prefixes itself (compared with this
    one in the standins suite)."""
    entry_loc, entry_scope, cond, rest = _EntryPlace(engine, ibytes, loc, scope_name)
    return _si.SingleResolvedInfo(ibytes if keep_prefixes else rest, entry_loc, entry_scope,
                                  cond if conditional is None else conditional)


def _PopBarePrefixes(text):
    """The text without the builtins and typing prefixes standing outside its
    string literals."""
    out, i, n = bytearray(), 0, len(text)
    while i < n:
        if text[i] == 0x3A and i + 1 < n and text[i + 1] in _kBareKinds:
            i += _si.kPrefixLen
            continue
        j = _si.NextNonNestedUtf8PtrIndex(text, i, n) if text[i] in b"'\"" else i + 1
        out += text[i:j]
        i = j
    return bytes(out)


def _PopPrefixesFromWithinTypeHint(engine, single, ctx):
    hint = single.GetTypeHintBytes()
    if hint is None:
        return single
    popped = _PopBarePrefixes(hint)
    return single if popped == hint else single.ReplaceInfoBytes(_si.kTypeHintPrefix + popped)


def _UnwrapTermAndPopPrefixes(engine, term):
    text = term.name
    if not isinstance(text, str):
        return term
    scope = term.scope
    loc, scope_name = term.loc, term.scope_name
    # Prefixes and the parentheses of a group come off in turn, as often as
    # they stand (a parenthesized term may carry its own prefixes).
    for _ in range(kMaxResolveDepth):
        raw = text.encode("utf-8")
        url, scope_b, cond, bare, rest = _SplitPrefixes(raw)
        if rest != raw:
            loc, scope_name, _, _ = _EntryPlace(engine, raw, loc, scope_name)
            scope = _si.Scope(loc, scope_name)
            text = rest.decode("utf-8")
        stripped = text.strip()
        while stripped.startswith("(") and _si.NextNonNestedUtf8PtrIndex(stripped.encode("utf-8"), 0, len(
                stripped.encode("utf-8"))) == len(stripped.encode("utf-8")) and not _IsTupleText(stripped):
            stripped = stripped[1:-1].strip()
        if stripped == text:
            break
        text = stripped
    if text == term.name and scope is term.scope:
        return term
    return _si.FullyScopedNameWithScope(scope, text, term.type_hint)


def _IsTupleText(text):
    inner = text[1:-1]
    return not inner.strip() or len(_si.NonNestedSplit(inner, ",")) > 1


# --- resolution (by the resolver, pysource._engine.resolver) ----------------------------------------

kMaxResolvedKept = 4096  # resolutions kept; the table is emptied when full


def _Resolve(engine, fully_scoped, ctx):
    if fully_scoped is None:
        return set()
    key = _ResolvedKey(engine, fully_scoped, ctx)
    if key is None:
        return _resolver.CResolver(engine, ctx).Resolve(fully_scoped)
    state = _Refresh(engine)
    kept = state.resolved.Get(state, key)
    if kept is None:
        kept = _KeptByNames(engine, state, key, ctx)
    if kept is None:
        reads = state.text_reads
        outer, state.name_reads = state.name_reads, []
        try:
            found = tuple(_resolver.CResolver(engine, ctx).ResolveSeq(fully_scoped))
        finally:
            names, state.name_reads = state.name_reads, outer
        # The context was complete before: what made it incomplete came of
        # this resolution, and comes again each time, unless the deadline
        # had a part in it.
        reason = ctx.fReasonIncomplete if ctx.fIncomplete else None
        if _Unmarked(ctx) and reason != _resolver.kOutOfTime and not ctx.OutOfTime():
            if names and state.text_reads - reads == len(names):
                # every read of an editor's text was a name looked up in one of its scopes
                if len(state.by_names) >= kMaxResolvedKept:
                    state.by_names.clear()
                state.by_names[key] = (found, reason, tuple(set(names)))
            else:
                state.resolved.Put(state, reads, key, (found, reason))
        return set(found)
    found, reason = kept
    if reason is not None:
        ctx.MarkAsIncomplete(reason)
    return set(found)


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
        if (info is not None) != had_info or info is not None and _entries._NameInfoBytes(info, name) != ibytes:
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


kMaxMadeKept = 512  # things KeptMade keeps; the table is emptied when full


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
    if before == _resolver.kOutOfTime or not _Keeps(engine, ctx, before is not None):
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
    if state.cuts == cuts and reason != _resolver.kOutOfTime and _Keeps(engine, ctx, True):
        state.made.Put(state, reads, (key, before), (made, reason))
    return made


def _Unmarked(ctx):
    """No context on the chain is isolated or records scopes being inferred."""
    while ctx is not None:
        if ctx.fScopesSeen is not None or ctx.fIsolationLevel:
            return False
        ctx = ctx.fParent
    return True


def _ResolveHint(engine, fully_scoped, ctx):
    if fully_scoped is None:
        return None
    found = _resolver.CResolver(engine, ctx).ResolveHint(fully_scoped)
    return found or None


def _LookupName(engine, fully_scoped, ctx, all_scopes):
    if fully_scoped is None:
        return []
    return _resolver.CResolver(engine, ctx).LookupName(fully_scoped, all_scopes)


def _GetInstanceScopeList(engine, loc, inst_scope_name, fallback_loc, ctx):
    return _resolver.CResolver(engine, ctx).InstanceScopeList(loc, inst_scope_name, fallback_loc)


def _TypeHintForResolved(engine, resolved, loc, scope_name, ctx):
    return _resolver.CResolver(engine, ctx).TypeHintFor(resolved, loc, scope_name)


def _ReplaceTypingConstructs(engine, resolved, ctx):
    if resolved is not None:
        _resolver.CResolver(engine, ctx).ReplaceTypingConstructs(resolved)


def _AddResolvedsForProperty(engine, resolved, single, ctx):
    if single is None:
        return False
    return _resolver.CResolver(engine, ctx).AddForProperty(resolved, single)
