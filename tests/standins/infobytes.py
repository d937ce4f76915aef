"""A reader of compound info bytes written from the format's own rules
(entries split at ";" at bracket depth 0 outside string literals, string ends
found by the tokenizer from the prefix letters before the quote), so the
writers of pysource.symbolinfo are checked against a reader that is not
theirs."""

from pysource import _quickbits

PREFIX_LETTERS = b"uUbBfFrR"


def split_entries(buf):
    entries, start, depth, i = [], 0, 0, 0
    while i < len(buf):
        c = buf[i:i + 1]
        if c in (b"'", b'"'):
            s = i
            while s > 0 and buf[s - 1:s] in PREFIX_LETTERS and buf[s - 1:s] != b"":
                s -= 1
            end = _quickbits.GetTokenEnd(buf, s, 0)
            i = max(end, i + 1)
            continue
        if c in b"([{":
            depth += 1
        elif c in b")]}":
            depth -= 1
        elif c == b";" and depth == 0:
            entries.append(buf[start:i])
            start = i + 1
        i += 1
    if start < len(buf) or not buf.endswith(b";"):
        entries.append(buf[start:])
    return entries
