# The part of pysource.scopeinfo written in Python, run when the module is
# imported in a namespace of its own: the body of Copy and the domain words
# behind CScopeInfo's table. (_SetCopyState, set here by the module, writes
# the two fields of a copy that Python cannot.)

from pysource import scopeinfo as _mod, symbolinfo as _si

__all__ = ["_DomainWords"]  # (the Python form of the domain words, which the tests compare with the native one)

# The domain word of each kind of entry, by the kind code, and of any other
# kind (of a scope's own names, of its instances' names). The module reads
# both once, when it starts.
_kWords = {
    _si.kClassKind: "class", _si.kFunctionKind: "function", _si.kMethodKind: "method",
    _si.kUnboundMethodKind: "method", _si.kModuleKind: "module", _si.kImportKind: "module",
    _si.kImportAsNameKind: "module", _si.kFromImportKind: "import", _si.kArgKind: "argument",
    _si.kTypeParameterKind: "type-parameter", _si.kGenericTypeAliasKind: "type-alias",
}
_kOtherWords = ("variable", "instance-attribute")


def _Copy(info, inst_only, keep_key, from_import_star, import_all_set):
    key = info.key
    if not keep_key:
        key = _mod.CScopeInfoKey(*key.AsTuple())
    source = info.inst_type_equivs if inst_only else info.type_equivs
    copy = _mod.CScopeInfo(key, None, info.disk_mtime, info.incomplete)
    for name, ibytes in (source or {}).items():
        copy._SetInfoBytes(name, ibytes)
    if not inst_only:
        for name, ibytes in (info.inst_type_equivs or {}).items():
            copy._SetInstInfoBytes(name, ibytes)
    copy.specialized_cls_name = info.specialized_cls_name
    copy.scope_kind = info.scope_kind
    names = None if import_all_set is None else frozenset(import_all_set)
    _SetCopyState(copy, from_import_star or info.from_import_star, names)  # noqa: F821 (set by the module)
    copy.FinishedBuilding()
    return copy


def _EntryKind(entry):
    entry, _ = _si.SplitEntryPrefixes(entry)
    if entry is None:
        return None
    if len(entry) >= 2 and entry[0] == 0x3A:
        return entry[1]
    return _si.kPlainEquivKind if entry else None


def _DomainWords(ibytes, inst):
    """The domain words of the entries of compound info bytes, in order, each
    once (the module reads exact bytes itself and passes anything else that
    GetInfoBytes gives here)."""
    words = []
    other = _kOtherWords[1 if inst else 0]
    for entry in _si.NonNestedSplit(ibytes, b";"):
        kind = _EntryKind(entry)
        if kind is None or kind == _si.kGetKind:
            continue
        word = _kWords.get(kind, other)
        if word not in words:
            words.append(word)
    return tuple(words)
