"""A report, not a test: the IDE's completions against Jedi's at the
positions of tools/check/completions_positions.py (3.12 standard-library files:
module, class and instance attributes, the local scopes of a function, a
method, a nested function, a class body, a call's keywords).

Ours come from zelvocompletion.GetCompletionNames, Jedi's from
Script.complete in a child under Debian's python3 (python3-jedi), with a
jedi.Project whose sys_path is our search path. For each position the names
found by both, by ours only and by Jedi only, each group split by what the
names are (a Python keyword, a dunder, a private name, a builtin, a keyword
argument, Jedi's type of the name), with a few examples.

Usage: completionsjedicheck.py [--lib DIR] [--jedi-python EXE] [--show N] [position ...]
"""

import argparse
import builtins
import collections
import json
import keyword
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import completions_positions  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
JEDI_CHILD = os.path.join(ROOT, "tools", "check", "completionsjedicheck_child.py")
_kBuiltins = frozenset(dir(builtins))


class Jedi:
    """One Jedi child; ask() sends a request and reads its answer."""

    def __init__(self, exe="/usr/bin/python3"):
        self.child = subprocess.Popen([exe, JEDI_CHILD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                      encoding="utf-8")
        self.header = json.loads(self.child.stdout.readline())

    def ask(self, path, text, line, column, sys_path, repeat=1):
        self.child.stdin.write(json.dumps({"path": path, "text": text, "line": line, "column": column,
                                           "sys_path": list(sys_path), "repeat": repeat}) + "\n")
        self.child.stdin.flush()
        answer = json.loads(self.child.stdout.readline())
        if "error" in answer:
            raise RuntimeError("Jedi: " + answer["error"])
        return answer

    def close(self):
        self.child.stdin.close()
        self.child.wait()


def what(name, jedi_type=None, words=(), prefix=""):
    """What a name is, for grouping the differences."""
    if not name.startswith(prefix):
        return "the prefix in another case"
    if name.endswith("="):
        return "keyword argument"
    if keyword.iskeyword(name) or keyword.issoftkeyword(name):
        return "a Python keyword"
    if name.startswith("__") and name.endswith("__"):
        return "dunder"
    if name.startswith("_"):
        return "private"
    if name in _kBuiltins:
        return "builtin"
    if jedi_type:
        return "Jedi: " + jedi_type
    if words:
        return "ours: " + "/".join(sorted(words)[:2])
    return "other"


def compare(lib, names, jedi, show):
    import zelvocompletion as zc
    rows = []
    for name in names:
        path, text, line, column = completions_positions.make(lib, name)
        search = zc._SearchPathKey(path, None)
        ours = dict(zc.GetCompletionNames(path, line, column, text=text))
        prefix = zc.CompletionRequest(path, line, column, text=text).prefix
        theirs = {n: t for n, t in jedi.ask(path, text, line, column, search)["names"]}
        both = set(ours) & set(theirs)
        mine = set(ours) - both
        jedis = set(theirs) - both
        print("%-20s %-45s both %4d  ours only %4d  Jedi only %4d" % (
            name, completions_positions.POSITIONS[name][3], len(both), len(mine), len(jedis)))
        for side, group, kind_of in (("ours only", mine, lambda n: what(n, words=ours[n])),
                                     ("Jedi only", jedis, lambda n: what(n, theirs[n], prefix=prefix))):
            kinds = collections.defaultdict(list)
            for n in sorted(group):
                kinds[kind_of(n)].append(n)
            for kind, found in sorted(kinds.items(), key=lambda kv: -len(kv[1])):
                print("    %-9s %4d  %-28s %s" % (side, len(found), kind, ", ".join(found[:show])))
        rows.append((name, len(both), len(mine), len(jedis)))
    return rows


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("positions", nargs="*", help="positions by name (default: all)")
    ap.add_argument("--lib", help="the library the positions are in (default: the 3.12 standard library)")
    ap.add_argument("--jedi-python", default="/usr/bin/python3", help="the interpreter that has Jedi")
    ap.add_argument("--show", type=int, default=6, help="names shown per group")
    args = ap.parse_args(argv)
    import zelvocompletion as zc
    lib = os.path.abspath(args.lib) if args.lib else zc._Stdlib312()
    names = args.positions or list(completions_positions.POSITIONS)
    jedi = Jedi(args.jedi_python)
    try:
        print("Jedi %s under Python %s; library %s" % (jedi.header["jedi"], ".".join(map(str, jedi.header[
            "version"])), lib))
        rows = compare(lib, names, jedi, args.show)
    finally:
        jedi.close()
    total = [sum(r[i] for r in rows) for i in (1, 2, 3)]
    print("all %d positions: both %d, ours only %d, Jedi only %d" % (len(rows), *total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
