"""Services wired at start-up: singletons that start as None, factories
given as callables, generic containers of classes, and PEP 695 generics."""

import dataclasses
import logging
import threading
from typing import Callable, ClassVar, Generic, Iterable, Optional, Self, TypeVar


@dataclasses.dataclass
class Settings:
    name: str
    workers: int = 2

    def copy_with(self, **changes: int) -> "Settings":
        return dataclasses.replace(self, **changes)


class Service:
    instances: ClassVar[int] = 0

    def __init__(self, settings: Settings) -> None:
        self.settings = settings
        self.log = logging.getLogger(settings.name)

    def start(self) -> Self:
        Service.instances += 1
        return self


class Cache(Service):
    def __init__(self, settings: Settings) -> None:
        super().__init__(settings)
        self.entries: dict[str, bytes] = {}


S = TypeVar("S", bound=Service)
T = TypeVar("T")


class Registry(Generic[S]):
    def __init__(self) -> None:
        self.kinds: list[type[S]] = []
        self.made: dict[str, S] = {}

    def add(self, kind: type[S]) -> None:
        self.kinds.append(kind)

    def make(self, settings: Settings) -> list[S]:
        return [kind(settings) for kind in self.kinds]


def first[X](items: Iterable[X]) -> X:
    for item in items:
        return item
    raise LookupError("empty")


class Box[V]:
    def __init__(self, value: V) -> None:
        self.value = value

    def get(self) -> V:
        return self.value


_instance: Optional[Service] = None
_lock = threading.Lock()


def instance() -> Service:
    global _instance
    with _lock:
        if _instance is None:
            _instance = Service(Settings("main"))
        #? _instance
        return _instance


def build(factory: Callable[[Settings], S], settings: Settings) -> S:
    made = factory(settings)
    #?~ made
    return made.start()


def restart(service: S) -> S:
    #? service
    #? service.settings
    return service.start()


def with_default(value: Optional[T], default: T) -> T:
    return default if value is None else value


def main() -> None:
    settings = Settings("app")
    #? settings.copy_with(workers=4)
    registry: Registry[Cache] = Registry()
    registry.add(Cache)
    #? registry.kinds
    #? registry.kinds[0]
    made = registry.make(settings)
    #? made
    #? made[0]
    #? made[0].entries
    cache = build(Cache, settings)
    #? cache
    #? cache.start()
    #? restart(Service(settings))
    #? first(["a", "b"])
    #? first([settings])
    box = Box(settings)
    #? box
    #? box.get()
    #? box.get().name
    service = None
    if settings.workers > 1:
        service = instance()
    #? service
    #? instance().log
    port = with_default(None, 8080)
    #? port
    name = with_default("x", "y")
    #? name
    factories: dict[str, Callable[[Settings], Service]] = {"cache": Cache, "plain": Service}
    #? factories["cache"](settings)
    restart(service or instance())
    print(made, cache, box, port, name)


if __name__ == "__main__":
    main()
