"""Every slot and Python method of these node classes, and the literal tests,
called on random hand-built shapes (None entries, entries that are no nodes,
leaves, wrong classes, idle nodes, nested displays): only the exceptions the
accessors specify."""

import contextlib
import random

import pytest

from conftest import build, nc, nl
from nodetrees import call_slots, maybe_release, random_shape

CLASSES = [nl.CForStmt, nl.CWithStmt, nl.CWithItem, nl.CPassStmt, nl.CExceptClause, nl.CExprStmt,
           nl.CAnnotatedAssignNode, nl.CReturnStmt, nl.CYieldExpr, nl.CYieldArg, nl.CTestListStarExpr, nl.CTrailer,
           nl.CAtomWithTrailers, nl.CAtomExpr, nl.CPower, nl.CAtom, nl.CFactorExpr, nl.CNamedExpr, nl.CTypeParameter,
           nl.CWithTypeParameters, nl.CTypeAliasStmt]
CHILD_CLASSES = CLASSES + [nl.CNode, nl.CNameLiteral, nl.CKeywordLiteral, nl.CStringLiteral, nl.CExpression,
                           nl.CCompForNode, nl.CListmakerNode, nl.CAtom, nl.CAtom, nl.CTestListStarExpr]
TEXTS = [None, "(", ")", "[", "]", "{", "}", ",", "=", "*", "**", ":", "as", "from", ".", ":=", "await", "for",
         "+=", "@=", "-", "x", "'s'"]
INDEXED = ("GetChildText", "_GetChildText", "GetChild", "GetSubExpr", "GetPostEqualsTestExpr")
ALLOWED = (TypeError, IndexError, ValueError, AttributeError, AssertionError, NotImplementedError, RecursionError)


def shape(rng, cls):
    return random_shape(rng, 0, cls, classes=CHILD_CLASSES,
                        leaf_classes=[nl.CNode, nl.CNameLiteral, nl.CKeywordLiteral, nl.CStringLiteral], texts=TEXTS,
                        contexts=[None, 0, 5], max_depth=4, max_children=10, p_none=0.06, p_odd=0.08, p_leaf=0.5)


@pytest.mark.parametrize("seed", range(150))
def test_random_shapes(seed):
    rng = random.Random(seed)
    idle = build((nl.CNodeClassInfo(nl.CAtom, 300, "atom"), None, 1, [(nl.CNode, "(", 0, None)]))
    nl.FinishedWithNode(idle)
    for cls in CLASSES:
        node = build(shape(rng, cls))
        if rng.random() < 0.2 and node.fChildren:
            node.fChildren.insert(rng.randrange(len(node.fChildren) + 1), idle)
        call_slots(rng, node, cls, indexed=INDEXED, indexes=[0, 1, 2, -1, -2, -7, 2 ** 40], texts=TEXTS,
                   allowed=ALLOWED)
        for name in dir(cls):
            if name.startswith(("Get", "_Get", "Is")) and name != "GetStateName":
                args = [rng.choice([0, 1, -1, 2.5, True])] if name == "GetPostEqualsTestExpr" else (
                    [rng.choice([0, 1, -1])] if name in INDEXED else [])
                with contextlib.suppress(ALLOWED):
                    getattr(node, name)(*args)
        with contextlib.suppress(ALLOWED):
            repr(node)
        for f in (nl.IsSetLiteral, nl.IsGenExpression, nl.IsTupleLiteralNode, nc.is_tuple_literal_node):
            with contextlib.suppress(ALLOWED):
                f(node)
        maybe_release(rng, node)
