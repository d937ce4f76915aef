# Text being typed: strings left open, brackets that never close, lone carriage returns.
import os
x = 'abc
print('abc, [1,
def f[
class C[T
    y = foo(a,
        b
    z = 1
s = f"{a!r:{b
for i in y:
    w = f'ab{c
def g(): pass
t = 'a\
b
u = rb'\\
a = 1b = (c = [
]
