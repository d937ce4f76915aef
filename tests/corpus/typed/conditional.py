"""Conditional expressions, or/and defaults and narrowing."""

import os
from typing import Optional


class Node:
    def __init__(self, value: int, parent: "Optional[Node]" = None) -> None:
        self.value = value
        self.parent = parent

    def depth(self) -> int:
        return 0 if self.parent is None else self.parent.depth() + 1


def main() -> None:
    verbose = bool(os.environ.get("VERBOSE"))
    label = "yes" if verbose else "no"
    #? label
    size = 10 if verbose else 20
    #? size
    root = Node(1)
    leaf = Node(2, root)
    pick = leaf if verbose else root
    #? pick
    parent = leaf.parent
    if parent is not None:
        #? parent
        print(parent.depth())
    home = os.environ.get("HOME") or "/"
    #? home
    name: Optional[str] = os.environ.get("NO_SUCH_VARIABLE_HERE")
    if name is None:
        name = "default"
    #? name
    items = [] if verbose else [1, 2]
    #? items
    print(label, size, pick, home, name, items)


if __name__ == "__main__":
    main()
