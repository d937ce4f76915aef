type X[T: int = str, *Ts, **P] = list[T]
class C[T](Base, metaclass=M): pass
@a.b[0].c()
async def f[T](x: T) -> T:
    async with (a as b, c as d): await x
try: pass
except* (A, B) as e: pass
