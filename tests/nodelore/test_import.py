"""Importing pysource.nodelore: what it publishes, creates, binds and sets,
and how it refuses stand-ins that do not match (each case in a child
interpreter, with the stand-in substituted before the import)."""

import warnings

import pytest

from childrun import run_child
from conftest import PY313

pytestmark = pytest.mark.skipif(PY313, reason="the 3.13 variant checks only the lib2to3 refusal")

if not PY313:
    from pysource import _quickbits, nodelore, symbolinfo

    import nodeconsumer

CLASSES = """CNodeClassInfo CNode CExpression CAtom CTrailer COperatorExpression CAtomWithTrailers CAtomExpr
CPGenAnalyzer CNodeToTextConverter CNodeFactory CStmt CIfElseExpression CStarExpression CAsName CImportNamesStmt
CFromImportStmt CArgInfo CSingleUsedArgumentNode CFunctionParameterDef CDefiningArglistNode CUsedArglistNode
CParametersNode CClassdefStmt CFuncdefStmt CIfStmt CMatchStmt CCaseStmt CPatternNode CSequencePatternNode
CMappingPatternNode CClassArgumentPatternNode CClassPatternNode CDelStmt CSingleDecorator CDottedName
CMultipleDecorators CLambdaExpr CGlobalStmt CNonlocalStmt CForStmt CWithStmt CWithItem CPassStmt CExceptClause
CExprStmt CAnnotatedAssignNode CBinaryOp CTestExpr CReturnStmt CYieldExpr CYieldArg CTestListStarExpr CNameLiteral
CKeywordLiteral CCompForNode CListmakerNode CPower CNumberLiteral CStringLiteral CFactorExpr CNamedExpr
CTypeParameter CWithTypeParameters CTypeAliasStmt CNodeWalker CDispatchWalker CMatchCaseStatementParser
CPGenParserImpl CTypeHintWalker CPGenAnalyzerImpl""".split()
FINAL = set("""CAtom CTrailer CNodeToTextConverter CSingleUsedArgumentNode CFunctionParameterDef CClassdefStmt
CFuncdefStmt CIfStmt CMatchStmt CCaseStmt CClassArgumentPatternNode CClassPatternNode CDelStmt CPower CNamedExpr
CNodeWalker CMatchCaseStatementParser CPGenParserImpl CTypeHintWalker CPGenAnalyzerImpl""".split())
NOT_GC = {"CNodeToTextConverter", "CAsName", "CPGenAnalyzer"}
BASETYPE, HAVE_GC = 1 << 10, 1 << 14


def child_error(code, *flags):
    """The last line of the child's traceback (the exception and its message)."""
    rc, out, err = run_child(code, *flags)
    assert rc != 0, out + err
    assert "init pysource.nodelore" in err, err
    return err.strip().splitlines()[-1]


# --- what a successful import gives ---------------------------------------------------------

def test_classes_in_creation_order_with_their_flags():
    found = [k for k, v in vars(nodelore).items() if isinstance(v, type)]
    assert found == CLASSES
    for name in CLASSES:
        flags = getattr(nodelore, name).__flags__
        assert bool(flags & BASETYPE) == (name not in FINAL), name
        assert bool(flags & HAVE_GC) == (name not in NOT_GC), name
    assert len(FINAL) == 20 and len(CLASSES) - len(NOT_GC) == 68
    # no instance dictionary, no weak references
    node = nodelore.CNode()
    with pytest.raises(AttributeError):
        node.extra = 1
    import weakref
    with pytest.raises(TypeError):
        weakref.ref(node)
    assert nodelore.CPGenAnalyzer.__base__.__name__ == "NodeConverter"
    assert nodelore.CPGenParserImpl.__base__ is nodelore.CPGenAnalyzer
    assert nodelore.CTypeHintWalker.__base__ is nodelore.CDispatchWalker


def test_published_entries_and_their_signatures():
    capi = nodelore.__zelvo_capi__
    assert list(capi) == ["__FinishedWithNode", "IsTupleLiteralNode"]
    assert [repr(c).split('"')[1] for c in capi.values()] == ["PyObject * (CNode *, Py_ssize_t)", "int (CNode *, int)"]


def test_docstrings_and_module_attributes():
    assert nodelore.__doc__.startswith("nodelore -- pgen based inspection of Python source code")
    assert nodelore.CNode.__doc__.startswith(" Base class for syntax tree noded used by inspector.  Subclasses define")
    assert nodelore.CNode.__init__.__doc__.startswith(" The meta data about the class is passed in and doesn't change ")
    assert nodelore.COperatorExpression.__doc__.startswith(" Class for op T or T op T or T op T op T expressions.   ")
    assert nodelore.CClassPatternNode.__doc__.startswith("\n    Acts like the grammar is -- class_pattern: class_name")
    assert nodelore.kPy2DefaultGrammar == "Python-Grammar-2.7" and nodelore.kPy3DefaultGrammar == "Python-Grammar-3.8"
    names = symbolinfo.builtintypenames
    assert nodelore.kDictInstanceName == symbolinfo.BuildLiteralInfo(names.kDictInstance, None)
    assert nodelore.kTupleInstanceName == symbolinfo.BuildLiteralInfo(names.kTupleInstance, None)
    assert nodelore.kIntLiteralName == symbolinfo.BuildLiteralInfo(names.kIntInstance, None)
    import lib2to3.pgen2.pgen as pgen, os as os_module, typing
    assert nodelore.pgen is pgen and nodelore.os is os_module and nodelore.typing is typing
    from pysource import logicalinspect, optpgen, utils
    assert nodelore.logicalinspect is logicalinspect and nodelore.optpgen is optpgen and nodelore.utils is utils
    # an override is a method of the overriding class
    for cls, name in (("CAtom", "GetSubExpr"), ("CTestListStarExpr", "GetSubExprCount"), ("CPower", "GetAtom"),
                      ("CAtomExpr", "GetTrailers"), ("CPGenAnalyzerImpl", "AnalyzeSingleLogical"),
                      ("CTypeHintWalker", "Walk"), ("CNode", "GetChild")):
        assert vars(getattr(nodelore, cls))[name].__qualname__ == cls + "." + name
    assert "GetChild" not in vars(nodelore.CExpression) and "_GetChildCount" not in vars(nodelore.CNode)
    for private in ("ExpandSeqLiteral", "NextNonRemovedTokenInTuple", "kMaxDepth"):
        assert not hasattr(nodelore, private)
    for public in ("CreateSyntaxError", "DropSimpleParens", "_FindLastNode", "NotCompiledFinishedWithNode",
                   "IsTupleLiteralNode", "GetDefiningArgInfoList", "FinishedWithNode"):
        assert callable(getattr(nodelore, public))
    assert not any(k.startswith("_CTypeHintVisit") for k in vars(nodelore))


def test_shared_primitives_carry_their_modules_name():
    from pysource import locationcache
    assert _quickbits.CLogger.Log1.__module__ == "pysource._quickbits"
    assert _quickbits.CNonNestedSearch.FindNext.__module__ == "pysource._quickbits"
    assert symbolinfo.CScope.ExprIn.__module__ == "pysource.symbolinfo"
    assert symbolinfo.CKindFilter.KindMatches.__module__ == "pysource.symbolinfo"
    assert locationcache.CLocationCache.GetBuiltinLoc.__module__ == "pysource.locationcache"
    assert nodelore.OrdAt.__module__ == "pysource.strutils"
    assert nodelore.OutOfTime.__module__ == "pysource._quickbits"
    assert nodelore.IsDefKind.__module__ == "pysource.symbolinfo"
    assert nodelore.FinishedWithNode.__module__ == "pysource.nodelore"
    assert nodelore.OrdAt("aé", 1) == ord("é")
    assert nodelore.OrdAt.__name__ == "OrdAt"
    forms = [k for k, v in vars(nodelore).items() if type(v).__name__ == "instancemethod"]
    assert len(forms) + 13 == 46 and forms[0] == "OrdAt" and forms[-1] == "FinishedWithNode"

    class Holder:
        is_def = nodelore.IsDefKind

    assert Holder.is_def is nodelore.IsDefKind.__func__
    with pytest.raises(TypeError):  # bound: the instance is its first argument
        Holder().is_def()
    # the methods bind to the instance they are fetched through
    import io
    log = _quickbits.CLogger("n")
    out = io.StringIO()
    log.SetOutputFile(out)
    log.Log1("x %d", (3,))
    assert out.getvalue() == "n: x 3\n"
    search = _quickbits.CNonNestedSearch()
    search.InitWith("f(a, b), c", b",", 0, 10)
    assert search.FindNext() == 7 and search.FindNext() == -1
    with pytest.raises(TypeError):
        _quickbits.CLogger.Log1("not a logger", "x")


def test_tables_of_the_parser_driver_and_the_token_numbers(g38, g27):
    import token
    for name, number in (("NAME", 1), ("NUMBER", 2), ("STRING", 3), ("ELLIPSIS", 52)):
        assert token.tok_name[number] == name and getattr(_quickbits, "kTokenId_" + name) == number
    assert nodelore.CStmt.kSupportedRules is nodelore.CNode.kSupportedRules == []
    assert nodelore.CExpression.__dict__["kSupportedRules"] == [] is not nodelore.CNode.kSupportedRules
    assert "kSupportedRules" not in nodelore.CNameLiteral.__dict__
    assert nodelore.CPower.kSupportedRules == ["power: atom trailer* ['**' factor]", "power: atom_expr ['**' factor]"]
    assert not hasattr(nodelore.CNodeFactory, "kSupportedRules")
    own = [name for name in CLASSES if "kSupportedRules" in vars(getattr(nodelore, name))]
    assert len(own) == 22
    table = nodelore.CPGenParserImpl.kClsForState
    # The state-list build adds the rule names once; a child interpreter sees the table as imported.
    rc, out, err = run_child("""
        from pysource import nodelore
        t = nodelore.CPGenParserImpl.kClsForState
        print(len(t), list(t)[:4], t['ELLIPSIS'].__name__, 'if_stmt' in t)
    """)
    assert rc == 0 and out.split() == ["30", "['NAME',", "'STRING',", "'NUMBER',", "'ELLIPSIS']", "CExpression",
                                       "False"], err
    states = nodeconsumer.build_cls_for_state_list(g38)
    assert len(table) == 61
    assert states[g38.symbol2number["if_stmt"]] is nodelore.CIfStmt
    assert states[g38.symbol2number["file_input"]] is nodelore.CNode
    assert states[g38.symbol2number["decorator"]] is nodelore.CSingleDecorator
    assert states[g38.symbol2number["testlist_comp"]] is nodelore.CTestListStarExpr
    assert states[1] is nodelore.CNameLiteral and states[52] is nodelore.CExpression
    assert len(states) == max(g38.number2symbol) + 1
    before = dict(table)
    states27 = nodeconsumer.build_cls_for_state_list(g27)
    assert dict(table) == before and states27[g27.symbol2number["listmaker"]] is nodelore.CListmakerNode
    assert states27[g27.symbol2number["fplist"]] is nodelore.CDefiningArglistNode
    # a value of None maps to CExpression; the table is one shared dict
    table["file_input"] = None
    try:
        assert nodeconsumer.build_cls_for_state_list(g38)[g38.symbol2number["file_input"]] is nodelore.CExpression
    finally:
        del table["file_input"]


def test_lib2to3_warning_is_silenced_alone():
    rc, out, err = run_child("import warnings; from pysource import nodelore; print('ok')", "-W", "error")
    assert rc == 0 and out == "ok\n" and err == "", err
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        import lib2to3  # noqa: F401  (already imported: no warning again)


# --- refusals ---------------------------------------------------------------------------------

SIGNATURE = """
    import capiconsumer
    from pysource import strutils
    capi = strutils.__zelvo_capi__
    capi['Utf8Len'] = capiconsumer.make_capsule('int (void)')
    import pysource.nodelore
"""


def test_a_function_with_another_signature():
    line = child_error(SIGNATURE)
    assert line.startswith("TypeError: C function pysource.strutils.Utf8Len has wrong signature (expected ")
    assert "got int (void))" in line and "Py_ssize_t (PyObject *, int, " in line


def test_a_missing_function_and_a_missing_module():
    line = child_error("""
        from pysource import logicalline
        del logicalline.__zelvo_capi__['NonNestedFindTokenIndex']
        import pysource.nodelore
    """)
    assert line == ("ImportError: pysource.logicalline does not export expected C function "
                    "NonNestedFindTokenIndex")
    line = child_error("""
        import sys
        sys.modules['pysource.pycodeutils'] = None
        import pysource.nodelore
    """)
    assert line.startswith("ModuleNotFoundError: import of pysource.pycodeutils halted")


def test_class_sizes_and_tables():
    smaller = child_error("""
        from pysource import logicalline
        logicalline.CLogicalLine = type('CLogicalLine', (), {})
        import pysource.nodelore
    """)
    assert smaller.startswith("ValueError: pysource.logicalline.CLogicalLine size changed")
    larger = """
        import sys
        from pysource import logicalline
        real = logicalline.CLogicalLine
        class CLogicalLine(real):
            __slots__ = ('extra',)
        CLogicalLine.__zelvo_vtable__ = real.__dict__['__zelvo_vtable__']
        logicalline.CLogicalLine = CLogicalLine
        import warnings
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            import pysource.nodelore
        print([str(w.message) for w in caught if w.category is RuntimeWarning])
    """
    rc, out, err = run_child(larger)
    assert rc == 0, err
    assert "pysource.logicalline.CLogicalLine size changed" in out and "Expected" in out
    plain = larger.split("import warnings")[0] + "import pysource.nodelore\n"
    line = child_error(plain, "-W", "error")
    assert line.startswith("RuntimeWarning: pysource.logicalline.CLogicalLine size changed")
    line = child_error("""
        import capiconsumer
        from pysource import locationcache
        cls = locationcache.CLocationCache
        type.__setattr__  # the class is immutable: replace it by a subclass with a named capsule
        class CLocationCache(cls):
            pass
        CLocationCache.__zelvo_vtable__ = capiconsumer.make_capsule('some name')
        locationcache.CLocationCache = CLocationCache
        import pysource.nodelore
    """)
    assert line == "RuntimeError: invalid vtable found for imported type"
    line = child_error("""
        from pysource import symbolinfo
        symbolinfo.CScope = 3
        import pysource.nodelore
    """)
    assert line == "TypeError: pysource.symbolinfo.CScope is not a type object"


def test_config_missing_then_present():
    rc, out, err = run_child("""
        import sys
        sys.modules['config'] = None
        try:
            import pysource.nodelore
        except ModuleNotFoundError as e:
            print(type(e).__name__, 'pysource.nodelore' in sys.modules)
        del sys.modules['config']
        import pysource.nodelore as n
        print(n.kPy3DefaultGrammar, len(n.CPGenParserImpl.kClsForState), n.config.__name__)
    """)
    assert rc == 0, err
    assert out.splitlines() == ["ModuleNotFoundError False", "Python-Grammar-3.8 30 config"]


def test_a_package_without_the_imported_name(tmp_path):
    (tmp_path / "zelvoutils").mkdir()
    (tmp_path / "zelvoutils" / "__init__.py").write_text("")
    line = child_error("""
        import sys
        sys.path.insert(0, %r)
        import pysource.nodelore
    """ % str(tmp_path))
    assert line == "ImportError: cannot import name reflect"


def test_builtintypenames_none():
    line = child_error("""
        import ctypes
        from pysource import symbolinfo
        # The published variable holds None: the first literal info fails.
        addr = ctypes.pythonapi.PyCapsule_GetPointer
        addr.restype = ctypes.c_void_p
        addr.argtypes = [ctypes.py_object, ctypes.c_char_p]
        capsule = symbolinfo.__zelvo_capi__['builtintypenames']
        import re
        name = re.search(r'"(.*)"', repr(capsule)).group(1).encode()
        slot = ctypes.c_void_p.from_address(addr(capsule, name))
        keep = symbolinfo.builtintypenames
        slot.value = id(None)
        import pysource.nodelore
    """)
    assert line == "AttributeError: 'NoneType' object has no attribute 'kListInstance'"


# The Python-visible methods of each class, in the order of its dictionary
# (the order the module body makes them).
PY_METHODS = {
    "CNode": "GetChildCount GetChildText GetChild GetStateName _DoesChildTextMatch",
    "CExpression": "GetSubExpr GetSubExprCount",
    "COperatorExpression": "GetOperatorStr GetTermCount GetTerm",
    "CStarExpression": "GetStarredExpression",
    "CImportNamesStmt": "GetAsNameList",
    "CFromImportStmt": "GetFromString GetImportStar GetAsNameList _GetImportIndex",
    "CSingleUsedArgumentNode": "GetPrefix GetName GetValue IsUnparenthesizedGenExpr GetNameAssigned"
        " GetNamedRightHandExpression",
    "CFunctionParameterDef": "GetNestedListNode GetName GetTypeExpr",
    "CClassdefStmt": "GetClassName GetBaseClassList",
    "CFuncdefStmt": "GetParameters GetReturnType GetSuite",
    "CIfStmt": "GetTestExpression",
    "CMatchStmt": "GetTestExpression",
    "CCaseStmt": "GetPattern GetGuard GetBody",
    "CDelStmt": "GetExpressions",
    "CGlobalStmt": "GetUtf8NameList",
    "CNonlocalStmt": "GetUtf8NameList",
    "CForStmt": "GetTarget GetInExpression GetBody GetElseBody",
    "CExprStmt": "GetEqualCount GetAugAssignOp GetAnnotatedAssignNode GetInitialTestExpr GetPostEqualsTestExpr",
    "CAnnotatedAssignNode": "GetTypeHintNode GetPostEqualsTestExpr",
    "CReturnStmt": "GetValue",
    "CYieldExpr": "GetValue IsYieldFrom",
    "CYieldArg": "GetValue IsYieldFrom",
    "CTestListStarExpr": "GetSubExprCount GetSubExpr IsTuple IsGenExpr",
    "CCompForNode": "IsAsync GetTargetNode GetInNode GetCompIterNode",
    "CListmakerNode": "GetSubExprCount GetSubExpr",
    "CTrailer": "GetDotName GetNestedNode GetInitialToken",
    "CAtomWithTrailers": "GetAtom GetTrailers",
    "CAtomExpr": "GetPrefix GetAtom GetTrailers",
    "CPower": "GetAtom GetTrailers GetExponentNode",
    "CNumberLiteral": "IsFloat GetNumericValue",
    "CStringLiteral": "GetNonRawPrefixChar GetStringPrefix GetStringContents GetStringValue",
    "CFactorExpr": "GetUnaryOperator",
    "CNamedExpr": "GetAssignedName GetRightHandExpression",
    "CAtom": "GetInitialBracket IsLiteral IsComprehension GetSubExprCount GetSubExpr IsTwoPlusStringLiterals"
        " GetDictLiteralPairList GetSetLiteralMemberList IsSetLiteral",
    "CTypeParameter": "GetName GetNameNode GetPrefix _GetNameIndex GetSpecNode GetDefaultNode",
    "CWithTypeParameters": "GetTypeParameters GetTypeParameterScopedStatement",
    "CTypeAliasStmt": "GetTypeParameters GetAliasName GetAliasDefinition",
    "CNodeToTextConverter": "TextForHintNode TextForNode _BytesForStringLiteral BytesForAtomPlusTrailers"
        " BytesForTrailerList _SpecialCaseUnstringifySubscripts",
    "CNodeWalker": "Walk _ProcessNamesFound _VisitChildren _RaiseIfNotInstance _VisitNode _VisitStoreContextNode"
        " _VisitLoadContextNode _VisitCompForNode _VisitNameLiteral _VisitDottedName _ProcessLoadName"
        " _VisitImportNames _VisitFromImport _VisitExprStmt _VisitWithItem _VisitFuncdef _VisitLambdaExpr"
        " _ProcessLambdaDefiningArgList _VisitGlobalStmt _VisitNonlocalStmt _VisitParameters"
        " _ProcessDefiningArgList _VisitAssignment _VisitForStmt _ProcessTargets _VisitAugAssign"
        " _VisitAnnotatedAssign _VisitReturn _VisitYield _VisitPossibleDiscardCallResultStatement _VisitPower"
        " _VisitAtomExpr _VisitAtomPlusTrailers _VisitCall _ProcessFunctionCall _VisitSingleDecorator"
        " _ProcessIsInstanceCall _VisitClassdef _VisitExceptClause _AppendEquivNode _AppendSubscriptedEquivNode"
        " _AddNodeInfoStr _TypeEquivForNode _InfoBytesForStringLiteral _TypeEquivForOperatorExpression"
        " _VisitNamedExpr _VisitCaseStmt _VisitMatchStmt _VisitPatternNode _VisitTypeParameter _VisitTypeAliasStmt"
        " _AddNameDefined _AddArgNameDefined _AddTypeEquiv _AddArgInfoBytes",
    "CDispatchWalker": "Walk",
    "CMatchCaseStatementParser": "_RemoveSkipToks _ParseMatchStmtImpl _ParseCaseStmtImpl _NodeForClassPattern"
        " _NodeForDottedNameValue _NodeForNumberPattern _TokNode _ParseExceptionAt",
    "CPGenAnalyzer": "AnalyzeSingleLogical",
    "CPGenParserImpl": "_BuildClsForStateList DiscardNode _ShouldSkipSlash",
    "CTypeHintWalker": "Walk _RewriteFuncdefCommentHint _ProcessFuncdefComment _ProcessArgSpecificComment"
        " _ProcessNameAndHintNodes _FindEndingTypeComment _GetHintFromComment _AddSymInfo _ParseHint"
        " _RaiseHintSyntaxError _ParseFuncdefCommentHint",
    "CPGenAnalyzerImpl": "_InspectSingleLogical AnalyzeSingleLogical _InspectEmbeddedExpressions ParseToNode"
        " ParseTokenListToNode GetTypeParameterNodes",
}


def test_python_methods_in_dictionary_order():
    for cls, names in PY_METHODS.items():
        c = getattr(nodelore, cls)
        got = [k for k, v in vars(c).items() if not k.startswith("__") and callable(v) and not isinstance(v, type)]
        assert got == names.split(), cls
    # the engine's callback is reached through the table, not as a method of the driver
    assert "convert" not in vars(nodelore.CPGenParserImpl) and "convert" not in vars(nodelore.CPGenAnalyzerImpl)

