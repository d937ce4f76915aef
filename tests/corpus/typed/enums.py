"""Enums: members, their values, flags and iteration."""

import enum


class Color(enum.Enum):
    RED = 1
    GREEN = 2
    BLUE = 3

    def describe(self) -> str:
        return "%s=%d" % (self.name, self.value)


class Level(enum.IntEnum):
    LOW = 1
    HIGH = 2


class Perm(enum.Flag):
    READ = enum.auto()
    WRITE = enum.auto()


class Mode(str, enum.Enum):
    FAST = "fast"
    SLOW = "slow"


def pick(color: Color) -> Color:
    #? color
    return color


def main() -> None:
    c = Color.RED
    #? c
    #? Color.GREEN
    picked = pick(Color.BLUE)
    #? picked
    name = c.name
    #? name
    by_value = Color(2)
    #? by_value
    for member in Color:
        #? member
        print(member.describe())
    level = Level.HIGH
    #? level
    both = Perm.READ | Perm.WRITE
    #? both
    mode = Mode.FAST
    #? mode
    #? Color
    print(c, level, both, mode)


if __name__ == "__main__":
    main()
