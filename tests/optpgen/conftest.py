import os

import pytest

from pysource import _quickbits, optpgen

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")

# The parser driver's tables: token names from _quickbits, operators from optpgen.
TOK_NAMES = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
             if k.startswith("kTokenId_") and isinstance(v, int)}
TOK = {name: number for number, name in TOK_NAMES.items()}


def make_grammar(path):
    return optpgen.ParserGenerator(path, tok_number2name=TOK_NAMES, op_text2number=dict(optpgen.opmap)).make_grammar()


@pytest.fixture(scope="session")
def g38():
    return make_grammar(os.path.join(GRAMMARS, "Python-Grammar-3.8"))


@pytest.fixture(scope="session")
def g27():
    return make_grammar(os.path.join(GRAMMARS, "Python-Grammar-2.7"))


TOY = """\
file: (stmt | NEWLINE)* ENDMARKER
stmt: NAME '=' expr NEWLINE | 'pass' NEWLINE
expr: term ('+' term)*
term: NAME | NUMBER | '(' expr ')'
"""


@pytest.fixture
def toy(tmp_path):
    path = tmp_path / "toy"
    path.write_text(TOY)
    return make_grammar(str(path))


def words(text):
    """(type, value, context) of blank-separated words; NL is a NEWLINE, and
    the end marker is added."""
    out = []
    for i, w in enumerate(text.split()):
        if w == "NL":
            out.append((TOK["NEWLINE"], "\n", i))
        elif w[0].isalpha() or w[0] == "_":
            out.append((TOK["NAME"], w, i))
        elif w[0].isdigit():
            out.append((TOK["NUMBER"], w, i))
        else:
            out.append((optpgen.opmap.get(w, TOK["ERRORTOKEN"]), w, i))
    out.append((TOK["ENDMARKER"], None, len(out)))
    return out


def feed(parser, text, start=None):
    parser.StartParse(start)
    r = None
    for tok in words(text):
        r = parser.addtoken(*tok)
    return r
