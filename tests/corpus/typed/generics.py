"""A generic class, the old way and with declared type parameters."""

from typing import Generic, Iterator, Optional, TypeVar

T = TypeVar("T")
K = TypeVar("K")
V = TypeVar("V")


class Stack(Generic[T]):
    def __init__(self) -> None:
        self._items: list[T] = []

    def push(self, item: T) -> None:
        self._items.append(item)

    def pop(self) -> T:
        return self._items.pop()

    def peek(self) -> Optional[T]:
        return self._items[-1] if self._items else None

    def __iter__(self) -> Iterator[T]:
        return iter(self._items)


class Registry(Generic[K, V]):
    def __init__(self) -> None:
        self._entries: dict[K, V] = {}

    def add(self, key: K, value: V) -> V:
        self._entries[key] = value
        return value

    def get(self, key: K) -> V:
        return self._entries[key]

    def keys(self) -> list[K]:
        return list(self._entries)


class Box[U]:
    def __init__(self, content: U) -> None:
        self.content = content

    def unwrap(self) -> U:
        return self.content


def first[S](items: list[S]) -> S:
    return items[0]


def main() -> None:
    words: Stack[str] = Stack()
    words.push("alpha")
    words.push("beta")
    #? words
    top = words.pop()
    #? top
    for word in words:
        #? word
        print(word)
    reg: Registry[str, bytes] = Registry()
    stored = reg.add("k", b"value")
    #? stored
    got = reg.get("k")
    #? got
    names = reg.keys()
    #? names
    box = Box(3.5)
    #? box
    inner = box.unwrap()
    #? inner
    head = first(["x", "y"])
    #? head
    numbers = Stack[int]()
    numbers.push(4)
    value = numbers.pop()
    #? value
    print(top, got, inner, head, value)


if __name__ == "__main__":
    main()
