"""Overloaded functions and methods."""

from typing import overload


@overload
def parse(value: str) -> int: ...
@overload
def parse(value: bytes) -> bytearray: ...
@overload
def parse(value: str, base: int) -> float: ...


def parse(value, base=10):
    if isinstance(value, bytes):
        return bytearray(value)
    return int(value, base) if base == 10 else float(int(value, base))


class Table:
    def __init__(self) -> None:
        self.rows: list[list[str]] = [["a", "b"], ["c", "d"]]

    @overload
    def cell(self, row: int) -> list[str]: ...
    @overload
    def cell(self, row: int, col: int) -> str: ...

    def cell(self, row, col=None):
        return self.rows[row] if col is None else self.rows[row][col]


def main() -> None:
    number = parse("12")
    #? number
    raw = parse(b"xy")
    #? raw
    both = parse("ff", 16)
    #? both
    table = Table()
    row = table.cell(0)
    #? row
    one = table.cell(0, 1)
    #? one
    print(raw, both, row, one)


if __name__ == "__main__":
    main()
