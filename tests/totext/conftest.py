"""Shared set-up of the converter's tests: lines parsed through the grammar
engine and the node factory (as the parser driver feeds it), trees built by
hand through the node test module."""

import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

from pysource import _quickbits  # noqa: E402
from nodetrees import OPS, TOK, L, S, TreeParser, build, g27, g38, released  # noqa: E402,F401

sym = S


class Parser(TreeParser):
    """Statements fed token by token (context: the token's index); the
    statement's node back (a lone expression is its expression's node)."""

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


@pytest.fixture
def parse(g38):
    yield from released(Parser(g38))


@pytest.fixture
def parse27(g27):
    yield from released(Parser(g27))


def leaf(text, cls=None):
    return L(text, cls)
