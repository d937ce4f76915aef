"""The argument-text parser: records of call arguments and def parameters,
against what `ast` reads from the same line, on a table of edge cases and on
the def headers and calls of a few standard-library modules."""

import ast
import io
import os

import pytest

from pysource import quirkrules as qr


def text_of(node):
    return None if node is None else node.fText


def records(text, defining):
    got = qr._ParseArgsToNodes(text, defining)
    return None if got is None else [(text_of(r.name), r.prefix) for r in got]


def def_names(args):
    """The parameter names of an ast.arguments, in the order written."""
    names = [a.arg for a in args.posonlyargs + args.args]
    if args.vararg:
        names.append(args.vararg.arg)
    names += [a.arg for a in args.kwonlyargs]
    if args.kwarg:
        names.append(args.kwarg.arg)
    return names


def call_names(call):
    """Keyword names of an ast.Call's arguments, None for positional ones, when
    the positional ones all come first (the only order compared here)."""
    return [None] * len(call.args) + [k.arg for k in call.keywords]


@pytest.mark.parametrize("text,defining,expected", [
    ("", False, []),
    ("  \t ", True, []),
    ("a, b", False, [None, None]),
    ("a, b=(1, 2)", False, [None, "b"]),
    ("x, y=1, *a, k: int = 3, **kw", True, ["x", "y", "a", "k", "kw"]),
    (b"a, b=1", False, [None, "b"]),
    ("C|0|, D|1|", False, [None, None]),
])
def test_edge_cases(text, defining, expected):
    got = records(text, defining)
    assert got is not None and [n for n, _ in got] == expected


def test_scope_index_names_are_one_argument():
    [rec] = qr._ParseArgsToNodes("C|0|")
    assert text_of(rec.value) == "C|0|"


@pytest.mark.parametrize("text,defining", [("a) + f(b", False), ("a), (b", False)])
def test_other_shapes_give_none_silently(capsys, text, defining):
    assert qr._ParseArgsToNodes(text, defining) is None
    assert capsys.readouterr().out == ""


@pytest.fixture
def arg_log():
    out = io.StringIO()
    qr.kArgTextLogger.SetOutputFile(out)
    yield out
    qr.kArgTextLogger.SetOutputFile(None)


@pytest.mark.parametrize("text,defining,tokens", [
    ("(", False, "['foo', '(', '(', ')']"),
    ("a|b|", False, "['foo', '(', 'a', '|', 'b', '|', ')']"),
    ("x, [", True, None),
])
def test_invalid_syntax_logs_three_lines(capsys, arg_log, text, defining, tokens):
    # Told to the module's logger, never to the IDE's standard output.
    assert qr._ParseArgsToNodes(text, defining=defining) is None
    assert capsys.readouterr().out == ""
    lines = arg_log.getvalue().splitlines()
    assert len(lines) == 3
    assert lines[0] == "pysource.quirkrules: Failed to parse arguments: %r" % text
    assert lines[1].startswith("pysource.quirkrules:   exc = ")
    assert lines[2].startswith("pysource.quirkrules:   defining = %s, token_list = " % defining)
    if tokens:
        assert lines[2].endswith(tokens)


def test_invalid_syntax_is_silent_while_the_logger_is_off(capsys):
    assert qr._ParseArgsToNodes("(", False) is None
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("bad", [None, 3, ["a"]])
def test_bad_input_raises(bad):
    with pytest.raises((TypeError, AttributeError)):
        qr._ParseArgsToNodes(bad)


SAMPLE = ["textwrap.py", "shlex.py", "fnmatch.py", "bisect.py", "heapq.py", "string.py"]


@pytest.mark.parametrize("module", SAMPLE)
def test_against_ast_on_the_library(module):
    path = os.path.join(os.path.dirname(os.__file__), module)
    tree = ast.parse(open(path, encoding="utf-8").read())
    checked = 0
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            text = ast.unparse(node.args)
            got = records(text, True)
            bare_star = node.args.kwonlyargs and not node.args.vararg
            if node.args.posonlyargs or bare_star:
                continue  # markers without a name: not compared by name
            assert got is not None, text
            assert [n for n, _ in got] == def_names(node.args), text
            checked += 1
        elif isinstance(node, ast.Call) and not any(isinstance(a, ast.Starred) for a in node.args):
            if any(k.arg is None for k in node.keywords):
                continue
            whole = ast.unparse(node)
            text = whole[len(ast.unparse(node.func)) + 1:-1]
            got = records(text, False)
            assert got is not None, text
            assert [n for n, _ in got] == call_names(node), text
            checked += 1
    assert checked
