"""The small sample libraries of the class-hierarchy tests: sources they
share, and a library written into a directory."""

import textwrap


def write_library(root, files):
    """Writes `files` (relative name -> source text, dedented) below the
    pathlib directory `root`; returns root as a str."""
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text), encoding="utf-8")
    return str(root)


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
