"""The statements a scan takes over from the path's last one: a statement
of the top level, or one directly in a class of the top level, whose lines
the two texts share and which begins in the same state, makes what it made
there (a _CSegment), without its lines being gone through again."""

from pysource import symbolinfo as _si

__all__ = []


def _Indexed(*open_segments):
    for segment in open_segments:
        if segment is not None:
            segment.indexed = True


class _CSegment:
    """What a statement of the top level, or one directly in a class of the
    top level, made, for a later scan of the text to take over (_ScanText):
    what the scope it stands in (its owner) and the module got, the scopes it
    made (finished: their informations are kept in them), and the state it
    began in and left."""

    __slots__ = ("start", "count", "build", "module_at", "indent", "owner_name", "built", "adds", "inst_adds",
                 "module_adds", "leaves", "builds", "decorators_before", "decorators_after", "chain_before",
                 "chain_after", "lines", "failed", "indexed")

    def __init__(self, at, owner, module, indent, builds, decorators, chains, f):
        self.start = at
        self.build = owner    # while it is scanned
        self.indent = indent
        self.owner_name = owner.name
        self.module_at = len(module.log) if owner is not module else None
        self.built = len(builds)
        self.decorators_before = tuple(decorators)
        self.chain_before = _ChainCopy(chains, indent)
        self.lines, self.failed = f.lines, f.failed_lines
        self.indexed = False  # whether its records carry logical indices
        self.module_adds = self.inst_adds = ()
        owner.Logging(True)

    def Close(self, end, builds, decorators, chains, f, segments):
        owner = self.build
        self.count = end - self.start
        self.adds, self.inst_adds = tuple(owner.log), tuple(owner.inst_log)
        self.leaves = {name: (n, owner.counts[name]) for name, n in owner.leaves.items()}
        owner.Logging(False)
        if self.module_at is not None:  # (the module's statement goes on: its log too)
            module = builds[0]
            self.module_adds = tuple(module.log[self.module_at:])
        self.builds = tuple(builds[self.built:])
        self.decorators_after = tuple(decorators)
        self.chain_after = _ChainCopy(chains, self.indent)
        self.lines, self.failed = f.lines - self.lines, f.failed_lines - self.failed
        self.build = None
        if owner.globals is None:
            segments[self.start] = self

    def Replays(self, owner, indent, decorators, chains, indices, old_indices):
        """Whether the statement makes the same again where `owner` stands as
        the owner it stood in did, its lines being the same."""
        if owner.name != self.owner_name or indent != self.indent or (owner.kind == _si.kModuleKind) != (
                self.module_at is None) or tuple(decorators) != self.decorators_before or \
                _ChainCopy(chains, indent) != self.chain_before or owner.globals is not None:
            return False
        counts = owner.counts
        for name, (n, _) in self.leaves.items():
            if counts.get(name, 0) != n:
                return False
        return not self.indexed or indices == old_indices

    def Replay(self, module, owner, builds, chains, f):
        for name, entry in self.adds:
            owner.Add(name, entry)
        for name, entry in self.inst_adds:
            owner.AddInst(name, entry)
        for name, entry in self.module_adds:
            module.Add(name, entry)
        counts = owner.counts
        for name, (_, n) in self.leaves.items():
            counts[name] = n
        builds.extend(self.builds)
        if self.chain_after is None:
            chains.pop(self.indent, None)
        else:
            chains[self.indent] = list(self.chain_after)
        f.lines += self.lines
        f.failed_lines += self.failed


def _ChainCopy(chains, indent):
    chain = chains.get(indent)
    return None if chain is None else tuple(chain)
