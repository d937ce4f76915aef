import enum
from enum import Enum as RealEnum, Flag
from typing import Generic, Literal, TypeVar

T = TypeVar("T")


class Enum:
    pass


class NotAnEnum(Enum):
    pass


class Color(RealEnum):
    RED = 1
    BLUE = 2


class Perm(enum.IntFlag):
    R = 4


class Bits(Flag):
    ONE = 1


class Box(Generic[T]):
    def get(self) -> T: ...

    @classmethod
    def make(cls): ...


class IntBox(Box[int]):
    pass


class Looped(Looped):
    pass


class Ping(Pong):
    pass


class Pong(Ping):
    pass


def helper(x):
    def inner(y):
        return y
    return inner


class Gen[V]:
    pass


def ident[X](x: X) -> X:
    return x


Small = Literal[1, 2]
Mixed = Literal[Small, 3, Color.RED, True, "x", b"y", None]
Twice = Literal[1, 1]
Flags = Literal[True, False, None]
Loose = Literal[helper, 4]
SelfA = Literal[SelfB, 1]
SelfB = Literal[SelfA, 2]

type Pair[K, W] = tuple[K, W]
type Plain = int
PairToo = Pair
NotAlias = Color
