"""Shared set-up of the dispatch walker's tests: trees built by hand through
the node test module, lines parsed through the grammar engine and the node
factory, and the table calls of the walker test module."""

import io
import keyword
import os
import tokenize

import pytest

from pysource import _quickbits, logicalline, nodelore as nl, optpgen
import nodeconsumer as nc

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")

TOK_NAMES = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
             if k.startswith("kTokenId_") and isinstance(v, int)}
TOK = {name: number for number, name in TOK_NAMES.items()}
OPS = dict(optpgen.opmap)
OPS.update({"...": 52, "->": 51, ":=": 53})
KEYWORDS = {k: None for k in keyword.kwlist}


def logical():
    return logicalline.CLogicalLine((), (), ())


def leaf(text="a", cls=None):
    return (cls or nl.CNameLiteral, text, None, None)


def sym(cls, *children):
    return (cls, None, None, list(children))


def build(tree):
    return nc.build(tree)


def chain(length, cls=None):
    """A chain of `length` nodes, root included: a leaf under length - 1 parents."""
    tree = leaf()
    for _ in range(length - 1):
        tree = sym(cls or nl.CExpression, tree)
    return build(tree)


def preorder(node):
    out = [node]
    for c in node.fChildren or ():
        out.extend(preorder(c))
    return out


class Parser:
    """Lines fed token by token (context: the token's index) through the node
    factory, as the parser driver feeds them; trees handed back at the end."""

    def __init__(self, grammar):
        self.factory = nl.CNodeFactory(grammar, nc.build_cls_for_state_list(grammar), KEYWORDS, TOK_NAMES, OPS)
        self.engine = optpgen.CreateParser(grammar, nc.Converter(self.factory), True)
        self.file_input = grammar.symbol2number["file_input"]
        self.roots = []

    def parse(self, text):
        e = self.engine
        e.StartParse(self.file_input)
        i = 0
        for t in tokenize.generate_tokens(io.StringIO(text.rstrip("\n") + "\n").readline):
            kind = tokenize.tok_name[t.type]
            if kind in ("NL", "COMMENT"):
                continue
            if kind == "OP":
                number = OPS[t.string]
            elif kind == "NAME" and t.string in ("async", "await"):
                number = TOK[t.string.upper()]
            else:
                number = TOK[kind]
            e.addtoken(number, None if kind == "ENDMARKER" else t.string, i)
            i += 1
        root = e.GetParseResult()
        self.roots.append(root)
        return root

    def release(self):
        for root in self.roots:
            nl.FinishedWithNode(root)
        self.roots = []


@pytest.fixture(scope="session")
def g38():
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, "Python-Grammar-3.8"), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


@pytest.fixture
def p38(g38):
    p = Parser(g38)
    yield p
    p.release()
