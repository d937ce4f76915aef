"""The inference engine's scanner: one file's text cut into logical lines,
each analysed by nodelore's analyzer, and the walkers' records gathered per
scope into scope informations, with what the engine adds in the info-bytes
format (inferenceengine.h tells what). The text is never run.

A scan (_CScan) goes through the lines in phases: it takes the analysed
lines of the path's last scan where the lines are the same (linememo), goes
on from where the deadline stopped the last scan or from its last checkpoint
before the edit, takes over what the top-level statements after the edit
made (segments), and gathers each line's records into its scope
(scopestack)."""

import os
import stat
import time

from pysource import symbolinfo as _si, utils as _utils
from pysource._engine.cases import SubjectRecords
from pysource._engine.files import CFile
from pysource._engine.linememo import _KeepLinesOnDisk, _KeepMemo, _LineMemo, _MemoStart, _kMemoAsync
from pysource._engine.prescans import PrescanOf
from pysource._engine.scancache import _LoadScan, _StoreScan
from pysource._engine.scopestack import _AddRecords, _ArgRecords, _Build, _Condition, _Copy, _Finish, kAsyncMark
from pysource._engine.scopestack import _TypeAliasBuild
from pysource._engine.segments import _CSegment, _Indexed
from pysource._engine.textcut import CodeLines, SourceText, _Logicals, _ReadableText

__all__ = ["ReadSource", "ScanFile", "ScanBytes", "kMaxFileSize", "kOutOfTime"]

kMaxFileSize = 20 * 1024 * 1024  # bytes of one file read; a larger one has an empty module scope

_kImportWords = frozenset(["import", "from"])
_kCompound = frozenset(["if", "elif", "else", "while", "for", "try", "except", "finally", "with", "match", "case",
                        "async"])

kDeadlineEvery = 128   # lines scanned between two tests of the deadline
kOutOfTime = "out of time"  # the reason a context is incomplete for when the deadline stopped a scan
# Seconds before the deadline a scan stops at, left for what reads the scopes
# after it (the request's reading of the position, the names built): so many,
# and so many more per million characters of the text.
kScanMargin = 0.3
kScanMarginPerMillion = 0.12
kScanShare = 0.5  # of what is left of the context when a scan begins, the scan may take at least so much


def ScanFile(engine, state, path, loc, st, ctx=None, before=None):
    """The file's scan: kept in the user's scan cache, else in the build's
    prescans (by the file's bytes), else made now (and kept)."""
    f = _LoadScan(state, path, loc, st)
    if f is not None:
        return f
    try:
        raw = _SourceBytes(path, st)
    except OSError:
        raw = b""
    f = PrescanOf(state, path, loc, st, raw)
    if f is not None:
        return f
    f = ScanBytes(state, path, loc, st, raw, ctx, before)
    if not f.partial:
        _StoreScan(state, f)
    return f


def ReadSource(path, st):
    """The text of the file as the interpreter decodes it: "" for one that
    is no regular file (a device or a pipe would be read without end, or
    wait for ever) or is larger than kMaxFileSize; OSError where it cannot
    be read. `st` is the path's stat."""
    return SourceText(_SourceBytes(path, st))


def _SourceBytes(path, st):
    """The bytes of the file ReadSource reads the text of (b"" for none)."""
    if not stat.S_ISREG(st.st_mode) or st.st_size > kMaxFileSize:
        return b""
    # (opened without waiting, and read only when it is still a regular file: it may have changed since)
    with open(os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0)), "rb") as fh:
        if not stat.S_ISREG(os.fstat(fh.fileno()).st_mode):
            return b""
        raw = fh.read(kMaxFileSize + 1)
    return raw if len(raw) <= kMaxFileSize else b""


def ScanBytes(state, path, loc, st, raw, ctx=None, before=None):
    """The scan of the file at `path` (as stat gave it) from its bytes."""
    f = CFile(path, loc, st)
    _ScanText(state, f, SourceText(raw), ctx, before)
    return f


def _Margin(ctx, size):
    """The seconds before the context's deadline the scan of a text of
    `size` characters stops at: kScanMargin and kScanMarginPerMillion, but
    no more than leaves the scan kScanShare of what is left of the context
    when it begins, so that every scan goes on where the last one stopped."""
    margin = kScanMargin + kScanMarginPerMillion * size / 1e6
    deadline = getattr(ctx, "fDeadline", None)
    if deadline is None or deadline == float("inf"):
        return margin
    return min(margin, (1.0 - kScanShare) * max(deadline - time.time(), 0.0))


def _TimeIsUp(ctx, margin):
    """Whether the scan must stop: the context is out of time, or less than
    `margin` seconds of it are left."""
    if ctx.OutOfTime():
        return True
    deadline = getattr(ctx, "fDeadline", None)
    return deadline is not None and time.time() > deadline - margin


def _Subject(stack):
    """The subject of the match statement a case line stands in, or None."""
    for entry in reversed(stack):
        if entry[1] == "match":
            return entry[2]
        if entry[1] == "scope":
            return None
    return None


def _Checkpoint(at, module, builds, chains, decorators, f):
    """The scan's state before line `at`, a line of the top level (no block
    open): the module's scope copied (every other scope made so far is
    finished, so the list of them is kept as it is)."""
    return (at, _Copy(module), builds[1:], {i: list(c) for i, c in chains.items()}, list(decorators), f.lines,
            f.failed_lines)


def _ScanText(state, f, text, ctx=None, before=None, places=False):
    """The file's scopes from its text. The lines analysed are kept per path
    for the next scan of the same file (an editor's text changes by a few
    lines between two scans), and the scan stops at the context's deadline:
    the file is then partial and read again under a later context. The scan
    of `before` (the path's last one) hands on its state where the deadline
    stopped it, or at the last of its checkpoints, when the lines before that
    point are the same, and this scan goes on from there. After the lines an
    edit changed, a statement of the top level whose lines are those of one
    in `before` (logical indices too, where its records carry them), and
    which begins in the same state (the leaves it counts in the module, the
    if/elif chain and the decorators before it), makes what it made there:
    that is taken over without its lines being gone through again."""
    scan = _CScan(state, f, text, ctx, before, places)
    scan.Resume()
    scan.Run()
    scan.End()


class _CScan:
    """One scan of a file's text, through the phases _ScanText names: the
    state it goes through the lines with (what a checkpoint copies, and what
    a scan the deadline stopped hands on in f.resume)."""

    __slots__ = ("state", "f", "ctx", "before", "text_len", "analyzer", "lines", "previous", "lines_cache", "kept",
                 "shared", "tail_shared", "memo", "module", "builds", "stack", "chains", "decorators", "cond_cache",
                 "begin", "margin", "checkpoints", "segments", "old_segments", "shift", "after_edit", "every",
                 "next_checkpoint", "top", "body", "scanned", "places", "line_scopes", "scope_chain")

    def __init__(self, state, f, text, ctx, before, places=False):
        text = _ReadableText(text)
        self.state, self.f, self.ctx, self.before, self.text_len = state, f, ctx, before, len(text)
        self.analyzer = state.Analyzer()
        # (an editor's text, or one a place is asked in, keeps its cut and the scopes of its lines: _KeepPlaces)
        self.places = places or f.path in state.texts
        try:
            lines = _Logicals(state, f.path, text) if f.path in state.texts else _utils.GetLogicalsFromText(text)
        except Exception:  # text the cutter refuses: the file holds nothing it can read
            lines = []
        kept_cut = state.cut_texts.get(f.path)
        kept_cut = kept_cut if kept_cut is not None and kept_cut.lines is lines else None
        if self.places:
            f.text, f.cut, f.cut_kept = text, lines, kept_cut
        # (the index of a line among all the file's logical lines, comments included, is its logical index)
        f.indices, code = kept_cut.Code() if kept_cut is not None else CodeLines(lines)
        lines = self.lines = list(zip(f.indices, code))
        previous, self.lines_cache, self.kept, self.shared, self.tail_shared = _MemoStart(state, f, before, code)
        self.previous = previous
        self.memo = []
        f.warm = state.warm
        self.module = _Build("", _si.kModuleKind)
        self.builds = [self.module]
        self.stack = []           # (indent, "scope", build), (indent, "cond", text) or (indent, "match", subject)
        self.chains = {}          # indent -> the conditions of the if/elif chain at that indent
        self.decorators = []
        self.cond_cache = {}
        self.begin = 0
        self.margin = _Margin(ctx, len(text))
        self.checkpoints = []
        self.segments = {}        # line -> what the statement that begins there made (_CSegment)
        self.old_segments = None  # before's, where its lines are the memos of `previous`
        if before is not None and previous is not None and before.segments is not None and \
                before.segments[0] is previous:
            self.old_segments = before.segments[1]
        self.shift = len(previous) - len(lines) if previous else 0  # a line's index in `previous` less its own
        self.after_edit = len(lines) - self.tail_shared  # the first line of those the texts share at their end
        self.line_scopes = []  # with places: the scopes each line leaves open (place.ScopesAfter)
        self.scope_chain = None  # those the stack holds, while no scope opens or closes (None: read them again)
        if self.places and before is not None and before.line_scopes is None:
            # (a scan that kept no scopes of its lines hands on no state and no statements: its memos do)
            self.before = self.old_segments = None

    def Resume(self):
        """Goes on from the state `before` handed on where the deadline
        stopped it, else from its last checkpoint before the edit: the state
        is the same where the lines before it are (with the same logical
        indices). Then the checkpoints are spaced from the last one on."""
        before, previous, f = self.before, self.previous, self.f
        if before is not None and previous is not None:
            shared, lines = self.shared, self.lines
            same = lambda at: at <= shared and at < len(lines) and f.indices[:at] == before.indices[:at]
            resume = before.resume
            if resume is not None and same(resume[0]):
                self.begin, self.memo, self.module, self.builds, self.stack, self.chains, self.decorators, \
                    self.cond_cache, f.lines, f.failed_lines, self.segments, self.line_scopes = resume
                before.resume = None  # (its state goes on here)
                self.checkpoints = [c for c in before.checkpoints if c[0] <= self.begin]
            else:
                # (a checkpoint's own line must be the same too: it is the top-level line that finished the
                # scopes before it)
                usable = [c for c in before.checkpoints if c[0] < shared and same(c[0])]
                if usable:
                    at, kept_module, tail, kept_chains, kept_decorators, f.lines, f.failed_lines = usable[-1]
                    self.module = _Copy(kept_module)
                    self.builds = [self.module] + tail
                    self.chains = {i: list(c) for i, c in kept_chains.items()}
                    self.decorators = list(kept_decorators)
                    self.memo = previous[:at]
                    if self.places:
                        self.line_scopes = before.line_scopes[:at]
                    self.begin = at
                    self.checkpoints = usable
                    if self.old_segments is not None:  # (those before `at` are this text's too)
                        self.segments = {k: v for k, v in self.old_segments.items() if k + v.count <= at}
        self.every = max(512, len(self.lines) // 16)  # lines between two checkpoints at least
        self.next_checkpoint = (self.checkpoints[-1][0] if self.checkpoints else 0) + self.every
        # the statements being scanned, logged: one of the top level, and one directly in the class it makes
        self.top = self.body = None  # _CSegment
        self.scanned = f.lines  # (the deadline is tested every so many lines gone through)

    def Run(self):
        """Goes through the lines from where the scan begins to their end, or
        to where the deadline stops it: each line's analysis (kept from the
        last scan where it is the same line in a scope as asynchronous), its
        records added to its scope under the conditions it stands under, and
        the block or scope it opens. (What a line's work reads is held in
        locals here: the loop goes round once per line of the file.)"""
        lines, f, ctx, stack, chains, module = self.lines, self.f, self.ctx, self.stack, self.chains, self.module
        kept, memo, analyzer, cond_cache = self.kept, self.memo, self.analyzer, self.cond_cache
        places, line_scopes = self.places, self.line_scopes
        at, scanned = self.begin, self.scanned
        while at < len(lines):  # (a comment's column says nothing of the blocks)
            index, line = lines[at]
            toks = line.fToks
            if ctx is not None and scanned % kDeadlineEvery == kDeadlineEvery - 1 and _TimeIsUp(ctx, self.margin):
                self._Stop(at)
                break
            positions = line.fPositions
            indent = positions[0][1] if positions[0][0] == 0 else 0
            while stack and stack[-1][0] >= indent:
                if stack.pop()[1] == "scope":
                    self.scope_chain = None
            for i in [i for i in chains if i > indent]:
                del chains[i]
            if not stack and at >= self.next_checkpoint and indent == 0:
                self.checkpoints.append(_Checkpoint(at, module, self.builds, chains, self.decorators, f))
                self.next_checkpoint = at + self.every
            # a statement of the top level, or one directly in a class of the top level, begins
            owner = module if indent == 0 else stack[0][2] if self.top is not None and len(stack) == 1 and \
                stack[0][0] == 0 and stack[0][1] == "scope" and stack[0][2].kind == _si.kClassKind else None
            if owner is not None:
                taken = self._Statement(at, owner, indent)
                if taken is not None:
                    at += taken
                    continue
            scanned += 1
            build = module
            conds = []
            for entry in stack:
                if entry[1] == "scope":
                    build = entry[2]
                    conds = []
                elif entry[1] == "cond":
                    conds.append(entry[2])
            first = toks[0]
            kind = line.fType
            f.lines += 1
            same = kept[at]
            if same is None or same[_kMemoAsync] != build.is_async:
                same = _LineMemo(analyzer, line, build.is_async)
            failed, records, arg_records, texts, header_body = same[4:]
            memo.append(same)
            if failed:
                f.failed_lines += 1
            start = 1 if first == "async" else 0
            # the header of a compound statement: its condition holds for its body
            header_cond = self._HeaderCondition(first, texts[0], indent) if first in ("if", "elif", "else", "while") \
                else None
            if first not in ("if", "elif", "else"):
                chains.pop(indent, None)
            if first == "@":
                self.decorators.append(texts[0])
            body_conds = conds + header_cond if header_cond else conds
            line_conds = body_conds if (header_cond and toks[-1] != ":") else conds

            if first == "case" and kind == "case" and records:
                records = SubjectRecords(records, _Subject(stack))
            if not failed:
                prefix = b""
                if line_conds:
                    cond = _Condition(line_conds)
                    prefix = cond_cache.get(cond)
                    if prefix is None:
                        prefix = cond_cache[cond] = _si.kConditionalPrefix + cond.encode("utf-8") + b" "
                if _AddRecords(build, module, records, prefix, index):
                    _Indexed(self.top, self.body)

            if (kind == "classdef" or kind == "funcdef") and len(toks) > start + 1 and toks[start + 1].isidentifier():
                self._Scope(build, conds, kind, first, texts, failed, arg_records, header_body, index, indent)
            elif kind == "type-statement" and not failed:
                alias = _TypeAliasBuild(build, records, f.loc)
                if alias is not None:
                    self.builds.append(alias)
                self.decorators = []
            elif first != "@":
                self.decorators = []
                if toks[-1] == ":" and (first in _kCompound or kind in ("if", "else", "while", "elif")):
                    if header_cond:
                        own = header_cond[0] if len(header_cond) == 1 else " and ".join("(%s)" % c
                                                                                       for c in header_cond)
                        stack.append((indent, "cond", own))
                    elif kind == "match" and texts:  # (its cases' captures are read over its subject)
                        stack.append((indent, "match", texts[0]))
                    else:
                        stack.append((indent, "block", None))
            if places:
                chain = self.scope_chain
                if chain is None:
                    chain = self.scope_chain = self._ScopeChain()
                line_scopes.append(chain)
            at += 1

    def _HeaderCondition(self, first, this, indent):
        """What holds for the body of an if, elif, else or while header whose
        condition (for an else: None) is `this`, with the if/elif chain at
        its indent; None where it says nothing (an elif or else of no chain,
        a condition that does not read)."""
        chains = self.chains
        header_cond = None
        if first == "if":
            chains[indent] = [this]
            header_cond = [this]
        elif first == "elif" and indent in chains:
            prior = chains[indent]
            header_cond = ["not (%s)" % c for c in prior if c] + [this]
            prior.append(this)
        elif first == "else" and indent in chains:
            header_cond = ["not (%s)" % c for c in chains.pop(indent) if c]
        elif first == "while":
            header_cond = [this]
        if header_cond is not None and None in header_cond:
            header_cond = None
        return header_cond

    def _ScopeChain(self):
        """The scopes the stack holds, outermost first: (name, "c" for a
        class or "d" for a def, the indent of its header) each."""
        return tuple((entry[2].name, "c" if entry[2].kind == _si.kClassKind else "d", entry[0])
                     for entry in self.stack if entry[1] == "scope")

    def _Stop(self, at):
        """The deadline stopped the scan before line `at`: the file is partial,
        and its state where it stopped is handed on (f.resume)."""
        f = self.f
        self.ctx.MarkAsIncomplete(kOutOfTime)
        f.partial = True
        self.state.cuts += 1
        for open_segment in (self.top, self.body):
            if open_segment is not None:
                open_segment.build.Logging(False)
        f.resume = (at, self.memo, self.module, self.builds, self.stack, self.chains, self.decorators,
                    self.cond_cache, f.lines, f.failed_lines, self.segments, self.line_scopes)

    def _Statement(self, at, owner, indent):
        """A statement begins at line `at` in `owner` (the module, or a class
        of the top level): the statements open there end, and what it made in
        the last scan is taken over where it makes the same again (with the
        analysed lines it went through: the number of its lines is returned),
        else it is logged as it is scanned (None)."""
        f, module, builds, chains, segments = self.f, self.module, self.builds, self.chains, self.segments
        if self.body is not None:
            self.body.Close(at, builds, self.decorators, chains, f, segments)
            self.body = None
        if indent == 0 and self.top is not None:
            self.top.Close(at, builds, self.decorators, chains, f, segments)
            self.top = None
        old_segments = self.old_segments
        if old_segments is not None:
            # the line in `previous` that is this one: before the edit the same, after it shifted (a
            # statement before the edit is the same where the line after it, which ends it, is too)
            shared, after_edit, shift = self.shared, self.after_edit, self.shift
            was = at if at < shared else at + shift if at >= after_edit else None
            old = old_segments.get(was) if was is not None else None
            if old is not None and (was >= after_edit + shift or at + old.count < shared) and \
                    old.Replays(owner, indent, self.decorators, chains, f.indices[at:at + old.count],
                                self.before.indices[was:was + old.count]):
                old.Replay(module, owner, builds, chains, f)
                self.decorators = list(old.decorators_after)
                self.memo.extend(self.previous[was:was + old.count])
                if self.places:  # (its lines' scopes are named as they were)
                    self.line_scopes.extend(self.before.line_scopes[was:was + old.count])
                segments[at] = old
                if owner is module:  # (and what the statements in a class it made made)
                    for k in range(was + 1, was + old.count):
                        inner = old_segments.get(k)
                        if inner is not None:
                            segments[k + at - was] = inner
                elif self.top is not None:
                    self.top.indexed = self.top.indexed or old.indexed
                return old.count
        if owner.globals is None:  # (a class's global statement changes how its later lines read)
            opened = _CSegment(at, owner, module, indent, builds, self.decorators, chains, f)
            if owner is module:
                self.top = opened
            else:
                self.body = opened
        return None

    def _Scope(self, build, conds, kind, first, texts, failed, arg_records, header_body, index, indent):
        """A class or def header in `build`: its info under its name there,
        and its own scope opened with its parameters (a def line's scope too,
        for the type parameters the header declares), and a method's first
        argument read as the instance (a class method's as the class)."""
        decorators, builds = self.decorators, self.builds
        if kind == "classdef":
            name, bases, params = texts
            leaf = build.NextLeaf(name)
            info = _si.packedops.PackClassInfo(leaf, bases, params)
            inner = _Build(_si.JoinTwoScopeNames(build.name, leaf), _si.kClassKind)
        else:
            name, args, ret, params, first_arg = texts
            leaf = build.NextLeaf(name)
            in_class = build.kind == _si.kClassKind
            dkind = _si.kMethodKind if in_class else _si.kFunctionKind
            decorated = "[%s]" % ", ".join(decorators) if decorators else None
            info = _si.packedops.PackDefInfo(dkind, leaf, args, ret, params, decorated)
            static = "staticmethod" in decorators
            inner = _Build(_si.JoinTwoScopeNames(build.name, leaf), dkind, is_async=first == "async",
                           self_name=first_arg if in_class and not static else None,
                           owner=build if in_class else None)
            if first == "async":  # (its call makes a coroutine: its scope says so under a name no code uses)
                inner.Add(kAsyncMark[0], kAsyncMark[1])
        prefix = b""
        if conds:
            prefix = _si.kConditionalPrefix + _Condition(conds).encode("utf-8") + b" "
        build.Add(name, prefix + info)
        if not failed:
            for n, i in _ArgRecords(arg_records) if kind == "funcdef" else arg_records:
                inner.Add(n.decode("utf-8", "replace") if isinstance(n, bytes) else n, i)
            if params:
                # the def line's own scope: the type parameters the header declares
                line_scope = _Build(_si.JoinTwoScopeNames(inner.name, _si.kDefLineScopeName), _si.kDefLineScopeKind)
                for n, i in arg_records:
                    if i[:_si.kPrefixLen] == _si.kTypeParameterPrefix:
                        line_scope.Add(n.decode("utf-8", "replace"), i)
                builds.append(line_scope)
        if kind == "funcdef" and in_class and not static:
            # a method's first argument: the instance (a class method's: the class), read in the class's parent
            if first_arg:
                parent = _si.kSpecificScopePrefix + build.name.rpartition(".")[0].encode("utf-8") + b" " \
                    if "." in build.name else _si.kSpecificScopePrefix + b" "
                if "classmethod" in decorators:
                    own = _si.kClassPrefix + build.name.rpartition(".")[2].encode("utf-8")
                else:
                    own = _si.kInstancePrefix + build.name.encode("utf-8")
                inner.Add(first_arg, parent + own)
        builds.append(inner)
        self.stack.append((indent, "scope", inner))
        self.scope_chain = None
        self.decorators = []
        if header_body is not None and not header_body[0] and \
                _AddRecords(inner, self.module, header_body[1], b"", index):
            _Indexed(self.top, self.body)

    def End(self):
        """The statements still open end (unless the deadline stopped the
        scan), the checkpoints and memos are kept for the path's next scan,
        and the scopes built are finished into the file's informations."""
        f, state = self.f, self.state
        if not f.partial:
            for open_segment in (self.body, self.top):
                if open_segment is not None:
                    open_segment.Close(len(self.lines), self.builds, self.decorators, self.chains, f, self.segments)
        f.checkpoints = self.checkpoints
        if self.places:
            f.line_scopes = self.line_scopes
        _KeepMemo(state, f, self.memo, self.lines, self.segments, self.kept, self.shared, self.tail_shared)
        _KeepLinesOnDisk(state, f, self.memo, self.kept, self.lines_cache, self.text_len)
        builds = self.builds
        if f.partial:
            builds = [self._WithImportsBeyond(f.resume[0])] + builds[1:]
        _Finish(f, builds)

    def _WithImportsBeyond(self, at):
        """The module's scope where the deadline stopped the scan before line
        `at`, with the imports of the top level after it too (what a name
        typed at the end of a large text most often names): a copy, which
        the scan that goes on from here does not see."""
        module = self.module
        imports = [(k, index, line) for k, (index, line) in enumerate(self.lines[at:], at)
                   if line.fToks[0] in _kImportWords and line.fPositions[0] == (0, 0)]
        if not imports:
            return module
        module = _Copy(module)
        for k, index, line in imports:
            same = self.kept[k]
            failed, records = (same[4], same[5]) if same is not None and same[_kMemoAsync] is False else \
                _LineMemo(self.analyzer, line, False)[4:6]
            if not failed:
                _AddRecords(module, module, records, b"", index)
        return module
