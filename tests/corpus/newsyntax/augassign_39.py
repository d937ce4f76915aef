# A tuple with starred elements on the right of an augmented assignment (3.9).
s += 0, *l
s[0] |= 0, *l, 1
if x: s -= *l,
s.a //= (yield), *l; t **= *m, 1
