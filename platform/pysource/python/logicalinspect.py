"""Text of logical lines."""


def TextFromTokens(logical):
    """The text of a logical line rebuilt from its tokens and positions:
    each token at its row and UTF-8 column, blanks between them."""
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
        nl = data.rfind(b"\n")
        if nl >= 0:
            row += data.count(b"\n")
            col = len(data) - nl - 1
        else:
            col += len(data)
    return out.decode("utf-8", "surrogatepass")
