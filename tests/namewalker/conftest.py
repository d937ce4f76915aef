"""Shared set-up of the name walker tests: one logical line cut by
pysource.utils, its tokens fed to the grammar engine and the node factory
(each leaf's context its token's index in the line), the walker's records
read back with their infos decoded, and hand-built trees."""

import importlib
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")
ASSERTS = not sys.flags.optimize

from pysource import _quickbits, logicalline, nodelore as nl, optpgen, symbolinfo as si, utils  # noqa: E402

nc = importlib.import_module("nodeconsumer")

TOK_NAMES = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
             if k.startswith("kTokenId_") and isinstance(v, int)}
TOK = {name: number for number, name in TOK_NAMES.items()}
OPS = dict(optpgen.opmap)
OPS.update({"...": 52, "->": 51, ":=": 53})
SKIPPED = {TOK["COMMENT"], TOK["BACKSLASH"]}


def make_grammar(name):
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, name), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


class Parser:
    """Lines of one grammar: the logical line of a text and its tree, whose
    root is the line's statement node."""

    def __init__(self, grammar, keywords):
        cls_list = nc.build_cls_for_state_list(grammar)
        self.factory = nl.CNodeFactory(grammar, cls_list, keywords, TOK_NAMES, OPS)
        self.engine = optpgen.CreateParser(grammar, nc.Converter(self.factory), True)
        self.file_input = grammar.symbol2number["file_input"]
        self.roots = []

    def line(self, text):
        """(tree, logical) of the first logical line of `text`; a compound
        header without a body gets one (a `pass` past the line's tokens)."""
        logical = [lg for lg in utils.GetLogicalsFromText(text) if lg.fToks and
                   not lg.fToks[0].startswith("#")][0]
        e = self.engine
        e.StartParse(self.file_input)
        last = None
        for i, (tok, typ) in enumerate(zip(logical.fToks, logical.fTokTypes)):
            if typ in SKIPPED:
                continue
            if tok in ("async", "await"):
                typ = TOK[tok.upper()]
            e.addtoken(typ, tok, i)
            last = tok
        n = logical.fTokenCount
        e.addtoken(TOK["NEWLINE"], "\n", n)
        if last == ":":
            for k, (typ, tok) in enumerate([(TOK["INDENT"], "    "), (TOK["NAME"], "pass"), (TOK["NEWLINE"], "\n"),
                                            (TOK["DEDENT"], "")]):
                e.addtoken(typ, tok, n + 1 + k)
            n += 4
        e.addtoken(TOK["ENDMARKER"], None, n + 1)
        root = e.GetParseResult()
        self.roots.append(root)
        return root.fChildren[0], logical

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
    import keyword
    p = Parser(g38, {k: None for k in keyword.kwlist})
    yield p
    p.release()


@pytest.fixture
def p27(g27):
    kw = ("and", "as", "assert", "break", "class", "continue", "def", "del", "elif", "else", "except", "exec",
          "finally", "for", "from", "global", "if", "import", "in", "is", "lambda", "not", "or", "pass", "print",
          "raise", "return", "try", "while", "with", "yield")
    p = Parser(g27, {k: None for k in kw})
    yield p
    p.release()


def new_walker(version=(3, 12)):
    try:
        return nl.CNodeWalker(version)
    except NotImplementedError as e:  # the converter the walker holds has not landed in this build
        pytest.skip(str(e))


@pytest.fixture
def walker():
    return new_walker()


def empty_line(text="x"):
    """A logical line to record into (its tokens do not matter to the records)."""
    return utils.GetLogicalsFromText(text)[0]


# --- reading records -------------------------------------------------------------------------

# kind prefix bytes -> kind name ("Set", "Import", ...), longest first
KINDS = sorted(((v, k[1:-len("Prefix")]) for k, v in vars(si).items()
                if k.startswith("k") and k.endswith("Prefix") and isinstance(v, bytes)),
               key=lambda kv: -len(kv[0]))
PACKED = {"ExpressionEquiv", "SetTrailers", "Called", "DiscardCallResultStatement", "TypeParameter",
          "GenericTypeAlias"}


def decode(info):
    """An info as a readable text: "Set", "Import a.b", "WithinExpr 3",
    "SetTrailers('.a', 'v')", a plain equivalent as "= text"."""
    if info.startswith(si.kPlainEquivSpec):
        return "= " + repr(si.packedops.UnpackFields(info)[0])
    for prefix, name in KINDS:
        if info.startswith(prefix):
            if name in PACKED:
                return "%s(%s)" % (name, ", ".join(repr(f) for f in si.packedops.UnpackFields(info)))
            rest = info[len(prefix):].decode("utf-8")
            return name + (" " + rest if rest else "")
    return "= " + info.decode("utf-8")


def records(logical):
    """The line's type equivalents as (name, decoded info)."""
    return [(n.decode("utf-8"), decode(i)) for n, i in logical.fTypeEquivs or []]


def arg_records(logical):
    return [(n.decode("utf-8"), decode(i)) for n, i in logical.fArgTypeEquivs or []]


def walk(walker, parser, text):
    """Walks the first logical line of `text`: its records, decoded."""
    node, logical = parser.line(text)
    walker.Walk(node, logical)
    return records(logical)


# --- hand-built trees ------------------------------------------------------------------------

def L(text, cls=None, ctx=None):
    return (cls or nl.CNameLiteral, text, ctx, None)


def T(text, ctx=None):
    return (nl.CNode, text, ctx, None)


def S(cls, *children):
    return (cls, None, None, list(children))


def build(tree):
    return nc.build(tree)


def traceback_names(excinfo):
    names, tb = [], excinfo.value.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    return names


# --- operations other units of the walker provide ----------------------------------------------

_PENDING = {}


def pending(name, nargs):
    """Whether the walker operation `name` is still a placeholder in this build."""
    if name not in _PENDING:
        w = nl.CNodeWalker.__new__(nl.CNodeWalker)
        try:
            getattr(w, name)(*[None] * nargs)
            _PENDING[name] = False
        except NotImplementedError:
            _PENDING[name] = True
        except Exception:
            _PENDING[name] = False
    return _PENDING[name]


# The visits of calls and trailers and the type equivalents, which many lines reach.
NEEDS_EQUIVS = [("_TypeEquivForNode", 2), ("_AddNodeInfoStr", 2)]
NEEDS_TRAILERS = [("_VisitAtomExpr", 1), ("_VisitPower", 1), ("_VisitAtomPlusTrailers", 2)]


def needs(*ops):
    """Skips the test while one of the walker operations `ops` ((name, nargs)) is a placeholder."""
    missing = [name for name, n in ops if pending(name, n)]
    if missing:
        pytest.skip("not in this build yet: " + ", ".join(missing))
