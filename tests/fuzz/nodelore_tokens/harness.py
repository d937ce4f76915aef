"""The Python side of the nodelore_tokens fuzz target: one input is one token
stream, run through the grammar engine twice: into the node factory (through
the test consumer's converter, fed natively) and into the engine's own raw
tuples. The checks:
  - both accept or both refuse, at the same token;
  - an accepted stream's node tree is the typed tree the node model's rules
    derive from the raw tree (tools/check/nodecheck.py's reference_from_raw):
    class, state name, text, context and children of every node;
  - after the tree is handed back, the same stream again gives the same tree
    without creating a node (unless the tree is deeper than the hand-back
    recycles).
Input forms: a first byte 0xff or 0xfe: the rest is source text, tokenized
by the standard `tokenize` (0xff: 3.8 grammar, 0xfe: 2.7 grammar); otherwise
each byte picks a token of a fixed vocabulary (grammar by the first byte's
low bit). At most MAX_TOKENS tokens, so one input costs a bounded time."""

import io
import os
import sys
import tokenize

import fuzzsupport
import nodecheck

MAX_TOKENS = 1500
ROOT = nodecheck.ROOT
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")
KWLIST = {
    "3.8": ["False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
            "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
            "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield"],
    "2.7": fuzzsupport.KWLIST_27,
}
# The deepest tree the hand-back parks whole (a node at depth 101 is not).
RECYCLED_DEPTH = 100


class Setup:
    def __init__(self, version):
        self.version = version
        self.tables = nodecheck.Tables(os.path.join(GRAMMARS, "Python-Grammar-" + version))
        self.keywords = frozenset(KWLIST[version])
        self.side = nodecheck.SIDES["native"](self.tables, self.keywords)
        self.raw = self.tables.optpgen.CreateParser(self.tables.grammar, None, promotesinglechild=True)
        t = self.tables
        vocab = [(t.numbers["NAME"], w) for w in ["x", "y", "print", "exec", "match"] + KWLIST[version]]
        vocab += [(t.numbers["NUMBER"], "1"), (t.numbers["NUMBER"], "0x1"), (t.numbers["STRING"], "'s'"),
                  (t.numbers["NEWLINE"], "\n"), (t.numbers["INDENT"], "    "), (t.numbers["DEDENT"], ""),
                  (t.numbers["ASYNC"], "async"), (t.numbers["AWAIT"], "await"), (t.numbers["ERRORTOKEN"], "$")]
        vocab += sorted((number, text) for text, number in t.opmap.items())
        self.vocab = vocab


SETUPS = {}


def setup_all():
    for version in KWLIST:
        setup(version)


def setup(version):
    if version not in SETUPS:
        SETUPS[version] = Setup(version)
    return SETUPS[version]


def scan(s, text):
    """(type, text) tokens of source text by the standard tokenize, as far as
    it gets; async and await as the 3.8 tokenizer gives them."""
    t = s.tables
    out = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            kind = tokenize.tok_name[tok.type]
            if kind in ("NL", "COMMENT", "ENCODING"):
                continue
            if kind == "ENDMARKER":
                break
            word = tok.string
            if kind == "NAME" and s.version == "3.8" and word in ("async", "await"):
                kind = word.upper()
            elif kind.startswith("FSTRING"):
                kind = "STRING"
            out.append((t.type_of(kind, word), word))
            if len(out) >= MAX_TOKENS:
                break
    except Exception:  # the standard tokenizer's own faults are not what is checked here
        pass
    if out:
        out.append((t.numbers["NEWLINE"], ""))
    return out


def feed_of(data):
    if data[:1] in (b"\xff", b"\xfe"):
        s = setup("3.8" if data[0] == 0xff else "2.7")
        toks = scan(s, fuzzsupport.text_of(data[1:]).replace("\0", " "))
    else:
        s = setup("3.8" if not data or data[0] & 1 == 0 else "2.7")
        toks = [s.vocab[b % len(s.vocab)] for b in data[1:MAX_TOKENS + 1]]
    toks.append((s.tables.numbers["ENDMARKER"], None))
    return s, [(t, x, i) for i, (t, x) in enumerate(toks)]


def run(parse, feed, ParseError):
    """(result, None) or (None, (context of the refused token, message))."""
    try:
        return parse(feed), None
    except ParseError as e:
        return None, (e.context, e.msg)


def depth(node):
    deepest, stack = 0, [(node, 0)]
    while stack:
        n, d = stack.pop()
        deepest = max(deepest, d)
        if n.fChildren is not None:
            stack.extend((k, d + 1) for k in n.fChildren)
    return deepest


def raw_parse(s):
    def parse(feed):
        p = s.raw
        p.StartParse(s.tables.file_input)
        for tok in feed:
            if p.addtoken(*tok) == 1:
                break
        return p.GetParseResult()
    return parse


def one(data):
    s, feed = feed_of(bytes(data))
    ParseError = s.tables.optpgen.ParseError
    raw, raw_error = run(raw_parse(s), feed, ParseError)
    ours, our_error = run(s.side.parse, feed, ParseError)
    if (raw is None) != (ours is None) or raw_error != our_error:
        raise AssertionError("accept/refuse differ: raw %r, ours %r" % (raw_error, our_error))
    if ours is None:
        return
    ref = nodecheck.reference_from_raw(raw, s.keywords, s.tables)
    diff = nodecheck.first_difference(ours, ref)
    if diff:
        raise AssertionError(diff)
    deep = depth(ours) > RECYCLED_DEPTH
    hand_back(s, ours)
    before = s.side.created()
    again, error = run(s.side.parse, feed, ParseError)
    if again is None:
        raise AssertionError("refused the second time: %r" % (error,))
    diff = nodecheck.first_difference(again, ref)
    if diff:
        raise AssertionError("second time: " + diff)
    if not deep and s.side.created() != before:
        raise AssertionError("the second parse created %d nodes" % (s.side.created() - before))
    hand_back(s, again)


def hand_back(s, node):
    saved, sys.stdout = sys.stdout, io.StringIO()  # "depth too great" of a deep tree
    try:
        s.side.discard(node)
    finally:
        sys.stdout = saved
