# The reference side of nodecheck.py, run under the interpreter whose parser
# is the reference (3.8 or 2.7; written for both). For each file named on
# stdin (one path a line) it writes one JSON line: the tokens its own
# `tokenize` gives, read and cut exactly as grammarcheck_child.py does for
# tools/check/grammarcheck.py (so that both checkers feed the engine alike), and
# the raw tree of `parser.st2list(parser.suite(text))` with symbol and token
# names in place of numbers and no promotion: the typed tree is derived from
# it on the other side. A file left out says why ("skip"). The first line
# names the interpreter's version and keyword list.
#
# Trees: flat, in pre-order (see flat()).
import json
import os
import parser
import symbol
import sys
import token

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grammarcheck_child as gc  # noqa: E402
from childcommon import requested_paths, transport  # noqa: E402

PY2 = sys.version_info[0] == 2


def flat(node, out):
    """The tree in pre-order, one entry a node: [name, child count] for a
    symbol, [kind, text] for a leaf (flat, so that no JSON reader has to
    nest as deep as the tree)."""
    stack = [node]
    while stack:
        node = stack.pop()
        kind = node[0]
        if kind >= 256:
            out.append([symbol.sym_name[kind], len(node) - 1])
            stack.extend(reversed(node[1:]))
        else:
            out.append([token.tok_name[kind], transport(node[1])])
    return out


def tree_of(source):
    st = parser.st2list(parser.suite(source))
    if st[0] == symbol.encoding_decl:  # the declared encoding wraps the file
        st = st[1]
    return flat(st, [])


def main():
    import keyword
    out = sys.stdout
    out.write(json.dumps({"kwlist": list(keyword.kwlist), "version": list(sys.version_info[:3])}) + "\n")
    for path in requested_paths():
        rec = {"file": path}
        try:
            source = gc.read_source(path)
        except (IOError, OSError, SyntaxError, UnicodeDecodeError) as e:
            rec["skip"] = "unreadable"
            rec["error"] = str(e)
            out.write(json.dumps(rec) + "\n")
            continue
        try:
            rec["tree"] = tree_of(source)
        except (SyntaxError, MemoryError, ValueError, TypeError) as e:
            rec["skip"] = "refused"
            rec["error"] = "%s: %s" % (type(e).__name__, e)
            out.write(json.dumps(rec) + "\n")
            continue
        try:
            toks = gc.tokens_of(source)
        except Exception as e:  # the tokenize module refuses what the parser takes
            rec.pop("tree")
            rec["skip"] = "tokenize"
            rec["error"] = "%s: %s" % (type(e).__name__, e)
            out.write(json.dumps(rec) + "\n")
            continue
        rec["tokens"] = [[kind, transport(text)] for kind, text, _, _ in toks]
        if any(kind == "ERRORTOKEN" for kind, _ in rec["tokens"]):
            rec.pop("tree")
            rec.pop("tokens")
            rec["skip"] = "tokenize"
            rec["error"] = "ERRORTOKEN from the tokenize module"
        rec["print_function"] = b"print_function" in (source if PY2 else source.encode("utf-8", "surrogatepass"))
        out.write(json.dumps(rec) + "\n")
        out.flush()


if __name__ == "__main__":
    gc.run_deep(main)
