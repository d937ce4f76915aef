# Decorators relaxed in 3.9 (any named expression), judged by ast.parse of
# 3.9 and parsed for (3, 9).
@lambda f: f
def a(): pass
@lambda x=1, *r, **k: x
def b(): pass
@(p or q)
def c(): pass
@x[0].y
def d(): pass
@e := f
def g(): pass
@-x
def h(): pass
@[x][0]
def i(): pass
@None
def j(): pass
@m if n else o
class K: pass
@f(x)(y).z
def m(): pass
