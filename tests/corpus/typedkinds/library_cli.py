"""A command line tool's front: argparse with subcommands, its settings
merged from layers in a ChainMap, its output written to a buffer."""

import argparse
import collections
import functools
import io
import json
import textwrap


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="tool", description="does things")
    #? parser
    parser.add_argument("--verbose", "-v", action="count", default=0)
    sub = parser.add_subparsers(dest="command")
    #? sub
    run = sub.add_parser("run", help="run a job")
    #? run
    run.add_argument("job")
    option = run.add_argument("--retries", type=int, default=1)
    #?~ option
    group = run.add_mutually_exclusive_group()
    #? group
    group.add_argument("--fast", action="store_true")
    listing = sub.add_parser("list")
    #? listing.add_argument_group("filters")
    listing.add_argument("--all", action="store_true")
    return parser


@functools.lru_cache(maxsize=64)
def lookup(name: str) -> str:
    return name.upper()


def slow_square(n: int) -> int:
    return n * n


def main() -> None:
    parser = build_parser()
    args = parser.parse_args(["-v", "run", "build", "--retries", "3"])
    #? parser.format_usage()
    known, extra = parser.parse_known_args(["list", "--all", "--zzz"])
    #? extra
    #? vars(known)
    defaults = {"retries": 1, "colour": "auto"}
    from_file = json.loads('{"colour": "never"}')
    #?~ from_file
    settings = collections.ChainMap(vars(args), from_file, defaults)
    #? settings
    #? settings.maps
    #? settings.new_child()
    typed: collections.ChainMap[str, int] = collections.ChainMap({"a": 1}, {"b": 2})
    #? typed
    #? typed["a"]
    #? typed.parents
    cache: dict[str, list[str]] = {}
    bucket = cache.setdefault("jobs", [])
    #? bucket
    #? cache.setdefault("other", ["x"])
    totals: dict[str, int] = {}
    #? totals.setdefault("n", 0)
    #? totals.get("n", 0)
    lookup("a")
    info = lookup.cache_info()
    #? info
    #? info.hits
    squares = functools.lru_cache(maxsize=None)(slow_square)
    squares(4)
    #? squares.cache_info()
    #? squares(3)
    add_ten = functools.partial(slow_square)
    #? add_ten
    #? add_ten(2)
    with io.StringIO() as out:
        #? out
        out.write(textwrap.fill("a fairly long line of text " * 3, width=30))
        text = out.getvalue()
        #? text
    lines = textwrap.wrap("some words to wrap around", 10)
    #? lines
    buffer = io.BytesIO(b"raw")
    #? buffer
    #? buffer.getbuffer()
    print(settings, bucket, info, text, lines, known, extra)


if __name__ == "__main__":
    main()
