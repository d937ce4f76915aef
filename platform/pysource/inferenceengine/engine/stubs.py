"""The inference engine's stub files: where the stub of a module is (the
standard library's stubs, gated by their VERSIONS file, a `foo-stubs`
package of the search path, a `.pyi` beside a `.py`), and the module scope
of a file merged with its stub's (the stub's entries first, each read at
the stub's location).

Stub scans are the engine's file scans; what this unit keeps besides them
(a VERSIONS file read, a merged module scope) is kept by the file's path and
its modification time and size, or by the scans it was made of."""

import os

from pysource import scopeinfo as _sci, symbolinfo as _si

__all__ = ["kStdlibStubsSetting", "kStdlibStubsDefault", "kStubPackageSuffix", "kSourceOnlyModules",
           "CStdlibStubs", "StdlibStubs", "StubIn", "MergedInfo", "MergingScopes", "kFirst", "kInstead",
           "kLacking", "kOwnNames"]

# The directory of the standard library's stubs (with their VERSIONS file):
# the environment setting names it, else the default, Debian's python3-mypy
# copy of typeshed. An empty setting, or a directory without VERSIONS,
# leaves the standard library to its sources and the compiled modules'
# generated stubs.
kStdlibStubsSetting = "ZELVO_STDLIB_STUBS"
kStdlibStubsDefault = "/usr/lib/python3/dist-packages/mypy/typeshed/stdlib"

# A package's stubs installed apart from it: `foo-stubs` in a directory of
# the search path holds the stubs of `foo`.
kStubPackageSuffix = "-stubs"

# Modules read from their source alone: the typing module's source is what
# its special forms are found in (its stub writes them otherwise).
kSourceOnlyModules = frozenset(["typing"])

# Names of a compiled module that stay the generated stub's, where the real
# stub's would stand in place: the builtin object class is the one at the
# builtins' location.
kOwnNames = frozenset(["object"])


def _ParseVersion(text):
    """(major, minor) of "3.8", or None."""
    major, dot, minor = text.strip().partition(".")
    if not dot or not major.isdigit() or not minor.isdigit():
        return None
    return (int(major), int(minor))


def ParseVersions(text):
    """{dotted module name: (first version, last version or None)} of a
    VERSIONS file's text; lines that do not read are passed over."""
    out = {}
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        name, colon, versions = line.partition(":")
        name = name.strip()
        if not colon or not name or not all(p.isidentifier() for p in name.split(".")):
            continue
        low, dash, high = versions.strip().partition("-")
        first = _ParseVersion(low)
        last = _ParseVersion(high) if high.strip() else None
        if first is None or not dash or (high.strip() and last is None):
            continue
        out[name] = (first, last)
    return out


class CStdlibStubs:
    """The standard library's stubs of one directory, read for one analysed
    version: which modules exist then (VERSIONS: a submodule not listed
    lives as long as its parent)."""

    __slots__ = ("directory", "version", "ranges", "_known")

    def __init__(self, directory, version, ranges):
        self.directory = directory
        self.version = tuple(version[:2])
        self.ranges = ranges
        self._known = {}

    def Exists(self, dotted):
        """Whether the module exists in the analysed version by VERSIONS (a
        name it does not list, nor any parent of, does not)."""
        found = self._known.get(dotted)
        if found is None:
            found = self._known[dotted] = self._Exists(dotted)
        return found

    def _Exists(self, dotted):
        parts = dotted.split(".")
        for n in range(len(parts), 0, -1):
            span = self.ranges.get(".".join(parts[:n]))
            if span is not None:
                first, last = span
                return first <= self.version and (last is None or self.version <= last)
        return False


_gVersions = {}  # VERSIONS path -> ((mtime_ns, size), its ranges)


def StdlibStubs(version, directory=None):
    """The standard library's stubs for the analysed version, or None where
    there are none: no directory (the setting, else the default), no
    readable VERSIONS in it, or a version before 3 (the stubs are of
    Python 3)."""
    if version[0] < 3:
        return None
    if directory is None:
        directory = os.environ.get(kStdlibStubsSetting, kStdlibStubsDefault)
    if not directory:
        return None
    directory = os.path.abspath(directory)
    path = os.path.join(directory, "VERSIONS")
    try:
        st = os.stat(path)
    except OSError:
        return None
    stamp = (st.st_mtime_ns, st.st_size)
    kept = _gVersions.get(path)
    if kept is None or kept[0] != stamp:
        try:
            with open(path, "rb") as fh:
                text = fh.read().decode("utf-8", "replace")
        except OSError:
            return None
        kept = _gVersions[path] = (stamp, ParseVersions(text))
    return CStdlibStubs(directory, version, kept[1])


def StubIn(root, parts, is_file, is_dir):
    """The stub file of the module parts[1:] below the directory `root`,
    which stands for the module parts[0] (a package's `__init__.pyi` for no
    further parts); None where there is none."""
    here = root
    for part in parts[1:-1]:
        here = os.path.join(here, part)
        if not is_dir(here):
            return None
    if len(parts) == 1:
        init = os.path.join(root, "__init__.pyi")
        return init if is_file(init) else None
    last = os.path.join(here, parts[-1])
    init = os.path.join(last, "__init__.pyi")
    if is_file(init):
        return init
    return last + ".pyi" if is_file(last + ".pyi") else None


# --- module scopes merged -------------------------------------------------------------------

def _ForeignEntries(ibytes, prefix, keep):
    """The entries of compound info bytes, each behind the location prefix;
    those keep() refuses are left out."""
    out = []
    for entry in _si.SplitInfoBytesEntries(ibytes):
        if entry and keep(entry):
            out.append(prefix + entry)
    return out


def _NotAUse(entry):
    """An entry that only uses the name says nothing of the module's names
    (a stub uses a name in each annotation)."""
    bare, _ = _si.SplitEntryPrefixes(entry)
    return not (len(bare) >= 2 and bare[0] == 0x3A and bare[1] == _si.kGetKind)


# How a file's scopes take another file's names (MergingScopes, MergedInfo).
kFirst = "first"      # a stub beside its source: every name of the stub's, its entries before the source's
kInstead = "instead"  # a compiled module's real stub in its generated one: the real stub's names in place
kLacking = "lacking"  # the generated stub in the real one's classes: only the members the real one lacks


def MergedInfo(own, other, other_loc, scope_name, how):
    """The scope information `own` (of its file) with the names of `other`
    (the same scope of the file at other_loc) merged in as `how` says, each
    of the other's entries read in that scope at other_loc. Uses in the
    other file are left out."""
    prefix = _si.PrefixWithLocationAndScope(b"", other_loc, scope_name)
    names = dict(own.type_equivs)
    for name, ibytes in other.type_equivs.items():
        mine = names.get(name)
        if mine is not None and (how == kLacking or how == kInstead and name in kOwnNames):
            continue
        foreign = _ForeignEntries(ibytes, prefix, _NotAUse)
        if not foreign:
            continue
        if mine is not None and how == kFirst:
            foreign.append(mine)
        names[name] = b";".join(foreign)
    info = _sci.CScopeInfo(own.key, names, own.disk_mtime, own.incomplete)
    for name, ibytes in (own.inst_type_equivs or {}).items():
        info._SetInstInfoBytes(name, ibytes)
    info.scope_kind = own.scope_kind
    info.FinishedBuilding()
    return info


def MergingScopes(own_scopes, other_scopes, how):
    """The names of one file's scopes that take another file's names
    (MergedInfo): a stub merges into the module scope only (kFirst,
    kInstead); the generated stub of a compiled module into every other
    scope both files have (kLacking: the real stub's classes and their
    instances get the members it lacks)."""
    if how == kLacking:
        return frozenset(name for name in own_scopes if name and name in other_scopes)
    return frozenset([""]) if "" in own_scopes and "" in other_scopes else frozenset()
