"""Subscripts of typed containers: lists, dicts, tuples, strings, slices."""

import collections
from typing import Dict, List, Mapping, Tuple


class User:
    def __init__(self, name: str) -> None:
        self.name = name

    def shout(self) -> str:
        return self.name.upper()


def main() -> None:
    users: List[User] = [User("ada"), User("bob")]
    #? users[0]
    by_name: Dict[str, User] = {u.name: u for u in users}
    #? by_name["ada"]
    record: Tuple[str, int, bytes] = ("a", 1, b"z")
    #? record[0]
    #? record[1]
    #? record[2]
    pairs: list[tuple[str, float]] = [("x", 1.0)]
    #? pairs[0]
    #? pairs[0][1]
    nested: dict[str, list[int]] = {"a": [1]}
    #? nested["a"]
    #? nested["a"][0]
    word = "hello"
    #? word[0]
    #? word[1:3]
    chunk = users[:1]
    #? chunk
    counts = collections.Counter(["a", "a"])
    #? counts["a"]
    table: Mapping[str, bytes] = {"k": b"v"}
    #? table["k"]
    matrix = [[1.5, 2.5], [3.5, 4.5]]
    #? matrix[1]
    print(users[1].shout(), chunk, counts, matrix)


if __name__ == "__main__":
    main()
