"""ParserGenerator and Grammar from Python: tables, numbering, and the
faults of grammar files and of the caller's tables."""
import os

import pytest

from pysource import optpgen
from conftest import GRAMMARS, TOK, TOK_NAMES, make_grammar


def test_symbols_from_256_in_file_order(toy):
    assert toy.symbol2number == {"file": 256, "stmt": 257, "expr": 258, "term": 259}
    assert toy.number2symbol == {256: "file", 257: "stmt", 258: "expr", 259: "term"}
    assert toy.start == 256


def test_keywords_in_grammar_order(toy, g27):
    assert list(toy.keywords) == ["pass"]
    assert all(isinstance(label, int) for label in toy.keywords.values())
    assert {"print", "exec"} <= set(g27.keywords) and not {"None", "nonlocal", "True"} & set(g27.keywords)


def test_grammar_files_name_the_interpreters_symbols(g38, g27):
    # The symbol modules of 3.8 (92 names) and 2.7 (85), in their numbering.
    assert len(g38.symbol2number) == 92 and len(g27.symbol2number) == 85
    assert g38.symbol2number["file_input"] == 257 and g27.symbol2number["file_input"] == 257
    assert g38.number2symbol[347] == "typelist" and g27.number2symbol[340] == "yield_expr"
    # Rule names the node classes bind, where the version has them.
    both = ["test", "or_test", "and_test", "not_test", "comparison", "expr", "xor_expr", "and_expr", "shift_expr",
            "arith_expr", "term", "factor", "power", "trailer", "atom", "if_stmt", "del_stmt", "decorator",
            "decorators", "dotted_name", "except_clause", "yield_expr", "exprlist", "testlist", "testlist_comp",
            "with_stmt", "with_item", "pass_stmt", "expr_stmt", "return_stmt", "funcdef", "global_stmt",
            "lambdef", "parameters", "varargslist", "arglist", "argument", "classdef", "for_stmt", "import_name",
            "import_from", "comp_for"]
    only38 = ["star_expr", "tfpdef", "annassign", "yield_arg", "testlist_star_expr", "atom_expr", "namedexpr_test",
              "nonlocal_stmt", "lambdef_nocond", "typedargslist", "sync_comp_for"]
    only27 = ["fpdef", "fplist", "listmaker", "list_for"]
    for name in both + only38:
        assert name in g38.symbol2number, name
    for name in both + only27:
        assert name in g27.symbol2number, name


@pytest.mark.parametrize("text, message", [
    ("a: NAME b\n", ":1: unknown name 'b'"),
    ("a: NAME\nb: a '$$'\n", ":2: unknown quoted item '$$'"),
    ("a: a '+' NAME | NAME\n", ":1: rule 'a' is left-recursive"),
    ("a: b | c\nb: NAME '+'\nc: NAME '-'\n", ":1: rule 'a' is ambiguous: NAME is in the first sets of b and c"),
    ("a: [NAME]\n", ":1: rule 'a' can match the empty input"),
    ("a NAME\n", ":1: expected ':' after the rule name, found name 'NAME'"),
    ("a: (NAME\n", "end of file inside brackets"),
])
def test_faults_name_file_line_and_item(tmp_path, text, message):
    path = tmp_path / "bad-grammar"
    path.write_text(text)
    with pytest.raises(ValueError) as e:
        make_grammar(str(path))
    assert str(e.value).startswith(str(path) + ":")
    assert message in str(e.value)


def test_missing_file_and_bad_arguments(tmp_path):
    missing = str(tmp_path / "nowhere")
    with pytest.raises(FileNotFoundError) as e:
        make_grammar(missing)
    assert e.value.filename == missing
    path = os.path.join(GRAMMARS, "Python-Grammar-3.8")
    with pytest.raises(TypeError):
        optpgen.ParserGenerator(path)
    with pytest.raises(TypeError):
        optpgen.ParserGenerator(3, tok_number2name={}, op_text2number={})
    with pytest.raises(TypeError):
        optpgen.ParserGenerator(path, tok_number2name=[], op_text2number={})
    with pytest.raises(TypeError, match="tok_number2name must map"):
        optpgen.ParserGenerator(path, tok_number2name={"1": "NAME"}, op_text2number={}).make_grammar()
    with pytest.raises(TypeError, match="op_text2number must map"):
        optpgen.ParserGenerator(path, tok_number2name=TOK_NAMES, op_text2number={"+": "14"}).make_grammar()
    with pytest.raises(TypeError, match="op_text2number must map"):
        optpgen.ParserGenerator(path, tok_number2name=TOK_NAMES, op_text2number={"+": 2 ** 40}).make_grammar()
    # The engine has no numbering of its own: without an operator table the
    # grammar's operators are unknown.
    with pytest.raises(ValueError, match="unknown quoted item"):
        optpgen.ParserGenerator(path, tok_number2name=TOK_NAMES, op_text2number={}).make_grammar()


def test_path_like_and_tables_kept(tmp_path):
    import pathlib
    gen = optpgen.ParserGenerator(pathlib.Path(GRAMMARS) / "Python-Grammar-2.7", tok_number2name=TOK_NAMES,
                                  op_text2number=dict(optpgen.opmap))
    assert gen.tok_number2name is not None and gen.op_text2number["@="] == 54
    assert len(gen.make_grammar().symbol2number) == 85


def test_driver_operator_table_matches_the_tokenizer():
    from pysource import _quickbits
    table = optpgen.opmap
    for text, number in table.items():
        assert _quickbits.GetTokenType(text) == number, text
    # The three entries the driver sets, and "@=" as the tokenizer gives it (OP),
    # not RARROW (51) as the standard library's map had it.
    assert (table["..."], table["->"], table[":="], table["@="]) == (52, 51, 53, 54)
    assert table["<>"] == table["!="] == TOK["NOTEQUAL"]


def test_engine_needs_no_lib2to3():
    import subprocess
    import sys
    code = ("import sys; from pysource import optpgen, _quickbits; "
            "names = {v: k[9:] for k, v in vars(_quickbits).items() if k.startswith('kTokenId_')}; "
            "optpgen.ParserGenerator(%r, tok_number2name=names, op_text2number=dict(optpgen.opmap)).make_grammar(); "
            "print('lib2to3' in sys.modules)" % os.path.join(GRAMMARS, "Python-Grammar-3.8"))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "False"
