import os
import sys

here = os.path.dirname(__file__)
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))

import io  # noqa: E402
import keyword  # noqa: E402
import tokenize  # noqa: E402

import pytest  # noqa: E402

GRAMMARS = os.path.join(here, "..", "..", "resources", "pgen-grammars")


class Parser:
    """Source text through the grammar engine and the node factory, fed token
    by token as the parser driver feeds it; trees go back to the free lists."""

    def __init__(self, grammar_name):
        from pysource import _quickbits, nodelore, optpgen
        import nodeconsumer

        self.names = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
                      if k.startswith("kTokenId_") and isinstance(v, int)}
        self.numbers = {name: number for number, name in self.names.items()}
        self.ops = dict(optpgen.opmap, **{"...": 52, "->": 51, ":=": 53})
        grammar = optpgen.ParserGenerator(os.path.join(GRAMMARS, grammar_name), tok_number2name=self.names,
                                          op_text2number=self.ops).make_grammar()
        self.factory = nodelore.CNodeFactory(grammar, nodeconsumer.build_cls_for_state_list(grammar),
                                             {k: None for k in keyword.kwlist}, self.names, self.ops)
        self.parser = optpgen.CreateParser(grammar, nodeconsumer.Converter(self.factory), True)
        self.file_input = grammar.symbol2number["file_input"]
        self.consumer = nodeconsumer

    def parse(self, text):
        p = self.parser
        p.StartParse(self.file_input)
        i = 0
        for t in tokenize.generate_tokens(io.StringIO(text).readline):
            kind = tokenize.tok_name[t.type]
            if kind in ("NL", "COMMENT"):
                continue
            number = self.ops[t.string] if kind == "OP" else self.numbers[kind]
            p.addtoken(number, None if kind == "ENDMARKER" else t.string, i)
            i += 1
        return p.GetParseResult()

    def discard(self, tree):
        self.consumer.discard_nodes(self.factory, tree)


@pytest.fixture(scope="session")
def parser38():
    return Parser("Python-Grammar-3.8")
