"""python -m debugserver [--commands a,b,...] [--exception-mode N] [--bdb] script.py

Runs the script under the tracer (or under bdb with --bdb), answering its stops
with the given commands (step_into, step_over, step_out, continue, stop,
step_over_line), and prints the recorded stops, one "file:line:event" a line.
"""

import argparse
import sys

from debugserver.server import BdbReference, run_script


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m debugserver", description=__doc__.splitlines()[0])
    parser.add_argument("--commands", default="", help="comma-separated step commands")
    parser.add_argument("--exception-mode", type=int, default=2)
    parser.add_argument("--threads", action="store_true", help="label each stop with its thread's name")
    parser.add_argument("--bdb", action="store_true", help="run under the standard library's bdb instead")
    parser.add_argument("script")
    args = parser.parse_args(argv)
    commands = [c for c in args.commands.split(",") if c]
    if args.bdb:
        stops = BdbReference(commands).run_file(args.script)
    else:
        stops = run_script(args.script, commands, exception_mode=args.exception_mode, label_threads=args.threads)
    for stop in stops:
        sys.stdout.write(stop + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
