"""Attribute completions on typed programs against the runtime, beside Jedi's.

Each program (default: tests/corpus/typed/) marks positions with comment
lines `#? EXPR` (the static type is the runtime type) and `#?~ EXPR` (the
runtime value is of another type than the code declares); see
tools/check/typedcompletions_positions.py. A reference child
(tools/check/typedcompletionscheck_child.py, under pyenv's 3.12.1 through
tools/check/refchildren.py) runs each program and takes the public names of
dir(EXPR) there; ours are zelvocompletion.GetCompletionNames at `EXPR.` in
place of the marker (the default search path: the program's directory, then
the 3.12 standard library), Jedi's Script.complete at the same place in a
child under Debian's python3 (tools/check/completionsjedicheck_child.py).

Reported per position and overall, for the exact positions and for all:
the share of the runtime's public names offered by ours and by Jedi, the
positions where a side offers nothing, and the requests that raised. The
goal, on the exact positions: at least 90% of the runtime's public names,
no less than Jedi, no request raising (--goal makes the exit status 1 when
it is missed).

Usage: typedcompletionscheck.py [--lib DIR]... [--no-jedi] [--goal] [--quiet] [--show N] [program ...]
"""

import argparse
import collections
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import typedcompletions_positions as tp  # noqa: E402
from completions_recall import Recall, public  # noqa: E402
from refchildren import add_lib_option, child_records, pyenv_exe  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "typedcompletionscheck_child.py")
kGoal = 0.9


class Sides:
    """Recall of the runtime's names by ours and by Jedi, for the exact
    positions and for all of them."""

    def __init__(self):
        self.ours = {"exact": Recall(), "all": Recall()}
        self.jedi = {"exact": Recall(), "all": Recall()}

    def add(self, exact, runtime, ours, ours_raised, jedi, jedi_raised):
        shares = []
        for side, offered, raised in ((self.ours, ours, ours_raised), (self.jedi, jedi, jedi_raised)):
            if offered is None and raised is None:
                shares.append(None)
                continue
            shares.append(side["all"].add(runtime, offered or set(), raised))
            if exact:
                side["exact"].add(runtime, offered or set(), raised)
        return shares

    def met(self, with_jedi):
        ours, jedi = self.ours["exact"], self.jedi["exact"]
        return (ours.pooled() >= kGoal and not ours.raised
                and (not with_jedi or ours.pooled() >= jedi.pooled()))


def ask_ours(path, text, line, column):
    """(the public names offered, None) or (None, what the request raised)."""
    import zelvocompletion as zc
    try:
        return public(n for n, _ in zc.GetCompletionNames(path, line, column, text=text)), None
    except Exception as e:  # noqa: BLE001  (counted and shown)
        return None, "%s: %s" % (type(e).__name__, str(e)[:100])


def ask_jedi(jedi, path, text, line, column):
    import zelvocompletion as zc
    try:
        answer = jedi.ask(path, text, line, column, zc._SearchPathKey(path, None))
    except RuntimeError as e:
        return None, str(e)[:100]
    return public(n for n, _ in answer["names"]), None


def runtime_records(files, exe):
    """file -> the child's record, and the failures of the children."""
    found, failed = {}, []
    for rec in child_records(exe, CHILD, ["%s\t%s" % (os.path.dirname(f), f) for f in files], 1):
        if "statuses" in rec:
            failed += [s for s in rec["statuses"] if s]
        else:
            found[rec["file"]] = rec
    return found, failed


def position_rows(files, exe, jedi, out):
    """Yields (file, marker, runtime names, ours, ours raised, Jedi's, Jedi raised, runtime record of it)."""
    records, failed = runtime_records(files, exe)
    if failed:
        raise RuntimeError("the runtime child failed: %s" % failed)
    for path in files:
        rec = records.get(path)
        if rec is None:
            raise RuntimeError("no runtime record of %s" % path)
        if rec.get("failed"):
            print("%s: the program failed: %s" % (path, rec["failed"]), file=out)
        with open(path, encoding="utf-8") as f:
            source = f.read()
        by_line = {p["line"]: p for p in rec["positions"]}
        for marker in tp.markers(source):
            at = by_line[marker.line]
            text, line, column = tp.edited(source, marker)
            ours, ours_raised = ask_ours(path, text, line, column)
            theirs, theirs_raised = ask_jedi(jedi, path, text, line, column) if jedi else (None, None)
            yield path, marker, set(at.get("dir") or ()), ours, ours_raised, theirs, theirs_raised, at


def run(files, exe, jedi, show, quiet, out=sys.stdout):
    """The tally (Sides) of the positions of the files, the report written to `out`."""
    sides = Sides()
    per_program = collections.defaultdict(Sides)
    not_taken = []
    started = time.time()
    current = None
    for path, marker, runtime, ours, ours_raised, theirs, theirs_raised, at in position_rows(files, exe, jedi, out):
        if "dir" not in at:
            not_taken.append((path, marker.key(), at.get("error")))
            continue
        ours_share, jedi_share = sides.add(marker.exact, runtime, ours, ours_raised, theirs, theirs_raised)
        per_program[path].add(marker.exact, runtime, ours, ours_raised, theirs, theirs_raised)
        if quiet:
            continue
        if path != current:
            current = path
            print(os.path.relpath(path, ROOT), file=out)
        print("  %4d %-1s %-30s %-26s ours %s  Jedi %s" % (
            marker.line, "" if marker.exact else "~", marker.expr[:30], at["type"][:26], _share(ours_share, ours,
                                                                                               ours_raised),
            _share(jedi_share, theirs, theirs_raised)), file=out)
        if ours_raised:
            print("         ours raised %s" % ours_raised, file=out)
        missing = sorted(runtime - (ours or set()))
        if missing and show:
            print("         ours lacks %d: %s" % (len(missing), ", ".join(missing[:show])), file=out)
    for path, key, error in not_taken:
        print("%s:%s: no runtime value (%s)" % (os.path.relpath(path, ROOT), key, error), file=out)
    print("typed completions: %d programs in %.0f s" % (len(files), time.time() - started), file=out)
    print("  %-28s %9s %8s %8s %7s" % ("exact positions by program", "positions", "ours", "Jedi", "ours 0"), file=out)
    for path, each in per_program.items():
        ours, theirs = each.ours["exact"], each.jedi["exact"]
        print("  %-28s %9d %7.1f%% %8s %7d" % (os.path.basename(path), ours.positions, 100 * ours.pooled(),
                                             "%.1f%%" % (100 * theirs.pooled()) if jedi else "-", ours.empty),
              file=out)
    for group, title in (("exact", "exact positions (static type = runtime type)"), ("all", "all positions")):
        print("%s:" % title, file=out)
        print("  ours: %s" % sides.ours[group].summary(kGoal), file=out)
        if jedi:
            print("  Jedi: %s" % sides.jedi[group].summary(kGoal), file=out)
    for what, n in sides.ours["all"].raised.most_common(show):
        print("  ours raised %d times: %s" % (n, what), file=out)
    print("goal on the exact positions (>= %.0f%%, >= Jedi, none raised): %s" % (
        100 * kGoal, "met" if sides.met(bool(jedi)) else "not met"), file=out)
    return sides, not_taken


def _share(share, offered, raised):
    if raised is not None:
        return "raised"
    if share is None:
        return "  -  "
    return "%5.1f%%%s" % (100 * share, " (none)" if not offered else "")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("programs", nargs="*", help="programs to run (default: tests/corpus/typed/)")
    add_lib_option(ap)
    ap.add_argument("--python", help="the interpreter the programs run under (default: pyenv's 3.12.1)")
    ap.add_argument("--jedi-python", default="/usr/bin/python3", help="the interpreter that has Jedi")
    ap.add_argument("--no-jedi", action="store_true", help="leave Jedi out")
    ap.add_argument("--goal", action="store_true", help="exit status 1 when the goal is not met")
    ap.add_argument("--quiet", action="store_true", help="the summary only")
    ap.add_argument("--show", type=int, default=8, help="missing names shown per position")
    args = ap.parse_args(argv)
    files = [os.path.abspath(f) for f in args.programs] or tp.program_files(args.lib)
    exe = args.python or pyenv_exe("3.12.1")
    jedi = None
    if not args.no_jedi:
        from completionsjedicheck import Jedi
        jedi = Jedi(args.jedi_python)
    try:
        if jedi:
            print("Jedi %s under Python %s" % (jedi.header["jedi"], ".".join(map(str, jedi.header["version"]))))
        sides, not_taken = run(files, exe, jedi, args.show, args.quiet)
    finally:
        if jedi:
            jedi.close()
    return 1 if not_taken or (args.goal and not sides.met(bool(jedi))) else 0


if __name__ == "__main__":
    sys.exit(main())
