import io
import keyword
import os
import sys
import tokenize

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")
PY313 = sys.version_info >= (3, 13)

if not PY313:
    from pysource import _quickbits, nodelore, optpgen
    import nodeconsumer

    # The parser driver's tables: token names from _quickbits, the operator
    # map of the grammar engine with the three the driver adds.
    TOK_NAMES = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
                 if k.startswith("kTokenId_") and isinstance(v, int)}
    TOK = {name: number for number, name in TOK_NAMES.items()}
    OPS = dict(optpgen.opmap)
    OPS.update({"...": 52, "->": 51, ":=": 53})
    KEYWORDS = {k: None for k in keyword.kwlist}


def make_grammar(name):
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, name), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


@pytest.fixture(scope="session")
def g38():
    return make_grammar("Python-Grammar-3.8")


@pytest.fixture(scope="session")
def g27():
    return make_grammar("Python-Grammar-2.7")


class Driver:
    """The grammar engine fed token by token through the node factory, as the
    parser driver feeds it (context: the token's index)."""

    def __init__(self, grammar, cls_list=None, keywords=None):
        self.grammar = grammar
        self.cls_list = cls_list if cls_list is not None else nodeconsumer.build_cls_for_state_list(grammar)
        self.factory = nodelore.CNodeFactory(grammar, self.cls_list, KEYWORDS if keywords is None else keywords,
                                             TOK_NAMES, OPS)
        self.converter = nodeconsumer.Converter(self.factory)
        self.parser = optpgen.CreateParser(grammar, self.converter, True)
        self.file_input = grammar.symbol2number["file_input"]

    def tokens(self, text):
        out = []
        for t in tokenize.generate_tokens(io.StringIO(text).readline):
            kind = tokenize.tok_name[t.type]
            if kind in ("NL", "COMMENT"):
                continue
            if kind == "OP":
                number = OPS[t.string]
            elif kind == "NAME" and t.string in ("async", "await"):
                number = TOK[t.string.upper()]
            else:
                number = TOK[kind]
            out.append((number, None if kind == "ENDMARKER" else t.string))
        return out

    def parse(self, text):
        p = self.parser
        p.StartParse(self.file_input)
        for i, (number, value) in enumerate(self.tokens(text)):
            p.addtoken(number, value, i)
        return p.GetParseResult()

    def discard(self, tree):
        nodeconsumer.discard_nodes(self.factory, tree)


@pytest.fixture
def drive38(g38):
    return Driver(g38)


def walk(node):
    """Every node of a tree, in pre-order."""
    out = [node]
    for c in node.fChildren or ():
        out.extend(walk(c))
    return out
