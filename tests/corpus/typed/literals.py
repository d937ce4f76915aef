"""Literals and the builtin types they make."""


def main() -> None:
    text = "abc"
    #? text
    #? "abc"
    raw = b"bytes"
    #? raw
    number = 42
    #? number
    real = 1.5
    #? real
    cplx = 2j
    #? cplx
    items = [1, 2, 3]
    #? items
    mapping = {"a": 1}
    #? mapping
    unique = {1, 2}
    #? unique
    pair = (1, "a")
    #? pair
    flag = True
    #? flag
    nothing = None
    #? nothing
    formatted = f"{number:04d}"
    #? formatted
    joined = ", ".join(["a", "b"])
    #? joined
    upper = text.upper()
    #? upper
    parts = text.split("b")
    #? parts
    encoded = text.encode()
    #? encoded
    frozen = frozenset(items)
    #? frozen
    rng = range(3)
    #? rng
    print(raw, real, cplx, mapping, unique, pair, flag, nothing, formatted, joined, upper, parts, encoded, frozen, rng)


if __name__ == "__main__":
    main()
