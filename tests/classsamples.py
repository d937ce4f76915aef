"""Sample sources that the class-hierarchy tests build their small libraries
from."""

# Three type variables and a diamond of plain classes: B and C derive from A,
# D from both.
DIAMOND = """\
from typing import Generic, Protocol, TypeVar, Mapping, List
T = TypeVar("T")
K = TypeVar("K")
V = TypeVar("V")
class A: pass
class B(A): pass
class C(A): pass
class D(B, C): pass
"""
