import os, sys as s
from . import a
from ...pkg.mod import (b as c, d,)

@decorator(arg, *rest, key=1, **kw)
async def f(a, /, b: int = 1, *args, c, d=2, **kw) -> None:
    global g
    x: list[int] = [i for i in range(10) if i % 2]
    y = {k: v for k, v in zip(a, b)}
    z = {*a, *b}
    async with open(p) as h, other():
        await h.read()
    async for i in aiter():
        yield i
    while (n := n - 1) > 0:
        continue
    else:
        pass
    try:
        raise ValueError("x") from None
    except (TypeError, ValueError) as e:
        del e
    finally:
        return lambda q, *r: q if r else not q
    x @= y
    a[1:2, ::3, ...] = b ** -c // d
    assert x is not None and y not in z, "message"

class C(B, metaclass=M):
    def m(self): return super().m()
