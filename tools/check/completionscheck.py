"""The IDE's completions against the running interpreter, over a library.

For each module of the library that its interpreter imports (and each
compiled module it has), a reference child (tools/check/completionscheck_child.py,
under that interpreter through tools/check/refchildren.py) reports what the
runtime shows; scratch texts go through zelvocompletion.GetCompletionNames
(search path: the library) and are compared, check by check:

    module    `m.` offers the public names of dir(m) that a statement of the
              file binds (a compiled module: every public name of dir(m),
              against the stand-ins' stub)
    class     `m.C.` offers the public names of dir(C) and dir(type(C)) (the
              walk ends in type's instance scope: `mro` is offered, `len` not)
    fields    `m.C().` of a dataclass offers every dataclasses.fields name
    keywords  `m.f(`, `m.C.m(`, `m.C().m(` and `m.C(` offer as "name=" the
              names inspect.signature lets a call pass by keyword

A name the runtime shows and the completion lacks, or the reverse, counts
under the reason that explains it (a globals() update, enum.global_enum,
setattr, a module __getattr__, a compiled base, ...); a difference no
reason explains is "unexplained". The report gives per check the share that
agrees, the counts by reason and a few examples.

Usage: completionscheck.py [--lib DIR] [--python EXE] [--jobs N] [--limit N] [--show N] [--check C]
(default: the 3.12 standard library under pyenv's 3.12.1); exit status 1
when a check has an unexplained difference.
"""

import collections
import os
import re
import sys
import time

from refchildren import LibraryRun, Tally, checker_arguments, library_files

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "completionscheck_child.py")
SCRATCH = "zelvo_completions_scratch.py"  # the scratch file's name (it is never written)


class Asker:
    """The completions of scratch texts, all at one path below the library
    (so that the library's own imports are found)."""

    def __init__(self, lib):
        import zelvocompletion
        self.zc = zelvocompletion
        self.lib = lib
        self.path = os.path.join(lib, SCRATCH)
        self.requests = 0
        self.failures = collections.Counter()

    def names(self, text):
        """The names offered at the end of the text (one line per statement)."""
        lines = text.split("\n")
        self.requests += 1
        try:
            got = self.zc.GetCompletionNames(self.path, len(lines), len(lines[-1]), text=text, search_path=[self.lib])
        except Exception as e:  # counted; the check then sees no names
            self.failures[type(e).__name__ + ": " + str(e)[:80]] += 1
            return set()
        return {name for name, _ in got}


def text_facts(path):
    """What the module's text says of names bound at run time."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError):
        text = ""
    return {
        "globals": "globals()" in text or "vars()" in text or "__dict__.update" in text,
        "global_enum": "global_enum" in text or "_convert_(" in text or "convert_(" in text,
        "setattr": "setattr(" in text or "sys.modules[__name__]" in text,
        "getattr": re.search(r"^def __getattr__\(", text, re.M) is not None,
        "star": re.search(r"^\s*from\s+\S+\s+import\s+\*", text, re.M) is not None,
        "deleted": set(re.findall(r"^\s*del\s+(\w+)", text, re.M)),
        "conditional": "sys.platform" in text or "os.name" in text or "try:" in text,
        "text": text,
    }


def module_reason(rec, facts, name, theirs_side):
    """Why a module attribute is on one side only."""
    if theirs_side:
        if facts["getattr"]:
            return "module __getattr__"
        if facts["star"]:
            return "bound by a star import the engine does not follow here"
        return "unexplained: shown by the runtime, not offered"
    if name in facts["deleted"]:
        return "deleted by `del` at run time"
    if facts["conditional"]:
        return "bound under a condition or try the runtime did not take"
    return "unexplained: offered, not shown by the runtime"


def unbound_reason(facts, sub):
    """Why a public name of dir(m) is bound by no statement of the file."""
    if sub:
        return "a submodule the import system set"
    if facts["global_enum"]:
        return "enum.global_enum / _convert_ members"
    if facts["globals"]:
        return "globals() update"
    if facts["setattr"]:
        return "setattr on the module"
    if facts["getattr"]:
        return "module __getattr__"
    return "bound by run-time code (neither statement nor named reason)"


def check_module(ask, rec, tally, facts, module):
    ours = ask.names("import %s\n%s." % (module, module))
    for name, bound, sub in rec["attrs"] or ():
        if not bound or sub:
            tally.kinds["module (not bound by statements)"][unbound_reason(facts, sub)] += 1
            continue
        if name in ours:
            tally.count("module", True)
        else:
            kind = "compiled module: not in the stub" if rec.get("compiled") else module_reason(rec, facts, name,
                                                                                                 True)
            tally.count("module", False, kind, (module, name))
    shown = {a[0] for a in rec["attrs"] or ()}
    for name in sorted(n for n in ours if not n.startswith("_") and n not in shown):
        kind = "compiled module: in the stub only" if rec.get("compiled") else module_reason(rec, facts, name,
                                                                                              False)
        tally.kinds["module (offered only)"][kind] += 1
        if len(tally.examples[("module (offered only)", kind)]) < 8:
            tally.examples[("module (offered only)", kind)].append((module, name))


def class_reason(cls, name, facts):
    if re.search(r"^%s\.%s\s*=" % (re.escape(cls["name"]), re.escape(name)), facts["text"], re.M):
        return "assigned on the class after its body (C.x = ...)"
    if name in cls["slots"]:
        return "a __slots__ member (made by type())"
    if cls["metaclass"] != "type" and (name in cls["type_dir"] or name.startswith("_abc_")):
        return "the metaclass %s's (its methods, or data it sets on the class)" % cls["metaclass"]
    if cls["metaclass"] not in ("type", "ABCMeta"):
        return "made by the metaclass %s" % cls["metaclass"]
    if cls["compiled_base"]:
        return "inherited from a compiled base (read from its stub)"
    if facts["setattr"]:
        return "setattr on the class"
    if name in cls["type_dir"] and name not in cls["dir"]:
        return "unexplained: type's instance scope"
    return "unexplained: shown by the runtime, not offered"


def check_class(ask, rec, tally, facts, module):
    for cls in rec["classes"] or ():
        ours = ask.names("import %s\n%s.%s." % (module, module, cls["name"]))
        theirs = set(cls["dir"]) | set(cls["type_dir"])
        for name in sorted(theirs):
            if name.startswith("__") and name.endswith("__"):
                continue
            if name.startswith("_%s__" % cls["name"].lstrip("_")):
                continue  # a class-private name, mangled: offered only inside the class
            if name in ours:
                tally.count("class", True)
            else:
                tally.count("class", False, class_reason(cls, name, facts), (module, cls["name"], name))
        for name in sorted(n for n in ours - theirs if not n.startswith("__")):
            kind = "an instance attribute (self.x) offered on the class" if name not in cls["own"] else \
                "unexplained: offered, not shown by the runtime"
            if facts["deleted"] and name in facts["deleted"]:
                kind = "deleted by `del` at run time"
            tally.kinds["class (offered only)"][kind] += 1
            if len(tally.examples[("class (offered only)", kind)]) < 8:
                tally.examples[("class (offered only)", kind)].append((module, cls["name"], name))
        if cls["fields"] is not None:
            inst = ask.names("import %s\n%s.%s()." % (module, module, cls["name"]))
            for name in cls["fields"]:
                if name in inst:
                    tally.count("fields", True)
                elif cls["compiled_base"]:
                    tally.count("fields", False, "a field of a compiled base", (module, cls["name"], name))
                else:
                    tally.count("fields", False, "unexplained: a field not offered", (module, cls["name"], name))


def keyword_reason(expr, note, name, theirs_side):
    if note.get("wrapped"):
        return "signature of the __wrapped__ callable (a decorator's functools.wraps)"
    if note.get("compiled"):
        return "a compiled module's class under this module's name (read from its stub)"
    if note.get("namedtuple"):
        return "a class made by namedtuple() (its __new__ is generated)"
    if note.get("signature"):
        return "the class sets __signature__"
    if note.get("dataclass") and theirs_side:
        return "a dataclass's generated __init__ (the engine reads no generated code)"
    if note.get("compiled_base") and not note.get("own_init"):
        return "__init__ of a compiled base (read from its stub)"
    if note.get("metaclass") not in (None, "type", "ABCMeta"):
        return "a call through the metaclass %s" % note["metaclass"]
    if "." in expr and "()" not in expr:
        return "a method read on its class (an unbound or class method's first argument)"
    return "unexplained: %s" % ("a keyword not offered" if theirs_side else "offered, not a keyword")


def check_keywords(ask, rec, tally, facts, module):
    for expr, theirs, note in rec["keywords"] or ():
        if theirs is None:
            tally.kinds["keywords (no signature)"]["inspect.signature fails"] += 1
            continue
        ours = {n[:-1] for n in ask.names("import %s\n%s.%s(" % (module, module, expr)) if n.endswith("=")}
        for name in theirs:
            if name in ours:
                tally.count("keywords", True)
            else:
                tally.count("keywords", False, keyword_reason(expr, note, name, True), (module, expr, name))
        for name in sorted(ours - set(theirs)):
            kind = keyword_reason(expr, note, name, False)
            tally.kinds["keywords (offered only)"][kind] += 1
            if len(tally.examples[("keywords (offered only)", kind)]) < 8:
                tally.examples[("keywords (offered only)", kind)].append((module, expr, name))


CHECKS = {"module": check_module, "class": check_class, "keywords": check_keywords}


def compiled_names(exe):
    import subprocess
    out = subprocess.run([exe, "-c", "import sys, os, importlib.machinery as m\n"
                          "names = set(sys.builtin_module_names)\n"
                          "d = os.path.join(os.path.dirname(os.__file__), 'lib-dynload')\n"
                          "for f in os.listdir(d) if os.path.isdir(d) else ():\n"
                          "    names.add(f.split('.', 1)[0])\n"
                          "print('\\n'.join(sorted(n for n in names if not n.startswith('_test'))))"],
                         capture_output=True, text=True).stdout.split()
    return out


def main(argv=None):
    args, exe, lib = checker_arguments(__doc__, CHECKS, argv, what="files (and compiled modules)", examples="reason")
    files = library_files(lib)
    compiled = [] if args.lib else ["compiled:" + n for n in compiled_names(exe)]
    if args.limit:
        files, compiled = files[:args.limit], compiled[:max(1, args.limit // 10)]
    checks = {k: v for k, v in CHECKS.items() if not args.check or k in args.check}
    tally = Tally()
    ask = Asker(lib)
    skipped = collections.Counter()
    checked = 0
    started = time.time()
    run = LibraryRun(exe, CHILD, lib, files + compiled, args.jobs, skipped)
    for rec in run:
        checked += 1
        facts = text_facts(rec["file"]) if not rec.get("compiled") else text_facts("")
        for name, check in checks.items():
            if rec.get("compiled") and name != "module":
                continue
            check(ask, rec, tally, facts, rec["module"])
    if run.failed:
        return 1
    return report(tally, checks, checked, skipped, ask, time.time() - started, args.show)


def report(tally, checks, checked, skipped, ask, seconds, show):
    failed = False
    print("completionscheck: %d modules, %d requests in %.0f s (%.1f ms each); left out: %s" % (
        checked, ask.requests, seconds, 1000.0 * seconds / max(ask.requests, 1),
        ", ".join("%s %d" % kv for kv in sorted(skipped.items())) or "none"))
    if ask.failures:
        failed = True
        print("requests that raised: %d" % sum(ask.failures.values()))
        for what, n in ask.failures.most_common(show * 3):
            print("    %6d  %s" % (n, what))
    names = list(checks)
    if "class" in checks:
        names.append("fields")
    for name in names:
        total, agree = tally.total[name], tally.agree[name]
        share = 100.0 * agree / total if total else 100.0
        print("%-8s %6d of %6d agree (%.2f%%)" % (name, agree, total, share))
        for kind, n in sorted(tally.kinds[name].items(), key=lambda kv: -kv[1]):
            print("    %6d  %s" % (n, kind))
            for ex in tally.examples[(name, kind)][:show]:
                print("            %s" % (ex,))
            failed = failed or kind.startswith("unexplained")
        for extra in ("offered only", "not bound by statements", "no signature"):
            kinds = tally.kinds["%s (%s)" % (name, extra)]
            if kinds:
                print("  %s:" % extra)
            for kind, n in sorted(kinds.items(), key=lambda kv: -kv[1]):
                print("    %6d  %s" % (n, kind))
                for ex in tally.examples[("%s (%s)" % (name, extra), kind)][:show]:
                    print("            %s" % (ex,))
                failed = failed or kind.startswith("unexplained")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
