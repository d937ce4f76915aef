"""The reference side of tools/check/nodecheck.py: typed trees derived from the
reference parsers' trees by the node model's rules, on small texts whose
whole tree is known and as invariants over real library files."""
import random

import pytest

from conftest import kwlist, nodecheck, nodes, reference_records, strip, typed, typed_many

LEAF = None


def test_the_state_table_has_the_initial_and_the_declared_names():
    assert len(nodecheck.INITIAL_CLS_FOR_STATE) == 30
    assert len({name for name, _ in nodecheck.DECLARED_RULES}) == 32
    # "power" is in both, with the same class: 61 names in all.
    assert len(nodecheck.CLS_FOR_STATE) == 61
    initial = dict(nodecheck.INITIAL_CLS_FOR_STATE)
    assert all(initial.get(name, cls) == cls for name, cls in nodecheck.DECLARED_RULES)


def test_assignment_collapses_its_newline_and_types_its_leaves(tables38, tmp_path):
    tree, feed = typed("3.8", tables38, "x = 1\n", tmp_path)
    assert [f[1] for f in feed] == ["x", "=", "1", "\n", "", None]
    assert strip(tree) == (
        "CNode", "file_input", None, 0, [
            ("CExprStmt", "expr_stmt", None, 0, [
                ("CNameLiteral", "NAME", "x", 0, LEAF),
                ("CNode", "EQUAL", "=", 1, LEAF),
                ("CNumberLiteral", "NUMBER", "1", 2, LEAF)]),
            ("CNode", "NEWLINE", "", 4, LEAF),
            ("CNode", "ENDMARKER", None, 5, LEAF)])


def test_keywords_async_and_await_are_keyword_leaves(tables38, tmp_path):
    tree, _ = typed("3.8", tables38, "async def f(a):\n    return await a if True else None\n", tmp_path)
    found = {(n[2], n[0], n[1]) for n in nodes(tree) if n[4] is None and n[2] in
             ("async", "def", "return", "await", "if", "True", "else", "None", "f", "a")}
    assert found == {("async", "CKeywordLiteral", "KEYWORD"), ("def", "CKeywordLiteral", "KEYWORD"),
                     ("return", "CKeywordLiteral", "KEYWORD"), ("await", "CKeywordLiteral", "KEYWORD"),
                     ("if", "CKeywordLiteral", "KEYWORD"), ("True", "CKeywordLiteral", "KEYWORD"),
                     ("else", "CKeywordLiteral", "KEYWORD"), ("None", "CKeywordLiteral", "KEYWORD"),
                     ("f", "CNameLiteral", "NAME"), ("a", "CNameLiteral", "NAME")}
    states = [n[1] for n in nodes(tree) if n[4] is not None]
    assert states == ["file_input", "async_stmt", "funcdef", "parameters", "suite", "return_stmt", "test",
                      "atom_expr"]
    by_state = {n[1]: n for n in nodes(tree) if n[4] is not None}
    assert by_state["funcdef"][0] == "CFuncdefStmt" and by_state["parameters"][0] == "CParametersNode"
    assert by_state["test"][0] == "CIfElseExpression" and len(by_state["test"][4]) == 5
    assert by_state["atom_expr"][0] == "CAtomExpr" and by_state["return_stmt"][0] == "CReturnStmt"
    assert by_state["async_stmt"][0] == "CNode"  # named by no table
    # A symbol's context is its first token's.
    assert by_state["return_stmt"][3] == [n for n in nodes(tree) if n[2] == "return"][0][3]


STATES = [
    ("x[...]\n", "ELLIPSIS", "CExpression"),
    ("s = 'a' 'b'\n", "atom", "CAtom"),
    ("del a, b\n", "del_stmt", "CDelStmt"),
    ("f(a, b=1)\n", "arglist", "CUsedArglistNode"),
    ("f(b=1)\n", "argument", "CSingleUsedArgumentNode"),
    ("[x for x in y]\n", "sync_comp_for", "CCompForNode"),
    ("lambda a, b: a\n", "varargslist", "CDefiningArglistNode"),
    ("def f(a, b): pass\n", "typedargslist", "CDefiningArglistNode"),
    ("def f(a: int): pass\n", "tfpdef", "CFunctionParameterDef"),
    ("x: int = 1\n", "annassign", "CAnnotatedAssignNode"),
    ("(y := 1)\n", "namedexpr_test", "CNamedExpr"),
    ("a ** -b\n", "factor", "CFactorExpr"),
    ("a ** b\n", "power", "CPower"),
    ("a or b and not c < d | e ^ f & g << h + i * j\n", "term", "COperatorExpression"),
    ("@d\ndef f(): pass\n", "decorator", "CSingleDecorator"),
    ("import a.b as c\n", "dotted_name", "CDottedName"),
    ("from a import b\n", "import_from", "CFromImportStmt"),
    ("try: pass\nexcept E as e: pass\n", "except_clause", "CExceptClause"),
    ("def g(): yield from x\n", "yield_arg", "CYieldArg"),
    ("a, *b = c\n", "star_expr", "CStarExpression"),
    ("with a as b: pass\n", "with_item", "CWithItem"),
    ("while a: pass\n", "while_stmt", "CNode"),
]


def test_symbols_and_tokens_get_the_class_of_their_state(tables38, tmp_path):
    trees = typed_many("3.8", tables38, [source for source, _, _ in STATES], tmp_path)
    for (source, state, cls), (tree, _) in zip(STATES, trees):
        got = {n[0] for n in nodes(tree) if n[1] == state}
        assert got == {cls}, (source, strip(tree))


def test_the_27_grammar_types_print_and_backquotes(tables27, tmp_path):
    tree, _ = typed("2.7", tables27, "print `x`, 1L\nexec 'y'\n", tmp_path)
    leaves = [(n[0], n[1], n[2]) for n in nodes(tree) if n[4] is None]
    assert leaves[:5] == [("CKeywordLiteral", "KEYWORD", "print"), ("CNode", "BACKQUOTE", "`"),
                          ("CNameLiteral", "NAME", "x"), ("CNode", "BACKQUOTE", "`"), ("CNode", "COMMA", ",")]
    assert ("CNumberLiteral", "NUMBER", "1L") in leaves and ("CKeywordLiteral", "KEYWORD", "exec") in leaves
    assert {n[1] for n in nodes(tree) if n[4] is not None} >= {"print_stmt", "exec_stmt", "atom"}


def test_a_compound_statement_keeps_its_newline_leaves(tables38, tmp_path):
    # suite: NEWLINE INDENT stmt+ DEDENT has four children; the NEWLINE stays.
    tree, _ = typed("3.8", tables38, "if a:\n    b\n", tmp_path)
    suite = [n for n in nodes(tree) if n[1] == "suite"][0]
    assert [k[1] for k in suite[4]] == ["NEWLINE", "INDENT", "NAME", "DEDENT"]


@pytest.mark.parametrize("version", ["3.8", "2.7"])
def test_crlf_line_ends_inside_a_string_reach_the_tree_and_the_tokens_alike(version, tables38, tables27, tmp_path):
    # 2.7's parser reads them as "\n" inside a string while its tokenize kept them.
    tables = tables38 if version == "3.8" else tables27
    tree, feed = typed(version, tables, 'x = 1\r\ns = """a\r\nb"""\r\n', tmp_path)
    assert [n[2] for n in nodes(tree) if n[1] == "STRING"] == ['"""a\nb"""']


def test_tokens_that_do_not_line_up_with_the_tree_are_refused(tables38, tmp_path):
    path = tmp_path / "t.py"
    path.write_text("x = 1\n")
    rec, = reference_records("3.8", [str(path)])
    feed = tables38.feed(rec["tokens"])
    for bad in (feed[:-1], feed + [feed[-1]], [feed[0]] + [(feed[1][0], "+", 1)] + feed[2:],
                [(tables38.numbers["INDENT"], "", 0)] + feed[1:]):
        with pytest.raises(nodecheck.ReferenceError_):
            nodecheck.reference_tree(rec["tree"], bad, kwlist("3.8"), tables38)


def library_sample(version, n):
    exe = nodecheck.pyenv_exe(nodecheck.REFERENCE[version])
    files = nodecheck.stdlib_files(exe)
    return sorted(random.Random(7).sample(files, n))


@pytest.mark.parametrize("version", ["3.8", "2.7"])
def test_reference_trees_of_library_files_keep_the_node_model_invariants(version, tables38, tables27):
    tables = tables38 if version == "3.8" else tables27
    keywords = kwlist(version)
    symbols = set(tables.grammar.symbol2number)
    checked = 0
    for rec in reference_records(version, library_sample(version, 25)):
        if "skip" in rec:
            continue
        feed = tables.feed(rec["tokens"])
        tree = nodecheck.reference_tree(rec["tree"], feed, keywords, tables)
        contexts = []
        for n in nodes(tree):
            if n[4] is None:
                contexts.append(n[3])
                assert feed[n[3]][1] == n[2]  # a leaf is the token fed at its context
                if n[0] == "CKeywordLiteral":
                    assert n[2] in keywords or n[5] in (nodecheck.TOK_ASYNC, nodecheck.TOK_AWAIT)
                continue
            assert n[1] in symbols and n[2] is None
            assert len(n[4]) >= 2, "promotion leaves no lone child"
            assert not (len(n[4]) == 2 and n[4][1][1] == "NEWLINE"), "the NEWLINE collapse"
            assert n[3] == nodecheck.first_context(n)
            if n[0] == "CIfElseExpression":
                assert len(n[4]) == 5 and n[4][1][2] == "if" and n[4][3][2] == "else"
        assert contexts == sorted(set(contexts)) and contexts[-1] == len(feed) - 1
        checked += 1
    assert checked >= 15


def test_the_engines_raw_trees_give_the_same_typed_trees(tables38):
    # reference_from_raw (for token streams no reference parser has seen, as
    # the fuzz target makes) agrees with reference_tree where both apply.
    keywords = kwlist("3.8")
    parser = tables38.optpgen.CreateParser(tables38.grammar, None, promotesinglechild=True)
    checked = 0
    for rec in reference_records("3.8", library_sample("3.8", 12)):
        if "skip" in rec:
            continue
        feed = tables38.feed(rec["tokens"])
        parser.StartParse(tables38.file_input)
        for tok in feed:
            parser.addtoken(*tok)
        from_raw = nodecheck.reference_from_raw(parser.GetParseResult(), keywords, tables38)
        assert from_raw == nodecheck.reference_tree(rec["tree"], feed, keywords, tables38), rec["file"]
        checked += 1
    assert checked >= 8
