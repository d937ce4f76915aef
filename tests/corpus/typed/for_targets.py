"""for targets: typed containers, dict views, enumerate, zip, generators."""

import pathlib
from typing import Iterator


class Item:
    def __init__(self, name: str, price: float) -> None:
        self.name = name
        self.price = price

    def total(self, count: int) -> float:
        return self.price * count


def numbers(limit: int) -> Iterator[int]:
    yield from range(limit)


def main() -> None:
    items: list[Item] = [Item("pen", 1.5), Item("ink", 4.0)]
    for item in items:
        #? item
        print(item.total(2))
    prices: dict[str, float] = {"pen": 1.5}
    for key in prices:
        #? key
        print(key)
    for name, price in prices.items():
        #? name
        #? price
        print(name, price)
    for index, entry in enumerate(items):
        #? index
        #? entry
        print(index, entry.name)
    for left, right in zip(["a"], [b"b"]):
        #? left
        #? right
        print(left, right)
    for n in numbers(2):
        #? n
        print(n)
    for line in "a\nb".splitlines():
        #? line
        print(line)
    for part in pathlib.Path("/usr/lib").parts:
        #? part
        print(part)
    for ch in b"ab":
        #? ch
        print(ch)
    squares = [x * x for x in range(3)]
    #? squares
    print(squares)


if __name__ == "__main__":
    main()
