"""How the checkers feed the grammar engine (tools/check/grammarcheck.py,
tools/check/nodecheck.py, tools/check/astcheck.py and the fuzz harnesses built on
them): the parser driver's tables, the tokens of a reference child turned
into the engine's (type, text, context) triples, and the node factory of
pysource.nodelore behind the test consumer module's converter, fed
natively, as the parser driver builds and feeds it; and the command line
those checkers share."""

import argparse
import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def grammar_arguments(doc, versions, sample_help, files_help):
    """A grammar checker's argument parser, described by `doc`, with
    --version (one of `versions`), --grammar, --sample and --files."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--version", required=True, choices=sorted(versions))
    ap.add_argument("--grammar", help="grammar file (default: resources/pgen-grammars/Python-Grammar-<version>)")
    ap.add_argument("--sample", type=int, help=sample_help)
    ap.add_argument("--files", nargs="+", help=files_help)
    return ap


def grammar_file(args):
    """The grammar file the parsed arguments name: --grammar, or the checkout's of --version."""
    return args.grammar or os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-" + args.version)


def sampled(files, sample):
    """`sample` of the files chosen by a fixed seed, in their order; all of them without a sample."""
    return sorted(random.Random(1).sample(files, min(sample, len(files)))) if sample else files


class Tables:
    """The parser driver's tables: token names from pysource._quickbits,
    operators from optpgen.opmap, the grammar built from the grammar file
    with them."""

    def __init__(self, grammar_path):
        from pysource import _quickbits, optpgen
        self.optpgen = optpgen
        self.names = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
                      if k.startswith("kTokenId_") and isinstance(v, int)}
        self.numbers = {name: number for number, name in self.names.items()}
        self.opmap = dict(optpgen.opmap)
        # The driver's operator table: the standard one with three texts set on top.
        self.driver_opmap = dict(self.opmap, **{"...": 52, "->": 51, ":=": 53})
        self.grammar = optpgen.ParserGenerator(grammar_path, tok_number2name=self.names,
                                               op_text2number=self.opmap).make_grammar()
        self.file_input = self.grammar.symbol2number["file_input"]

    def type_of(self, kind, text):
        """The engine's token number of a child's (kind, text) token."""
        if kind == "OP":
            return self.opmap.get(text, self.numbers["ERRORTOKEN"])
        return self.numbers.get(kind, self.numbers["ERRORTOKEN"])

    def feed(self, tokens, rename=None):
        """(type, text, context) per (kind, text) token, the context its
        index; a NAME whose text `rename` maps is fed as what it maps to."""
        out = []
        for i, (kind, text) in enumerate(tokens):
            if rename and kind == "NAME" and text in rename:
                text = rename[text]
            out.append((self.type_of(kind, text), None if kind == "ENDMARKER" else text, i))
        return out


class NodeParser:
    """The node factory of pysource.nodelore, built as the parser driver
    builds it (its class list from the driver's state-list build, each
    class passed through `wrap` when given), with the engine calling it
    through the test consumer module's converter and the tokens fed natively
    (optpgenconsumer.native_parse, through the parser's table of
    operations). Both consumers are test-only modules (build/testpkg)."""

    def __init__(self, tables, keywords, wrap=None):
        from pysource import nodelore
        import nodeconsumer
        import optpgenconsumer
        cls_list = nodeconsumer.build_cls_for_state_list(tables.grammar)
        if wrap is not None:
            cls_list = [wrap(c) for c in cls_list]
        self.tables = tables
        self.factory = nodelore.CNodeFactory(tables.grammar, cls_list, dict.fromkeys(keywords), tables.names,
                                             tables.driver_opmap)
        self.parser = tables.optpgen.CreateParser(tables.grammar, nodeconsumer.Converter(self.factory),
                                                  promotesinglechild=True)
        self.native_parse = optpgenconsumer.native_parse
        self.finished = nodelore.FinishedWithNode

    def parse(self, feed):
        """The root node of a file's (type, text, context) triples; raises
        the engine's ParseError when it refuses them."""
        return self.native_parse(self.parser, feed, self.tables.file_input)
