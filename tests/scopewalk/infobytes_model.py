"""A reader of compound info bytes written from the format's rules alone,
the oracle the native CInfoBytesIter is checked against: entries split at
";" at bracket depth 0 outside string literals (a literal's end found by the
tokenizer, from its string prefix when the letters before the quote are one),
the special prefixes and their precedence, conditions and the kind filter."""

from pysource import _quickbits, symbolinfo as si
from zelvobase import location

PREFIX_LETTERS = b"uUbBfFrR"
URL, SCOPE, COND, BUILTIN, TYPING = (si.kSpecificUrlKind, si.kSpecificScopeKind, si.kConditionalKind,
                                     si.kBuiltinModuleKind, si.kTypingModuleKind)
SPECIAL = {URL, SCOPE, COND, BUILTIN, TYPING}
PLAIN = si.kPlainEquivKind


def _ident(c):
    return c >= 0x80 or c == ord("_") or chr(c).isalnum() and c < 0x80


def literal_end(buf, q):
    s = q
    while s > 0 and buf[s - 1] in PREFIX_LETTERS:
        s -= 1
    if s < q and s > 0 and _ident(buf[s - 1]) and not (s >= 2 and buf[s - 2] == ord(":")):
        s = q
    end = _quickbits.GetTokenEnd(buf, s, 0)
    if end <= q and s < q:
        end = _quickbits.GetTokenEnd(buf, q, 0)
    return min(max(end, q + 1), len(buf))


def kind_of(ibytes):
    return ibytes[1] if len(ibytes) >= 2 and ibytes[0] == ord(":") and ibytes[1] != 0 else PLAIN


def _start(buf, pos, default_loc, default_scope, engine, ctx, filt):
    """(next position, (loc, scope) or None) for the entry at pos."""
    n = len(buf)
    spans = {URL: None, SCOPE: None, COND: None}
    last = {BUILTIN: -1, TYPING: -1}
    while True:
        x = buf[pos] if pos < n else 0
        y = buf[pos + 1] if pos + 1 < n else 0
        if x != ord(":") or y not in SPECIAL:
            break
        if y in (URL, SCOPE):
            end = buf.find(b" ", pos + 2)
            if end < 0:
                return pos, None
            spans[y] = (pos + 2, end)
            nxt = end + 1
        elif y == COND:
            end = si.NonNestedFindBytes(buf, b" ", pos + 2) if pos + 2 < n else -1
            if end < pos + 2:
                return pos, None
            spans[COND] = (pos + 2, end)
            nxt = end + 1
        else:
            last[y] = pos
            nxt = pos + si.kPrefixLen
        if nxt >= n:
            return n, None
        pos = nxt
    kind = y if x == ord(":") and y != 0 else PLAIN
    if filt is not None and not (kind < 128 and filt.KindMatches(kind)):
        return pos, None
    loc, scope, decided = default_loc, default_scope, -1
    if last[BUILTIN] >= 0 or last[TYPING] >= 0:
        cache = engine._fLocCache
        if last[BUILTIN] > last[TYPING]:
            loc, decided = cache.GetBuiltinLoc(), last[BUILTIN]
        else:
            loc, decided = cache.GetTypingLoc(), last[TYPING]
        scope = ""
    if spans[URL] and spans[URL][0] < spans[URL][1] and spans[URL][0] > decided:
        s, e = spans[URL]
        loc = location.CreateFromUrl(si.DecodeUrl(buf[s:e]).decode("utf-8"))
    if spans[SCOPE] and spans[SCOPE][0] > decided:
        s, e = spans[SCOPE]
        scope = buf[s:e].decode("utf-8")
    if spans[COND] and spans[COND][0] < spans[COND][1]:
        s, e = spans[COND]
        if not engine._fSimpleConditionEvaluator.EvaluateSimpleCondition(loc, scope, buf[s:e], ctx):
            return pos, None
    return pos, (loc, scope)


def steps(buf, default_loc=None, default_scope=None, engine=None, ctx=None, filt=None):
    """Yields each entry as the native iterator gives it: (loc, scope, ibytes)."""
    pos, depth, n = 0, 0, len(buf)
    while pos < n:
        pos, found = _start(buf, pos, default_loc, default_scope, engine, ctx, filt)
        start, end = pos, -1
        while pos < n and end == -1:
            c = buf[pos]
            pos += 1
            if c in b"([{":
                depth += 1
            elif c in b")]}":
                depth -= 1
            elif c in b"'\"":
                pos = literal_end(buf, pos - 1)
            elif c == ord(";") and depth == 0:
                end = pos - 1
        if found:
            yield found + (buf[start:n if end == -1 else end],)
