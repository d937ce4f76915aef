"""A calculator that tokenises and evaluates, its tree walked with match."""

from __future__ import annotations

import dataclasses
import re


@dataclasses.dataclass
class Num:
    value: float


@dataclasses.dataclass
class Name:
    ident: str


@dataclasses.dataclass
class BinOp:
    op: str
    left: Node
    right: Node


@dataclasses.dataclass
class Call:
    func: str
    args: list[Node]


Node = Num | Name | BinOp | Call
TOKEN = re.compile(r"\s*(?:(\d+\.?\d*)|(\w+)|(.))")


def tokens(text: str) -> list[tuple[str, str]]:
    out = []
    for number, word, other in TOKEN.findall(text):
        if number:
            out.append(("num", number))
        elif word:
            out.append(("name", word))
        elif other.strip():
            out.append(("op", other))
    return out


def simplify(node: Node) -> Node:
    match node:
        case BinOp("+", Num(0.0), right) | BinOp("+", right, Num(0.0)):
            #? right
            return simplify(right)
        case BinOp("*", Num(value=v), Num(value=w)):
            #? v
            return Num(v * w)
        case BinOp(op, left, right) if op in "+-*/":
            #? op
            #? left
            return BinOp(op, simplify(left), simplify(right))
        case Call("max" | "min" as fn, [Num() as only]):
            #? fn
            #? only
            return only
        case Call(func, [first_arg, *other_args]):
            #? func
            #? first_arg
            #? other_args
            return Call(func, [simplify(a) for a in [first_arg, *other_args]])
        case Name(ident=ident) if ident.isupper():
            #? ident
            return Num(float(len(ident)))
    return node


def classify(pair: tuple[str, str]) -> str:
    match pair:
        case ("num", text):
            #? text
            return "n" + text
        case ("name", str(word)) if word.isidentifier():
            #? word
            return "w" + word
        case (kind, _):
            #? kind
            return kind
    return ""


def main() -> None:
    tree = BinOp("+", Num(0.0), BinOp("*", Num(2.0), Num(3.0)))
    simplify(tree)
    simplify(BinOp("-", Name("x"), Num(1.0)))
    simplify(Call("max", [Num(4.0)]))
    simplify(Call("f", [Num(1.0), Name("y")]))
    simplify(Name("PI"))
    for pair in tokens("max(x1, 2.5) + y"):
        classify(pair)


if __name__ == "__main__":
    main()
