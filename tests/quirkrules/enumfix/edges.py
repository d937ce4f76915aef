import enum
from enum import Enum


class Base(Enum):
    def label(self):
        return self.name


class Edges(Base):
    _ignore_ = ["scratch"]
    scratch = 0
    ONE = 1
    UNO = 1
    TWO = 2
    limit = enum.nonmember(10)

    @enum.member
    def action(self):
        return 1

    @property
    def double(self):
        return self.value * 2

    class Inner:
        pass


class Text(str, Enum):
    A = "a"
