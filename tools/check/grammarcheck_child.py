# The reference side of grammarcheck.py, run under the interpreter whose
# parser is the reference (2.7 or 3.8; written for both). For each file named
# on stdin (one path a line) it writes one JSON line per variant: the file as
# it is, and a copy with one token cut out. Each line holds the tokens the
# interpreter's own `tokenize` gives (NL and COMMENT dropped, `async`/`await`
# as ASYNC/AWAIT under 3.x, one NEWLINE more before the end marker of
# non-empty input, as the interpreter's parser adds) and the tree of
# `parser.st2list(parser.suite(text))` after single-child promotion, or the
# error either of them raised.
#
# Tokens: [kind, text] where kind is "OP" for operators. Trees: a leaf is
# [kind, text]; a symbol is [name, child, ...].
import io
import json
import parser
import sys
import symbol
import token
import tokenize
import zlib

PY2 = sys.version_info[0] == 2
LAYOUT = ("NEWLINE", "INDENT", "DEDENT", "ENDMARKER")


from childcommon import read_source, requested_paths, run_deep


def transport(text):
    """Token and leaf texts as JSON strings (2.7's are bytes)."""
    if PY2:
        return text.decode("latin-1")
    return text


def tokens_of(source):
    """The significant tokens with their spans, or raises the tokenizer's error."""
    if PY2 and source and not source.endswith(b"\n"):
        source += b"\n"  # 2.7's own tokenizer ends the last line so; its tokenize module does not
    readline = (io.BytesIO(source) if PY2 else io.StringIO(source)).readline
    out = []
    for tok in tokenize.generate_tokens(readline):
        kind = token.tok_name[tok[0]]
        if kind in ("NL", "COMMENT"):
            continue
        text = tok[1]
        if kind == "NAME" and not PY2 and text in ("async", "await"):
            kind = text.upper()
        if kind == "ENDMARKER" and out:
            out.append(["NEWLINE", "", tok[2], tok[2]])
        out.append([kind, text, tok[2], tok[3]])
    return out


def promote(node):
    kind = node[0]
    if kind >= 256:
        kids = [promote(child) for child in node[1:]]
        if len(kids) == 1:
            return kids[0]
        return [symbol.sym_name[kind]] + kids
    return [token.tok_name[kind], transport(node[1])]


def tree_of(source):
    st = parser.st2list(parser.suite(source))
    if st[0] == symbol.encoding_decl:  # the declared encoding wraps the file
        st = st[1]
    return promote(st)


def offset_of(source, lines, pos):
    row, col = pos
    return lines[row - 1] + col


def cut_one(source, toks, path):
    """The source with one token's text cut out, chosen by the path, or None."""
    candidates = [t for t in toks if t[0] not in ("ENDMARKER", "DEDENT") and t[2] != t[3]]
    if not candidates:
        return None, None
    tok = candidates[zlib.crc32(path.encode("utf-8")) % len(candidates)]
    starts = [0]
    for line in source.splitlines(True):
        starts.append(starts[-1] + len(line))
    begin, end = offset_of(source, starts, tok[2]), offset_of(source, starts, tok[3])
    return source[:begin] + source[end:], "%s %r at %d:%d" % (tok[0], transport(tok[1]), tok[2][0], tok[2][1])


def record(path, variant, source):
    rec = {"file": path, "variant": variant}
    try:
        toks = tokens_of(source)
        rec["tokens"] = [[kind, transport(text)] for kind, text, _, _ in toks]
    except Exception as e:  # the tokenizer refuses the text
        toks = None
        rec["tokens"] = None
        rec["tokenize_error"] = "%s: %s" % (type(e).__name__, e)
    try:
        rec["tree"] = tree_of(source)
    except (SyntaxError, MemoryError, ValueError, TypeError) as e:
        rec["tree"] = None
        rec["parse_error"] = "%s: %s" % (type(e).__name__, e)
    rec["print_function"] = b"print_function" in (source if PY2 else source.encode("utf-8"))
    return rec, toks


def main():
    out = sys.stdout
    for path in requested_paths():
        try:
            source = read_source(path)
        except (IOError, OSError, SyntaxError, UnicodeDecodeError) as e:
            out.write(json.dumps({"file": path, "variant": "unreadable", "error": str(e)}) + "\n")
            continue
        rec, toks = record(path, "file", source)
        out.write(json.dumps(rec) + "\n")
        if toks:
            cut, what = cut_one(source, toks, path)
            if cut is not None:
                rec, _ = record(path, "cut " + what, cut)
                out.write(json.dumps(rec) + "\n")
        out.flush()


if __name__ == "__main__":
    run_deep(main)
