x = (1,
     2 2)
if x
else:
f(x for x in s, 1)
x = = 1
with (x := f()) as y: pass
