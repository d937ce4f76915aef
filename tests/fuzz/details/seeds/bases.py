import sys
from typing import Generic, Protocol, TypeVar, Mapping, List, Literal, NamedTuple
T = TypeVar("T")
K = TypeVar("K")
class A: pass
class B(A): pass
class C(A): pass
class D(B, C, metaclass=type): pass
class G(Generic[T], Protocol[K, T]):
    def m(self, x: T) -> K: pass
    @classmethod
    def c(cls, y: K): pass
    @staticmethod
    def s(z): pass
class P[X, *Ts, **Ps](Mapping[str, List[X]], G[int, X]): pass
class Cyc1(Cyc2): pass
class Cyc2(Cyc1): pass
class Own(Own): pass
class E(BigEndian if sys.byteorder == "little" else Little, (A), object): pass
def f[Z](a: Z, b: T) -> K: pass
type Alias[Q] = list[Q] | D
L = Literal[1, True, "a"]
class N(NamedTuple):
    x: int
