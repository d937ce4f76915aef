"""A small drawing model whose shapes are taken apart with match."""

from __future__ import annotations

import dataclasses
import math


@dataclasses.dataclass(frozen=True)
class Point:
    x: float
    y: float

    def shifted(self, dx: float, dy: float) -> Point:
        return Point(self.x + dx, self.y + dy)


@dataclasses.dataclass(frozen=True)
class Segment:
    start: Point
    end: Point
    label: str = ""


class Circle:
    __match_args__ = ("center", "radius")

    def __init__(self, center: Point, radius: float) -> None:
        self.center = center
        self.radius = radius

    def area(self) -> float:
        return math.pi * self.radius ** 2


class Polygon:
    __match_args__ = ("corners",)

    def __init__(self, corners: list[Point]) -> None:
        self.corners = corners


Shape = Point | Segment | Circle | Polygon


def describe(shape: Shape) -> str:
    match shape:
        case Point(x=px, y=py):
            #? px
            return "point %.1f %.1f" % (px, py)
        case Segment(start=Point(x=x0), end=end, label=name) if name:
            #? x0
            #? end
            #? name
            return "%s from %.1f to %s" % (name, x0, end)
        case Segment(start, end):
            #? start
            #? start.shifted(1.0, 1.0)
            return "segment %s %s" % (start, end)
        case Circle(center, r) if r > 10.0:
            #? r
            #? center
            return "big circle at %s" % (center,)
        case Circle() as round_one:
            #? round_one
            return "circle of %.2f" % round_one.area()
        case Polygon([first, *others]):
            #? first
            #? others
            return "polygon from %s with %d more" % (first, len(others))
        case _:
            return "empty"


def bounds(points: list[Point]) -> tuple[float, float]:
    match points:
        case []:
            return 0.0, 0.0
        case [only]:
            #? only
            return only.x, only.y
        case [head, *middle, tail]:
            #? head
            #? middle
            #? tail
            return tail.x - head.x, tail.y - head.y
    return 0.0, 0.0


def main() -> None:
    origin = Point(0.0, 0.0)
    shapes: list[Shape] = [
        Point(1.0, 2.0),
        Segment(origin, Point(3.0, 4.0), "diagonal"),
        Segment(origin, Point(1.0, 0.0)),
        Circle(Point(5.0, 5.0), 12.0),
        Circle(origin, 1.0),
        Polygon([origin, Point(1.0, 0.0), Point(0.0, 1.0)]),
    ]
    for shape in shapes:
        describe(shape)
    bounds([origin])
    bounds([origin, Point(2.0, 2.0), Point(4.0, 1.0)])


if __name__ == "__main__":
    main()
