match x:
    case [a, *rest] if a > 0: pass
    case {"k": v, **kw}: pass
    case P(xs=[*r], y=1 | 2): pass
    case -1 + 2j | "a" "b" | None: pass
