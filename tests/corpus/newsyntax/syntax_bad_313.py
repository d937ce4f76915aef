# Each line alone is refused by ast.parse of 3.13.
with (a as b) c:
for x in y
x = = 1
f(a,, b)
def f[T U](x): pass
type X
except *:
@x, y
def f[](x): pass
class C[]: pass
type X[] = int
