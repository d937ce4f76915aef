"""Named tuples, typing's and collections'."""

import collections
from typing import NamedTuple


class Point(NamedTuple):
    x: float
    y: float
    label: str = ""

    def norm(self) -> float:
        return (self.x ** 2 + self.y ** 2) ** 0.5


Pair = collections.namedtuple("Pair", ["left", "right"])
Version = collections.namedtuple("Version", "major minor micro")
Employee = NamedTuple("Employee", [("name", str), ("id", int)])


def main() -> None:
    p = Point(3.0, 4.0, "a")
    #? p
    #? p.x
    #? p.label
    moved = p._replace(x=1.0)
    #? moved
    as_dict = p._asdict()
    #? as_dict
    length = p.norm()
    #? length
    pair = Pair(1, "two")
    #? pair
    #?~ pair.right
    v = Version(3, 12, 1)
    #? v
    e = Employee("ada", 7)
    #? e
    #? e.name
    #? e.id
    print(p, pair, v, e)


if __name__ == "__main__":
    main()
