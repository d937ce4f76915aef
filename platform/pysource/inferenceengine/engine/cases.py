"""What a case clause's pattern gives each name it captures, as a text the
resolver reads over the subject of the match statement the clause is in.

The walker records a capture as a bare set: the pattern is read here off
the line's tokens, and each capture gets the text of what the pattern says
it matches there (a class pattern's instance, an attribute of it by
keyword or by position, a sequence's items, a mapping's values, the
alternatives of an or-pattern). The subject is not known where a case line
is analysed (a line's analysis is kept by its tokens alone), so the texts
hold kSubject in its place, which the scan replaces with the match's subject
(SubjectRecords). The resolver reads the forms it writes:

    <case C of S>     the values of S that are instances of the class C, else C's
    <case C#i of S>   what the positional pattern i of C captures of S (through
                      __match_args__)
    <case [] of S>    the values of S a sequence pattern matches
    <case {} of S>    the values of S a mapping pattern matches
"""

from pysource import symbolinfo as _si
from pysource._engine.headers import _HeaderColon, _TopLevel

__all__ = ["kSubject"]

kSubject = "\x00"  # the subject's place in a capture's text (no source text holds a NUL)
_kMaxPatternTokens = 2000  # a longer pattern gives its captures no values
_kMaxPatternDepth = 32


class _NoPattern(Exception):
    """The tokens read as no pattern."""


def _Literal(tok):
    return tok[:1].isdigit() or tok[:1] == "." and tok[1:2].isdigit() or tok[-1:] in "'\"" or \
        tok in ("None", "True", "False")


class _Reader:
    """A pattern's tokens read into nodes:
    ("capture", name), ("wild",), ("value", text), ("as", node, name),
    ("or", [node]), ("seq", [node]) with ("star", name or None) items,
    ("map", [(key text, node)], rest name or None),
    ("class", class text, [node], [(keyword, node)])."""

    def __init__(self, toks):
        self.toks = toks
        self.at = 0
        self.depth = 0

    def Peek(self, k=0):
        return self.toks[self.at + k] if self.at + k < len(self.toks) else None

    def Take(self, want=None):
        tok = self.Peek()
        if tok is None or want is not None and tok != want:
            raise _NoPattern()
        self.at += 1
        return tok

    def Top(self):
        """The whole pattern: an open sequence where a comma stands at its top."""
        first = self.Pattern(star_ok=True)
        if self.Peek() != ",":
            if first[0] == "star":
                raise _NoPattern()
            return first
        items = [first]
        while self.Peek() == ",":
            self.Take()
            if self.Peek() is None:
                break
            items.append(self.Pattern(star_ok=True))
        return ("seq", items)

    def Pattern(self, star_ok=False):
        self.depth += 1
        if self.depth > _kMaxPatternDepth:
            raise _NoPattern()
        try:
            if star_ok and self.Peek() == "*":
                self.Take()
                name = self.Take()
                if not name.isidentifier():
                    raise _NoPattern()
                return ("star", None if name == "_" else name)
            node = self.Or()
            if self.Peek() == "as":
                self.Take()
                name = self.Take()
                if not name.isidentifier():
                    raise _NoPattern()
                node = ("as", node, name)
            return node
        finally:
            self.depth -= 1

    def Or(self):
        alternatives = [self.Closed()]
        while self.Peek() == "|":
            self.Take()
            alternatives.append(self.Closed())
        return alternatives[0] if len(alternatives) == 1 else ("or", alternatives)

    def Closed(self):
        tok = self.Peek()
        if tok is None:
            raise _NoPattern()
        if tok in ("(", "["):
            return self.Sequence(tok)
        if tok == "{":
            return self.Mapping()
        if tok == "-" or _Literal(tok):
            return ("value", self.LiteralText())
        if tok.isidentifier():
            name = self.Dotted()
            if self.Peek() == "(":
                return self.Class(name)
            if "." in name:
                return ("value", name)
            return ("wild",) if name == "_" else ("capture", name)
        raise _NoPattern()

    def Dotted(self):
        parts = [self.Take()]
        while self.Peek() == "." and (self.Peek(1) or "").isidentifier():
            self.Take()
            parts.append(self.Take())
        return ".".join(parts)

    def LiteralText(self):
        """A literal's text: a signed number, a complex sum, strings side by side."""
        out = []
        if self.Peek() == "-":
            out.append(self.Take())
        tok = self.Take()
        if not _Literal(tok):
            raise _NoPattern()
        out.append(tok)
        if tok[-1:] in "'\"":
            while (self.Peek() or "")[-1:] in ("'", '"'):
                out.append(" " + self.Take())
        elif self.Peek() in ("+", "-") and (self.Peek(1) or "")[-1:] in "jJ":
            out.append(self.Take())
            out.append(self.Take())
        return "".join(out)

    def Sequence(self, opening):
        closing = ")" if opening == "(" else "]"
        self.Take(opening)
        items, comma = [], False
        while self.Peek() != closing:
            items.append(self.Pattern(star_ok=True))
            if self.Peek() == ",":
                self.Take()
                comma = True
            elif self.Peek() != closing:
                raise _NoPattern()
        self.Take(closing)
        if opening == "(" and len(items) == 1 and not comma:
            if items[0][0] == "star":
                raise _NoPattern()
            return items[0]  # a group
        return ("seq", items)

    def Mapping(self):
        self.Take("{")
        pairs, rest = [], None
        while self.Peek() != "}":
            if self.Peek() == "**":
                self.Take()
                rest = self.Take()
                if not rest.isidentifier():
                    raise _NoPattern()
            else:
                tok = self.Peek()
                key = self.LiteralText() if tok == "-" or _Literal(tok) else self.Dotted()
                self.Take(":")
                pairs.append((key, self.Pattern()))
            if self.Peek() == ",":
                self.Take()
            elif self.Peek() != "}":
                raise _NoPattern()
        self.Take("}")
        return ("map", pairs, rest)

    def Class(self, name):
        self.Take("(")
        positional, keywords = [], []
        while self.Peek() != ")":
            if (self.Peek() or "").isidentifier() and self.Peek(1) == "=":
                keyword = self.Take()
                self.Take("=")
                keywords.append((keyword, self.Pattern()))
            else:
                positional.append(self.Pattern())
            if self.Peek() == ",":
                self.Take()
            elif self.Peek() != ")":
                raise _NoPattern()
        self.Take(")")
        return ("class", name, positional, keywords)


def _Narrowed(node, subject):
    """The text of the values of the subject the pattern matches."""
    what = node[0]
    if what == "class":
        return "<case %s of %s>" % (node[1], subject)
    if what == "seq":
        return "<case [] of %s>" % subject
    if what == "map":
        return "<case {} of %s>" % subject
    if what == "value":
        return node[1]
    if what == "as":
        return _Narrowed(node[1], subject)
    if what == "or":
        return " or ".join("(%s)" % _Narrowed(n, subject) for n in node[1])
    return subject


def _Bind(node, subject, values, depth=0):
    """Each name the pattern captures -> the texts of what it holds."""
    if depth > _kMaxPatternDepth:
        return
    what = node[0]
    if what == "capture":
        values.setdefault(node[1], []).append(subject)
    elif what == "as":
        _Bind(node[1], subject, values, depth + 1)
        values.setdefault(node[2], []).append(_Narrowed(node[1], subject))
    elif what == "or":
        for alternative in node[1]:
            _Bind(alternative, subject, values, depth + 1)
    elif what == "class":
        cls = node[1]
        for i, sub in enumerate(node[2]):
            _Bind(sub, "(<case %s#%d of %s>)" % (cls, i, subject), values, depth + 1)
        for keyword, sub in node[3]:
            _Bind(sub, "(<case %s of %s>).%s" % (cls, subject, keyword), values, depth + 1)
    elif what == "seq":
        seq = "(<case [] of %s>)" % subject
        items = node[1]
        star = next((k for k, n in enumerate(items) if n[0] == "star"), None)
        for k, sub in enumerate(items):
            if sub[0] == "star":
                if sub[1] is not None and k == star:  # (the items it takes: a list of them)
                    values.setdefault(sub[1], []).append("[%s.__iter__().__next__()]" % seq)
                continue
            index = k if star is None or k < star else k - len(items)
            _Bind(sub, "%s[%d]" % (seq, index), values, depth + 1)
    elif what == "map":
        mapping = "(<case {} of %s>)" % subject
        for key, sub in node[1]:
            _Bind(sub, "%s[%s]" % (mapping, key), values, depth + 1)
        if node[2] is not None:
            values.setdefault(node[2], []).append(
                "{%s.__iter__().__next__(): %s.values().__iter__().__next__()}" % (mapping, mapping))


def _CaseRecords(toks, positions, records):
    """The walker's records of a case line with a value text for each name
    its pattern captures (kSubject standing for the subject)."""
    colon = _HeaderColon(toks, 1)
    if colon < 0:
        return records
    guard = _TopLevel(toks, 1, colon, "if")
    end = guard[0] if guard else colon
    if end - 1 > _kMaxPatternTokens:
        return records
    reader = _Reader(toks[1:end])
    try:
        pattern = reader.Top()
        if reader.Peek() is not None:
            return records
    except _NoPattern:
        return records
    values = {}
    _Bind(pattern, kSubject, values)
    captured = {n for n, info in records if info == _si.kSetPrefix}
    values = {n: v for n, v in values.items() if n.encode("utf-8") in captured}
    if not values:
        return records
    out = list(records)
    for name, texts in values.items():
        texts = list(dict.fromkeys(texts))
        text = texts[0] if len(texts) == 1 else " or ".join("(%s)" % t for t in texts)
        out.append((name.encode("utf-8"), text.encode("utf-8")))
    return out


def SubjectRecords(records, subject):
    """The records of a case line with the subject's text in place of
    kSubject; without a subject (no match statement around the line), the
    records that need it left out."""
    marker = kSubject.encode("utf-8")
    if not any(marker in info for _, info in records):
        return records
    if subject is None:
        return tuple((n, info) for n, info in records if marker not in info)
    value = ("(%s)" % subject).encode("utf-8")
    return tuple((n, info.replace(marker, value) if marker in info else info) for n, info in records)
