# Syntax of 3.9 to 3.13, judged by ast.parse of 3.13 and parsed for (3, 13).
import contextlib

with (open("a") as f, open("b") as g,):
    pass
with (open("a") as f):
    pass
with (x := contextlib.nullcontext()):
    pass
with (a, b) as c:
    pass
async def f():
    async with (a as b, c as d):
        pass
try:
    pass
except* ValueError as e:
    pass
except* (TypeError, KeyError):
    pass
x = [*a, *b]
Alias = tuple[int, *Ts]
def g(*args: *Ts): pass
y = x[*a]
@b[0].c
def h(): pass
@a.b().c
def i(): pass
for x in *a, *b:
    pass
z = x[y := 1]
s = {y := 1, 2}
def j[T: int = str, *Ts, **P](x: T) -> T: pass
class C[T](Base):
    pass
type Alias2[T] = list[T]
type Alias3 = int; yy = 1
type = 1
match = 1
case = 2
print(f"{x!r:>{width}} {'nested'} {x=}")
