"""Shared set-up of the converter's tests: lines parsed through the grammar
engine and the node factory (as the parser driver feeds it), trees built by
hand through the node test module."""

import keyword
import os
import sys

import pytest

from pysource import _quickbits, nodelore as nl, optpgen
import nodeconsumer as nc

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")
sys.path.insert(0, os.path.join(ROOT, "tools"))

TOK_NAMES = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
             if k.startswith("kTokenId_") and isinstance(v, int)}
TOK = {name: number for number, name in TOK_NAMES.items()}
OPS = dict(optpgen.opmap)
OPS.update({"...": 52, "->": 51, ":=": 53})
KEYWORDS = {k: None for k in keyword.kwlist}


class Parser:
    """Statements fed token by token (context: the token's index); the
    statement's node back (a lone expression is its expression's node)."""

    def __init__(self, grammar):
        self.factory = nl.CNodeFactory(grammar, nc.build_cls_for_state_list(grammar), KEYWORDS, TOK_NAMES, OPS)
        self.engine = optpgen.CreateParser(grammar, nc.Converter(self.factory), True)
        self.file_input = grammar.symbol2number["file_input"]
        self.roots = []

    def __call__(self, text):
        # the project's own tokenizer: an f-string is one STRING token
        e = self.engine
        e.StartParse(self.file_input)
        types = []
        toks = _quickbits.Tokenize(text, [], types, False)
        i = 0
        for tok, typ in zip(toks, types):
            if typ in (TOK["COMMENT"], TOK["BACKSLASH"], TOK["NEWLINE"]):
                continue
            if tok in ("async", "await"):
                number = TOK[tok.upper()]
            elif typ in (TOK["NAME"], TOK["NUMBER"], TOK["STRING"]):
                number = typ
            else:
                number = OPS.get(tok, typ)
            e.addtoken(number, tok, i)
            i += 1
        e.addtoken(TOK["NEWLINE"], "\n", i)
        e.addtoken(TOK["ENDMARKER"], None, i + 1)
        root = e.GetParseResult()
        self.roots.append(root)
        return root.fChildren[0]

    def release(self):
        for root in self.roots:
            nl.FinishedWithNode(root)
        self.roots = []


@pytest.fixture(scope="session")
def g38():
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, "Python-Grammar-3.8"), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


@pytest.fixture(scope="session")
def g27():
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, "Python-Grammar-2.7"), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


@pytest.fixture
def parse(g38):
    p = Parser(g38)
    yield p
    p.release()


@pytest.fixture
def parse27(g27):
    p = Parser(g27)
    yield p
    p.release()


def leaf(text, cls=None):
    return (cls or nl.CNameLiteral, text, None, None)


def sym(cls, *children):
    return (cls, None, None, list(children))


def build(tree):
    return nc.build(tree)
