"""Checks the node factory's typed trees against the interpreters' own parsers.

    nodecheck.py --version 3.8|2.7 [--sample N] [--files PATH ...] [--jobs N]
                 [--passes N] [--ours stub] [--lib DIR]

Corpus: for the 3.8 grammar every .py file of the 3.8 to 3.12 standard
libraries (pyenv's interpreters; no site-packages), for the 2.7 grammar
those of 2.7; a text met twice (the same file in two versions) is checked
once. Children of the reference interpreter (3.8 or 2.7, which still have
the `parser` module; tools/check/nodecheck_child.py) read and tokenize each file
as tools/check/grammarcheck.py's children do and send the tokens and the raw
tree of `parser.st2list(parser.suite(text))`; files that parser refuses are
counted and left out (newer syntax is not the 3.8 grammar's). With --lib the
corpus is the .py files below the directories given (any code, such as
installed packages) instead.

Here the tokens go through pysource.optpgen with the grammar file and the
parser driver's tables into pysource.nodelore's node factory (through the
test consumer module's converter, which calls ConvertSingleNode as the
driver does), and the typed tree that comes back is compared, node for
node, with the typed tree derived from the reference tree by the node
model's rules (reference_tree below): class, state name, text, context and
children of every node. The tree is then handed back; with --passes 2 the
corpus is run again and no node may be created the second time (counted by
the class callables the factory is given and by node identity).

Left out, each counted under its reason (all but "refused" listed):
  refused          the reference parser refuses the text (newer syntax);
  tokenize         the reference's tokenize module fails on a text its parser
                   takes, or gives an ERRORTOKEN in it (no token stream to feed);
  unreadable       the reference cannot read or decode the file.

Expected differences, each counted under its reason:
  print_function   2.7 only: after `from __future__ import print_function` the
                   interpreter's parser takes `print` as a name; verified per
                   file by feeding every `print` as a plain name.

Prints one report; exits 1 when an unexpected difference was found.
"""

import argparse
import io
import json
import os
import subprocess
import sys
import token
import time

from enginefeed import NodeParser, Tables, grammar_arguments, grammar_file, sampled  # noqa: F401
from refchildren import add_lib_option, child_records, distinct, lib_files, pyenv_exe, stdlib_files  # noqa: F401

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "nodecheck_child.py")
REFERENCE = {"3.8": "3.8.18", "2.7": "2.7.18"}
LIBRARIES = {"3.8": ["3.8.18", "3.9.18", "3.10.13", "3.11.7", "3.12.1"], "2.7": ["2.7.18"]}
LAYOUT = ("NEWLINE", "INDENT", "DEDENT", "ENDMARKER")

# The typing rules, written out here from the node model's description (not
# read from pysource.nodelore, whose tables are what is being checked).
#
# The parser driver's initial table from state name to node class.
INITIAL_CLS_FOR_STATE = [
    ("NAME", "CNameLiteral"), ("STRING", "CStringLiteral"), ("NUMBER", "CNumberLiteral"),
    ("ELLIPSIS", "CExpression"), ("with_stmt", "CWithStmt"), ("with_item", "CWithItem"),
    ("pass_stmt", "CPassStmt"), ("expr_stmt", "CExprStmt"), ("return_stmt", "CReturnStmt"),
    ("power", "CPower"), ("trailer", "CTrailer"), ("atom", "CAtom"), ("funcdef", "CFuncdefStmt"),
    ("global_stmt", "CGlobalStmt"), ("nonlocal_stmt", "CNonlocalStmt"), ("lambdef", "CLambdaExpr"),
    ("lambdef_nocond", "CLambdaExpr"), ("parameters", "CParametersNode"),
    ("typedargslist", "CDefiningArglistNode"), ("varargslist", "CDefiningArglistNode"),
    ("arglist", "CUsedArglistNode"), ("argument", "CSingleUsedArgumentNode"), ("classdef", "CClassdefStmt"),
    ("for_stmt", "CForStmt"), ("import_name", "CImportNamesStmt"), ("import_from", "CFromImportStmt"),
    ("comp_for", "CCompForNode"), ("sync_comp_for", "CCompForNode"), ("list_for", "CCompForNode"),
    ("factor", "CFactorExpr"),
]
# The rule names the node classes declare, added on top when a driver builds
# its state list.
DECLARED_RULES = [
    ("test", "CIfElseExpression"),
    ("or_test", "COperatorExpression"), ("and_test", "COperatorExpression"),
    ("not_test", "COperatorExpression"), ("comparison", "COperatorExpression"),
    ("expr", "COperatorExpression"), ("xor_expr", "COperatorExpression"),
    ("and_expr", "COperatorExpression"), ("shift_expr", "COperatorExpression"),
    ("arith_expr", "COperatorExpression"), ("term", "COperatorExpression"),
    ("star_expr", "CStarExpression"), ("fpdef", "CFunctionParameterDef"), ("tfpdef", "CFunctionParameterDef"),
    ("fplist", "CDefiningArglistNode"), ("if_stmt", "CIfStmt"), ("del_stmt", "CDelStmt"),
    ("decorator", "CSingleDecorator"), ("dotted_name", "CDottedName"), ("decorators", "CMultipleDecorators"),
    ("except_clause", "CExceptClause"), ("annassign", "CAnnotatedAssignNode"), ("yield_expr", "CYieldExpr"),
    ("yield_arg", "CYieldArg"), ("exprlist", "CTestListStarExpr"), ("testlist", "CTestListStarExpr"),
    ("testlist_star_expr", "CTestListStarExpr"), ("testlist_comp", "CTestListStarExpr"),
    ("listmaker", "CListmakerNode"), ("atom_expr", "CAtomExpr"), ("power", "CPower"),
    ("namedexpr_test", "CNamedExpr"),
]
CLS_FOR_STATE = dict(INITIAL_CLS_FOR_STATE + DECLARED_RULES)
TOK_NAME = 1
TOK_NEWLINE = 4
TOK_AWAIT = 55
TOK_ASYNC = 56
KEYWORD = ("CKeywordLiteral", "KEYWORD")


class ReferenceError_(Exception):
    """The reference tree and the tokens do not line up."""


def reference_tree(flat, feed, keywords, tables, rename=None):
    """The typed tree that the node factory must build for one file, from the
    reference parser's raw tree (flat pre-order entries, nodecheck_child.py)
    and the tokens fed (type, text, context): a node is
    (class name, state name, text, context, children or None).

    The rules: a symbol whose raw node has one child is that child (the
    grammar engine's promotion); a symbol with exactly two children whose
    second is a NEWLINE leaf is its first child (the factory's NEWLINE
    collapse); any other symbol is a node of the class the state table gives
    its name (CNode when none), named by the symbol, with the context of its
    first token. A leaf is the token fed at its place: a NAME whose text is a
    keyword, and every AWAIT and ASYNC token, is a CKeywordLiteral named
    "KEYWORD"; any other leaf has the class the state table gives the name
    the running interpreter's `token` module has for its number, and the name
    the driver's token table has for it. `rename` maps a reference leaf text
    to the text fed in its place."""
    leaf_i = 0
    root = None
    stack = []  # [entry, remaining count, typed children]
    pos = 0
    n_entries = len(flat)
    while pos < n_entries:
        name, second = flat[pos]
        pos += 1
        if isinstance(second, int):
            stack.append([name, second, []])
            continue
        if leaf_i >= len(feed):
            raise ReferenceError_("more leaves than tokens")
        type_, text, context = feed[leaf_i]
        tok_kind = name
        fed_name = tables.names.get(type_)
        if tok_kind in LAYOUT or fed_name in LAYOUT:
            if tok_kind != fed_name:
                raise ReferenceError_("leaf %d: %s in the reference, %s fed" % (leaf_i, tok_kind, fed_name))
        elif (rename.get(second, second) if rename else second) != text:
            raise ReferenceError_("leaf %d: %r in the reference, %r fed" % (leaf_i, second, text))
        leaf_i += 1
        node = typed_leaf(type_, text, context, keywords, tables)
        # Close every symbol that this leaf completes.
        while True:
            if not stack:
                root = node
                break
            top = stack[-1]
            top[2].append(node)
            top[1] -= 1
            if top[1] > 0:
                break
            stack.pop()
            kids = top[2]
            if len(kids) == 1:
                node = kids[0]
            elif len(kids) == 2 and kids[1][4] is None and kids[1][5] == TOK_NEWLINE:
                node = kids[0]
            else:
                node = (CLS_FOR_STATE.get(top[0], "CNode"), top[0], None, first_context(kids[0]),
                        kids, None)
    if stack or root is None:
        raise ReferenceError_("unbalanced tree")
    if leaf_i != len(feed):
        raise ReferenceError_("%d leaves for %d tokens" % (leaf_i, len(feed)))
    return root


def typed_leaf(type_, text, context, keywords, tables):
    if (type_ == TOK_NAME and text in keywords) or type_ in (TOK_AWAIT, TOK_ASYNC):
        cls, state = KEYWORD
    else:
        cls = CLS_FOR_STATE.get(token.tok_name.get(type_), "CNode")
        state = tables.names.get(type_)
    return (cls, state, text, context, None, type_)


def reference_from_raw(raw, keywords, tables):
    """The typed tree for the grammar engine's own raw tree (the nested
    (type, text, context, children) tuples it builds without a converter,
    single children already promoted), by the same rules as
    reference_tree: the NEWLINE collapse, the classes and names of symbols
    and leaves. For token streams that no reference parser has seen."""
    symbols = tables.grammar.number2symbol
    done = []
    stack = [(raw, False)]
    while stack:
        node, expanded = stack.pop()
        type_, text, context, children = node
        if children is None:
            done.append(typed_leaf(type_, text, context, keywords, tables))
            continue
        if not expanded:
            stack.append((node, True))
            stack.extend((child, False) for child in reversed(children))
            continue
        kids = done[len(done) - len(children):]
        del done[len(done) - len(children):]
        if len(kids) == 2 and kids[1][4] is None and kids[1][5] == TOK_NEWLINE:
            done.append(kids[0])
        else:
            name = symbols.get(type_)
            done.append((CLS_FOR_STATE.get(name, "CNode"), name, text, context, kids, None))
    return done[0]


def first_context(node):
    while node[4] is not None:
        node = node[4][0]
    return node[3]


def describe(ref):
    return "%s %s %r @%r" % (ref[0], ref[1], ref[2], ref[3])


def first_difference(ours, ref, seen=None):
    """Where our node tree and the typed reference tree differ (None when they
    do not). `seen`, when given, collects every node object of ours."""
    stack = [(ours, ref, "root")]
    while stack:
        node, r, path = stack.pop()
        if seen is not None:
            seen[id(node)] = node
        cls = type(node).__name__
        if cls != r[0]:
            return "%s: class %s here, %s in the reference" % (path, cls, describe(r))
        if node.fClsInfo is None:
            return "%s: no class info (%s)" % (path, describe(r))
        state = node.GetStateName()
        if state != r[1]:
            return "%s: state %r here, %s in the reference" % (path, state, describe(r))
        text = node.fText
        if text != r[2] or type(text) is not type(r[2]):
            return "%s: text %r here, %s in the reference" % (path, text, describe(r))
        if node.fContext != r[3]:
            return "%s: context %r here, %s in the reference" % (path, node.fContext, describe(r))
        kids, rkids = node.fChildren, r[4]
        if (kids is None) != (rkids is None):
            return "%s: children %s here, %s in the reference" % (
                path, "None" if kids is None else len(kids), "None" if rkids is None else len(rkids))
        if kids is None:
            continue
        if type(kids) is not list or len(kids) != len(rkids):
            return "%s (%s): %d children here, %d in the reference" % (path, describe(r), len(kids), len(rkids))
        for i in range(len(kids) - 1, -1, -1):
            stack.append((kids[i], rkids[i], "%s/%s[%d]" % (path, r[1], i)))
    return None


# Our side: SIDES[name](tables, keywords) gives an object with parse(feed) ->
# root node, discard(root), and created() -> the nodes its class callables
# have made so far.
def native_ours(tables, keywords):
    """The factory of pysource.nodelore as the parser driver builds and
    feeds it (enginefeed.NodeParser), each node its class callables make
    counted."""
    made = [0]

    class Counting:
        """A class callable: makes a node of `cls` and counts it."""
        __slots__ = ("cls",)

        def __init__(self, cls):
            self.cls = cls

        def __call__(self, info):
            made[0] += 1
            return self.cls(info)

    nodes = NodeParser(tables, keywords, Counting)

    class Side:
        def parse(self, feed):
            return nodes.parse(feed)

        def discard(self, node):
            nodes.finished(node)

        def created(self):
            return made[0]

    return Side()


def stub_ours(tables, keywords):
    """A stand-in for our side while the factory is not built: plain Python
    nodes typed by the reference's own table (so it agrees by construction;
    the harness tests break it on purpose)."""
    names = tables.names
    symbols = tables.grammar.number2symbol
    made = [0]

    class Info:
        def __init__(self, cls, number, name):
            self.cls, self.number, self.name = cls, number, name

    classes = {}

    def node_class(name):
        if name not in classes:
            classes[name] = type(name, (StubNode,), {})
        return classes[name]

    class StubNode:
        __slots__ = ("fChildren", "fText", "fContext", "fClsInfo")

        def __init__(self, info):
            self.fClsInfo = info
            self.fChildren = self.fText = self.fContext = None

        def GetStateName(self):
            return self.fClsInfo.name

    infos = {}

    def info_for(type_, text):
        if (type_ == TOK_NAME and text in keywords) or type_ in (TOK_AWAIT, TOK_ASYNC):
            key = "KEYWORD"
            if key not in infos:
                infos[key] = Info("CKeywordLiteral", 1, "KEYWORD")
            return infos[key]
        if type_ not in infos:
            name = symbols.get(type_) or names.get(type_)
            state = symbols.get(type_) or token.tok_name.get(type_)
            infos[type_] = Info(CLS_FOR_STATE.get(state, "CNode"), type_, name)
        return infos[type_]

    class Converter(tables.optpgen.NodeConverter):
        def convert(self, type_, value, context, children):
            if value is None and children is not None and len(children) == 2 and \
                    children[1].fClsInfo.number == TOK_NEWLINE:
                return children[0]
            info = info_for(type_, value)
            made[0] += 1
            node = node_class(info.cls)(info)
            node.fText, node.fContext, node.fChildren = value, context, children
            return node

    parser = tables.optpgen.CreateParser(tables.grammar, Converter(), promotesinglechild=True)

    class Side:
        def parse(self, feed):
            parser.StartParse(tables.file_input)
            for t, text, i in feed:
                parser.addtoken(t, text, i)
            return parser.GetParseResult()

        def discard(self, node):
            pass

        def created(self):
            return made[0]

    return Side()


SIDES = {"native": native_ours, "stub": stub_ours}


def records(exe, files, jobs):
    """The child records of the files, from `jobs` children of `exe` at once
    (in no fixed order), then a record of the children's exit statuses."""
    return child_records(exe, CHILD, files, jobs)


class Checker:
    def __init__(self, version, grammar_path, side="native"):
        self.version = version
        self.tables = Tables(grammar_path)
        self.side_name = side
        self.side = None
        self.keywords = None

    def start(self, kwlist):
        self.keywords = frozenset(kwlist)
        self.side = SIDES[self.side_name](self.tables, self.keywords)
        self.scratch = SIDES[self.side_name](self.tables, self.keywords) if self.version == "2.7" else None

    def check(self, rec, seen=None):
        """None when our tree and the reference agree for this record, else
        what differs; the tree is handed back either way. Printed output of
        the hand-back (deep trees) is collected in self.printed.

        A 2.7 file that names print_function is first fed as it is through a
        second factory of its own (the scratch side): where the grammar
        refuses it, the engine drops the nodes it held, and on the scratch
        side that loss stays out of the free lists whose reuse a later pass
        checks. Accepted there, it is checked as any file; refused, it is
        checked with every `print` renamed."""
        if self.version != "2.7" or not rec.get("print_function"):
            return self.check_once(self.side, rec, None, seen)
        plain = self.check_once(self.scratch, rec, None, None)
        if plain is None:
            return self.check_once(self.side, rec, None, seen)
        if self.check_once(self.side, rec, {"print": "__print__"}, seen) is None:
            return "expected:print_function"
        return plain

    def check_once(self, side, rec, rename, seen):
        feed = self.tables.feed(rec["tokens"], rename)
        try:
            ref = reference_tree(rec["tree"], feed, self.keywords, self.tables, rename)
        except ReferenceError_ as e:
            return "reference: %s" % e
        try:
            ours = side.parse(feed)
        except Exception as e:
            return "ours: %s: %s" % (type(e).__name__, e)
        try:
            diff = first_difference(ours, ref, seen)
        except Exception as e:  # not a node where one must be
            diff = "%s: %s" % (type(e).__name__, e)
        finally:
            self.discard(side, ours)
        return diff and "shape: " + diff

    printed = ""

    def discard(self, side, node):
        saved, sys.stdout = sys.stdout, io.StringIO()
        try:
            side.discard(node)
        finally:
            self.printed += sys.stdout.getvalue()
            sys.stdout = saved


def run(version, files, grammar_path, out, jobs=3, passes=1, side="native"):
    exe = pyenv_exe(REFERENCE[version])
    checker = Checker(version, grammar_path, side)
    checker.start(header_kwlist(exe))  # the keywords of the grammar's own interpreter
    files, duplicates = distinct(files)
    counts = {"files": len(files), "duplicates": duplicates, "checked": 0}
    skipped = {}
    expected = {"print_function": 0}
    unexpected = []
    started = time.time()
    created = []
    seen = {} if passes > 1 else None
    fresh_after_first = 0
    statuses = []
    making = []  # files of later passes that made nodes
    for pass_i in range(passes):
        before = checker.side.created()
        for rec in records(exe, files, jobs):  # read again each pass: a corpus's trees do not fit in memory
            if "statuses" in rec:
                statuses += rec["statuses"]
                continue
            if "skip" in rec:
                if pass_i == 0:
                    skipped.setdefault(rec["skip"], []).append("%s (%s)" % (rec["file"], rec.get("error", "")))
                continue
            known = len(seen) if seen is not None and pass_i > 0 else None
            made = checker.side.created()
            diff = checker.check(rec, seen)
            if known is not None and (len(seen) != known or checker.side.created() != made):
                fresh_after_first += len(seen) - known
                making.append("%s: %d created, %d new objects (pass %d)"
                              % (rec["file"], checker.side.created() - made, len(seen) - known, pass_i + 1))
            if pass_i > 0:
                if diff and diff != "expected:print_function":
                    unexpected.append("%s (pass %d): %s" % (rec["file"], pass_i + 1, diff))
                continue
            counts["checked"] += 1
            if diff == "expected:print_function":
                expected["print_function"] += 1
            elif diff:
                unexpected.append("%s: %s" % (rec["file"], diff))
        created.append(checker.side.created() - before)
    if any(statuses):
        unexpected.append("a reference child failed with status %s" % statuses)

    out.write("typed trees of the %s grammar against the parser of Python %s (%s)\n"
              % (os.path.basename(grammar_path), version, exe))
    out.write("  %(files)d distinct files (%(duplicates)d copies left out), %(checked)d checked\n" % counts)
    for reason in sorted(skipped):
        out.write("  left out, %s: %d\n" % (reason, len(skipped[reason])))
        if reason != "refused":  # the reference parser's refusals are newer syntax, and many
            for what in sorted(skipped[reason]):
                out.write("    %s\n" % what[:200])
    for reason, n in expected.items():
        if n:
            out.write("  expected differences, %s: %d\n" % (reason, n))
    for i, n in enumerate(created):
        out.write("  pass %d: %d nodes created\n" % (i + 1, n))
    if passes > 1:
        out.write("  nodes met after the first pass that it did not hand out: %d\n" % fresh_after_first)
        if any(created[1:]) or fresh_after_first:
            unexpected.append("later passes created nodes: %s, %d new objects" % (created[1:], fresh_after_first))
            unexpected.extend("  " + m for m in making[:20])
    deep = checker.printed.count("depth too great")
    if checker.printed:
        out.write("  printed while handing back: %d lines (%d \"depth too great\")\n"
                  % (checker.printed.count("\n"), deep))
    out.write("  unexpected differences: %d\n" % len(unexpected))
    for u in unexpected[:50]:
        out.write("    " + u + "\n")
    out.write("  %.1f s\n" % (time.time() - started))
    return 1 if unexpected else 0


def header_kwlist(exe):
    return json.loads(subprocess.run([exe, "-c", "import keyword, json; print(json.dumps(keyword.kwlist))"],
                                     capture_output=True, text=True).stdout)


def main(argv=None):
    ap = grammar_arguments(__doc__, REFERENCE, "check this many library files, chosen by a fixed seed",
                           "check these files instead of the libraries")
    ap.add_argument("--jobs", type=int, default=3, help="reference children at once")
    ap.add_argument("--passes", type=int, default=1, help="run the corpus this many times (2: the free-list check)")
    ap.add_argument("--ours", default="native", choices=sorted(SIDES), help=argparse.SUPPRESS)
    add_lib_option(ap)
    args = ap.parse_args(argv)
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    if args.files:
        files = args.files
    elif args.lib:
        files = sampled(lib_files(args.lib), args.sample)
    else:
        files = sampled([f for full in LIBRARIES[args.version] for f in stdlib_files(pyenv_exe(full))], args.sample)
    return run(args.version, files, grammar_file(args), sys.stdout, args.jobs, args.passes, args.ours)


if __name__ == "__main__":
    sys.exit(main())
