"""A user interface's event loop that dispatches on event objects and on
the raw dictionaries a remote end sends."""

import dataclasses
import enum
from typing import Any, Union


class Button(enum.Enum):
    LEFT = 1
    RIGHT = 2


@dataclasses.dataclass
class Click:
    x: int
    y: int
    button: Button


@dataclasses.dataclass
class KeyPress:
    key: str
    modifiers: frozenset[str] = frozenset()


@dataclasses.dataclass
class Resize:
    size: tuple[int, int]


class Scroll:
    __match_args__ = ("delta", "target")

    def __init__(self, delta: float, target: "Widget") -> None:
        self.delta = delta
        self.target = target


class Widget:
    def __init__(self, title: str) -> None:
        self.title = title
        self.offset = 0.0

    def scroll_by(self, amount: float) -> float:
        self.offset += amount
        return self.offset


Event = Union[Click, KeyPress, Resize, Scroll]


def handle(event: Event) -> str:
    match event:
        case Click(x, y, button=Button.LEFT):
            #? x
            return "left at %d,%d" % (x, y)
        case Click(button=other_button) as click:
            #? other_button
            #? click
            return "click with %s at %d" % (other_button.name, click.x)
        case KeyPress(key="q", modifiers=mods) if "ctrl" in mods:
            #? mods
            return "quit"
        case KeyPress(key=k):
            #? k
            return k.lower()
        case Resize(size=(width, height)):
            #? width
            return "%dx%d" % (width, height)
        case Scroll(amount, Widget() as widget) if amount:
            #? amount
            #? widget
            #? widget.scroll_by(amount)
            return widget.title
    return ""


def handle_remote(message: dict[str, Any]) -> str:
    match message:
        case {"type": "click", "pos": [int(px), int(py)]}:
            #? px
            return "remote click %d %d" % (px, py)
        case {"type": "keys", "keys": [str() as first_key, *more_keys]}:
            #? first_key
            #? more_keys
            return first_key + "".join(more_keys)
        case {"type": "batch", "events": list(events)}:
            #? events
            return str(len(events))
        case {"type": "meta", **rest} if rest:
            #? rest
            return ",".join(sorted(rest))
    return ""


def main() -> None:
    pane = Widget("pane")
    for event in [Click(1, 2, Button.LEFT), Click(3, 4, Button.RIGHT), KeyPress("q", frozenset({"ctrl"})),
                  KeyPress("A"), Resize((80, 24)), Scroll(2.5, pane)]:
        handle(event)
    for message in [{"type": "click", "pos": [5, 6]}, {"type": "keys", "keys": ["a", "b"]},
                    {"type": "batch", "events": [1, 2]}, {"type": "meta", "version": 2}]:
        handle_remote(message)


if __name__ == "__main__":
    main()
