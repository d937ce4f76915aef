"""Unpacking: tuples returned by functions, starred targets, swaps."""

import os
import shutil


def split_name(full: str) -> tuple[str, str]:
    first, _, last = full.partition(" ")
    return first, last


def stats(values: list[float]) -> tuple[float, float, int]:
    return min(values), max(values), len(values)


def main() -> None:
    first, last = split_name("Ada Lovelace")
    #? first
    #? last
    low, high, count = stats([1.0, 2.5])
    #? low
    #? count
    head, *rest = [1, 2, 3]
    #? head
    #? rest
    directory, filename = os.path.split("/usr/lib/os.py")
    #? directory
    (a, b), c = ("x", 2), 3.0
    #? a
    #? b
    #? c
    usage = shutil.disk_usage("/")
    total, used, free = usage
    #? usage
    #? total
    key, value = "k=v".split("=", 1)
    #? key
    print(first, last, low, high, count, head, rest, directory, filename, a, b, c, total, used, free, value)


if __name__ == "__main__":
    main()
