# Type comments as PEP 484 writes them, one per kind of target.
import typing
from typing import Dict, IO, List, Optional, Tuple

x = 1  # type: int
a, b = 1, 2  # type: int, str
(c, d), e = (1, 2), 3  # type: (int, str), bool
t = 1, 2  # type: Tuple[int, int]
f = g = None  # type: Optional[int]
h = {}  # type: Dict['str', List[int]]
k = []  # type: List["Foo"]
m = 'a#b'  # type: Dict['a#b', int]  # why
n = 1  # type: ignored
o = 1  # type: ignore
p = (1,
     2)  # type: Tuple[int, int]
s = 'ñ'  # ñ # type: str
u = 1  # type:int
w = typing.cast(int, 1)  # type: typing.Any
z: Dict[str, typing.NewType('K', int)] = {}  # type: ignore


class C:
    attr = None  # type: Optional[C]

    def method(self, x):
        # type: (int) -> str
        self.y = x  # type: int
        return str(x)

    def other(self, x, y):  # type: (int, str) -> None
        pass

    def full(self, x):  # type: (C, int) -> None
        pass


def plain(a, b):  # type: (int, str) -> bool
    return True


def star(*args, **kw):  # type: (*int, **str) -> None
    pass


def nothing(a, b):  # type: (...) -> int
    return 1


def spread(a,  # type: int
           b=2,  # type: str
           ):
    # type: (...) -> None
    pass


def spread2(a,  # type: int
            b,  # type: str
            ):  # type: (...) -> None
    pass


def nested(a, b):  # type: (int, Tuple[int, str]) -> List[int]
    return []


def noargs():  # type: () -> None
    pass


def annotated(a: int, b) -> str:
    return ""


for i in range(3):  # type: int
    pass

for i, j in [(1, 'a')]:  # type: int, str
    pass

for q in []: r = 1  # type: int

with open(__file__) as fh:  # type: IO[str]
    pass

with open(__file__) as fa, open(__file__) as fb:  # type: IO[str], IO[bytes]
    pass

with open(__file__) as fc: v = 1  # type: int

if x: z = 1  # type: int
