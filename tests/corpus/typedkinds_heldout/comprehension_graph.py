"""A dependency graph of build targets: adjacency built from
comprehensions, walked with generator expressions and lambdas."""

import collections
import dataclasses
import pathlib
from typing import Iterator


@dataclasses.dataclass(frozen=True)
class Target:
    name: str
    sources: tuple[str, ...]
    deps: tuple[str, ...] = ()

    def outputs(self) -> list[pathlib.PurePosixPath]:
        return [pathlib.PurePosixPath("out") / (s + ".o") for s in self.sources]


TARGETS = [
    Target("core", ("a.c", "b.c")),
    Target("net", ("sock.c",), ("core",)),
    Target("app", ("main.c",), ("core", "net")),
]


def walk(graph: dict[str, Target], start: str) -> Iterator[Target]:
    seen: set[str] = set()
    todo = collections.deque([start])
    while todo:
        name = todo.popleft()
        if name in seen:
            continue
        seen.add(name)
        target = graph[name]
        yield target
        todo.extend(d for d in target.deps if d not in seen)


def main() -> None:
    graph = {t.name: t for t in TARGETS}
    #? graph
    #? {n.$upper(): t for n, t in graph.items()}
    #? {n: t.$deps for n, t in graph.items()}
    users = {t.name: [u.name for u in TARGETS if t.name in u.deps] for t in TARGETS}
    #? users
    #? {n: [u.$name for u in TARGETS if n in u.deps] for n in graph}
    #? [o.$suffix for t in TARGETS for o in t.outputs()]
    #? [o for t in TARGETS for o in t.$outputs()]
    outputs = [o for t in TARGETS for o in t.outputs()]
    #? outputs
    #? outputs[0]
    order = [t.name for t in walk(graph, "app")]
    #? order
    #? [t.$sources for t in walk(graph, "app")]
    #? [s.$endswith(".c") for t in TARGETS for s in t.sources]
    leaves = {t for t in TARGETS if not t.deps}
    #? leaves
    #? {t.$name for t in TARGETS if not t.deps}
    fan_in = collections.Counter(d for t in TARGETS for d in t.deps)
    #? fan_in
    #? max(fan_in.items(), key=lambda kv: kv[1])
    #? sorted(TARGETS, key=lambda t: (len(t.$deps), t.name))
    #? list(filter(lambda t: t.$deps, TARGETS))
    depths = {t.name: (d := len(t.deps)) for t in TARGETS}
    #? depths
    #? d
    lazy = (t.outputs() for t in TARGETS)
    #? lazy
    #? [len(x.$copy()) for x in (t.outputs() for t in TARGETS)]
    print(users, outputs, order, leaves, fan_in, depths, list(lazy))


if __name__ == "__main__":
    main()
