"""The special cases' two hot roads against Python versions of them, in one
run:

    dispatch    ns per dispatcher resolve call (subscript, attribute and call
                trailers in turn) on sets of 1, 5 and 20 ordinary singles
                taken from real resolutions, none of which any handler
                answers, against a Python version of the four handlers'
                screening of the same sets written here, which makes the
                same outside calls                            (goal: >= 20x)
    argtext     _ParseArgsToNodes on the parameter texts of the library's
                def headers against ast.parse of the wrapped lines
                                                              (goal: <= 1.2x)

    bench_quirkrules.py [--rounds N] [--files N]
    bench_quirkrules.py --callgrind [--files N]

Corpus: the 3.12 standard library outside its test directories, the first N
files in path order. Each figure is the median of the rounds with the spread
(min-max), with the load average before and after. While the named-tuple
handler is not written, its place in the dispatcher's list is taken by a
handler-base object (which answers nothing) and the output says so. Never
fails: a benchmark, not a test. With --callgrind the dispatch figures are
counted in instructions per call instead (one pass of each side per set size,
after the same first pass), in a child under callgrind (bench/instructions.py).
"""

import argparse
import ast
import os
import pathlib
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import BUILD, use_build  # noqa: E402

use_build()

import instructions  # noqa: E402
from stdlibcorpus import corpus, corpus_parser  # noqa: E402
from pysource import inferencectx, inferenceengine as ie, quirkrules as qr, symbolinfo as si  # noqa: E402
from zelvobase import location  # noqa: E402

LIB = os.path.dirname(os.__file__)
TRAILERS = [(0, "[0]"), (1, ".name"), (2, "()")]


def module_names(tree):
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            yield node.name
        elif isinstance(node, ast.Assign):
            for t in node.targets:
                if isinstance(t, ast.Name):
                    yield t.id


class Screen:
    """A Python version of what the four handlers test before they answer,
    with the same outside calls: the enum handler's class and enum-class
    tests, the named-tuple handler's typing-instance, subclass and
    collections-call tests, the tuple handler's specialized-tuple test and
    the TypeVar handler's typing-class test."""

    def __init__(self, engine):
        self.cache = engine._fLocCache
        self.store = engine._fDetailsStore
        self.typing = engine._fTypingGenericSupport
        self.class_kind = si.kClassKind
        self.function_kind = si.kFunctionKind

    def named_tuple_defn(self, single, ctx):
        if self.cache.IsTypingLoc(single.loc) and single.IsInstance() and single.ClassNameMatches("NamedTuple"):
            return True
        if single.IsInstance():
            details = self.store.GetDetailsForInstance(single, ctx)
            return details is not None and any(
                self.cache.IsTypingLoc(b.loc) and b.name.startswith("NamedTuple|")
                for b in (getattr(details, "fBaseScopes", None) or ()))
        return None

    def attr(self, left, trailer, ctx):
        result = None
        for s in list(left):
            if s.kind == self.class_kind and self.store.GetClassDetailsIfEnumSubClass(s, ctx) is not None:
                result = set()
        for s in list(left):
            if self.named_tuple_defn(s, ctx):
                result = set()
        return result

    def item(self, left, trailer, ctx):
        result = None
        for s in list(left):
            if self.named_tuple_defn(s, ctx):
                result = set()
        for s in list(left):
            if self.typing.IsSpecializedTuple(s):
                result = set()
        return result

    def call(self, left, trailer, ctx):
        result = None
        for s in list(left):
            if self.cache.IsTypingLoc(s.loc) and s.kind in (self.class_kind, self.function_kind) and \
                    s.GetDefinedScopeName().startswith("NamedTuple|0|"):
                result = set()
            elif s.kind == self.function_kind and s.ibytes[si.kPrefixLen:].startswith(b"namedtuple|"):
                result = set()
        for s in list(left):
            if s.IsClass() and self.cache.IsTypingLoc(s.loc) and s.ClassNameMatches("TypeVar"):
                result = set()
        return result


def ordinary_singles(engine, paths, want):
    """Singles of module-level names of the corpus that no handler answers for."""
    d = engine._fSpecialCasedTypesSupport
    out = []
    for path in paths:
        try:
            tree = ast.parse(pathlib.Path(path).read_bytes())
        except (SyntaxError, ValueError):
            continue
        loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
        for name in module_names(tree):
            ctx = engine.NewContext()
            ctx.fWholeExpr = si.FullyScopedName(loc, "", name)
            for s in engine.Resolve(si.FullyScopedName(loc, "", name), ctx):
                if all(ie._SpecialCasesResolve(d, w, {s}, t, ctx) is None for w, t in TRAILERS):
                    out.append(s)
            if len(out) >= want:
                return out
    return out


def args_texts(paths):
    """The parameter texts of the corpus's def headers, as written."""
    out = []
    for path in paths:
        try:
            text = pathlib.Path(path).read_text(encoding="utf-8")
            tree = ast.parse(text)
        except (SyntaxError, ValueError, UnicodeDecodeError):
            continue
        lines = text.splitlines()
        for node in ast.walk(tree):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.lineno == getattr(
                    node.args, "end_lineno", node.lineno):
                line = lines[node.lineno - 1]
                start = line.find("(", line.find("def ") + 4)
                end = line.rfind(")")
                if 0 < start < end:
                    args = line[start + 1:end]
                    try:
                        ast.parse("def foo(%s): pass" % args)
                    except SyntaxError:
                        continue
                    out.append(args)
    return out


def med(xs):
    return "%.4g (%.4g-%.4g)" % (statistics.median(xs), min(xs), max(xs))


class Dispatch:
    """The engine, its dispatcher, the ordinary singles and the two sides'
    passes over sets of them."""

    def __init__(self, files):
        self.paths = corpus(files, skip=("idlelib", "turtledemo"))
        engine = ie.CInferenceEngine([LIB])
        self.d = engine._fSpecialCasedTypesSupport
        self.singles = ordinary_singles(engine, self.paths, 400)
        self.rng = random.Random(1)
        screen = Screen(engine)
        self.whole = si.FullyScopedName(self.singles[0].loc, "", "x")
        self.model_ops = (screen.item, screen.attr, screen.call)

    def fresh_ctx(self):
        # a context runs out of time after kMaxInferenceTime, and then the
        # details store keeps nothing: a new one for each timed pass
        ctx = inferencectx.CInferContext()
        ctx.fWholeExpr = self.whole
        return ctx

    def sets(self, size):
        """200 sets of `size` singles, after a first pass of each side that
        fills the details store's caches."""
        sets = [set(self.rng.sample(self.singles, size)) for _ in range(200)]
        self.native_pass(sets, self.fresh_ctx())
        self.model_pass(sets, self.fresh_ctx())
        return sets

    def native_pass(self, sets, ctx):
        resolve, d = ie._SpecialCasesResolve, self.d
        for s in sets:
            for w, trailer in TRAILERS:
                resolve(d, w, s, trailer, ctx)

    def model_pass(self, sets, ctx):
        ops = self.model_ops
        for s in sets:
            for w, trailer in TRAILERS:
                ops[w](s, trailer, ctx)


SIZES = (1, 5, 20)


def callgrind(args):
    facts, counts = instructions.run(os.path.abspath(__file__), ["--callgrind-child", "--files", str(args.files)],
                                     env=dict(os.environ, ZELVO_BUILD_DIR=BUILD))
    calls = int(facts.split()[0])
    print("dispatch under callgrind: %s ordinary singles, %d calls per pass (instructions per call)" % (
        facts.split()[1], calls))
    for i, size in enumerate(SIZES):
        native, model = counts[2 * i] / calls, counts[2 * i + 1] / calls
        print("dispatch, sets of %2d: dispatcher %.0f   Python screening %.0f   ratio %.2fx" % (
            size, native, model, model / native))
    return 0


def callgrind_child(args):
    bench = Dispatch(args.files)
    all_sets = [bench.sets(size) for size in SIZES]
    for sets in all_sets:
        native_ctx, model_ctx = bench.fresh_ctx(), bench.fresh_ctx()
        instructions.mark()
        bench.native_pass(sets, native_ctx)
        instructions.mark()
        bench.model_pass(sets, model_ctx)
    instructions.mark()
    print(200 * len(TRAILERS), len(bench.singles))
    return 0


def main(argv=None):
    parser = corpus_parser(__doc__, 120)
    parser.add_argument("--callgrind", action="store_true", help="dispatch figures in instructions per call")
    parser.add_argument("--callgrind-child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.callgrind:
        return callgrind(args)
    if args.callgrind_child:
        return callgrind_child(args)
    bench = Dispatch(args.files)
    paths, singles = bench.paths, bench.singles
    load0 = os.getloadavg()
    print("corpus: %d files, %d ordinary singles" % (len(paths), len(singles)))
    for size in SIZES:
        sets = bench.sets(size)
        calls = len(sets) * len(TRAILERS)
        native, model = [], []
        for _ in range(args.rounds):
            ctx = bench.fresh_ctx()
            t = time.perf_counter()
            bench.native_pass(sets, ctx)
            native.append((time.perf_counter() - t) / calls * 1e9)
            ctx = bench.fresh_ctx()
            t = time.perf_counter()
            bench.model_pass(sets, ctx)
            model.append((time.perf_counter() - t) / calls * 1e9)
        print("dispatch, sets of %2d: ns/call dispatcher %s   Python screening %s   ratio %.1fx" % (
            size, med(native), med(model), statistics.median(model) / statistics.median(native)))

    texts = args_texts(paths)
    wrapped = ["def foo(%s): pass" % t for t in texts]
    ours, theirs = [], []
    for _ in range(args.rounds):
        t = time.perf_counter()
        for text in texts:
            qr._ParseArgsToNodes(text, True)
        ours.append((time.perf_counter() - t) / len(texts) * 1e6)
        t = time.perf_counter()
        for line in wrapped:
            ast.parse(line)
        theirs.append((time.perf_counter() - t) / len(texts) * 1e6)
    print("argtext, %d parameter texts: us/text _ParseArgsToNodes %s   ast.parse %s   ratio %.2fx" % (
        len(texts), med(ours), med(theirs), statistics.median(ours) / statistics.median(theirs)))
    print("load average before %.1f %.1f %.1f, after %.1f %.1f %.1f" % (load0 + os.getloadavg()))


if __name__ == "__main__":
    main()
