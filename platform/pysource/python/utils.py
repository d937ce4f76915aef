"""Logical lines of a text, on the tokenizer of pysource._quickbits.

GetLogicalsFromText(text) gives one pysource.logicalline.CLogicalLine per
logical line: a blank line and a line holding only a comment are lines of
their own (kinds kBlankLine, kComment). Tokens are unsplit (an f-string is one
STRING); a continuation backslash is a token; no line end is. Positions are
(row, column) pairs, the row counted from the line's first row and the column
a UTF-8 offset; fFirstLine counts from 1.
"""

from pysource import _quickbits, logicalline, symbolinfo

_NEWLINE = _quickbits.kTokenId_NEWLINE
_STRING = _quickbits.kTokenId_STRING
_COMMENT = _quickbits.kTokenId_COMMENT
_OPEN = frozenset("([{")
_CLOSE = frozenset(")]}")


def _line_starts(text):
    starts = [0]
    i = 0
    while True:
        j = text.find("\n", i)
        if j < 0:
            break
        starts.append(j + 1)
        i = j + 1
    return starts


def _tokens_with_positions(text, split=False, row0=0, col0=0):
    """(text, type, row, utf8 column) for each token; rows from row0, the
    columns of row row0 shifted by col0."""
    starts, types = [], []
    toks = _quickbits.Tokenize(text, starts, types, split)
    lines = _line_starts(text)
    out = []
    row = 0
    for tok, start, typ in zip(toks, starts, types):
        while row + 1 < len(lines) and lines[row + 1] <= start:
            row += 1
        col = len(text[lines[row]:start].encode("utf-8", "surrogatepass"))
        out.append((tok, typ, row0 + row, col + (col0 if row == 0 else 0)))
    return out


def _make(tokens, first_row, kind=None, line_count=None):
    toks = tuple(t[0] for t in tokens)
    types = tuple(t[1] for t in tokens)
    positions = tuple((t[2] - first_row, t[3]) for t in tokens)
    if line_count is None:
        last = max((t[2] + t[0].count("\n") for t in tokens), default=first_row)
        line_count = last - first_row + 1
    return logicalline.CLogicalLine(toks, types, positions, first_row + 1, line_count, kind)


def GetLogicalsFromText(text):
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    logicals = []
    pending = []
    depth = 0
    for tok, typ, row, col in _tokens_with_positions(text):
        if typ == _COMMENT and tok.endswith("\n"):
            tok = tok[:-2] if tok.endswith("\r\n") else tok[:-1]
            pending.append((tok, typ, row, col))
            ends = depth <= 0
        elif typ == _NEWLINE:
            ends = depth <= 0 and not (pending and pending[-1][0] == "\\" and pending[-1][2] == row)
            if not pending and ends:
                logicals.append(_make([], row, logicalline.kBlankLine, 1))
                continue
        else:
            pending.append((tok, typ, row, col))
            if tok in _OPEN:
                depth += 1
            elif tok in _CLOSE:
                depth -= 1
            continue
        if ends and pending:
            logicals.append(_make(pending, pending[0][2]))
            pending = []
            depth = 0
    if pending:
        logicals.append(_make(pending, pending[0][2]))
    return logicals


# --- embedded lines -----------------------------------------------------------------------

def _skip_string(text, i):
    """The index after the string literal whose quote is at i."""
    q = text[i]
    triple = text.startswith(q * 3, i)
    j = i + (3 if triple else 1)
    while j < len(text):
        c = text[j]
        if c == "\\":
            j += 2
            continue
        if text.startswith(q * 3 if triple else q, j):
            return j + (3 if triple else 1)
        j += 1
    return len(text)


def _fstring_fields(tok):
    """(start, end) character spans of the replacement-field expressions of an
    f-string token, nested fields of format specs included, in order."""
    i = 0
    while i < len(tok) and tok[i] not in "'\"":
        i += 1
    if i >= len(tok):
        return []
    q = tok[i]
    width = 3 if tok.startswith(q * 3, i) else 1
    end = len(tok) - width
    spans = []

    def literal(k, stop_at_brace):
        # Literal text (or a format spec): returns the index of the "}" that ends a spec.
        while k < end:
            c = tok[k]
            if c == "{":
                if tok.startswith("{{", k) and not stop_at_brace:
                    k += 2
                    continue
                k = field(k + 1)
                continue
            if c == "}":
                if stop_at_brace:
                    return k
                k += 2 if tok.startswith("}}", k) else 1
                continue
            k += 1
        return k

    def field(k):
        start, depth = k, 0
        while k < end:
            c = tok[k]
            if c in "'\"":
                k = _skip_string(tok, k)
                continue
            if c in "([{":
                depth += 1
            elif c in ")]" or (c == "}" and depth > 0):
                depth -= 1
            elif depth == 0 and (c == "}" or c == ":" or (c == "!" and not tok.startswith("!=", k))):
                break
            elif depth == 0 and c == "=" and tok[k + 1:k + 2] in ("}", "!", ":") and tok[k - 1:k] not in "=!<>":
                break
            k += 1
        spans.append((start, k))
        while k < end and tok[k] == "=":
            k += 1
        if k < end and tok[k] == "!":
            k += 2
        if k < end and tok[k] == ":":
            k = literal(k + 1, True)
        return k + 1  # past the "}"

    literal(i + width, False)
    return spans


def _shifted(tokens, first_row, kind, outer_first_line):
    line = _make(tokens, first_row, kind)
    # rows of `tokens` are relative to the outer line; its first line is the outer one's plus that row
    return logicalline.CLogicalLine(line.fToks, line.fTokTypes, line.fPositions, outer_first_line + first_row,
                                    line.fLineCount, kind)


def _is_annotation_string(toks, i):
    prev = toks[i - 1] if i > 0 else None
    nxt = toks[i + 1] if i + 1 < len(toks) else None
    return prev in (":", "->") and nxt in (None, ",", ")", "=", ":")


def _GetExpLogicals(logical):
    out = []
    toks, types, positions = logical.fToks, logical.fTokTypes, logical.fPositions
    first = logical.fFirstLine
    is_def = logical.fType in (logicalline.kFunctionDef, logicalline.kAssignment, logicalline.kUnknown)
    for i, (tok, typ, (row, col)) in enumerate(zip(toks, types, positions)):
        if typ == _STRING:
            prefix = tok[:len(tok) - len(tok.lstrip("rRbBuUfFtT"))].lower()
            if "f" in prefix or "t" in prefix:
                for s, e in _fstring_fields(tok):
                    before = tok[:s]
                    r = row + before.count("\n")
                    c = (len(before[before.rfind("\n") + 1:].encode()) if "\n" in before
                         else col + len(before.encode()))
                    line = _shifted_text(tok[s:e], r, c, logicalline.kFstringFieldExp, first)
                    if line is not None:
                        out.append(line)
            elif is_def and "b" not in prefix and _is_annotation_string(toks, i):
                try:
                    hint = symbolinfo.ObjectForStringLiteral(tok)
                except ValueError:
                    continue
                quote = len(prefix) + (3 if tok[len(prefix):len(prefix) + 3] in ("'''", '"""') else 1)
                line = _shifted_text(hint, row, col + quote, logicalline.kStringifiedTypeHint, first)
                if line is not None:
                    out.append(line)
        elif typ == _COMMENT:
            body = tok[1:].lstrip()
            if body.startswith("type:") and not body[5:].lstrip().startswith("ignore"):
                hint = body[5:]
                offset = len(tok) - len(hint)
                line = _shifted_text(hint, row, col + len(tok[:offset].encode()), logicalline.kCommentedTypeHint,
                                     first)
                if line is not None:
                    out.append(line)
    return tuple(out)


def _shifted_text(text, row, col, kind, outer_first_line):
    toks = [t for t in _tokens_with_positions(text, False, row, col) if t[1] != _NEWLINE]
    if not toks:
        return None
    first_row = toks[0][2]
    return _shifted(toks, first_row, kind, outer_first_line)
