"""Where the engine finds modules: the search path, the directories'
listings (kept while a directory's time stays, checked once per context),
a dotted module's file (a package's init, a compiled module's stub, a
source, a namespace portion), the stub of a source (a stubs package's, one
beside it, the standard library's), and the engine's location cache, which
answers from them. What is found is kept with the snapshot of the reads it
was found from (reads), and found again when one of them no longer stands."""

import importlib.machinery
import os
import time

from pysource import locationcache as _lc, scopeinfo as _sci, symbolinfo as _si
from pysource._engine import reads as _reads, stubs as _stubs
from pysource._engine.scopestack import _ScanName

__all__ = ["SearchPath"]


def SearchPath(search_path):
    """The directories of a search path as a tuple of absolute paths (one
    path alone stands for a list of it); TypeError for anything else."""
    if isinstance(search_path, (str, bytes, os.PathLike)):
        search_path = [search_path]
    try:
        items = list(search_path)
    except TypeError:
        raise TypeError("search_path must be a sequence of directories, not %s" % type(search_path).__name__)
    out = []
    for item in items:
        if not isinstance(item, (str, bytes, os.PathLike)):
            raise TypeError("a search path entry must be a path, not %s" % type(item).__name__)
        out.append(os.path.abspath(os.fsdecode(item)))
    return tuple(out)


_kExtensionSuffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)

# A directory's listing is kept while the directory's modification time
# stays, and checked once per context, as the import system's own path
# finder keeps it. A listing read less than this long after that time is
# read again at the next check: a change made within the same tick of the
# file system's clock leaves the time as it was.
kListingSettleNs = 2 * 10**9


class _CListing:
    """The entries of one directory (name -> os.DirEntry) at its time, and
    the version they are read as: a listing read again with the same names
    of the same kinds keeps its version (what was found from it stands)."""

    __slots__ = ("mtime", "entries", "settled", "version", "read", "checked")

    def __init__(self, mtime, entries, settled, version, directory, checked):
        self.mtime = mtime
        self.entries = entries
        self.settled = settled
        self.version = version
        self.read = ("l", directory, version)
        self.checked = checked  # the number of the generation it was last checked against the disk in


def _Listing(state, directory):
    """The directory's entries by name, checked against the disk once per
    context, noted as read; {} for a directory that is not there; None where
    the directory cannot be listed (its paths are then asked of the disk)."""
    listing = _CheckedListing(state, directory)
    _reads.Note(state, listing.read)
    return listing.entries


def _CheckedListing(state, directory):
    """The directory's _CListing, checked against the disk in this generation."""
    listing = state.listings.get(directory)
    now = state.now.number
    if listing is not None and listing.checked == now:
        return listing
    st = _reads.Stat(state, directory)
    mtime = st.st_mtime_ns if st is not None else None
    if listing is not None and listing.settled and listing.mtime == mtime:
        listing.checked = now
        return listing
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
    if listing is not None and _SameEntries(listing.entries, entries):
        listing.mtime, listing.settled, listing.checked = mtime, settled, now
        return listing
    state.listing_versions += 1
    listing = state.listings[directory] = _CListing(mtime, entries, settled, state.listing_versions, directory, now)
    return listing


def _SameEntries(old, new):
    """Whether two listings hold the same names, each of the same kind."""
    if old is None or new is None or old.keys() != new.keys():
        return old is new
    try:
        return all(_Kind(old[name]) == _Kind(entry) for name, entry in new.items())
    except OSError:
        return False


def _Kind(entry):
    return (entry.is_symlink(), entry.is_dir(follow_symlinks=False), entry.is_file(follow_symlinks=False))


def _Entry(state, path):
    """The path's directory entry (None when there is none), or False where
    its directory cannot be listed."""
    directory, name = os.path.split(path)
    if not name or not directory:
        return False
    entries = _Listing(state, directory)
    return False if entries is None else entries.get(name)


def _EntryIs(state, path, kind, of_entry):
    """Whether the path is a file (kind "file") or a directory ("dir"):
    of_entry(its directory entry), from the kept listing where there is one,
    else asked of the disk (once per context; without the state, each time)."""
    if state is None:
        return _reads._kDiskAsks[kind](path)
    entry = _Entry(state, path)
    if entry is None:
        return False
    if entry is False or entry.is_symlink():  # (a link's target is asked of the disk)
        answer = _reads.Asked(state, kind, path)
        _reads.Note(state, ("p", path, kind, answer))
        return answer
    try:
        return of_entry(entry)
    except OSError:
        return False


def _IsFile(state, path):
    return _EntryIs(state, path, "file", os.DirEntry.is_file)


def _IsDir(state, path):
    return _EntryIs(state, path, "dir", os.DirEntry.is_dir)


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
    below package_dir; None when there is none. Kept while what finding it
    read stands."""
    key = (package_dir, dotted)
    path = state.modules.Get(state, key, _kUnset)
    if path is not _kUnset:
        return path
    token = _reads.Open(state)
    try:
        path = _FoundModule(state, dotted, package_dir)
    finally:
        snap = _reads.Close(state, token)
    state.modules.Put(key, path, snap)
    if path is not None and package_dir is None:
        state.import_names.setdefault(state.Loc(path), dotted)
    if path is not None:
        _StubOf(state, path)
    return path


def _FoundModule(state, dotted, package_dir):
    key = (package_dir, dotted)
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
                return _FindModule(state, ".".join(parts[1:]), os.path.join(d, first))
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
    if stubs is None or dotted.split(".", 1)[0] in _stubs.kSourceOnlyModules or not stubs.Exists(dotted):
        return None
    return _StubUnder(state, stubs.directory, dotted.split("."))


def _StubUnder(state, directory, parts):
    """The stub of the module `parts` in a directory of stubs (its first
    part a package directory or a .pyi file there), or None."""
    first = os.path.join(directory, parts[0])
    if _IsDir(state, first):
        return _stubs.StubIn(first, parts, lambda p: _IsFile(state, p), lambda p: _IsDir(state, p))
    if len(parts) == 1 and _IsFile(state, first + ".pyi"):
        return first + ".pyi"
    return None


def _StubPackage(state, parts):
    """The stub of the module in the first `foo-stubs` package of the
    search path that has it, or None."""
    for d in state.search_path:
        root = os.path.join(d, parts[0] + _stubs.kStubPackageSuffix)
        if _IsDir(state, root):
            found = _stubs.StubIn(root, parts, lambda p: _IsFile(state, p), lambda p: _IsDir(state, p))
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
    return _reads.Found(state, state.stubs_of, path, lambda: _FoundStubOf(state, path))


def _FoundStubOf(state, path):
    found = _StubFound(state, path)
    if found is not None and found[1] != _stubs.kLacking:
        state.primary_locs[state.Loc(path)] = state.Loc(found[0])
    elif path in state.locs:
        state.primary_locs.pop(state.locs[path], None)
    return found


def _StubFound(state, path):
    found = None
    stubs = state.stdlib_stubs
    if path.endswith(".pyi"):
        if state.stub_dir and os.path.dirname(path) == state.stub_dir:
            dotted = os.path.basename(path)[:-len(".pyi")]
            real = _StdlibStub(state, dotted)
            if real is not None:
                found = (real, _stubs.kInstead)
                state.import_names.setdefault(state.Loc(real), dotted)
        elif stubs is not None and state.stub_dir and path.startswith(stubs.directory + os.sep):
            dotted = state.ImportNameOf(path)
            generated = os.path.join(state.stub_dir, dotted + ".pyi") if dotted else None
            if generated and _IsFile(state, generated):
                found = (generated, _stubs.kLacking)
    elif path.endswith(".py"):
        stub = _SourceStub(state, path)
        if stub is not None:
            found = (stub, _stubs.kFirst)
    return found


def _SourceStub(state, path):
    dotted = state.ImportNameOf(path)
    parts = dotted.split(".") if dotted else None
    if parts and parts[0] in _stubs.kSourceOnlyModules:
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


def _StdlibDir(state):
    """The directory of the search path that holds the standard library (the one with os.py)."""
    path = _FindModule(state, "os")
    return os.path.dirname(path) if path and os.path.basename(path).startswith("os.") else None


def _PackageDirOf(state, loc):
    path = state.Path(loc)
    return None if path is None else os.path.dirname(path)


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


def _ImplicitPairs(state, loc):
    """(name, location) of each module and package in the directory of a
    package's init file, by name; None for any other location."""
    path = state.Path(loc)
    if not path or not os.path.basename(path).startswith("__init__."):
        return None
    directory = os.path.dirname(path)
    listing = _Listing(state, directory)
    if listing is None:
        return None
    entries = sorted(listing)
    pairs = []
    for entry in entries:
        name = entry.split(".", 1)[0]
        if not name.isidentifier() or name == "__init__" or any(p[0] == name for p in pairs):
            continue
        found, _ = _ModuleIn(directory, name, state)
        if found and found != "compiled":
            pairs.append((name, state.Loc(found)))
    return tuple(pairs) or None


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
        with state.lock:
            return self._IsStdlibLoc(state, name_or_loc)

    def _IsStdlibLoc(self, state, name_or_loc):
        path = state.Path(name_or_loc)
        if not path:
            return False
        stdlib = _StdlibDir(state)
        roots = [d for d in (stdlib, state.stub_dir, state.stdlib_stubs and state.stdlib_stubs.directory) if d]
        return any(os.path.dirname(path) == d or path.startswith(d + os.sep) and
                   os.sep + "site-packages" + os.sep not in path[len(d):] for d in roots)

    def GetImplicitImportPairs(self, loc):
        state = self._fState
        with state.lock:
            return _reads.Found(state, state.implicit, loc, lambda: _ImplicitPairs(state, loc))

    def GetImplicitPackageInfo(self, loc):
        pairs = self.GetImplicitImportPairs(loc)
        if not pairs:
            return None
        names = {name: _si.kSetPrefix + b";" + _si.kImportPrefix + ("." + name).encode("utf-8") for name, _ in pairs}
        key = _sci.CScopeInfoKey(loc, _si.kPackageDirScope, _ScanName(), loc, _si.kPackageDirScope)
        info = _sci.CScopeInfo(key, names, 0.0)
        info.scope_kind = _si.kModuleKind
        info.FinishedBuilding()
        return info


_kUnset = object()
