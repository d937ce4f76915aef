import enum
from enum import Enum, IntEnum


class Plain:
    SHARED = 9


class Color(Enum):
    RED = 1
    GREEN = "g"
    CRIMSON = RED
    _hidden_ = 5
    __extra__ = 6
    _ = 7

    def describe(self):
        return self.name

    class Nested:
        pass

    import os
    from os import path


class Deeper(Color):
    EXTRA = 3


class Mixed(Plain, Enum):
    OWN = 1


class Level(IntEnum):
    LOW = 1


class Seq(str, enum.Enum):
    A = "a"


class NotEnum(Plain):
    VALUE = 1
