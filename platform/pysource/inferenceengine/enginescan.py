"""The inference engine's scanner (installed as pysource._enginescan): one
file's text cut into logical lines, each analysed by nodelore's analyzer,
and the walkers' records gathered per scope into scope informations, with
what the engine adds in the info-bytes format (inferenceengine.h tells what).
The text is never run."""

import bisect
import codecs
import io
import os
import re
import time
import tokenize

from pysource import scopeinfo as _sci, symbolinfo as _si, utils as _utils

__all__ = ["CFile", "ScanFile", "SourceText", "kMaxFileSize"]

kMaxFileSize = 20 * 1024 * 1024  # bytes of one file read; a larger one has an empty module scope

_kCompound = frozenset(["if", "elif", "else", "while", "for", "try", "except", "finally", "with", "match", "case",
                        "async"])


class CFile:
    """One scanned file: its scopes by name, as read at (mtime, size)."""

    __slots__ = ("path", "loc", "mtime", "size", "checked", "scopes", "specialised", "lines", "failed_lines",
                 "partial", "warm", "resume", "checkpoints", "indices", "merged", "segments")

    def __init__(self, path, loc, st):
        self.path = path
        self.loc = loc
        self.mtime = st.st_mtime_ns
        self.size = st.st_size
        self.checked = True
        self.scopes = {}
        self.specialised = {}
        self.lines = 0
        self.failed_lines = 0
        self.partial = False  # the deadline stopped the scan: the scopes hold the lines read before it
        self.warm = None      # the engine's warm scopes when it was scanned (a partial scan is read again after)
        self.resume = None    # a partial scan's state where it stopped, for the next scan to go on from (_ScanText)
        self.checkpoints = ()  # copies of the scan's state at some lines of the top level (_ScanText)
        self.indices = ()     # the logical index of each line scanned, comments left out
        self.segments = None  # (the scan's line memos, {line: what the top-level statement there made}) (_ScanText)
        self.merged = None    # (the merged file's CFile, how, the scopes that merge, those merged so far)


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
        return "%s|%d|" % (name, n)

    def Logging(self, on):
        if on:
            self.log, self.inst_log, self.leaves = [], [], {}
        else:
            self.log = self.inst_log = self.leaves = None


def _Text(toks, positions, start, end):
    """The text of toks[start:end], a blank wherever the source had white
    space between two tokens."""
    out = []
    prev = None
    for i in range(start, end):
        tok = toks[i]
        row, col = positions[i]
        if prev is not None and (row != prev[0] or col > prev[1]):
            out.append(" ")
        out.append(tok)
        prev = (row, col + len(tok.encode("utf-8")))
    return "".join(out)


def _Close(toks, i):
    """The index of the bracket that closes the one at toks[i], or
    len(toks) when the line ends first (a header being typed)."""
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
            if depth == 0:
                return j
    return len(toks)


def _HeaderColon(toks, start):
    """The index of the ':' that ends a compound statement's header (outside
    brackets and lambdas), or -1."""
    depth = lambdas = 0
    for j in range(start, len(toks)):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == "lambda":
            lambdas += 1
        elif depth == 0 and t == ":":
            if lambdas:
                lambdas -= 1
            else:
                return j
    return -1


def _ClassParts(toks, positions):
    """(name, bases text or None, type parameters text or None)."""
    name = toks[1]
    i = 2
    params = bases = None
    if i < len(toks) and toks[i] == "[":
        e = _Close(toks, i)
        if e == len(toks):  # an open type-parameter list: nothing after it is the header's
            return name, None, None
        params = _Text(toks, positions, i, e + 1)
        i = e + 1
    if i < len(toks) and toks[i] == "(":
        e = _Close(toks, i)
        bases = _Text(toks, positions, i + 1, e)
    return name, bases, params


def _DefParts(toks, positions, start):
    """(name, args text, return hint or None, type parameters or None) of a
    def whose 'def' stands at start."""
    name = toks[start + 1]
    i = start + 2
    params = None
    if i < len(toks) and toks[i] == "[":
        e = _Close(toks, i)
        if e == len(toks):  # an open type-parameter list: nothing after it is the header's
            return name, "", None, None
        params = _Text(toks, positions, i, e + 1)
        i = e + 1
    args = ""
    if i < len(toks) and toks[i] == "(":
        e = _Close(toks, i)
        args = _Text(toks, positions, i + 1, e)
        i = e + 1
    ret = None
    if i < len(toks) and toks[i] == "->":
        colon = _HeaderColon(toks, i)
        ret = _Text(toks, positions, i + 1, colon if colon >= 0 else len(toks))
    return name, args, ret, params


def _FirstArg(args_text):
    if not args_text.strip():
        return None
    first = _si.NonNestedSplit(args_text, ",")[0].strip()
    if first.startswith("*") or first == "/":
        return None
    name = first.split(":", 1)[0].split("=", 1)[0].strip()
    return name if name.isidentifier() else None


def _Condition(texts):
    """One condition text from the texts of the enclosing conditions, in
    parentheses so that no blank ends it early."""
    if len(texts) == 1:
        return "(%s)" % texts[0]
    return "(%s)" % " and ".join("(%s)" % t for t in texts)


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
    if not text.isascii() and _kLoneSurrogate.search(text):
        text = _kLoneSurrogate.sub("\ufffd", text)
    return text


# --- the cut of a text into logical lines --------------------------------------------------------

kCutAgainFrom = 64 * 1024  # characters of a text from which the path's next one is cut only where it changed
_kRowEnd = re.compile(r"\r\n|\r|\n")  # (as the cutter ends rows)


class _CCut:
    """A text's logical lines (comments too), kept for the path's next text,
    with the lines that begin a row of the top level: (offset of the row,
    index of the line, row from 1) each, in order. Such a row is a point the
    cutter reads on from as from a text's start."""

    __slots__ = ("text", "lines", "starts", "offsets")

    def __init__(self, text, lines, starts):
        self.text, self.lines, self.starts = text, lines, starts
        self.offsets = [s[0] for s in starts]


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
    rows = [0]
    rows.extend(m.end() for m in _kRowEnd.finditer(chunk))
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
        return _CCut(text, cut.lines[:index] + _Moved(lines, row - 1), before + _Starts(chunk, lines, at, index, row))
    b_first = len(_kRowEnd.findall(chunk, 0, b_at + delta - at)) + 1  # the row of b in the stretch
    again = cut.lines[b_index]
    t = next((t for t, l in enumerate(lines) if l.fFirstLine >= b_first), None)
    if t is None or lines[t].fFirstLine != b_first or lines[t].fToks != again.fToks or \
            lines[t].fPositions != again.fPositions or lines[t].fType != again.fType:
        return None
    moved = row + b_first - 1 - b_row
    after = [(s_at + delta, s_index - b_index + index + t, s_row + moved) for s_at, s_index, s_row in cut.starts[m:]]
    return _CCut(text, cut.lines[:index] + _Moved(lines[:t], row - 1) + cut.lines[b_index:],
                 before + _Starts(chunk, lines[:t], at, index, row) + after)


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
        cut = _CCut(text, list(lines), _Starts(text, lines, 0, 0, 1))
    while len(state.cut_texts) >= kMaxLineMemos:
        del state.cut_texts[next(iter(state.cut_texts))]
    state.cut_texts[path] = cut
    return cut.lines


def ScanFile(engine, state, path, loc, st, ctx=None, before=None):
    f = _LoadScan(state, path, loc, st)
    if f is not None:
        return f
    f = CFile(path, loc, st)
    text = ""
    if st.st_size <= kMaxFileSize:
        try:
            with open(path, "rb") as fh:
                text = SourceText(fh.read())
        except OSError:
            text = ""
    _ScanText(state, f, text, ctx, before)
    if not f.partial:
        _StoreScan(state, f)
    return f


# --- scans kept on disk -------------------------------------------------------------------------
#
# The scan of a stub, or of any file of at least kKeptScanSize bytes, is kept
# in a directory of this user's (the setting names it, else the user's cache
# directory; an empty setting keeps none), one file per scanned path and
# analysed version, with the path's modification time and
# size and a stamp of the scanner's own files: a scan is taken from there
# only while all of them are as they were. What is kept is marshal data
# (dicts, tuples, bytes, text and numbers: nothing that runs when read), and
# the directory is used only when it is this user's and no one else can
# write to it.

kScanCacheSetting = "ZELVO_SCAN_CACHE"
kKeptScanSize = 32 * 1024
kScanCacheFormat = 1
_gCacheDirs = set()         # the directories made (or found) so far
_gScannerStamp = []


def _CacheDir():
    """The directory scans are kept in, or None: made (for this user alone)
    when it is not there, and used only while it is this user's and no one
    else can write to it (checked at each use)."""
    setting = os.environ.get(kScanCacheSetting)
    if setting is None:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        setting = os.path.join(base, "zelvo", "scans")
    if not setting:
        return None
    try:
        if setting not in _gCacheDirs:
            os.makedirs(setting, mode=0o700, exist_ok=True)
            _gCacheDirs.add(setting)
        st = os.stat(setting)
    except OSError:
        return None
    uid = getattr(os, "getuid", None)  # (a host without owners and modes has its own access rules)
    return setting if uid is None or st.st_uid == uid() and not st.st_mode & 0o022 else None


def _ScannerStamp():
    """(path, modification time, size) of the files whose code makes a scan."""
    if not _gScannerStamp:
        from pysource import nodelore, logicalline
        files = [__file__, _si.__file__, _sci.__file__, _utils.__file__, nodelore.__file__, logicalline.__file__]
        stamp = []
        for name in files:
            try:
                st = os.stat(name)
                stamp.append((name, st.st_mtime_ns, st.st_size))
            except (OSError, TypeError):
                stamp.append((str(name), 0, 0))
        _gScannerStamp.append(tuple(stamp))
    return _gScannerStamp[0]


def _CachePath(state, path, size):
    import hashlib
    if size < kKeptScanSize and not path.endswith(".pyi"):
        return None
    directory = _CacheDir()
    if not directory:
        return None
    # (the scanner's own files in the name too: builds side by side keep their own entries)
    key = repr((path, tuple(state.version), _ScanName(), _ScannerStamp())).encode("utf-8", "surrogateescape")
    return os.path.join(directory, hashlib.sha256(key).hexdigest() + ".scan")


def _Header(state, path, st):
    return (kScanCacheFormat, path, tuple(state.version), _ScanName(), st.st_mtime_ns, st.st_size, _ScannerStamp())


def _LoadScan(state, path, loc, st):
    """The file's kept scan, or None."""
    import marshal
    cache = _CachePath(state, path, st.st_size)
    if cache is None:
        return None
    try:
        with open(cache, "rb") as fh:
            data = marshal.loads(fh.read())  # (marshal.load reads a file object a few bytes at a time)
        header, lines, failed, scopes = data
        if header != _Header(state, path, st):
            return None
        f = CFile(path, loc, st)
        f.lines, f.failed_lines = lines, failed
        scan_name = _ScanName()
        for name, (kind, names, inst, mtime) in scopes.items():
            info = _sci.CScopeInfo(_sci.CScopeInfoKey(loc, name, scan_name, loc, name), names, mtime)
            info.scope_kind = kind
            for attr, ibytes in (inst or {}).items():
                info._SetInstInfoBytes(attr, ibytes)
            info.FinishedBuilding()
            f.scopes[name] = info
        return f
    except (OSError, EOFError, ValueError, TypeError, KeyError):
        return None


def _StoreScan(state, f):
    cache = _CachePath(state, f.path, f.size)
    if cache is None:
        return
    st = _GivenStat(f.mtime, f.size)
    scopes = {}
    for name, info in f.scopes.items():
        inst = info.inst_type_equivs
        scopes[name] = (info.scope_kind, dict(info.type_equivs), dict(inst) if inst else None, info.disk_mtime)
    _Keep(cache, (_Header(state, f.path, st), f.lines, f.failed_lines, scopes))


def _Keep(cache, data):
    """Writes the marshal data to the cache file (whole or not at all)."""
    import marshal
    temp = "%s.%d.tmp" % (cache, os.getpid())
    try:
        with open(temp, "wb") as fh:
            fh.write(marshal.dumps(data))
        os.replace(temp, cache)
    except (OSError, ValueError):
        try:
            os.unlink(temp)
        except OSError:
            pass


# The analysed lines of an editor's text (_ScanText's memos) are kept on disk
# too, for a path whose file is kept (kKeptScanSize): the first scan of a text
# for the path in a later process takes from them the lines it shares with
# the last text scanned, at its start and end, as a scan in the same process
# does. What a line's analysis gives depends on its tokens, their positions
# and the analysed version alone, so the lines kept do for any text.
kMaxKeptLinesText = 4 * 1024 * 1024  # characters of a text whose lines are kept at most
_kMemoFields = 9


def _LinesPath(state, path):
    import hashlib
    try:
        if os.stat(path).st_size < kKeptScanSize:
            return None
    except OSError:
        return None
    directory = _CacheDir()
    if not directory:
        return None
    key = repr(("lines", path, tuple(state.version), _ScanName(), _ScannerStamp())).encode("utf-8", "surrogateescape")
    return os.path.join(directory, hashlib.sha256(key).hexdigest() + ".lines")


def _LinesHeader(state, path):
    return (kScanCacheFormat, "lines", path, tuple(state.version), _ScanName(), _ScannerStamp())


def _LoadLines(state, path):
    """(the kept analysed lines of the path's last editor's text or None,
    the file they are kept in or None where none are kept)."""
    import marshal
    cache = _LinesPath(state, path)
    if cache is None:
        return None, None
    try:
        with open(cache, "rb") as fh:
            header, memo = marshal.loads(fh.read())
    except (OSError, EOFError, ValueError, TypeError):
        return None, cache
    if header != _LinesHeader(state, path) or type(memo) is not list or not all(
            type(m) is tuple and len(m) == _kMemoFields for m in memo):
        return None, cache
    return memo, cache



class _GivenStat:
    __slots__ = ("st_mtime_ns", "st_size")

    def __init__(self, mtime_ns, size):
        self.st_mtime_ns = mtime_ns
        self.st_size = size


kMaxLineMemos = 8      # files whose analysed lines are kept for their next scan
kDeadlineEvery = 128   # lines scanned between two tests of the deadline
kOutOfTime = "out of time"  # the reason a context is incomplete for when the deadline stopped a scan
# Seconds before the deadline a scan stops at, left for what reads the scopes
# after it (the request's reading of the position, the names built): so many,
# and so many more per million characters of the text.
kScanMargin = 0.3
kScanMarginPerMillion = 0.12


def _TimeIsUp(ctx, margin):
    """Whether the scan must stop: the context is out of time, or less than
    `margin` seconds of it are left."""
    if ctx.OutOfTime():
        return True
    deadline = getattr(ctx, "fDeadline", None)
    return deadline is not None and time.time() > deadline - margin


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


def _Same(memo, line):
    return memo[_kMemoToks] == line.fToks and memo[_kMemoPositions] == line.fPositions and \
        memo[_kMemoKind] == line.fType


def _KeptLines(previous, lines):
    """(previous[i] or None for each of the lines, the number of lines the
    texts share at their start, the number they share at their end): the
    memo of the same line in the file's last scan, matched over the lines
    the two texts share at their start and at their end (an edit changes the
    lines between). A line's positions are its rows from its own first one,
    so a line after an edit that added or took rows is the same line."""
    kept = [None] * len(lines)
    if not previous:
        return kept, 0, 0
    n, m = len(lines), len(previous)
    i = 0
    while i < n and i < m and _Same(previous[i], lines[i]):
        kept[i] = previous[i]
        i += 1
    j = 0
    while j < n - i and j < m - i and _Same(previous[m - 1 - j], lines[n - 1 - j]):
        kept[n - 1 - j] = previous[m - 1 - j]
        j += 1
    return kept, i, j


def _Analysed(analyzer, line, is_async):
    """(failed, records, arg records) of the line, analysed now."""
    try:
        result = analyzer.AnalyzeSingleLogical(line, is_async)
    except Exception:
        result = True
    failed = result is not None
    records = None
    if not failed and line.fTypeEquivs:
        records = tuple((n.decode("utf-8", "replace"), info)
                        for n, info in _ValueRecords(line.fType, line.fToks, line.fPositions, line.fTypeEquivs))
    return failed, records, tuple(line.fArgTypeEquivs or ())


def _HeaderTexts(toks, positions, kind, first, start):
    """What a line's tokens say as texts, whatever scope it is in: a
    condition's text (if, elif, while; None for else or none there), a
    decorator's, a class's (name, bases, type parameters) or a def's (name,
    arguments, return hint, type parameters, first argument); () for any
    other line."""
    if first in ("if", "elif", "else", "while"):
        colon = _HeaderColon(toks, 1)
        return (_Text(toks, positions, 1, colon) if colon > 1 and first != "else" else None,)
    if first == "@":
        return (_Text(toks, positions, 1, len(toks)),)
    if (kind == "classdef" or kind == "funcdef") and len(toks) > start + 1 and toks[start + 1].isidentifier():
        if kind == "classdef":
            return _ClassParts(toks, positions)
        parts = _DefParts(toks, positions, start)
        return parts + (_FirstArg(parts[1]),)
    return ()


def _HeaderBody(line, start):
    """The simple statements after a class or def header's ':' on its own
    row (`class K: z = 1`) as a logical line of their own, or None."""
    toks = line.fToks
    colon = _HeaderColon(toks, start + 2)
    if colon < 0 or colon == len(toks) - 1:
        return None
    from pysource import logicalline
    body = toks[colon + 1:]
    return logicalline.CLogicalLine(body, line.fTokTypes[colon + 1:], line.fPositions[colon + 1:], line.fFirstLine,
                                    line.fLineCount, logicalline.KindForTokens(body))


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


def _Copy(build):
    """A copy of a scope being built, which the copy's scan goes on with."""
    copy = _Build(build.name, build.kind, build.is_async, build.self_name, build.owner)
    copy.names = {name: list(entries) for name, entries in build.names.items()}
    copy.counts = dict(build.counts)
    copy.globals = set(build.globals) if build.globals is not None else None
    return copy


def _Checkpoint(at, module, builds, chains, decorators, f):
    """The scan's state before line `at`, a line of the top level (no block
    open): the module's scope copied (every other scope made so far is
    finished, so the list of them is kept as it is)."""
    return (at, _Copy(module), builds[1:], {i: list(c) for i, c in chains.items()}, list(decorators), f.lines,
            f.failed_lines)


def _ScanText(state, f, text, ctx=None, before=None):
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
    text = _ReadableText(text)
    analyzer = state.Analyzer()
    try:
        lines = _Logicals(state, f.path, text) if f.path in state.texts else _utils.GetLogicalsFromText(text)
    except Exception:  # text the cutter refuses: the file holds nothing it can read
        lines = []
    # (the index of a line among all the file's logical lines, comments included, is its logical index)
    lines = [(index, line) for index, line in enumerate(lines) if line.fToks and line.fType != "comment"]
    memos = state.line_memos
    previous = memos.pop(f.path, None)
    lines_cache = None
    if previous is None and before is None and f.path in state.texts:  # (the path's first text here)
        previous, lines_cache = _LoadLines(state, f.path)
    kept, shared, tail_shared = _KeptLines(previous, [line for _, line in lines])
    f.indices = [index for index, _ in lines]
    memo = []
    f.warm = state.warm
    module = _Build("", _si.kModuleKind)
    builds = [module]
    stack = []           # (indent, "scope", build) or (indent, "cond", text)
    chains = {}          # indent -> the conditions of the if/elif chain at that indent
    decorators = []
    cond_cache = {}
    begin = 0
    margin = kScanMargin + kScanMarginPerMillion * len(text) / 1e6
    checkpoints = []
    segments = {}        # line -> what the statement that begins there made (_CSegment)
    old_segments = None  # before's, where its lines are the memos of `previous`
    if before is not None and previous is not None and before.segments is not None and \
            before.segments[0] is previous:
        old_segments = before.segments[1]
    shift = len(previous) - len(lines) if previous else 0  # a line's index in `previous` less its own
    after_edit = len(lines) - tail_shared  # the first line of those the texts share at their end
    if before is not None and previous is not None:
        # the state is the same where the lines before it are (with the same logical indices)
        same = lambda at: at <= shared and at < len(lines) and f.indices[:at] == before.indices[:at]
        resume = before.resume
        if resume is not None and same(resume[0]):
            begin, memo, module, builds, stack, chains, decorators, cond_cache, f.lines, f.failed_lines, \
                segments = resume
            before.resume = None  # (its state goes on here)
            checkpoints = [c for c in before.checkpoints if c[0] <= begin]
        else:
            # (a checkpoint's own line must be the same too: it is the top-level line that finished the
            # scopes before it)
            usable = [c for c in before.checkpoints if c[0] < shared and same(c[0])]
            if usable:
                at, kept_module, tail, kept_chains, kept_decorators, f.lines, f.failed_lines = usable[-1]
                module = _Copy(kept_module)
                builds = [module] + tail
                chains = {i: list(c) for i, c in kept_chains.items()}
                decorators = list(kept_decorators)
                memo = previous[:at]
                begin = at
                checkpoints = usable
                if old_segments is not None:  # (those before `at` are this text's too)
                    segments = {k: v for k, v in old_segments.items() if k + v.count <= at}
    every = max(512, len(lines) // 16)  # lines between two checkpoints at least
    next_checkpoint = (checkpoints[-1][0] if checkpoints else 0) + every
    # the statements being scanned, logged: one of the top level, and one directly in the class it makes
    top = body = None    # _CSegment
    scanned = f.lines    # (the deadline is tested every so many lines gone through)
    at = begin
    while at < len(lines):  # (a comment's column says nothing of the blocks)
        index, line = lines[at]
        toks = line.fToks
        if ctx is not None and scanned % kDeadlineEvery == kDeadlineEvery - 1 and _TimeIsUp(ctx, margin):
            ctx.MarkAsIncomplete(kOutOfTime)
            f.partial = True
            state.cuts += 1
            for open_segment in (top, body):
                if open_segment is not None:
                    open_segment.build.Logging(False)
            f.resume = (at, memo, module, builds, stack, chains, decorators, cond_cache, f.lines, f.failed_lines,
                        segments)
            break
        positions = line.fPositions
        indent = positions[0][1] if positions[0][0] == 0 else 0
        while stack and stack[-1][0] >= indent:
            stack.pop()
        for i in [i for i in chains if i > indent]:
            del chains[i]
        if not stack and at >= next_checkpoint and indent == 0:
            checkpoints.append(_Checkpoint(at, module, builds, chains, decorators, f))
            next_checkpoint = at + every
        # a statement of the top level, or one directly in a class of the top level, begins
        owner = module if indent == 0 else stack[0][2] if top is not None and len(stack) == 1 and \
            stack[0][0] == 0 and stack[0][1] == "scope" and stack[0][2].kind == _si.kClassKind else None
        if owner is not None:
            if body is not None:
                body.Close(at, builds, decorators, chains, f, segments)
                body = None
            if indent == 0 and top is not None:
                top.Close(at, builds, decorators, chains, f, segments)
                top = None
            # the line in `previous` that is this one: before the edit the same, after it shifted (a
            # statement before the edit is the same where the line after it, which ends it, is too)
            was = None if old_segments is None else at if at < shared else at + shift if at >= after_edit else None
            old = old_segments.get(was) if was is not None else None
            if old is not None and (was >= after_edit + shift or at + old.count < shared) and \
                    old.Replays(owner, indent, decorators, chains, f.indices[at:at + old.count],
                                before.indices[was:was + old.count]):
                old.Replay(module, owner, builds, chains, f)
                decorators = list(old.decorators_after)
                memo.extend(previous[was:was + old.count])
                segments[at] = old
                if owner is module:  # (and what the statements in a class it made made)
                    for k in range(was + 1, was + old.count):
                        inner = old_segments.get(k)
                        if inner is not None:
                            segments[k + at - was] = inner
                elif top is not None:
                    top.indexed = top.indexed or old.indexed
                at += old.count
                continue
            if owner.globals is None:  # (a class's global statement changes how its later lines read)
                opened = _CSegment(at, owner, module, indent, builds, decorators, chains, f)
                if owner is module:
                    top = opened
                else:
                    body = opened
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
        header_cond = None
        if first in ("if", "elif", "else", "while"):
            this = texts[0]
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
        if first not in ("if", "elif", "else"):
            chains.pop(indent, None)
        if first == "@":
            decorators.append(texts[0])
        body_conds = conds + header_cond if header_cond else conds
        line_conds = body_conds if (header_cond and toks[-1] != ":") else conds

        if not failed:
            prefix = b""
            if line_conds:
                cond = _Condition(line_conds)
                prefix = cond_cache.get(cond)
                if prefix is None:
                    prefix = cond_cache[cond] = _si.kConditionalPrefix + cond.encode("utf-8") + b" "
            if _AddRecords(build, module, records, prefix, index):
                _Indexed(top, body)

        if (kind == "classdef" or kind == "funcdef") and len(toks) > start + 1 and toks[start + 1].isidentifier():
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
            stack.append((indent, "scope", inner))
            decorators = []
            if header_body is not None and not header_body[0] and \
                    _AddRecords(inner, module, header_body[1], b"", index):
                _Indexed(top, body)
        elif kind == "type-statement" and not failed:
            alias = _TypeAliasBuild(build, records, f.loc)
            if alias is not None:
                builds.append(alias)
            decorators = []
        elif first != "@":
            decorators = []
            if toks[-1] == ":" and (first in _kCompound or kind in ("if", "else", "while", "elif")):
                if header_cond:
                    own = header_cond[0] if len(header_cond) == 1 else " and ".join("(%s)" % c for c in header_cond)
                    stack.append((indent, "cond", own))
                else:
                    stack.append((indent, "block", None))
        at += 1
    if not f.partial:
        for open_segment in (body, top):
            if open_segment is not None:
                open_segment.Close(len(lines), builds, decorators, chains, f, segments)
    f.checkpoints = checkpoints
    if memo and (f.path in state.texts or f.partial):  # (a file on disk is scanned again only when it changes)
        while len(memos) >= kMaxLineMemos:
            del memos[next(iter(memos))]
        kept_memo = memo
        if f.partial:  # (its own list goes on with it) the lines it did not reach, unanalysed, to match lines by
            kept_memo = memo + [(line.fType, line.fToks, line.fPositions, None) for _, line in lines[len(memo):]]
        memos[f.path] = kept_memo
        f.segments = (kept_memo, segments if not f.partial else dict(segments))
    if lines_cache is not None and not f.partial and len(text) <= kMaxKeptLinesText and kept.count(None):
        _Keep(lines_cache, (_LinesHeader(state, f.path), memo))
    _Finish(f, builds)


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


def _TopLevel(toks, start, end, word):
    """The indices of `word` in toks[start:end] outside brackets."""
    out, depth = [], 0
    for j in range(start, end):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == word:
            out.append(j)
    return out


def _TargetNames(toks, start, end):
    """The names of a target list of plain names (`a`, `a, b`, `(a, b)`), or None."""
    if end - start >= 2 and toks[start] == "(" and toks[end - 1] == ")" and _Close(toks, start) == end - 1:
        start, end = start + 1, end - 1
    names = [toks[j] for j in range(start, end) if toks[j] != ","]
    if not names or not all(n.isidentifier() and n not in ("in", "as", "not") for n in names) or \
            end - start != 2 * len(names) - 1 + (1 if toks[end - 1] == "," else 0):
        return None
    return names, len(names) > 1 or toks[end - 1] == ","


def _ValueRecords(kind, toks, positions, records):
    """The walker's records with the values it leaves out: a `for` target
    over a literal, a `with` target (what __enter__ gives), a name assigned
    a conditional expression (read as the expression); each as the text the
    engine's resolver reads."""
    if not records or kind not in ("for", "with", "assignment"):
        return records
    start = 1 if toks[0] == "async" else 0
    values = {}  # name -> the value text it gets in place of the walker's
    if kind == "for" and toks[start] == "for" and start == 0:
        ins = _TopLevel(toks, 1, len(toks), "in")
        colon = _HeaderColon(toks, 1)
        if ins and colon > ins[0] + 1:
            got = _TargetNames(toks, 1, ins[0])
            if got is not None:
                item = "(%s).__iter__().__next__()" % _Text(toks, positions, ins[0] + 1, colon)
                for i, n in enumerate(got[0]):
                    values[n] = item + ("[%d]" % i if got[1] else "")
        bare = {n for n, info in records if info == _si.kSetPrefix} - {n for n, info in records
                                                                       if info and info[:1] != b":"}
        values = {n: v for n, v in values.items() if n.encode("utf-8") in bare}
    elif kind == "with" and toks[start] == "with":
        colon = _HeaderColon(toks, start + 1)
        end = colon if colon > 0 else len(toks)
        cuts = [start] + _TopLevel(toks, start + 1, end, ",") + [end]
        enter = "__aenter__" if start else "__enter__"
        for a, b in zip(cuts, cuts[1:]):
            ases = _TopLevel(toks, a + 1, b, "as")
            if len(ases) != 1:
                continue
            got = _TargetNames(toks, ases[0] + 1, b)
            if got is None:
                continue
            entered = "(%s).%s()" % (_Text(toks, positions, a + 1, ases[0]), enter)
            for i, n in enumerate(got[0]):
                values[n] = entered + ("[%d]" % i if got[1] else "")
    elif kind == "assignment" and "if" in toks:
        eqs = _TopLevel(toks, 0, len(toks), "=")
        if eqs and _TopLevel(toks, eqs[-1] + 1, len(toks), "if"):
            value = "(%s)" % _Text(toks, positions, eqs[-1] + 1, len(toks))
            for a, b in zip([-1] + eqs[:-1], eqs):
                got = _TargetNames(toks, a + 1, b)
                if got is None:
                    continue
                for i, n in enumerate(got[0]):
                    values[n] = value + ("[%d]" % i if got[1] else "")
    if not values:
        return records
    out = [(n, info) for n, info in records
           if not (n.decode("utf-8", "replace") in values and info and info[:1] != b":")]
    for n, v in values.items():
        out.append((n.encode("utf-8"), v.encode("utf-8")))
    return out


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
