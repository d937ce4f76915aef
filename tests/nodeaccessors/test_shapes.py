"""Every slot of these node classes, and the module functions, called on
random hand-built shapes (None entries, entries that are no nodes, leaves,
wrong classes, idle nodes): only the exceptions the accessors specify."""

import contextlib
import random

import pytest

from conftest import build, nl
from nodetrees import call_slots, maybe_release, random_shape

CLASSES = [nl.COperatorExpression, nl.CStarExpression, nl.CImportNamesStmt, nl.CFromImportStmt,
           nl.CSingleUsedArgumentNode, nl.CFunctionParameterDef, nl.CDefiningArglistNode, nl.CUsedArglistNode,
           nl.CParametersNode, nl.CClassdefStmt, nl.CFuncdefStmt, nl.CIfStmt, nl.CMatchStmt, nl.CCaseStmt,
           nl.CPatternNode, nl.CSequencePatternNode, nl.CMappingPatternNode, nl.CClassArgumentPatternNode,
           nl.CClassPatternNode, nl.CDelStmt, nl.CSingleDecorator, nl.CDottedName, nl.CMultipleDecorators,
           nl.CLambdaExpr, nl.CGlobalStmt, nl.CNonlocalStmt]
CHILD_CLASSES = CLASSES + [nl.CNode, nl.CNameLiteral, nl.CKeywordLiteral, nl.CExpression, nl.CCompForNode]
TEXTS = [None, "(", ")", ",", "=", "*", "**", ":", "->", "as", "import", "from", ".", ":=", "not", "in", "is", "x",
         "if", "@", "/"]
FUNCTIONS = [nl._TextForImportName, nl._ProcessSingleModuleNameAs, nl._ProcessAsNamesList, nl.GetTokenEndIndex,
             nl.GetDefiningArgInfoList, nl.GetUsedArgInfoList]
# What the accessors may raise on such shapes.
ALLOWED = (TypeError, IndexError, AttributeError, AssertionError)


def shape(rng, cls):
    return random_shape(rng, 0, cls, classes=CHILD_CLASSES,
                        leaf_classes=[nl.CNode, nl.CNameLiteral, nl.CKeywordLiteral], texts=TEXTS,
                        contexts=[None, 0, 5, -3, "ctx"], max_depth=3, max_children=7, p_none=0.08, p_odd=0.1,
                        p_leaf=0.55)


@pytest.mark.parametrize("seed", range(200))
def test_random_shapes(seed):
    rng = random.Random(seed)
    idle = build((nl.CNodeClassInfo(nl.CNameLiteral, 1, "NAME"), "x", 1, None))
    nl.FinishedWithNode(idle)
    assert idle.fText is None  # parked
    for cls in CLASSES:
        tree = shape(rng, cls)
        node = build(tree)
        if rng.random() < 0.2 and node.fChildren:
            node.fChildren.append(idle)
        call_slots(rng, node, cls, indexed=("GetChildText", "_GetChildText", "GetChild", "GetSubExpr",
                                            "GetOperatorStr", "GetTerm"),
                   indexes=[0, 1, 2, 3, -1, -7, 2 ** 40], texts=TEXTS, allowed=ALLOWED)
        for name in dir(cls):
            if name.startswith("Get") or name.startswith("_Get") or name.startswith("Is"):
                with contextlib.suppress(ALLOWED):
                    getattr(node, name)(*([0] if name in ("GetChildText", "GetChild", "GetSubExpr",
                                                          "GetOperatorStr", "GetTerm") else []))
        for f in FUNCTIONS:
            with contextlib.suppress(ALLOWED):
                f([node]) if f is nl._TextForImportName else f(node)
        maybe_release(rng, node)
