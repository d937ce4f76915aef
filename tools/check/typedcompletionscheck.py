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

With --kinds the programs are those of the kinds of binding
(tests/corpus/typedkinds/, and the held-out tests/corpus/typedkinds_heldout/
that the engine is not shaped on), reported per kind (a program's file name
up to its first "_") and set: the recall of ours and Jedi's, the positions
where each offers nothing, and the precision (the share of the public names
offered that the runtime has there). Its goal, over all positions of the
sets run: at least 92% of the runtime's names, 3 points or more ahead of
Jedi, nothing offered at no more than 1 position in 35, a precision of at
least 88%, no request raising.

--untimed takes the IDE's deadline off our requests, so that the figures
do not depend on the machine's speed or load.

Usage: typedcompletionscheck.py [--kinds [shaped|heldout|both]] [--lib DIR]... [--no-jedi] [--untimed] [--goal]
                                [--quiet] [--show N] [program ...]
"""

import argparse
import collections
import contextlib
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
KINDS = {"shaped": os.path.join(ROOT, "tests", "corpus", "typedkinds"),
         "heldout": os.path.join(ROOT, "tests", "corpus", "typedkinds_heldout")}
# The kinds' bar over all positions: recall, points ahead of Jedi, the share
# of positions where ours may offer nothing, precision.
kKindsRecall, kKindsAhead, kKindsNothing, kKindsPrecision = 0.92, 0.03, 1 / 35, 0.88
kUntimed = 3600.0  # seconds of inference an untimed request may take: more than any takes


class Sides:
    """Recall of the runtime's names by ours and by Jedi, for the exact
    positions and for all of them."""

    def __init__(self):
        self.ours = {"exact": Recall(), "all": Recall()}
        self.jedi = {"exact": Recall(), "all": Recall()}
        self.kinds = {}  # (set, kind) -> Sides, where the report was by kind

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

    def kinds_missed(self, with_jedi):
        """What of the kinds' bar the positions miss, over all of them (empty: met)."""
        ours, jedi = self.ours["all"], self.jedi["all"]
        missed = []
        if ours.pooled() < kKindsRecall:
            missed.append("recall %.1f%% < %.0f%%" % (100 * ours.pooled(), 100 * kKindsRecall))
        if not with_jedi:
            missed.append("Jedi not run")
        elif ours.pooled() - jedi.pooled() < kKindsAhead - 1e-9:
            missed.append("%.1f points ahead of Jedi < %.0f" % (100 * (ours.pooled() - jedi.pooled()),
                                                                100 * kKindsAhead))
        if ours.empty > ours.positions * kKindsNothing:
            missed.append("nothing at %d of %d positions > 1 in %d" % (ours.empty, ours.positions,
                                                                      round(1 / kKindsNothing)))
        if ours.precision() < kKindsPrecision:
            missed.append("precision %.1f%% < %.0f%%" % (100 * ours.precision(), 100 * kKindsPrecision))
        if ours.raised:
            missed.append("%d requests raised" % sum(ours.raised.values()))
        return missed


@contextlib.contextmanager
def untimed():
    """Our requests' inference without the IDE's deadline while inside:
    what they find then does not depend on the machine's speed or load."""
    import zelvocompletion as zc
    saved = zc._Deadline
    zc._Deadline = lambda path, started, size: time.time() + kUntimed
    try:
        yield
    finally:
        zc._Deadline = saved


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
        if rec is None or "skip" in rec:
            raise RuntimeError("no runtime record of %s%s" % (path, " (%s)" % rec["skip"] if rec else ""))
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


def kind_of(path):
    """(set, kind) of a program: its directory's name and its file name up to the first "_"."""
    return os.path.basename(os.path.dirname(path)), os.path.basename(path).split("_")[0].split(".")[0]


def run(files, exe, jedi, show, quiet, out=sys.stdout, kinds=False):
    """The tally (Sides) of the positions of the files, the report written
    to `out`; with `kinds`, besides, the tallies by (set, kind)."""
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
            marker.line, "" if marker.exact else "~", marker.shown()[:30], at["type"][:26], _share(ours_share, ours,
                                                                                               ours_raised),
            _share(jedi_share, theirs, theirs_raised)), file=out)
        if ours_raised:
            print("         ours raised %s" % ours_raised, file=out)
        missing = sorted(runtime - (ours or set()))
        if missing and show:
            print("         ours lacks %d: %s" % (len(missing), ", ".join(missing[:show])), file=out)
        extra = sorted((ours or set()) - runtime) if runtime else []
        if extra and show:
            print("         ours offers %d the runtime lacks: %s" % (len(extra), ", ".join(extra[:show])), file=out)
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
    if kinds:
        sides.kinds = report_kinds(per_program, bool(jedi), out)
        missed = sides.kinds_missed(bool(jedi))
        print("goal over the kinds (>= %.0f%%, >= Jedi + %.0f, nothing at <= 1 in %d, precision >= %.0f%%, "
              "none raised): %s" % (100 * kKindsRecall, 100 * kKindsAhead, round(1 / kKindsNothing),
                                    100 * kKindsPrecision, "; ".join(missed) if missed else "met"), file=out)
        return sides, not_taken
    print("goal on the exact positions (>= %.0f%%, >= Jedi, none raised): %s" % (
        100 * kGoal, "met" if sides.met(bool(jedi)) else "not met"), file=out)
    return sides, not_taken


def report_kinds(per_program, with_jedi, out):
    """One line per kind of each set and one per set, over all positions
    (and over the sets together where there are more than one); returns the
    tallies by (set, kind), a set's own under (set, None)."""
    by_kind = collections.defaultdict(Sides)
    several = len({kind_of(path)[0] for path in per_program}) > 1
    for path, each in per_program.items():
        where, kind = kind_of(path)
        keys = [(where, kind), (where, None)] + ([("all sets", kind), ("all sets", None)] if several else [])
        for key in keys:
            for mine, theirs in ((by_kind[key].ours, each.ours), (by_kind[key].jedi, each.jedi)):
                mine["all"].merge(theirs["all"])
                mine["exact"].merge(theirs["exact"])
    print("by kind, all positions:", file=out)
    print("  %-34s %9s %7s %7s %6s %6s %7s %7s" % ("set / kind", "positions", "ours", "Jedi", "ours 0", "Jedi 0",
                                                 "prec", "Jedi pr"), file=out)
    for key in sorted(by_kind, key=lambda k: (k[0], k[1] is None, k[1] or "")):
        ours, theirs = by_kind[key].ours["all"], by_kind[key].jedi["all"]
        name = "%s / %s" % key if key[1] else "%s, all kinds" % key[0]
        print("  %-34s %9d %6.1f%% %7s %6d %6s %6.1f%% %7s" % (
            name, ours.positions, 100 * ours.pooled(), "%.1f%%" % (100 * theirs.pooled()) if with_jedi else "-",
            ours.empty, theirs.empty if with_jedi else "-", 100 * ours.precision(),
            "%.1f%%" % (100 * theirs.precision()) if with_jedi else "-"), file=out)
    return by_kind


def _share(share, offered, raised):
    if raised is not None:
        return "raised"
    if share is None:
        return "  -  "
    return "%5.1f%%%s" % (100 * share, " (none)" if not offered else "")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("programs", nargs="*", help="programs to run (default: tests/corpus/typed/)")
    ap.add_argument("--kinds", nargs="?", const="both", choices=["shaped", "heldout", "both"],
                    help="the kinds' programs (default both sets), reported by kind, with the kinds' goal")
    add_lib_option(ap)
    ap.add_argument("--python", help="the interpreter the programs run under (default: pyenv's 3.12.1)")
    ap.add_argument("--jedi-python", default="/usr/bin/python3", help="the interpreter that has Jedi")
    ap.add_argument("--no-jedi", action="store_true", help="leave Jedi out")
    ap.add_argument("--untimed", action="store_true",
                    help="our requests without the IDE's deadline (figures that do not depend on the load)")
    ap.add_argument("--goal", action="store_true", help="exit status 1 when the goal is not met")
    ap.add_argument("--quiet", action="store_true", help="the summary only")
    ap.add_argument("--show", type=int, default=8, help="missing names shown per position")
    args = ap.parse_args(argv)
    dirs = args.lib
    if args.kinds and not dirs:
        dirs = [KINDS[k] for k in sorted(KINDS) if args.kinds in (k, "both")]
    files = [os.path.abspath(f) for f in args.programs] or tp.program_files(dirs)
    exe = args.python or pyenv_exe("3.12.1")
    jedi = None
    if not args.no_jedi:
        from completionsjedicheck import Jedi
        jedi = Jedi(args.jedi_python)
    try:
        if jedi:
            print("Jedi %s under Python %s" % (jedi.header["jedi"], ".".join(map(str, jedi.header["version"]))))
        with untimed() if args.untimed else contextlib.nullcontext():
            sides, not_taken = run(files, exe, jedi, args.show, args.quiet, kinds=bool(args.kinds))
    finally:
        if jedi:
            jedi.close()
    met = not sides.kinds_missed(bool(jedi)) if args.kinds else sides.met(bool(jedi))
    return 1 if not_taken or (args.goal and not met) else 0


if __name__ == "__main__":
    sys.exit(main())
