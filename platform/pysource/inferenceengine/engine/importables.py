"""What an import statement can name, for an editor's request: the modules
and packages an import finds at the top level (the search path, the
installation's stubs) or in a package (ImportNames), and the singles whose
names `from M import` offers (ResolveModule). Directories are read through
the engine's kept listings, checked as every listing the engine reads."""

import importlib.machinery
import os

from pysource import symbolinfo as _si
from pysource._engine.modules import _IsFile, _Listing, _ModulePath
from pysource._engine.state import _Refresh

__all__ = ["ImportNames", "ResolveModule"]

# the installation's stubs of the classes it makes for itself (the engine's kTypingClassStub, kTypesClassStub)
_kOwnStubs = frozenset(["_typingclasses.pyi", "_typesclasses.pyi"])
_kSuffixes = (".py", ".pyi") + tuple(importlib.machinery.EXTENSION_SUFFIXES)


def ImportNames(engine, package, importing_loc, ctx):
    """{name: is a package} of the modules an import finds in the package
    `package` names (dotted; relative ones, dots and all, from the
    importing location; "" for the top level), or {} where it is no
    package."""
    state = _Refresh(engine)
    name = package.rstrip(".")
    level = len(package) - len(package.lstrip("."))
    stubs = None
    if not package:
        dirs, stubs = list(state.search_path), state.stub_dir
    elif not name:
        # only dots: the directory the importing file is in, or one above it
        path = state.Path(importing_loc) if importing_loc is not None else None
        if not isinstance(path, str):
            return {}
        here = os.path.dirname(path)
        for _ in range(level - 1):
            here = os.path.dirname(here)
        dirs = [here]
    else:
        found = _ModulePath(state, name, importing_loc)
        if not found or not os.path.basename(found).startswith("__init__."):
            return {}
        dirs = [os.path.dirname(found)]
    modules = {}
    for d in dirs:
        for module, is_package in _ModulesIn(state, d).items():
            modules.setdefault(module, is_package)
    if stubs:
        for module in _ModulesIn(state, stubs):
            modules.setdefault(module, False)
    return modules


def _ModulesIn(state, directory):
    """{name: is a package} of the modules and packages the import system
    finds in the directory: source files and stubs, compiled modules, and
    directories with an __init__ file."""
    entries = _Listing(state, directory)
    found = {}
    for entry_name, entry in (entries or {}).items():
        try:
            if entry.is_dir():
                if entry_name.isidentifier() and any(_IsFile(state, os.path.join(entry.path, "__init__" + s))
                                                     for s in (".py", ".pyi")):
                    found[entry_name] = True
                continue
        except OSError:
            continue
        for suffix in _kSuffixes:
            if entry_name.endswith(suffix):
                base = entry_name[:-len(suffix)]
                if base.isidentifier() and base != "__init__" and entry_name not in _kOwnStubs:
                    found.setdefault(base, False)
                break
    return found


def ResolveModule(engine, module_name, importing_loc, ctx):
    """The singles of the module an import names: its file's, else (a
    module that sets its submodules itself, as os sets os.path) the
    attribute of the longest leading module that the import system finds."""
    state = _Refresh(engine)
    parts = module_name.split(".")
    level = len(module_name) - len(module_name.lstrip("."))
    for n in range(len(parts), 0, -1):
        found = engine.GetLocForNameInImportNamespace(".".join(parts[:n]), importing_loc, ctx)
        if found is None:
            if level:  # a relative name is found whole or not at all
                return set()
            continue
        name = state.import_names.get(found) or module_name
        single = _si.SingleResolvedInfo(_si.kModulePrefix + name.encode("utf-8"), found, "")
        if n == len(parts):
            return {single}
        return engine.Resolve(_si.FullyScopedName(found, "", ".".join(parts[n:])), ctx)
    return set()
