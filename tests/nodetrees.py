"""Parse trees for the node tests: source lines fed through the grammar engine
and the node factory token by token, as the parser driver feeds them (each
token's context is its index; the test module's converter forwards every node
to ConvertSingleNode), trees built by hand through the test module's `build`,
and the readable forms the tests compare."""

import functools
import io
import keyword
import os
import tokenize

import pytest

from pysource import _quickbits, nodelore as nl, optpgen
import nodeconsumer as nc

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")

# The parser driver's tables: token names from _quickbits, the operator map of
# the grammar engine with the three the driver adds.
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


@functools.lru_cache(maxsize=None)
def make_grammar(name):
    return optpgen.ParserGenerator(os.path.join(GRAMMARS, name), tok_number2name=TOK_NAMES,
                                   op_text2number=OPS).make_grammar()


def py27_driver():
    """The parser driver for Python 2.7: its own grammar, and the keywords of
    that language (print and exec among them)."""
    kw = [k for k in keyword.kwlist if k not in ("nonlocal", "True", "False", "None", "async", "await")]
    return nl.CPGenParserImpl((2, 7, 18), nl.kPy2DefaultGrammar, kw + ["print", "exec"], False)


def tokens(text):
    """(token number, value) of every token the engine is fed for `text`."""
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


class TreeParser:
    """One grammar with its factory, the test module's converter and the
    engine. `parse` gives a file's root for the caller to `discard`;
    `parse_file`, `stmt` and `expr` keep their roots until `release`."""

    def __init__(self, grammar, keywords=None, cls_list=None):
        self.grammar = grammar
        self.cls_list = cls_list if cls_list is not None else nc.build_cls_for_state_list(grammar)
        self.factory = nl.CNodeFactory(grammar, self.cls_list, KEYWORDS3 if keywords is None else keywords,
                                       TOK_NAMES, OPS)
        self.converter = nc.Converter(self.factory)
        self.engine = self.parser = optpgen.CreateParser(grammar, self.converter, True)
        self.file_input = grammar.symbol2number["file_input"]
        self.roots = []

    tokens = staticmethod(tokens)

    def parse(self, text):
        e = self.engine
        e.StartParse(self.file_input)
        for i, (number, value) in enumerate(tokens(text)):
            e.addtoken(number, value, i)
        return e.GetParseResult()

    def discard(self, tree):
        nc.discard_nodes(self.factory, tree)

    def parse_file(self, text):
        root = self.parse(text)
        self.roots.append(root)
        return root

    def stmt(self, text):
        """The node of the first statement of `text` (one line, or a header
        with its suite)."""
        if not text.endswith("\n"):
            text += "\n"
        return self.parse_file(text).fChildren[0]

    def expr(self, text):
        return self.stmt(text)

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


def released(parser):
    """A fixture's parser: yielded to the test, its trees handed back after it."""
    yield parser
    parser.release()


@pytest.fixture
def p38(g38):
    yield from released(TreeParser(g38, KEYWORDS3))


@pytest.fixture
def p27(g27):
    yield from released(TreeParser(g27, KEYWORDS2))


# --- readable forms ------------------------------------------------------------------------

def texts(nodes):
    """The texts of a list of leaves."""
    return [n.fText for n in nodes]


def leaves(node):
    """The leaf texts under a node, in order."""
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


def walk(node):
    """Every node of a tree, in pre-order."""
    out = [node]
    for c in node.fChildren or ():
        out.extend(walk(c))
    return out


def traceback_names(excinfo):
    """The function names of an exception's traceback entries, innermost last."""
    names, tb = [], excinfo.value.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    return names


# --- hand-built trees ----------------------------------------------------------------------

def L(text, cls=None, ctx=None):
    """A leaf tuple for `build`: a name leaf unless another class is given."""
    return (cls or nl.CNameLiteral, text, ctx, None)


def K(text):
    """A keyword leaf."""
    return (nl.CKeywordLiteral, text, None, None)


def T(text, ctx=None):
    """An operator or keyword token leaf (a plain CNode, as the factory makes them)."""
    return (nl.CNode, text, ctx, None)


def S(cls, *children):
    """A symbol node tuple for `build`."""
    return (cls, None, None, list(children))


def build(tree):
    return nc.build(tree)


def idle(cls):
    """A node of `cls` as it is on a free list: no children, text or context."""
    info = nl.CNodeClassInfo(cls, 300, "x")
    tree = build((info, None, None, [L("a")]))
    nl.FinishedWithNode(tree)
    return tree


def random_shape(rng, depth, cls, *, classes, leaf_classes, texts, contexts, max_depth, max_children,
                 p_none, p_odd, p_leaf):
    """A random tree tuple for `build` under a node of `cls`: a leaf of
    `cls` past `max_depth` (or by chance), else up to `max_children` children,
    each None, an entry that is no node, a leaf of `leaf_classes` or a
    subtree of `classes`, by the cumulative chances `p_none`, `p_odd`,
    `p_leaf`."""
    if depth > max_depth or rng.random() < 0.3:
        return (cls, rng.choice(texts), rng.choice(contexts), None)
    children = []
    for _ in range(rng.randrange(0, max_children)):
        r = rng.random()
        if r < p_none:
            children.append(None)
        elif r < p_odd:
            children.append(rng.choice([3, "s"]))
        elif r < p_leaf:
            children.append((rng.choice(leaf_classes), rng.choice(texts), rng.randrange(0, 9), None))
        else:
            children.append(random_shape(rng, depth + 1, rng.choice(classes), classes=classes,
                                         leaf_classes=leaf_classes, texts=texts, contexts=contexts,
                                         max_depth=max_depth, max_children=max_children, p_none=p_none,
                                         p_odd=p_odd, p_leaf=p_leaf))
    return (cls, None, None, children)


def call_slots(rng, node, cls, *, indexed, indexes, texts, allowed):
    """Every slot of `cls` called on `node` through its table (the test
    module's `call`): an index drawn from `indexes` for the slots named in
    `indexed`, a text drawn from `texts` for _DoesChildTextMatch, none for
    the others; an exception of `allowed` is what a slot may raise."""
    for slot in nc.slots(cls):
        args = [rng.choice(indexes)] if slot in indexed else []
        if slot == "_DoesChildTextMatch":
            args = [rng.choice(texts)]
        try:
            nc.call(node, slot, *args)
        except allowed:
            pass


def maybe_release(rng, node):
    """Half the time, hands `node` back to its free list (a None entry or one
    that is no node refuses with AttributeError)."""
    if rng.random() < 0.5:
        try:
            nl.FinishedWithNode(node)
        except AttributeError:
            pass
