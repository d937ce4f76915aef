"""Shared set-up of the loop, assignment, test-list, trailer, atom and
type-parameter node tests: lines parsed through the grammar engine and the
node factory (the test module's converter forwards every node to
ConvertSingleNode, as the parser driver does), trees built by hand through the
test module's `build`, and native calls through its `call` and `slots`."""

import importlib
import io
import keyword
import os
import sys
import tokenize

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")

# The test-only importer of the node module, and its converter class.
CONSUMER_MODULE = "nodeconsumer"
CONVERTER_CLASS = "Converter"

ASSERTS = not sys.flags.optimize

from pysource import _quickbits, nodelore as nl, optpgen  # noqa: E402

nc = importlib.import_module(CONSUMER_MODULE)

TOK_NAMES = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
             if k.startswith("kTokenId_") and isinstance(v, int)}
TOK = {name: number for number, name in TOK_NAMES.items()}
OPS = dict(optpgen.opmap)
OPS.update({"...": 52, "->": 51, ":=": 53})
KEYWORDS3 = {k: None for k in keyword.kwlist}
KEYWORDS2 = {k: None for k in ("and", "as", "assert", "break", "class", "continue", "def", "del", "elif", "else",
                               "except", "exec", "finally", "for", "from", "global", "if", "import", "in", "is",
                               "lambda", "not", "or", "pass", "print", "raise", "return", "try", "while", "with",
                               "yield")}


def make_grammar(name):
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, name), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


class Parser:
    """A grammar with its factory and the test module's converter: text fed
    token by token (context: the token's index), the first statement back."""

    def __init__(self, grammar, keywords):
        cls_list = nc.build_cls_for_state_list(grammar)
        self.factory = nl.CNodeFactory(grammar, cls_list, keywords, TOK_NAMES, OPS)
        self.engine = optpgen.CreateParser(grammar, getattr(nc, CONVERTER_CLASS)(self.factory), True)
        self.file_input = grammar.symbol2number["file_input"]
        self.roots = []

    @staticmethod
    def tokens(text):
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

    def stmt(self, text):
        if not text.endswith("\n"):
            text += "\n"
        e = self.engine
        e.StartParse(self.file_input)
        for i, (number, value) in enumerate(self.tokens(text)):
            e.addtoken(number, value, i)
        root = e.GetParseResult()
        self.roots.append(root)
        return root.fChildren[0]

    def release(self):
        for root in self.roots:
            nl.FinishedWithNode(root)
        self.roots = []


@pytest.fixture(scope="session")
def g38():
    return make_grammar("Python-Grammar-3.8")


@pytest.fixture(scope="session")
def g27():
    return make_grammar("Python-Grammar-2.7")


@pytest.fixture
def p38(g38):
    p = Parser(g38, KEYWORDS3)
    yield p
    p.release()


@pytest.fixture
def p27(g27):
    p = Parser(g27, KEYWORDS2)
    yield p
    p.release()


def leaves(node):
    if node is None:
        return None
    if node.fChildren is None:
        return [node.fText]
    out = []
    for c in node.fChildren:
        out.extend(leaves(c) or [])
    return out


def src(node):
    """The leaf texts under a node joined by blanks."""
    return None if node is None else " ".join(leaves(node))


# --- hand-built trees ------------------------------------------------------------------------

def L(text, cls=None):
    """A leaf: a name leaf unless another class is given."""
    return (cls or nl.CNameLiteral, text, None, None)


def K(text):
    return (nl.CKeywordLiteral, text, None, None)


def T(text):
    """An operator token leaf (a plain CNode, as the factory makes them)."""
    return (nl.CNode, text, None, None)


def S(cls, *children):
    return (cls, None, None, list(children))


def build(tree):
    return nc.build(tree)


def idle(cls):
    """A node of `cls` as it is on a free list: no children, text or context."""
    info = nl.CNodeClassInfo(cls, 300, "x")
    tree = build((info, None, None, [L("a")]))
    nl.FinishedWithNode(tree)
    return tree
