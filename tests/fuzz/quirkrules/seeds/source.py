import enum, typing, collections
from typing import NamedTuple, TypeVar
class Color(enum.Enum):
    RED = 1
    _ignore_ = "X"
class P(NamedTuple):
    x: int
    y: str = ""
Q = collections.namedtuple("Q", "a b, c")
T = TypeVar("T", int, str)
t: tuple[int, str, bytes]
v = Color.RED, P(1).x, t[1:], Q(1, 2, 3)[0]
