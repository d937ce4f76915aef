"""A command interpreter for a toy key-value store, its input taken apart
with sequence, mapping and literal patterns."""

from typing import Any


class Store:
    def __init__(self) -> None:
        self.data: dict[str, str] = {}
        self.history: list[str] = []

    def put(self, key: str, value: str) -> None:
        self.data[key] = value
        self.history.append(key)


def run_words(store: Store, words: list[str]) -> str:
    match words:
        case ["get", key]:
            #? key
            return store.data.get(key, "")
        case ["put", key, *parts] if parts:
            #? parts
            value = " ".join(parts)
            store.put(key, value)
            return value
        case ["del" | "remove" as verb, *keys]:
            #? verb
            #? keys
            for k in keys:
                store.data.pop(k, None)
            return verb
        case [("undo" | "redo") as action]:
            #? action
            return action
        case []:
            return ""
        case [unknown, *_]:
            #? unknown
            return "unknown " + unknown.upper()
    return ""


def run_request(store: Store, request: dict[str, Any]) -> str:
    match request:
        case {"op": "put", "key": str(key), "value": str() as value}:
            #? key
            #? value
            store.put(key, value)
            return key
        case {"op": "many", "items": [*items]}:
            #? items
            return str(len(items))
        case {"op": "stats", **options}:
            #? options
            return ",".join(options)
        case {"op": str(op)}:
            #? op
            return op.lower()
    return ""


def parse_number(token: str | int | float | list[int]) -> float:
    match token:
        case bool(flag):
            #? flag
            return float(flag)
        case int(n):
            #? n
            return float(n)
        case float() as real:
            #? real
            return real
        case str(text) if text.isdigit():
            #? text
            return float(text)
        case [int(first), *rest]:
            #? first
            #? rest
            return float(first + sum(rest))
    return 0.0


def main() -> None:
    store = Store()
    for line in ["put colour deep blue", "get colour", "del colour size", "undo", "frobnicate now", ""]:
        run_words(store, line.split())
    run_request(store, {"op": "put", "key": "a", "value": "1"})
    run_request(store, {"op": "many", "items": [1, 2, 3]})
    run_request(store, {"op": "stats", "verbose": True})
    run_request(store, {"op": "Reset"})
    for token in [True, 3, 2.5, "42", [1, 2, 3]]:
        parse_number(token)


if __name__ == "__main__":
    main()
