"""The place of an offset in a text whose scan the engine keeps (an editor's
text, else the file's): the scopes enclosing it, named as the scan names
them; the single of the innermost whose single can be made; and the tokens
of its logical line before it and after it. This is what an editor's
request reads a position with (CInferenceEngine.GetPlace).

The scopes of a line are those the scan left open after it (scan.py keeps
them per line); the cursor's row then closes the scopes its indentation
leaves, and a class or def header the cursor stands in opens its scope only
past the header's colon. A scan the deadline stopped before the cursor's
line gives the scopes of the lines it reached; from the last line of the top
level before the cursor they are read off the text's lines, as the scan
names them (ScopesBeyond)."""

import bisect
import collections
import os

from pysource import logicalline as _ll, symbolinfo as _si
from pysource._engine import scan as _scan
from pysource._engine.files import CFile, _GivenStat
from pysource._engine.headers import _HeaderColon
from pysource._engine.scopes import _FileFor
from pysource._engine.scopestack import LeafName
from pysource._engine.state import _Refresh
from pysource._engine.textcut import _kRowEnd

__all__ = ["CPlace", "GetPlace"]

kMaxDiskPlaces = 2  # files on disk (no editor's text) whose scans a place was asked of, kept for the next

_kOpeners = frozenset("([{")
_kClosers = frozenset(")]}")

CPlace = collections.namedtuple("CPlace", ["loc", "scopes", "single", "visible_from", "tokens", "positions",
                                           "touching", "following"])
CPlace.__doc__ = """A place in a text:
    loc           the text's location
    scopes        the scopes enclosing it, outermost first: (scope name, "c" for a class or "d" for a def)
    single        the single of the innermost scope whose single can be made (the module's at last)
    visible_from  the CFullyScopedName of the innermost scope in its parent (at the top level: (loc, "", ""))
    tokens        the tokens of its logical line before it, as the text stands up to it
    positions     their (row in the line, UTF-8 column) positions
    touching      whether the last of them ends where the place is
    following     the tokens of its logical line from the place on"""


def GetPlace(engine, path, offset, ctx):
    """The CPlace of the character offset in the path's text."""
    state = _Refresh(engine)
    loc = state.Loc(path)
    f, text, bom = _PlaceScan(engine, state, path, loc, ctx)
    offset = max(0, min(offset - bom, len(text)))
    row, row_start = _RowAt(text, offset)
    cut, indices = f.cut, f.indices
    first_row = (lambda index: cut[index].fFirstLine) if f.cut_kept is None else f.cut_kept.Row
    i = bisect.bisect_right(indices, row, key=first_row) - 1
    current = None
    if i >= 0:
        line, line_row = cut[indices[i]], first_row(indices[i])
        # the cursor's row is one of the line's, or the line is left open (a bracket, a backslash) before it:
        # the cursor on a blank row after Enter
        if line_row + line.fLineCount > row or _GoesOn(line.fToks):
            current = line
    if current is not None:
        start = row_start
        for _ in range(row - line_row):
            start = _RowStartBefore(text, start)
        head = text[start:offset]
    else:
        head = text[row_start:offset]
    cut_head = [line for line in _ll.CutLogicalLines(head) if line.fToks]
    tokens = tuple(cut_head[-1].fToks) if cut_head else ()
    positions = tuple(cut_head[-1].fPositions) if cut_head else ()

    after = () if i < 0 else f.line_scopes[i] if i < len(f.line_scopes) else ScopesBeyond(f, i)
    if current is not None:
        chain = after[:-1] if _Opens(current) else after
        if len(chain) < len(after) and tokens and _HeaderColon(tokens, 1) >= 0:
            chain = after  # past the header's colon: in its scope
        following = _Following(current, row - line_row, len(text[row_start:offset].encode("utf-8")))
    else:
        end = _RowEnd(text, row_start)
        row_text = text[row_start:end]
        indent = len(row_text) - len(row_text.lstrip(" \t\f"))
        chain = tuple(entry for entry in after if entry[2] < indent)
        following = ()
    scopes = tuple((name, kind) for name, kind, _ in chain)
    return CPlace(loc, scopes, _ScopeSingle(engine, state, loc, path, scopes, ctx), _VisibleFrom(loc, scopes),
                  tokens, positions, bool(tokens) and head.endswith(tokens[-1]), following)


def _PlaceScan(engine, state, path, loc, ctx):
    """(the scan of the path's text that keeps its places, the text as the
    scan read it, 1 where the text given begins with a byte-order mark the
    scan does not read, else 0). An editor's text's own scan keeps them; a
    file's is scanned again for them, kept for the next places asked."""
    given = state.texts.get(path)
    if given is not None:
        f = _FileFor(engine, loc, ctx)
        return f, f.text, 1 if given[0].startswith("\ufeff") else 0
    f = _FileFor(engine, loc, ctx)  # (the disk is asked, and what reads the file kept, as for any read)
    kept = state.disk_places.get(path)
    if kept is not None and kept[0] is f:
        state.disk_places[path] = state.disk_places.pop(path)
        return kept[1], kept[1].text, 0
    text, st = "", _GivenStat(-1, 0)
    try:
        st = os.stat(path)
        if f is not None and st.st_size <= _scan.kMaxFileSize:
            text = _scan.ReadSource(path, st)
    except OSError:
        pass
    placed = CFile(path, loc, st)
    _scan._ScanText(state, placed, text, None, None, places=True)  # (the file's own scan is the engine's)
    while len(state.disk_places) >= kMaxDiskPlaces:
        del state.disk_places[next(iter(state.disk_places))]
    state.disk_places[path] = (f, placed)
    return placed, placed.text, 0


def _RowAt(text, offset):
    """(row from 1, offset of its start) of the offset: its row ends counted
    ("\r\n", "\r" and "\n" each end a row)."""
    breaks = text.count("\n", 0, offset)
    start = text.rfind("\n", 0, offset) + 1
    if text.find("\r", 0, offset) >= 0:
        breaks += text.count("\r", 0, offset) - text.count("\r\n", 0, offset)
        start = max(start, text.rfind("\r", 0, offset) + 1)
    return 1 + breaks, start


def _RowStartBefore(text, start):
    """The start of the row before the one that starts at `start`."""
    end = start - 1  # (the break that ends it: "\n", "\r", or "\r\n")
    if end > 0 and text[end] == "\n" and text[end - 1] == "\r":
        end -= 1
    return max(text.rfind("\n", 0, end), text.rfind("\r", 0, end)) + 1


def _RowEnd(text, start):
    found = _kRowEnd.search(text, start)
    return found.start() if found else len(text)


def _Opens(line):
    """Whether the line is a class or def header the scan opens a scope for
    (the scan's own test)."""
    toks = line.fToks
    start = 1 if toks[0] == "async" else 0
    return line.fType in ("classdef", "funcdef") and len(toks) > start + 1 and toks[start + 1].isidentifier()


def _GoesOn(toks):
    """Whether a line's tokens leave it open at their end: a bracket not
    closed, or a continuation backslash."""
    depth = 0
    for t in toks:
        if t in _kOpeners:
            depth += 1
        elif t in _kClosers:
            depth -= 1
    return depth > 0 or toks[-1] == "\\"


def _Indent(line):
    return line.fPositions[0][1] if line.fPositions[0][0] == 0 else 0


def _Following(line, row, column):
    """The line's tokens that begin at (row in the line, UTF-8 column) or after it."""
    return tuple(tok for tok, at in zip(line.fToks, line.fPositions) if at >= (row, column))


def ScopesBeyond(f, i):
    """The scopes line i leaves open, of a scan the deadline stopped before
    it: read on from the last line of the top level at or before it (a
    class or def there numbered by the module's definitions of its name
    where the scan stopped and those of the top level after that), else from
    where the scan stopped, with the counts of the scopes open there."""
    cut, indices = f.cut, f.indices
    line_at = lambda k: cut[indices[k]]
    stopped = len(f.line_scopes)
    resume = f.resume  # (the scan's state where it stopped: its module and its stack)
    counts = {}  # scope name -> {name: definitions so far}, of the scopes open where the walk begins
    top = i
    while top > stopped and _Indent(line_at(top)) != 0:
        top -= 1
    if _Indent(line_at(top)) == 0:
        chain, start = (), top
        first = line_at(top)
        if _Opens(first):
            name = _Name(first)
            n = resume[2].counts.get(name, 0) if resume is not None else 0
            for k in range(stopped, top):
                toks = cut[indices[k]].fToks
                if name in toks[:3] and _Indent(cut[indices[k]]) == 0 and _Opens(cut[indices[k]]) and \
                        _Name(cut[indices[k]]) == name:
                    n += 1
            counts[""] = {name: n}
    else:
        chain, start = f.line_scopes[stopped - 1] if stopped else (), stopped
        if resume is not None:
            counts[""] = dict(resume[2].counts)
            for entry in resume[4]:
                if entry[1] == "scope":
                    counts[entry[2].name] = dict(entry[2].counts)
    for k in range(start, i + 1):
        line = line_at(k)
        indent = _Indent(line)
        chain = tuple(entry for entry in chain if entry[2] < indent)
        if _Opens(line):
            parent = chain[-1][0] if chain else ""
            in_parent = counts.setdefault(parent, {})
            name = _Name(line)
            n = in_parent.get(name, 0)
            in_parent[name] = n + 1
            chain += ((_si.JoinTwoScopeNames(parent, LeafName(name, n)), "c" if line.fType == "classdef" else "d",
                       indent),)
    return chain


def _Name(line):
    return line.fToks[2 if line.fToks[0] == "async" else 1]


def _VisibleFrom(loc, scopes):
    if not scopes:
        # the module's top level: no class encloses it, so no class-private name is offered there
        return _si.FullyScopedName(loc, "", "")
    parent = scopes[-2][0] if len(scopes) > 1 else ""
    return _si.FullyScopedName(loc, parent, _Leaf(scopes[-1][0], parent))


def _Leaf(name, parent):
    return name[len(parent) + 1:] if parent else name


def _ScopeSingle(engine, state, loc, path, scopes, ctx):
    """The single of the innermost enclosing scope whose single can be made:
    a class's, a def's as its enclosing scope records it, the module's."""
    for k in range(len(scopes) - 1, -1, -1):
        name, kind = scopes[k]
        if kind == "c":
            return _si.CreateSingleResolvedForClass(loc, name)
        parent = scopes[k - 1][0] if k else ""
        info = engine.GetScopeInfo(loc, parent, ctx)
        ibytes = info.GetInfoBytes(_Leaf(name, parent).split("|", 1)[0]) if info is not None else None
        for entry in _si.NonNestedSplit(ibytes, b";") if ibytes else ():
            single = engine._SingleResolvedInfo(entry, loc, parent)  # (a stub's entry is read at the stub)
            if single.IsDef() and single.GetDefinedScopeName() == name and single.loc == loc:
                return single
    module = state.import_names.get(loc) or os.path.splitext(os.path.basename(path))[0]
    return _si.SingleResolvedInfo(_si.kModulePrefix + module.encode("utf-8"), loc, "")
