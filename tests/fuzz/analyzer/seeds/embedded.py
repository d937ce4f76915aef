x = f"{a!r:>{w}} {b=} {d["k"]} {compute()}"
def g(a: "List[int]", *b: "Ts") -> "Set":  # type: ignore
    # type: (int) -> str
    y = 1  # type: int
