x = (1,
  2) \
 + f"a{b!r:>{w}}" # c

# only
if a: pass
def f(a: "int", b) -> "str":  # type: (int) -> str
    match x:
