"""Type aliases: the type statement, TypeAlias and plain assignments."""

import pathlib
from typing import Callable, TypeAlias

type Vector = list[float]
type Lookup = dict[str, pathlib.Path]
Handler: TypeAlias = Callable[[str], int]
Rows = list[tuple[str, int]]
PathLike = pathlib.PurePosixPath


def scale(v: Vector, k: float) -> Vector:
    #? v
    return [x * k for x in v]


def resolve(table: Lookup, key: str) -> pathlib.Path:
    #? table
    found = table[key]
    #?~ found
    return found


def count(rows: Rows) -> int:
    #? rows
    return len(rows)


def call(handler: Handler) -> int:
    result = handler("abc")
    #? result
    return result


def main() -> None:
    scaled = scale([1.0, 2.0], 2.0)
    #? scaled
    where = resolve({"a": pathlib.Path("/tmp")}, "a")
    #?~ where
    n = count([("a", 1)])
    call(len)
    pure = PathLike("/usr/lib")
    #? pure
    print(scaled, where, n, pure)


if __name__ == "__main__":
    main()
