"""Text of logical lines."""

import re

_ROW_END = re.compile(rb"\r\n|\r|\n")


def TextFromTokens(logical):
    """The text of a logical line rebuilt from its tokens and positions:
    each token at its row and UTF-8 column, blanks between them (rows
    apart by "\n"; a token's own line ends, "\r\n", "\r" or "\n", as
    written)."""
    out = bytearray()
    row, col = 0, 0
    for tok, (r, c) in zip(logical.fToks, logical.fPositions):
        data = tok.encode("utf-8", "surrogatepass")
        if r > row:
            out += b"\n" * (r - row)
            row, col = r, 0
        if c > col:
            out += b" " * (c - col)
            col = c
        out += data
        ends = _ROW_END.findall(data)
        if ends:
            row += len(ends)
            col = len(data) - max(data.rfind(b"\n"), data.rfind(b"\r")) - 1
        else:
            col += len(data)
    return out.decode("utf-8", "surrogatepass")
