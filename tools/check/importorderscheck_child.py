# One run of importorderscheck.py, in a fresh interpreter: imports the modules of
# the analysis package named on the command line in that order, then checks
# that the whole package is bound and usable, and prints one JSON line: the
# checks that failed (empty when all held) and what was skipped.
#
# Usage: importorderscheck_child.py MODULE [MODULE ...]   (short names: typeledger)
import importlib
import json
import os
import sys
import tempfile
import traceback

EIGHT = ("_quickbits", "nodelore", "typeledger", "scopewalk", "quirkrules", "canonicalize", "boundprobe",
         "suggestforge")
# What each module's set-up creates, as a sample: the class every other module binds first.
CLASS_OF = {"_quickbits": "CLogger", "nodelore": "CNode", "typeledger": "CTypeLedger", "scopewalk": "CInfoBytesIter",
            "quirkrules": "CSpecialCasedTypesSupport", "canonicalize": "CResolvedReducer",
            "boundprobe": "CIsDefinedSupport", "suggestforge": "CSuggestForge"}
POWER_RULES = ["power: atom trailer* ['**' factor]", "power: atom_expr ['**' factor]"]
SAMPLE = "import os\nclass C:\n    def m(self, a):\n        self.x = a\n        return os.path\ndef f(p):\n    q = p\n"


def check(failed, name, ok, detail=""):
    if not ok:
        failed.append(name + (": " + detail if detail else ""))


def main(order):
    failed, skipped = [], []
    for name in order:
        try:
            importlib.import_module("pysource." + name)
        except BaseException as e:  # noqa: B902 - the run reports whatever the import raised
            failed.append("import %s: %s" % (name, "".join(traceback.format_exception_only(e)).strip()))
            return failed, skipped
    modules = {}
    for name in EIGHT:
        try:
            modules[name] = importlib.import_module("pysource." + name)
        except BaseException as e:  # noqa: B902
            failed.append("import %s: %s" % (name, "".join(traceback.format_exception_only(e)).strip()))
    if failed:
        return failed, skipped
    for name, m in modules.items():
        check(failed, "bound " + name, sys.modules.get("pysource." + name) is m and isinstance(
            getattr(m, CLASS_OF[name], None), type))
    nl = modules["nodelore"]
    own = [k for k, v in vars(nl).items() if isinstance(v, type) and "kSupportedRules" in vars(v)]
    check(failed, "kSupportedRules", nl.CPower.kSupportedRules == POWER_RULES and len(own) == 22
          and nl.CStmt.kSupportedRules is nl.CNode.kSupportedRules == [], "%d own lists" % len(own))
    table = nl.CPGenParserImpl.kClsForState
    check(failed, "kClsForState after the imports", len(table) == 30, "%d entries" % len(table))
    # every inference module found the others' classes where it binds them
    sf = modules["suggestforge"]
    from pysource import inferenceengine, symbolinfo
    from zelvobase import location
    root = tempfile.mkdtemp()
    path = os.path.join(root, "m.py")
    with open(path, "w") as f:
        f.write(SAMPLE)
    engine = inferenceengine.CInferenceEngine([root, os.path.dirname(os.__file__)])
    ctx = engine.NewContext()
    loc = location.CreateFromUrl("file://" + path)
    finder = sf.CSingleScopeNameFinder(engine)
    for scope in ("", "C|0|.m|0|", "f|0|"):
        finder.Find(engine.GetScopeInfo(loc, scope, ctx), False, ctx)
    check(failed, "the chain", {"os", "C", "f", "self", "a", "p", "q"} <= finder.fDefinedNames,
          repr(sorted(finder.fDefinedNames)))
    check(failed, "kClsForState after a parse", len(table) == 61, "%d entries" % len(table))
    check(failed, "a kind filter", finder.GetNamesForKind(ord(symbolinfo.kImportPrefix[1:2])) == {"os"})
    try:
        import zelvocompletion
    except ImportError:
        skipped.append("completion request: no zelvocompletion")
    else:
        # the file's own directory and the library, as the engine above: `os.` is found in the library
        search = [root, os.path.dirname(os.__file__)]
        names = [n for n, _ in zelvocompletion.GetCompletionNames(path, 5, 18, search_path=search)]
        check(failed, "a completion request", "path" in names or "join" in names, repr(names[:10]))
    return failed, skipped


if __name__ == "__main__":
    try:
        result = main(sys.argv[1:])
    except BaseException as e:  # noqa: B902
        result = (["run: " + "".join(traceback.format_exception_only(e)).strip()], [])
    sys.stdout.write(json.dumps({"order": sys.argv[1:], "failed": result[0], "skipped": result[1]}) + "\n")
