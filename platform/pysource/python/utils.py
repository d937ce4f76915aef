"""Logical lines of a text, cut by pysource.logicalline on the tokenizer core.

GetLogicalsFromText(text) gives one pysource.logicalline.CLogicalLine per
logical line: a blank line and a line holding only a comment are lines of
their own (kinds kBlankLine, kComment). Tokens are unsplit (an f-string is one
STRING); a continuation backslash is a token; no line end is. Positions are
(row, column) pairs, the row counted from the line's first row and the column
a UTF-8 offset; rows end at "\r\n", "\r" or "\n"; fFirstLine counts from 1.
"""

import keyword
import re

from pysource import _quickbits, logicalline, symbolinfo

_NEWLINE = _quickbits.kTokenId_NEWLINE
_STRING = _quickbits.kTokenId_STRING
_COMMENT = _quickbits.kTokenId_COMMENT
_OPEN = frozenset("([{")
_CLOSE = frozenset(")]}")
_SURROGATE = re.compile("[\ud800-\udfff]")
_ROW_END = re.compile(r"\r\n|\r|\n")


def _tokenize(text):
    """The tokens of a text (f-strings whole) with their character starts and
    types. A lone surrogate has no UTF-8 form: it is tokenized as a character
    that is no letter (U+FFFD, as long as it), as the native cutter takes it,
    and the tokens are then cut from the text itself."""
    starts, types = [], []
    try:
        toks = _quickbits.Tokenize(text, starts, types, False)
    except UnicodeEncodeError:
        starts, types = [], []
        toks = _quickbits.Tokenize(_SURROGATE.sub("\ufffd", text), starts, types, False)
        toks = [text[s:s + len(t)] for t, s in zip(toks, starts)]
    return toks, starts, types


def _make(tokens, first_row, kind=None, line_count=None):
    toks = tuple(t[0] for t in tokens)
    types = tuple(t[1] for t in tokens)
    positions = tuple((t[2] - first_row, t[3]) for t in tokens)
    if line_count is None:
        last = max((t[2] + len(_ROW_END.findall(t[0])) for t in tokens), default=first_row)
        line_count = last - first_row + 1
    return logicalline.CLogicalLine(toks, types, positions, first_row + 1, line_count, kind)


def GetLogicalsFromText(text):
    """The logical lines of a text (str, or bytes in UTF-8) as CLogicalLine
    records, in order."""
    return logicalline.CutLogicalLines(text)


# --- embedded lines -----------------------------------------------------------------------

_PREFIX_LETTERS = "rRbBuUfFtT"
_BLANK = frozenset(" \t\f\r\n")


def _prefix_of(tok):
    """The lower-cased prefix letters of a string token."""
    return tok[:len(tok) - len(tok.lstrip(_PREFIX_LETTERS))].lower()


def _skip_string(text, i):
    """The index after the (not f-) string literal whose quote is at i."""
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


def _prefix_before(text, i):
    """The lower-cased prefix letters of the string literal whose quote is at i."""
    j = i
    while j > 0 and text[j - 1] in _PREFIX_LETTERS:
        j -= 1
    if j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        return ""  # the letters end a name
    return text[j:i].lower()


class _FstringScanner:
    """Takes an f-string token apart as the interpreter's tokenizer does
    (with the 3.12 rules: any quotes and comments inside a field): literal
    text with its "{{", "}}" and escapes (a "\\N{...}" names a character
    unless the string is raw; a brace after a backslash keeps its meaning),
    and fields with their "=", "!x" and format spec, whose nested fields are
    fields too. Scanning never passes `stop`."""

    def __init__(self, tok, stop):
        self.tok, self.stop = tok, stop

    def fstring(self, i, raw, spans):
        """From the opening quote at i: the index past the closing quote.
        Field spans are appended to spans unless it is None."""
        tok = self.tok
        closing = tok[i] * 3 if tok.startswith(tok[i] * 3, i) else tok[i]
        k = self.literal(i + len(closing), raw, closing, spans, False)
        return min(k + len(closing), self.stop)

    def literal(self, k, raw, closing, spans, in_spec):
        """Literal text (or a field's format text) from k: the index of the
        closing quote (or of the "}" that ends the field)."""
        tok, stop = self.tok, self.stop
        while k < stop:
            c = tok[k]
            if c == "\\":
                nxt = tok[k + 1:k + 2]
                if nxt == "{" or nxt == "}":
                    k += 1
                elif nxt == "N" and not raw and tok.startswith("{", k + 2):
                    close = tok.find("}", k + 3, stop)
                    k = stop if close < 0 else close + 1
                else:
                    k += 2
                continue
            if c == "{":
                if not in_spec and tok.startswith("{{", k):
                    k += 2
                else:
                    k = self.field(k + 1, raw, closing, spans)
                continue
            if c == "}":
                if in_spec:
                    return k
                k += 2 if tok.startswith("}}", k) else 1
                continue
            if tok.startswith(closing, k):
                return k
            k += 1
        return stop

    def blank(self, k):
        """Past blanks and comments from k."""
        tok, stop = self.tok, self.stop
        while k < stop:
            if tok[k] in _BLANK:
                k += 1
            elif tok[k] == "#":
                k = _comment_end(tok, k, stop)
            else:
                break
        return k

    def field(self, k, raw, closing, spans):
        """A replacement field whose expression starts at k: the index past its "}"."""
        tok, stop = self.tok, self.stop
        start, depth = k, 0
        while k < stop:
            c = tok[k]
            if c == "'" or c == '"':
                prefix = _prefix_before(tok, k)
                if "f" in prefix or "t" in prefix:
                    k = self.fstring(k, "r" in prefix, None)
                else:
                    k = min(_skip_string(tok, k), stop)
                continue
            if c == "#":
                k = _comment_end(tok, k, stop)
                continue
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0 and c == "}":
                    break
                depth = max(depth - 1, 0)
            elif depth == 0:
                if c == ":" or (c == "!" and not tok.startswith("!=", k)):
                    break
                if c == "=" and not tok.startswith("==", k) and tok[k - 1] not in "=!<>":
                    break  # the "=" of a self-documenting field
            k += 1
        if spans is not None:
            spans.append((start, k))
        if k < stop and tok[k] == "=":
            k = self.blank(k + 1)
        if k < stop and tok[k] == "!":
            k += 1
            while k < stop and (tok[k].isalnum() or tok[k] == "_"):
                k += 1
            k = self.blank(k)
        if k < stop and tok[k] == ":":
            k = self.literal(k + 1, raw, closing, spans, True)
        return k + 1 if k < stop and tok[k] == "}" else k


def _comment_end(tok, k, stop):
    """The index of the line end that closes the comment at k (a lone "\r"
    ends a line too), else stop."""
    ends = [e for e in (tok.find("\n", k, stop), tok.find("\r", k, stop)) if e >= 0]
    return min(ends) if ends else stop


def _fstring_fields(tok):
    """(start, end) character spans of the replacement-field expressions of an
    f-string token, nested fields of format specs included, in order."""
    i = 0
    while i < len(tok) and tok[i] not in "'\"":
        i += 1
    if i >= len(tok):
        return []
    width = 3 if tok.startswith(tok[i] * 3, i) else 1
    spans = []
    _FstringScanner(tok, len(tok) - width).fstring(i, "r" in tok[:i].lower(), spans)
    return spans


def _place_in_token(tok, row, col, offset):
    """(row, UTF-8 column) in the outer line of character `offset` of a token at (row, col)."""
    before = tok[:offset]
    ends = _ROW_END.findall(before)
    if not ends:
        return row, col + len(before.encode("utf-8", "surrogatepass"))
    last = max(before.rfind("\n"), before.rfind("\r"))
    return row + len(ends), len(before[last + 1:].encode("utf-8", "surrogatepass"))


def _embedded_line(text, place, kind, outer_first_line):
    """The embedded line of `text`, whose character j stands at place(j)
    (row and UTF-8 column in the outer line); None when it has no token."""
    toks, starts, types = _tokenize(text)
    found = []
    for tok, start, typ in zip(toks, starts, types):
        if typ == _NEWLINE:
            continue
        if typ == _COMMENT and tok.endswith("\n"):
            tok = tok[:-2] if tok.endswith("\r\n") else tok[:-1]
        row, col = place(start)
        found.append((tok, typ, row, col))
    if not found:
        return None
    first_row = found[0][2]
    line = _make(found, first_row, kind)
    # rows of `found` are the outer line's; the embedded line's first line is the outer one's plus that row
    return logicalline.CLogicalLine(line.fToks, line.fTokTypes, line.fPositions, outer_first_line + first_row,
                                    line.fLineCount, kind)


# --- string hints -------------------------------------------------------------------------

_COMPOUND = frozenset(("class", "if", "elif", "else", "while", "for", "try", "except", "finally", "with"))


def _is_name(tok):
    return tok.isidentifier() and not keyword.iskeyword(tok)


def _group_end(c, k):
    """The index past the bracket group that opens at c[k]."""
    depth = 0
    while k < len(c):
        if c[k] in _OPEN:
            depth += 1
        elif c[k] in _CLOSE:
            depth -= 1
            if depth == 0:
                return k + 1
        k += 1
    return k


def _find_outside_brackets(c, k, stop, texts, lambdas=False):
    """The first index in [k, stop) whose token is one of `texts`, outside
    brackets opened from k; `stop` when there is none. With `lambdas`, the
    ":" that ends a lambda's parameters is passed over."""
    depth = pending = 0
    while k < stop:
        t = c[k]
        if depth == 0:
            if lambdas and t == "lambda":
                pending += 1
            elif lambdas and t == ":" and pending:
                pending -= 1
                k += 1
                continue
            if t in texts:
                return k
        if t in _OPEN:
            depth += 1
        elif t in _CLOSE:
            depth -= 1
            if depth < 0:
                return stop
        k += 1
    return stop


class _HintFinder:
    """Finds the string literals a line writes where an annotation stands: a
    parameter's annotation in a def's own parameter list, a def's return
    annotation, and the annotation of an annotated assignment statement
    (`target: "hint"`, then "=" or the statement's end). A hint is a run of
    adjacent str literals (the interpreter joins them into one). Works on the
    line's code tokens: comments and continuation backslashes left out."""

    def __init__(self, toks, types):
        self.index = [i for i, (t, y) in enumerate(zip(toks, types)) if y != _COMMENT and t != "\\"]
        self.c = [toks[i] for i in self.index]
        self.types = [types[i] for i in self.index]
        self.runs = []

    def find(self, kind):
        """Lists of token indices of the line, one per hint."""
        c = self.c
        n = len(c)
        p = 1 if c[:1] == ["async"] else 0
        body = 0
        if p < n and c[p] == "def":
            body = self.def_header(p)
        elif p < n and (c[p] in _COMPOUND or kind in (logicalline.kMatch, logicalline.kCase)):
            body = _find_outside_brackets(c, p, n, (":",), lambdas=True) + 1
        while body < n:  # the simple statements after the header, ";" apart
            end = _find_outside_brackets(c, body, n, (";",))
            self.annotated_assignment(body, end)
            body = end + 1
        return [[self.index[j] for j in run] for run in self.runs]

    def hint(self, k, end):
        """Takes c[k:end] when it is a run of str literals."""
        if k >= end:
            return
        for j in range(k, end):
            if self.types[j] != _STRING or any(p in _prefix_of(self.c[j]) for p in "bft"):
                return
        self.runs.append(range(k, end))

    def def_header(self, p):
        """Hints of the def header at c[p]; the index of the first token after its ":"."""
        c = self.c
        n = len(c)
        k = p + 2  # past "def" and the name
        if k < n and c[k] == "[":
            k = _group_end(c, k)  # type parameters
        if k < n and c[k] == "(":
            k = self.parameters(k)
        if k < n and c[k] == "->":
            end = _find_outside_brackets(c, k + 1, n, (":",), lambdas=True)
            self.hint(k + 1, end)
            k = end
        return _find_outside_brackets(c, k, n, (":",), lambdas=True) + 1

    def parameters(self, k):
        """Hints of the parameter list that opens at c[k]; the index past its ")"."""
        c = self.c
        n = len(c)
        depth, expect, lambdas = 0, True, 0
        while k < n:
            t = c[k]
            if depth == 1:
                if t == ")":
                    return k + 1
                if t == "," and not lambdas:
                    expect = True  # a parameter follows (a default's lambda has ended)
                    k += 1
                    continue
                if expect and t not in ("*", "**", "/"):
                    expect = False
                    if _is_name(t) and k + 1 < n and c[k + 1] == ":":
                        end = _find_outside_brackets(c, k + 2, n, ("=", ",", ")"))
                        self.hint(k + 2, end)
                        k = end
                        continue
                if t == "lambda":
                    lambdas += 1
                elif t == ":" and lambdas:
                    lambdas -= 1
            if t in _OPEN:
                depth += 1
            elif t in _CLOSE:
                depth -= 1
            k += 1
        return n

    def annotated_assignment(self, k, stop):
        """The hint of the statement c[k:stop] when it is an annotated
        assignment: its target a name, a parenthesized target, or an
        attribute or subscript chain; its ":" outside brackets."""
        c = self.c
        atom = True  # a name or a group comes next
        while k < stop and not (c[k] == ":" and not atom):
            t = c[k]
            if atom and _is_name(t):
                k += 1
            elif t == "(" or (t == "[" and not atom):
                k = _group_end(c, k)
            elif t == "." and not atom:
                k += 1
                atom = True
                continue
            else:
                return
            atom = False
        if k < stop:
            self.hint(k + 1, _find_outside_brackets(c, k + 1, stop, ("=",)))


def _literal_offsets(tok, prefix):
    """Per character of the value of a str literal, the offset in `tok` of
    the source character (or escape) it comes from."""
    q = len(prefix)
    width = 3 if tok[q:q + 3] in ("'''", '"""') else 1
    body, end = q + width, len(tok) - width
    if "r" in prefix:
        return list(range(body, end))
    out = []
    j = body
    while j < end:
        if tok[j] != "\\":
            out.append(j)
            j += 1
            continue
        nxt = tok[j + 1:j + 2]
        if nxt == "\n":
            j += 2  # a continued line gives nothing
            continue
        out.append(j)
        if nxt in ("x", "u", "U"):
            j += {"x": 4, "u": 6, "U": 10}[nxt]
        elif nxt == "N":
            close = tok.find("}", j)
            j = end if close < 0 else close + 1
        elif "0" <= nxt <= "7":
            k = j + 2
            while k < min(j + 4, end) and "0" <= tok[k] <= "7":
                k += 1
            j = k
        elif nxt and nxt in "\\'\"abfnrtv":
            j += 2
        else:
            out.append(j + 1)  # an unknown escape keeps its backslash
            j += 2
    return out


def _hint_line(toks, positions, run, first):
    """The embedded line of a string hint written as the literals toks[run]."""
    values, places = [], []
    for i in run:
        tok = toks[i]
        try:
            value = symbolinfo.ObjectForStringLiteral(tok)
        except ValueError:
            return None
        if not isinstance(value, str):
            return None
        offsets = _literal_offsets(tok, _prefix_of(tok))
        if len(offsets) != len(value):  # not expected; keep the characters in the token at least
            offsets = [min(len(_prefix_of(tok)) + 1 + j, len(tok) - 1) for j in range(len(value))]
        values.append(value)
        places += [(i, o) for o in offsets]
    text = "".join(values)
    if not places:
        return None

    def place(j):
        i, o = places[min(j, len(places) - 1)]
        return _place_in_token(toks[i], positions[i][0], positions[i][1], o)

    return _embedded_line(text, place, logicalline.kStringifiedTypeHint, first)


def _GetExpLogicals(logical):
    """The embedded lines of a line in the order of their tokens: the fields
    of its f-strings, its string hints, its type comments."""
    toks, types, positions = logical.fToks, logical.fTokTypes, logical.fPositions
    first = logical.fFirstLine
    out = []
    hints = {}
    if _STRING in types:
        hints = {run[0]: run for run in _HintFinder(toks, types).find(logical.fType)}
    for i, (tok, typ, (row, col)) in enumerate(zip(toks, types, positions)):
        line = None
        if typ == _STRING:
            prefix = _prefix_of(tok)
            if "f" in prefix or "t" in prefix:
                for s, e in _fstring_fields(tok):
                    line = _embedded_line(tok[s:e], lambda j, s=s: _place_in_token(tok, row, col, s + j),
                                          logicalline.kFstringFieldExp, first)
                    if line is not None:
                        out.append(line)
                line = None
            elif i in hints:
                line = _hint_line(toks, positions, hints[i], first)
        elif typ == _COMMENT:
            body = tok[1:].lstrip()
            if body.startswith("type:") and not body[5:].lstrip().startswith("ignore"):
                offset = len(tok) - len(body) + 5
                line = _embedded_line(tok[offset:], lambda j: _place_in_token(tok, row, col, offset + j),
                                      logicalline.kCommentedTypeHint, first)
        if line is not None:
            out.append(line)
    return tuple(out)
