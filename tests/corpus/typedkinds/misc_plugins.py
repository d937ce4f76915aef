"""A plugin registry: classes kept in containers, callbacks passed around,
protocols met by plain classes, bound type variables, and names that start
as None."""

import functools
import os
from typing import Callable, Optional, Protocol, Type, TypeVar


class Plugin:
    name = "base"

    def __init__(self, config: dict[str, str]) -> None:
        self.config = config

    def run(self, text: str) -> str:
        return text

    @classmethod
    def create(cls) -> "Plugin":
        return cls({})


class Upper(Plugin):
    name = "upper"

    def run(self, text: str) -> str:
        return text.upper()


class Report:
    def __init__(self, lines: list[str]) -> None:
        self.lines = lines

    def render(self) -> str:
        return "\n".join(self.lines)


class Renderer(Protocol):
    def render_one(self, text: str) -> Report: ...


class PlainRenderer:
    def render_one(self, text: str) -> Report:
        return Report([text])


P = TypeVar("P", bound=Plugin)

REGISTRY: dict[str, Type[Plugin]] = {"base": Plugin, "upper": Upper}
ORDER: list[Type[Plugin]] = [Plugin, Upper]
_active: Optional[Plugin] = None


def activate(kind: Type[P]) -> P:
    global _active
    made = kind({})
    #?~ made
    _active = made
    return made


def apply(step: Callable[[str], Report], text: str) -> str:
    result = step(text)
    #? result
    #? step(text).lines
    return result.render()


def use(renderer: Renderer, text: str) -> Report:
    made = renderer.render_one(text)
    #? made
    #? renderer.render_one(text).lines
    return made


def tune(plugin: P) -> P:
    #? plugin
    #? plugin.config
    plugin.config["tuned"] = "yes"
    return plugin


def timed(fn: Callable[[str], str]) -> Callable[[str], str]:
    @functools.wraps(fn)
    def wrapper(text: str) -> str:
        return fn(text)
    return wrapper


@timed
def shout(text: str) -> str:
    return text + "!"


def main() -> None:
    chosen = None
    for cls in ORDER:
        if cls.name == "upper":
            chosen = cls
    #?~ chosen
    #? ORDER[0]
    #?~ REGISTRY["upper"]
    #?~ REGISTRY["upper"].create()
    found = REGISTRY.get("base")
    #? found
    for kind in REGISTRY.values():
        #? kind
        print(kind.name)
    current = None
    current = Upper({"mode": "x"})
    #? current
    last: Optional[Report] = None
    for word in ["a", "b"]:
        last = Report([word])
    #? last
    active = activate(Upper)
    #? active
    #?~ _active
    tuned = tune(Plugin({}))
    #? tuned
    apply(lambda t: Report([t]), "hi")
    use(PlainRenderer(), "hello")
    #? os.__name__
    #? os.__dict__
    #? shout.__name__
    #? Plugin.__name__
    #? Plugin.__mro__
    #? tuned.__class__
    #? tuned.__dict__
    #? main.__qualname__
    #? main.__code__
    #? os.path.__name__
    #? shout("x")
    print(chosen, found, current, last, active)


if __name__ == "__main__":
    main()
