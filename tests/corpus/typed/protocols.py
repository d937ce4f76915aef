"""Protocols and abstract bases: the declared type is not the runtime's."""

import abc
import io
from typing import Iterable, Protocol, Sequence


class Closeable(Protocol):
    def close(self) -> None: ...


class Shape(abc.ABC):
    @abc.abstractmethod
    def area(self) -> float: ...

    def describe(self) -> str:
        return "%s of area %.1f" % (type(self).__name__, self.area())


class Square(Shape):
    def __init__(self, side: float) -> None:
        self.side = side

    def area(self) -> float:
        return self.side * self.side

    def diagonal(self) -> float:
        return self.side * 2 ** 0.5


def shutdown(thing: Closeable) -> None:
    #?~ thing
    thing.close()


def total(shapes: Iterable[Shape]) -> float:
    #?~ shapes
    result = 0.0
    for shape in shapes:
        #?~ shape
        result += shape.area()
    return result


def middle(items: Sequence[str]) -> str:
    #?~ items
    return items[len(items) // 2]


def main() -> None:
    sq = Square(2.0)
    #? sq
    shape: Shape = sq
    #?~ shape
    area = shape.area()
    #? area
    shutdown(io.StringIO("x"))
    total([sq, Square(1.0)])
    middle(["a", "b", "c"])
    print(sq.describe(), area)


if __name__ == "__main__":
    main()
