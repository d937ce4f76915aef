"""python -m debugserver [options] script.py

Runs the script under the tracer (or under bdb with --bdb), answering its stops
with the given commands (step_into, step_over, step_out, continue, stop,
step_over_line), and prints the recorded stops, one "file:line:event" a line
("file:line:function" for lines with --function).

Breakpoints: --break FILE:LINE[:COND] and --tbreak (temporary) set them before
the run, --ignore-count FILE:LINE:N and --disable FILE:LINE change them, and
--at N:ACTION:FILE:LINE[:COND] takes ACTION (break, tbreak, clear, enable,
disable) at the N-th stop, counted from 0. --counts FILE prints, after the
run, "counts LINE:HITS:IGNORE" for each breakpoint of FILE and "deleted ID" for
each temporary breakpoint reported deleted.
"""

import argparse
import sys

from debugserver.server import BdbReference, Breakpoint, CatchInfo, DebugServer, parse_action


def _location(spec):
    filename, line = spec.rsplit(":", 1)
    return filename, int(line)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m debugserver", description=__doc__.splitlines()[0])
    parser.add_argument("--commands", default="", help="comma-separated step commands")
    parser.add_argument("--exception-mode", type=int, default=2)
    parser.add_argument("--threads", action="store_true", help="label each stop with its thread's name")
    parser.add_argument("--bdb", action="store_true", help="run under the standard library's bdb instead")
    parser.add_argument("--break", dest="breaks", action="append", default=[], metavar="FILE:LINE[:COND]")
    parser.add_argument("--tbreak", action="append", default=[], metavar="FILE:LINE[:COND]")
    parser.add_argument("--ignore-count", action="append", default=[], metavar="FILE:LINE:N")
    parser.add_argument("--disable", action="append", default=[], metavar="FILE:LINE")
    parser.add_argument("--at", action="append", default=[], metavar="N:ACTION:FILE:LINE[:COND]")
    parser.add_argument("--counts", metavar="FILE")
    parser.add_argument("--function", action="store_true", help="name the function at line stops")
    parser.add_argument("--ignore-exception", action="append", default=[], metavar="FILE:LINE")
    parser.add_argument("--always", action="append", default=[], metavar="TYPE", help="a builtin exception type")
    parser.add_argument("--never", action="append", default=[], metavar="TYPE", help="a builtin exception type")
    parser.add_argument("--no-checksums", action="store_true")
    parser.add_argument("--catch", action="append", default=[], metavar="CO_NAME:MOD:CLASS:PRINTS:PARENT",
                        help="catch information: the function prints the exceptions it catches")
    parser.add_argument("--hook", metavar="MODULE", help="register MODULE.make_hook() as a sub-language hook")
    parser.add_argument("script")
    args = parser.parse_args(argv)
    commands = [c for c in args.commands.split(",") if c]
    breaks = [Breakpoint.parse(s) for s in args.breaks] + [Breakpoint.parse(s, temporary=True) for s in args.tbreak]
    for spec in args.ignore_count:
        where, count = spec.rsplit(":", 1)
        filename, line = _location(where)
        for bp in breaks:
            if bp.filename == filename and bp.line == line:
                bp.ignore = int(count)
    for spec in args.disable:
        filename, line = _location(spec)
        for bp in breaks:
            if bp.filename == filename and bp.line == line:
                bp.enabled = False
    actions = [parse_action(s) for s in args.at]
    if args.bdb:
        runner = BdbReference(commands, breaks=breaks, actions=actions, function=args.function)
        stops = runner.run_file(args.script)
        deleted = runner.deleted
    else:
        import framehook_x64
        builtin = __import__("builtins" if sys.version_info[0] >= 3 else "__builtin__")
        runner = DebugServer(framehook_x64, commands, exception_mode=args.exception_mode, label_threads=args.threads,
                             breaks=breaks, actions=actions, function=args.function,
                             ignored_exceptions=[_location(s) for s in args.ignore_exception],
                             always=[getattr(builtin, name) for name in args.always],
                             never=[getattr(builtin, name) for name in args.never],
                             checksums=not args.no_checksums,
                             catch_info=[CatchInfo(spec) for spec in args.catch], hook=args.hook)
        stops = runner.run_file(args.script)
        deleted = runner.deleted_ids
    for stop in stops:
        sys.stdout.write(stop + "\n")
    if args.counts:
        for line, hits, ignore in runner.counts(args.counts):
            sys.stdout.write("counts %d:%d:%d\n" % (line, hits, ignore))
        for number in deleted:
            sys.stdout.write("deleted %d\n" % number)
    return 0


if __name__ == "__main__":
    sys.exit(main())
