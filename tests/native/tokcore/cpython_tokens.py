"""CPython's own tokenize over a source tree, as the reference for the native
tokenizer core.

Usage: cpython_tokens.py ROOT [SHARD COUNT]

For every .py file under ROOT (site-packages left out) that is UTF-8 and valid
Python of the running interpreter (with SHARD and COUNT: every COUNT-th file
in walk order, from the SHARD-th), writes to stdout one record:
  uint32 path length, path (UTF-8), uint32 token count, then per token three
  int32: kind, start and end as byte offsets into the file.
Kinds: 1 NAME, 2 NUMBER, 3 STRING, 4 NEWLINE, 5 OP, 6 COMMENT, 61 FSTRING_START,
62 FSTRING_MIDDLE, 63 FSTRING_END, 201 ERRORTOKEN.

The stream is brought to the shape the core gives: no INDENT, DEDENT,
ENDMARKER or empty tokens; NL is a NEWLINE; a comment takes the line end that
follows it; the pieces that tokenize cuts an f-string's literal text into (at
every "{{" and "}}") are one FSTRING_MIDDLE, which ends where the next token
starts (tokenize reports the escaped text's length there, not the source's).
"""

import ast
import io
import os
import struct
import sys
import token
import tokenize
import warnings

KINDS = {
    token.NAME: 1, token.NUMBER: 2, token.STRING: 3, token.NEWLINE: 4, token.NL: 4,
    token.OP: 5, token.COMMENT: 6, token.FSTRING_START: 61, token.FSTRING_MIDDLE: 62,
    token.FSTRING_END: 63, token.ERRORTOKEN: 201,
}


def line_starts(text):
    """Byte offset of each line's start, lines as tokenize counts them."""
    starts, pos = [], 0
    for line in text.split("\n"):
        starts.append(pos)
        pos += len(line.encode("utf-8")) + 1
    return starts, text.split("\n")


def reference_tokens(text):
    starts, lines = line_starts(text)

    def offset(row_col):
        row, col = row_col
        line = lines[row - 1]  # without its line feed, which a column may point past
        return starts[row - 1] + len(line[:col].encode("utf-8")) + max(0, col - len(line))

    out = []
    comment_open = False  # the last token is a comment still without its line end
    for tok in tokenize.generate_tokens(io.StringIO(text).readline):
        kind = KINDS.get(tok.type)
        if kind is None or tok.string == "":
            continue
        # A token's text is exact where its end position is not: 3.12.1 gives
        # the end column of a multi-line string in bytes, or one short after a
        # continued first line.
        start = offset(tok.start)
        end = start + len(tok.string.encode("utf-8")) if kind != 62 else offset(tok.end)
        if comment_open and kind == 4 and out[-1][2] == start:
            out[-1][2] = end
        elif out and kind == 62 and out[-1][0] == 62:
            out[-1][2] = end
        else:
            out.append([kind, start, end])
        comment_open = kind == 6
    for prev, nxt in zip(out, out[1:]):
        if prev[0] == 62:
            prev[2] = nxt[1]
    return out


def main():
    warnings.simplefilter("ignore")
    root = sys.argv[1]
    shard, count = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (0, 1)
    write = sys.stdout.buffer.write
    index = -1
    for directory, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "site-packages")
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            index += 1
            if index % count != shard:
                continue
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                data = f.read()
            try:
                text = data.decode("utf-8")
                compile(data, path, "exec", flags=ast.PyCF_ONLY_AST, dont_inherit=True)
            except (UnicodeDecodeError, SyntaxError, ValueError):
                continue
            if "\r" in text:  # tokenize's rows follow line feeds only
                continue
            tokens = reference_tokens(text)
            encoded = path.encode("utf-8")
            write(struct.pack("<I", len(encoded)) + encoded + struct.pack("<I", len(tokens)))
            write(b"".join(struct.pack("<3i", *t) for t in tokens))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
