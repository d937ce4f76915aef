"""A file through the analysis chain, stage by stage, and each stage's
reference: what demo/demo.py's section "From source to completions" shows
for one file and bench/chain/bench_chain.py times over a fixed set of files.

A `Chain` holds one file's text; each of its stages does the stage's work
once and returns what it made, each reference function does the same work
with the interpreter's own module. The package is imported by the caller's
search path (build/pkg)."""

import ast
import io
import re
import symtable
import tokenize

from pysource import _quickbits as qb, inferenceengine as ie, nodelore, utils
from pysource import symbolinfo as si
import zelvocompletion as zc


class Chain:
    def __init__(self, path, text):
        self.path, self.text = path, text
        self.search = list(zc._SearchPathKey(path, None))
        self.analyzer = nodelore.CPGenAnalyzerImpl((3, 12, 0))

    def tokens(self):
        """The file's tokens, as the IDE's tokenizer gives them in one batch."""
        return qb.Tokenize(self.text, [], [], True)

    def logical_lines(self):
        """The file cut into logical lines (records not analysed yet)."""
        return utils.GetLogicalsFromText(self.text)

    def analyse(self, lines):
        """Every line analysed (a line keeps what its analysis recorded: give
        fresh lines each time); the syntax errors reported."""
        analyse = self.analyzer.AnalyzeSingleLogical
        return [e for e in (analyse(ln, False) for ln in lines) if e is not None]

    def scan(self):
        """(engine, location, scopes): a fresh engine's scopes of the file."""
        engine = ie.CInferenceEngine(self.search)
        loc = engine._fState.Loc(self.path)
        engine.GetScopeInfo(loc, "", engine.NewContext())
        return engine, loc, engine._fState.files[self.path].scopes

    def class_names(self, limit=3):
        """The first classes the file defines at its top level."""
        return re.findall(r"^class (\w+)", self.text, re.M)[:limit]

    @staticmethod
    def class_details(engine, loc, names):
        """{name: the details store's record of the class, None where the
        name resolves to no class, or the exception the store raised}."""
        store, ctx = engine._fDetailsStore, engine.NewContext()
        found = {}
        for name in names:
            singles = {s for s in engine.Resolve(si.FullyScopedName(loc, "", name), ctx) or () if s.IsClass()}
            try:
                found[name] = store.GetDetails(singles, ctx) if singles else None
            except Exception as e:  # noqa: BLE001  (what the store does with a class is shown, not hidden)
                found[name] = e
        return found

    def complete(self, edited, line, column):
        """The completion names at (line from 1, column from 0) of the
        edited text of the file, each with its domain words."""
        return zc.GetCompletionNames(self.path, line, column, text=edited)


def scope_counts(scopes):
    """(instances' scopes, names) among the scopes of a scan."""
    return (sum(1 for info in scopes.values() if info.scope_kind == si.kInstanceKind),
            sum(len(info.fInfoBytesDict) for info in scopes.values()))


# --- the references -------------------------------------------------------------------------------

def reference_tokens(text):
    """How many tokens `tokenize` gives."""
    return sum(1 for _ in tokenize.generate_tokens(io.StringIO(text).readline))


def reference_parse(text):
    return ast.parse(text)


def reference_symbols(text, path):
    """How many identifiers `symtable` finds in all the file's tables."""
    n, stack = 0, [symtable.symtable(text, path, "exec")]
    while stack:
        t = stack.pop()
        n += len(t.get_identifiers())
        stack.extend(t.get_children())
    return n
