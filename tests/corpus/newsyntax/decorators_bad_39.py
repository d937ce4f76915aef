# Each line alone is refused by ast.parse of 3.9.
@a, b
@x for x in y
@yield x
@*a
@x.y := z
@a := b := c
@lambda x: x, y
@a;
