"""A file's text as the scanner reads it (decoded as the interpreter
decodes a file; an editor's text without what no UTF-8 form holds) and its
cut into logical lines; a large editor's text is cut again only where it
differs from the path's last one."""

import bisect
import codecs
import io
import itertools
import re
import tokenize

from pysource import inferenceengine as _ie, utils as _utils
from pysource._engine.linememo import kMaxLineMemos

__all__ = ["SourceText", "SharedStart", "kCutAgainFrom"]


def SourceText(raw):
    """The text of a file's bytes as the interpreter decodes them: UTF-8
    after a byte-order mark, else in the encoding a coding cookie on its
    first or second line names, else UTF-8. What does not decode becomes
    U+FFFD, so that one bad byte costs its line at most; an encoding the
    interpreter would refuse (unknown, or not UTF-8 after a mark) is read as
    UTF-8."""
    encoding = "utf-8-sig" if raw.startswith(codecs.BOM_UTF8) else "utf-8"
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(raw).readline)
    except SyntaxError:
        pass
    try:
        return raw.decode(encoding, "replace")
    except LookupError:  # a codec that is not a text encoding
        return raw.decode("utf-8-sig", "replace")


_kLoneSurrogate = re.compile("[\ud800-\udfff]")


def _ReadableText(text):
    """The text as the scan reads it. An editor's leading U+FEFF is the
    byte-order mark a file would not show. A lone surrogate (an editor's
    text may hold one) has no UTF-8 form, in which info bytes and the
    analyzer's tokens are made: it is read as U+FFFD, which no name holds
    either and whose UTF-8 form is as long, so no column moves."""
    if text.startswith("\ufeff"):
        text = text[1:]
    if not text.isascii() and _ie.HasLoneSurrogate(text):
        text = _kLoneSurrogate.sub("\ufffd", text)
    return text


kCutAgainFrom = 64 * 1024  # characters of a text from which the path's next one is cut only where it changed
_kRowEnd = re.compile(r"\r\n|\r|\n")  # (as the cutter ends rows)


class _CCut:
    """A text's logical lines (comments too), kept for the path's next text,
    with the lines that begin a row of the top level: (offset of the row,
    index of the line, row from 1) each, in order. Such a row is a point the
    cutter reads on from as from a text's start."""

    __slots__ = ("text", "lines", "_starts", "_offsets", "_indexes", "_code")

    def __init__(self, text, lines, starts=None, code=None):
        self.text, self.lines, self._starts, self._offsets, self._indexes = text, lines, starts, None, None
        self._code = code

    def Code(self):
        """(CodeLines of the lines: a cut again splices its last cut's.)"""
        if self._code is None:
            self._code = CodeLines(self.lines)
        return self._code

    @property
    def starts(self):
        """(A whole text's are found when first asked for: its first request
        needs none of them, and a large text has a million rows.)"""
        if self._starts is None:
            self._starts = _Starts(self.text, self.lines, 0, 0, 1)
        return self._starts

    @property
    def offsets(self):
        if self._offsets is None:
            self._offsets = [s[0] for s in self.starts]
        return self._offsets

    def Row(self, index):
        """The row (from 1) line `index` begins at. A line a cut again took
        over from the last cut, after the edit, keeps the row it had there:
        the start of the top level before it tells how far it moved (the
        lines between two such starts came from one cut). The lines of a
        whole text's cut begin at their own rows."""
        if self._starts is None:
            return self.lines[index].fFirstLine
        if self._indexes is None:
            self._indexes = [s[1] for s in self.starts]
        line = self.lines[index]
        k = bisect.bisect_right(self._indexes, index) - 1
        if k < 0:
            return line.fFirstLine
        _, at, row = self.starts[k]
        return line.fFirstLine + row - self.lines[at].fFirstLine


def CodeLines(lines, first=0):
    """(the indices, the lines) of the lines that hold code (tokens, and no
    comment alone) among `lines`, which begin at index `first`: the lines a
    scan goes through."""
    indices = [index for index, line in enumerate(lines) if line.fToks and line.fType != "comment"]
    code = list(map(lines.__getitem__, indices))
    return (indices if not first else [index + first for index in indices]), code


def _SplicedCode(cut, index, middle, b_index=None, shift=0):
    """CodeLines of a cut made of `cut`'s lines before `index`, then
    `middle`, then (with b_index) `cut`'s from b_index on, `shift` indices
    further; None where `cut`'s own were never asked for."""
    if cut._code is None:
        return None
    indices, code = cut._code
    k = bisect.bisect_left(indices, index)
    middle_indices, middle_code = CodeLines(middle, index)
    new_indices, new_code = indices[:k] + middle_indices, code[:k] + middle_code
    if b_index is not None:
        m = bisect.bisect_left(indices, b_index)
        new_indices += indices[m:] if not shift else [i + shift for i in indices[m:]]
        new_code += code[m:]
    return new_indices, new_code


def SharedStart(a, b, limit):
    """How many characters the two texts share at their start, at most limit."""
    n = min(len(a), len(b), limit)
    if a[:n] == b[:n]:
        return n
    lo, step = 0, 1 << 16
    while a[lo:lo + step] == b[lo:lo + step]:  # (a difference lies before n)
        lo += step
    hi = min(lo + step, n)
    while hi - lo > 1:  # a[lo:hi] holds the first difference
        mid = (lo + hi) // 2
        if a[lo:mid] == b[lo:mid]:
            lo = mid
        else:
            hi = mid
    return lo


def _SharedEnd(a, b, limit):
    """How many characters the two texts share at their end, at most limit."""
    la, lb = len(a), len(b)
    n = min(la, lb, limit)
    if n <= 0 or a[la - n:] == b[lb - n:]:
        return max(n, 0)
    lo, step = 0, 1 << 16  # the last lo characters are shared
    while lo + step <= n and a[la - lo - step:la - lo] == b[lb - lo - step:lb - lo]:
        lo += step
    hi = min(lo + step, n)  # the last hi are not
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[la - mid:la - lo] == b[lb - mid:lb - lo]:
            lo = mid
        else:
            hi = mid
    return lo


def _Starts(chunk, lines, offset, index, row):
    """The starts (_CCut) of the lines cut from `chunk`, which begins at
    `offset` of its text, at line `index` and row `row` of it."""
    if "\r" in chunk:
        rows = [0]
        rows.extend(m.end() for m in _kRowEnd.finditer(chunk))
    else:  # (each row's start: the lengths of the rows before it, and their ends)
        rows = [start + k for k, start in enumerate(itertools.accumulate(map(len, chunk.split("\n")), initial=0))]
    out = []
    for k, line in enumerate(lines):
        if line.fToks and line.fType != "comment" and line.fPositions[0] == (0, 0):
            out.append((offset + rows[line.fFirstLine - 1], index + k, row + line.fFirstLine - 1))
    return out


def _Moved(lines, rows):
    """The lines, each `rows` rows further down."""
    from pysource import logicalline
    if not rows:
        return list(lines)
    return [logicalline.CLogicalLine(l.fToks, l.fTokTypes, l.fPositions, l.fFirstLine + rows, l.fLineCount, l.fType)
            for l in lines]


def _CutAgain(cut, text):
    """The _CCut of `text` made from `cut` (the path's last text's): the
    stretch from the last row of the top level before the first character
    the texts differ at, to a row of the top level in what they share at
    their end, is cut again, and the lines around it are the last cut's
    (those after it moved by the rows the edit added or took). The stretch
    must end where the last cut's line there begins again, the same line:
    else what the edit opened (a string, a bracket) runs on, and None
    tells the caller to cut the whole text."""
    from pysource import logicalline
    old = cut.text
    if old == text:
        return cut
    shared = SharedStart(old, text, len(old))
    end = _SharedEnd(old, text, min(len(old), len(text)) - shared)
    delta = len(text) - len(old)
    k = bisect.bisect_left(cut.offsets, shared) - 1
    at, index, row = cut.starts[k] if k >= 0 else (0, 0, 1)
    m = bisect.bisect_left(cut.offsets, len(old) - end, k + 1)
    if m + 1 < len(cut.starts):
        b_at, b_index, b_row = cut.starts[m]
        stop = cut.starts[m + 1][0] + delta  # (the stretch takes the line at b whole)
    else:
        b_at, stop = None, len(text)
    chunk = text[at:stop]
    lines = logicalline.CutLogicalLines(chunk)
    before = cut.starts[:k] if k >= 0 else []
    if b_at is None:
        middle = _Moved(lines, row - 1)
        return _CCut(text, cut.lines[:index] + middle, before + _Starts(chunk, lines, at, index, row),
                     _SplicedCode(cut, index, middle))
    b_first = len(_kRowEnd.findall(chunk, 0, b_at + delta - at)) + 1  # the row of b in the stretch
    again = cut.lines[b_index]
    t = next((t for t, l in enumerate(lines) if l.fFirstLine >= b_first), None)
    if t is None or lines[t].fFirstLine != b_first or lines[t].fToks != again.fToks or \
            lines[t].fPositions != again.fPositions or lines[t].fType != again.fType:
        return None
    moved = row + b_first - 1 - b_row
    after = [(s_at + delta, s_index - b_index + index + t, s_row + moved) for s_at, s_index, s_row in cut.starts[m:]]
    middle = _Moved(lines[:t], row - 1)
    return _CCut(text, cut.lines[:index] + middle + cut.lines[b_index:],
                 before + _Starts(chunk, lines[:t], at, index, row) + after,
                 _SplicedCode(cut, index, middle, b_index, index + t - b_index))


def _Logicals(state, path, text):
    """The logical lines of the path's text (comments too); a large text's
    are kept for the path's next one, which is cut again only where the two
    differ (_CutAgain)."""
    kept = state.cut_texts.pop(path, None)
    cut = _CutAgain(kept, text) if kept is not None and len(text) >= kCutAgainFrom else None
    if cut is None:
        lines = _utils.GetLogicalsFromText(text)
        if len(text) < kCutAgainFrom:
            return lines
        cut = _CCut(text, list(lines))
    while len(state.cut_texts) >= kMaxLineMemos:
        del state.cut_texts[next(iter(state.cut_texts))]
    state.cut_texts[path] = cut
    return cut.lines
