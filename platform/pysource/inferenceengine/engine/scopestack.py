"""The scopes of a scan while their lines are gathered (_Build), the
walkers' records added to them, and the scopes finished into scope
informations."""

from pysource import scopeinfo as _sci, symbolinfo as _si

__all__ = ["kAsyncMark"]

# What an async def's own scope holds to say so: a use of "return", which
# no statement makes (a return statement binds it), and which no walk of a
# scope's names looks at.
kAsyncMark = ("return", _si.kGetPrefix)


class _Build:
    """A scope while its lines are gathered. While a statement directly in it
    is scanned (the module's or a top-level class's), what it gets is logged,
    so that the next scan of the text can take it over (_ScanText)."""

    __slots__ = ("name", "kind", "names", "inst", "globals", "counts", "is_async", "self_name", "owner", "made",
                 "log", "inst_log", "leaves")

    def __init__(self, name, kind, is_async=False, self_name=None, owner=None):
        self.name = name
        self.kind = kind
        self.names = {}       # name -> [entry bytes]
        self.inst = None      # a class's instance attributes: name -> [entry bytes]
        self.globals = None   # names a def declares global
        self.counts = {}      # name -> definitions of it so far (the next index)
        self.is_async = is_async
        self.self_name = self_name  # a method's first argument
        self.owner = owner    # a method's class
        self.made = None      # ((scope name, information), ...) _Finish made of it once it was finished
        self.log = None       # [(name, entry), ...] its names got since the logged statement began, or None
        self.inst_log = None  # likewise its instance attributes
        self.leaves = None    # name -> its count when the logged statement began, for each leaf counted since

    def Add(self, name, entry):
        entries = self.names.get(name)
        if entries is None:
            self.names[name] = [entry]
        else:
            entries.append(entry)
        if self.log is not None:
            self.log.append((name, entry))

    def AddInst(self, name, entry):
        if self.inst is None:
            self.inst = {}
        entries = self.inst.get(name)
        if entries is None:
            self.inst[name] = [entry]
        else:
            entries.append(entry)
        if self.inst_log is not None:
            self.inst_log.append((name, entry))

    def NextLeaf(self, name):
        n = self.counts.get(name, 0)
        if self.leaves is not None and name not in self.leaves:
            self.leaves[name] = n
        self.counts[name] = n + 1
        return LeafName(name, n)

    def Logging(self, on):
        if on:
            self.log, self.inst_log, self.leaves = [], [], {}
        else:
            self.log = self.inst_log = self.leaves = None


def LeafName(name, n):
    """The leaf of a scope: its name, and how many definitions of the name
    its parent had before it."""
    return "%s|%d|" % (name, n)


def _Copy(build):
    """A copy of a scope being built, which the copy's scan goes on with."""
    copy = _Build(build.name, build.kind, build.is_async, build.self_name, build.owner)
    copy.names = {name: list(entries) for name, entries in build.names.items()}
    copy.counts = dict(build.counts)
    copy.globals = set(build.globals) if build.globals is not None else None
    return copy


def _Condition(texts):
    """One condition text from the texts of the enclosing conditions, in
    parentheses so that no blank ends it early."""
    if len(texts) == 1:
        return "(%s)" % texts[0]
    return "(%s)" % " and ".join("(%s)" % t for t in texts)


def _ArgRecords(arg_records):
    """A def header's records of its parameters: an argument entry before
    each parameter's binding (which the walker records as a set)."""
    out = []
    for n, info in arg_records:
        name = n.decode("utf-8", "replace")
        if info == _si.kSetPrefix:
            out.append((name, _si.kArgPrefix))
        out.append((name, info))
    return out


def _TypeAliasBuild(build, records, loc):
    """The pseudo scope of a `type` statement ("A|type|"): its type parameters."""
    for n, info in records or ():
        if info[:2] != _si.kGenericTypeAliasPrefix:
            continue
        try:
            name, params, _ = _si.packedops.UnpackTypeAlias(info)
        except (ValueError, TypeError):
            return None
        alias = _Build(_si.Scope(loc, build.name).ChildTypeAliasScope(name).name, _si.kGenericTypeAliasKind)
        for p in params or ():
            alias.Add(p.name, _si.packedops.PackTypeParameter(p.prefix, p.expr, p.default))
        return alias
    return None


def _AddRecords(build, module, records, prefix, index):
    """The walker's records of the line at `index` in the file's logical lines
    (names as str); a set-with-hint record (an annotated name) carries that
    index. Whether one did."""
    if not records:
        return False
    indexed = False
    for name, info in records:
        if info == _si.kSetTypeHintPrefix:
            info = _si.kSetTypeHintPrefix + _si.kLogicalIndexPrefix + b"%d" % index
            indexed = True
        if "." in name:
            head, _, attr = name.partition(".")
            if build.self_name and head == build.self_name and attr.isidentifier():
                # self.x in a method: an attribute of the class's instances, read in the method
                build.owner.AddInst(attr, _si.kSpecificScopePrefix + build.name.encode("utf-8") + b" " + prefix +
                                    info)
            continue
        kind = info[1] if len(info) >= 2 and info[0] == 0x3A else None
        if kind == _si.kGetKind:  # a use: under no condition, in the scope it is made in
            build.Add(name, info)
            continue
        if kind == _si.kGlobalKind and build is not module:
            if build.globals is None:
                build.globals = set()
            build.globals.add(name)
        elif build.globals and name in build.globals:
            # a def's global: the module's name, its value read in the def
            module.Add(name, _si.kSpecificScopePrefix + build.name.encode("utf-8") + b" " + prefix + info)
            continue
        build.Add(name, prefix + info if prefix else info)
    return indexed


def _Finish(f, builds):
    """The scope informations of the scopes built. A scope a scan took over
    finished from the last one (_ScanText's checkpoints) keeps the
    informations made of it then."""
    scan_name = _ScanName()
    loc = f.loc
    mtime = f.mtime / 1e9
    for b in builds:
        if b.made is not None:
            f.scopes.update(b.made)
            continue
        made = []
        info = _Info(loc, b.name, b.names, scan_name, mtime, b.kind)
        if b.kind == _si.kClassKind:
            # an instance's attributes: the class body's names, read in the class, and apart from
            # them its instance names (self.x in a method), as the class's own information holds them
            own = _si.kSpecificScopePrefix + b.name.encode("utf-8") + b" "
            inst = {name: [own + e for e in entries] for name, entries in b.names.items()}
            inst_name = _si.GetInstanceNameForClass(b.name)
            inst_info = _Info(loc, inst_name, inst, scan_name, mtime, _si.kInstanceKind, finished=False)
            for name, entries in (b.inst or {}).items():
                info._SetInstInfoBytes(name, b";".join(entries))
                inst_info._SetInstInfoBytes(name, b";".join(entries))
            inst_info.FinishedBuilding()
            f.scopes[inst_name] = inst_info
            made.append((inst_name, inst_info))
        info.FinishedBuilding()
        f.scopes[b.name] = info
        if not f.partial and b is not builds[0]:  # (every scope but the module's is finished at the end)
            made.append((b.name, info))
            b.made = tuple(made)


def _Info(loc, scope_name, names, scan_name, mtime, kind, finished=True):
    key = _sci.CScopeInfoKey(loc, scope_name, scan_name, loc, scope_name)
    info = _sci.CScopeInfo(key, {name: b";".join(entries) for name, entries in names.items()}, mtime)
    info.scope_kind = kind
    if kind == _si.kInstanceKind and finished:
        info.FinishedBuilding()
    return info


def _ScanName():
    try:
        import singleton
        return singleton.GetSingletons().fAnalysisMgr.fPrimaryScanName
    except (ImportError, AttributeError):
        return None
