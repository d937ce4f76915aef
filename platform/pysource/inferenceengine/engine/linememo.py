"""The analysed lines of a scan (its line memos), kept per path for the
next scan of the same file: an editor's text changes by a few lines between
two scans, and the lines the two texts share at their start and end keep
what their analysis gave."""

import itertools
import operator

from pysource._engine.cases import _CaseRecords
from pysource._engine.headers import _HeaderBody, _HeaderTexts, _ValueRecords
from pysource._engine.scancache import _Keep, _LinesHeader, _LoadLines, kMaxKeptLinesText

__all__ = ["kMaxLineMemos"]

kMaxLineMemos = 8      # files whose analysed lines are kept for their next scan

# What the analysis of one logical line gave, kept for the next scan of its
# file: a line of the same kind, tokens and positions, analysed in a scope as
# asynchronous, gives the same again. A tuple of plain values, so that the
# collector stops tracking it (a large file has a hundred thousand).
_kMemoKind, _kMemoToks, _kMemoPositions, _kMemoAsync = 0, 1, 2, 3
# (a line a partial scan did not reach has a memo of the first three alone, with None for the
# flag, which no scan takes as its analysis)
# the rest: whether the analysis failed, its records ((name str, info bytes), ...) or None, the
# argument records ((name bytes, info bytes), ...), the header's texts (_HeaderTexts), and a
# body on a def's or class's header row as (failed, records, arg records), else None


def _LineMemo(analyzer, line, is_async):
    if line.fParsed:  # (a line of an earlier text's cut, analysed there: its records are the analyzer's own)
        from pysource import logicalline
        line = logicalline.CLogicalLine(line.fToks, line.fTokTypes, line.fPositions, line.fFirstLine,
                                        line.fLineCount, line.fType)
    toks, kind = line.fToks, line.fType
    first = toks[0]
    start = 1 if first == "async" else 0
    failed, records, arg_records = _Analysed(analyzer, line, is_async)
    texts = _HeaderTexts(toks, line.fPositions, kind, first, start)
    body = None
    if not failed and (kind == "classdef" or kind == "funcdef") and texts:
        body_line = _HeaderBody(line, start)
        if body_line is not None:
            body = _Analysed(analyzer, body_line, first == "async" and kind == "funcdef")
    return (kind, toks, line.fPositions, is_async, failed, records, arg_records, texts, body)


def _WellFormedMemo(memo):
    """Whether a memo read back (from the lines kept on disk) is one a scan
    can take: a line's kind, tokens and positions, which a line must equal
    for its memo to be taken, then what the analysis gave, of the types the
    scan reads, and the header's texts its kind and first token call for."""
    if type(memo) is not tuple or len(memo) != 9 or type(memo[_kMemoToks]) is not tuple or not memo[_kMemoToks]:
        return False
    kind, toks, _, is_async, failed, records, arg_records, texts, body = memo
    if type(is_async) is not bool or not _WellFormedAnalysis(failed, records, arg_records):
        return False
    if type(texts) is not tuple or not all(t is None or type(t) is str for t in texts):
        return False
    first = toks[0]
    start = 1 if first == "async" else 0
    if first in ("if", "elif", "else", "while"):
        wanted, named = 1, False
    elif first == "@":
        wanted, named = 1, True
    elif (kind == "classdef" or kind == "funcdef") and len(toks) > start + 1 and type(toks[start + 1]) is str and \
            toks[start + 1].isidentifier():
        wanted, named = 3 if kind == "classdef" else 5, True
    else:
        wanted, named = 0, False
    if len(texts) != wanted or named and texts[0] is None:
        return False
    return body is None or type(body) is tuple and len(body) == 3 and _WellFormedAnalysis(*body)


def _WellFormedAnalysis(failed, records, arg_records):
    """(failed, records, arg records) as _Analysed gives them."""
    return type(failed) is bool and (records is None or _Pairs(records, str)) and _Pairs(arg_records, bytes)


def _Pairs(records, name_type):
    return type(records) is tuple and all(type(r) is tuple and len(r) == 2 and type(r[0]) is name_type and
                                          type(r[1]) is bytes for r in records)


def _Same(memo, line):
    # (a line an incremental cut kept holds the very tuples its memo was made of)
    toks, positions = line.fToks, line.fPositions
    return (memo[_kMemoToks] is toks or memo[_kMemoToks] == toks) and \
        (memo[_kMemoPositions] is positions or memo[_kMemoPositions] == positions) and memo[_kMemoKind] == line.fType


def _KeptLines(previous, lines, previous_lines=None):
    """(previous[i] or None for each of the lines, the number of lines the
    texts share at their start, the number they share at their end): the
    memo of the same line in the file's last scan, matched over the lines
    the two texts share at their start and at their end (an edit changes the
    lines between). A line's positions are its rows from its own first one,
    so a line after an edit that added or took rows is the same line.
    `previous_lines`, where given, are the lines the memos were made of: a
    line the cut took over from them is that very line, told at once."""
    kept = [None] * len(lines)
    if not previous:
        return kept, 0, 0
    n, m = len(lines), len(previous)
    if previous_lines is not None and len(previous_lines) != m:
        previous_lines = None
    i = _SameRun(previous, lines, min(n, m), previous_lines, False)
    j = _SameRun(previous, lines, min(n, m) - i, previous_lines, True)
    kept[:i] = previous[:i]
    if j:
        kept[n - j:] = previous[m - j:]
    return kept, i, j


def _SameRun(memos, lines, end, memo_lines, from_end):
    """How many of the first `end` lines (the last, from_end) are those of
    the memos at their places from the same end: the very lines they were
    made of, then lines alike."""
    at = 0
    if memo_lines is not None and end > 0:
        pairs = (reversed(memo_lines), reversed(lines)) if from_end else (memo_lines, lines)
        differing = itertools.compress(itertools.count(), map(operator.is_not, *pairs))
        at = min(next(differing, end), end)
    if from_end:
        m, n = len(memos), len(lines)
        while at < end and _Same(memos[m - 1 - at], lines[n - 1 - at]):
            at += 1
    else:
        while at < end and _Same(memos[at], lines[at]):
            at += 1
    return at


def _Analysed(analyzer, line, is_async):
    """(failed, records, arg records) of the line, analysed now."""
    try:
        result = analyzer.AnalyzeSingleLogical(line, is_async)
    except Exception:
        result = True
    failed = result is not None
    records = None
    if not failed and line.fTypeEquivs:
        valued = _CaseRecords(line.fToks, line.fPositions, line.fTypeEquivs) if line.fType == "case" else \
            _ValueRecords(line.fType, line.fToks, line.fPositions, line.fTypeEquivs)
        records = tuple((n.decode("utf-8", "replace"), info) for n, info in valued)
    return failed, records, tuple(line.fArgTypeEquivs or ())


def _MemoStart(state, f, before, code):
    """(the path's last memos or None, the file its lines are kept in on
    disk or None, the last memo of each of the lines `code` or None, the
    number of lines the two texts share at their start, and at their end).
    The path's first text here takes the lines kept on disk by an earlier
    process."""
    previous = state.line_memos.pop(f.path, None)
    lines_cache = None
    if previous is None and before is None and f.path in state.texts:  # (the path's first text here)
        previous, lines_cache = _LoadLines(state, f.path, _WellFormedMemo)
    made_of = None  # (the lines of the scan that made `previous`)
    if previous is not None and before is not None and before.cut is not None and before.segments is not None and \
            before.segments[0] is previous:
        made_of = before.cut_kept.Code()[1] if before.cut_kept is not None else \
            list(map(before.cut.__getitem__, before.indices))
    kept, shared, tail_shared = _KeptLines(previous, code, made_of)
    return previous, lines_cache, kept, shared, tail_shared


def _KeepMemo(state, f, memo, lines, segments, kept, shared, tail_shared):
    """Keeps the scan's memos for the path's next scan, with the segments it
    made (a file on disk is scanned again only when it changes: its memos
    are kept only while its scan is partial). `kept` and the counts are
    _KeptLines' of the scan."""
    if memo and (f.path in state.texts or f.partial):
        memos = state.line_memos
        while len(memos) >= kMaxLineMemos:
            del memos[next(iter(memos))]
        kept_memo = memo
        if f.partial:  # (its own list goes on with it) the lines it did not reach, to match lines by
            kept_memo = memo + _Unreached(lines, len(memo), kept, shared, tail_shared)
        memos[f.path] = kept_memo
        f.segments = (kept_memo, segments if not f.partial else dict(segments))


def _Unreached(lines, start, kept, shared, tail_shared):
    """The memos of lines[start:], which the scan did not reach: the last
    scan's memo of a line the texts share at their start or end (where the
    same line was analysed or not reached there), else the line unanalysed."""
    lo, hi = max(start, shared), max(start, len(lines) - tail_shared)  # (kept holds None between, only there)
    return kept[start:lo] + [(line.fType, line.fToks, line.fPositions, None) for _, line in lines[lo:hi]] + kept[hi:]


def _KeepLinesOnDisk(state, f, memo, kept, lines_cache, text_len):
    """Keeps the memos of a whole scan on disk, where the path's lines are
    kept and the scan analysed a line anew: those of the text's first
    kMaxKeptLinesText characters (as many of its lines, in their share of
    the text), which the next process's first text takes where it begins
    the same."""
    if lines_cache is not None and not f.partial and kept.count(None):
        if text_len > kMaxKeptLinesText:
            memo = memo[:len(memo) * kMaxKeptLinesText // text_len]
        _Keep(lines_cache, (_LinesHeader(state, f.path), memo))
