"""The Python side of the nodes fuzz target: one input is one tree of nodes,
decoded from the bytes, and every slot of every node in it called natively
through the table (the test consumer's call(), as the walkers call them).

Trees: each byte is an instruction for the next child (or the root):
  0-4  a node of the class the next byte picks from the declaration's node
       classes (4: made through a class info, as the factory makes them),
       with a text, a context and a child count from the next bytes
  5    None
  6    an object of the wrong class (an int, a str, a tuple, a list)
  7    an idle node: made, then handed back, so its children are None
At most MAX_NODES nodes and depth MAX_DEPTH, so one input costs a bounded time.

Slots: the slot names of each class's table (`slots(cls)`) with the argument
types the declaration gives each operation (pysource/nodelore/nodelore.decl),
so the calls grow with the table. Arguments come from the input. A call may
raise only what the operations specify: TypeError, IndexError, ValueError,
AttributeError, AssertionError (assertion paths), and NotImplementedError
only where the tree holds a bare CAtomWithTrailers (whose accessors are
answered by its two subclasses alone); anything else fails the check."""

import re

from pysource import nodelore
import nodeconsumer as consumer

MAX_NODES = 80
MAX_DEPTH = 12
ALLOWED = (TypeError, IndexError, ValueError, AttributeError, AssertionError)
TEXTS = [None, "(", ")", "[", "]", "{", "}", ",", ":", "=", "*", "**", "as", ".", "if", "else", "for", "in",
         "await", "from", "import", "not", "->", "x", "1", "'s'", "lambda", ":=", "+", "-", "~", "<", "is", "yield",
         "@", "\n", "pass", "def", "async", "", "/", "+=", "@=", "//=", "...", "r'a'", "b''", "1.5", "0x1f"]
INTS = [0, 1, 2, 3, -1, -2, 5, 2 ** 31, -2 ** 31 - 1, 2 ** 62, -2 ** 63]
WRONG = [7, "str", (), [], 1.5]

# Known faults, left to their owners: (class, operation, exception). A list
# maker's GetSubExpr converts 2*i to an index-sized integer and overflows for
# a huge i, where a position past the children answers None.
KNOWN = set()  # (class, operation, exception) pairs tolerated while a fault is open

CLASSES = []      # node classes, declaration order
ARGS = {}         # operation name -> argument types, from the declaration
SLOTS = {}        # class -> slot names


def setup(decl_path):
    with open(decl_path) as f:
        text = f.read()
    names = ["CNode"] + re.findall(r'^node\("(\w+)"', text, re.M)
    for name in names:
        CLASSES.append(getattr(nodelore, name))
    for sig in re.findall(r'\b(?:op|d|n|method)\("(\w+\([^)]*\))', text):
        name, params = sig[:sig.index("(")], sig[sig.index("(") + 1:-1]
        ARGS.setdefault(name, [p.split()[0] for p in params.split(",") if p.strip()])
    for cls in CLASSES:
        SLOTS[cls] = list(consumer.slots(cls))
    return True


class Reader:
    def __init__(self, data):
        self.data = data
        self.i = 0

    def byte(self):
        if self.i >= len(self.data):
            return 0
        b = self.data[self.i]
        self.i += 1
        return b

    def pick(self, seq):
        return seq[self.byte() % len(seq)]


def decode(r, made, depth=0):
    """One tree entry: a nested (class, text, context, children) tuple for
    consumer.build, or a kept object."""
    op = r.byte() % 8
    if op == 5 or len(made) >= MAX_NODES:
        return None
    if op == 6:
        return r.pick(WRONG)
    cls = r.pick(CLASSES)
    if op == 7:
        node = consumer.build((cls, r.pick(TEXTS), r.byte(), None))
        nodelore.FinishedWithNode(node)
        made.append(node)
        return node
    made.append(cls)
    text = r.pick(TEXTS)
    ctx_kind = r.byte()
    context = ctx_kind if ctx_kind < 200 else r.pick(WRONG + [None, -3])
    count = r.byte() % 7
    children = None
    if count and depth < MAX_DEPTH:
        children = [decode(r, made, depth + 1) for _ in range(count - 1)]
    if op == 4:
        cls = nodelore.CNodeClassInfo(cls, r.byte(), cls.__name__)
    return (cls, text, context, children)


def arg_for(r, kind, nodes):
    if kind in ("size", "int", "int32"):
        return r.pick(INTS)
    if kind in ("text", "str"):
        return r.pick(TEXTS + WRONG[:1])
    if kind in ("flag",):
        return r.byte() & 1
    if kind in ("tuple",):
        return r.pick([(), ("x",), None])
    if kind in ("list",):
        return r.pick([[], list(nodes[:2]), None])
    # a node class or any object
    return r.pick(nodes + [None] + WRONG) if nodes else None


def walk(root):
    seen, stack = [], [root]
    ids = set()
    while stack:
        node = stack.pop()
        if not isinstance(node, nodelore.CNode) or id(node) in ids:
            continue
        ids.add(id(node))
        seen.append(node)
        kids = node.fChildren
        if isinstance(kids, list):
            stack.extend(kids)
    return seen


def one(data):
    r = Reader(bytes(data))
    made = []
    spec = decode(r, made)
    if not isinstance(spec, tuple):
        return
    try:
        root = consumer.build(spec)
    except ALLOWED:
        return
    nodes = walk(root)
    # a bare CAtomWithTrailers answers its accessors with NotImplementedError,
    # and so does every operation that reads one through them
    abstract = any(type(n) is nodelore.CAtomWithTrailers for n in nodes)
    for node in nodes:
        cls = next(c for c in type(node).__mro__ if c in SLOTS)
        for name in SLOTS[cls]:
            args = [arg_for(r, kind, nodes) for kind in ARGS.get(name, ())]
            try:
                consumer.call(node, name, *args)
            except ALLOWED:
                pass
            except Exception as e:
                if isinstance(e, NotImplementedError) and abstract:
                    continue
                if (type(node).__name__, name, type(e)) in KNOWN:
                    continue
                raise AssertionError("%s.%s%r raised %s: %s" % (type(node).__name__, name, tuple(args),
                                                                type(e).__name__, e))
