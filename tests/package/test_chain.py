"""From source to completions: the positions the demo finds in any file by
rule (a table of small texts), where the line goes in, and the completions
at every position found in a sample of 3.12 standard-library files, checked
against `ast` of the same file and the module's own __all__."""

import ast
import builtins
import importlib
import os
import textwrap

import pytest

import completions_positions as cp
import zelvocompletion as zc

STDLIB = zc._Stdlib312()


def rules(text):
    return [(name, insert) for name, _, insert, _ in cp.by_rule(textwrap.dedent(text))]


RULE_CASES = {
    "nothing to find": ("x = 1\n", []),
    "each rule": ("""\
        import os
        class C:
            def m(self, a):
                pass
        def f(p, q=1):
            pass
        """, [("module attr", "os."), ("self attr", "self."), ("function locals", ""), ("call keywords", "f(")]),
    "an import alias": ("import os.path as osp\n", [("module attr", "osp.")]),
    "a dotted import": ("import os.path\nimport re\n", [("module attr", "os.path.")]),
    "a from import is no module attribute": ("from os import path\n", []),
    "an indented import is not taken": ("if x:\n    import os\n", []),
    "self in a function nested in a def is no method": ("""\
        def outer():
            def inner(self):
                pass
        """, [("function locals", "")]),
    "a decorated async method": ("""\
        class C:
            x = 1

            @property
            async def m(self):
                pass
        """, [("self attr", "self.")]),
    "a call of the first function with a named argument": ("""\
        def star(*args, **kw):
            pass
        def named(a: int, *rest):
            pass
        """, [("function locals", ""), ("call keywords", "named(")]),
    "no function with a named argument": ("def f():\n    pass\n", [("function locals", "")]),
}


@pytest.mark.parametrize("case", RULE_CASES)
def test_rules(case):
    text, expected = RULE_CASES[case]
    assert rules(text) == expected


PLACE_CASES = {
    # (pattern, text, expected text, line, column)
    "at the end, trailing blank rows dropped": (None, "x = 1\n\n\n", "x = 1\nos.\n", 2, 3),
    "after a header over several rows": (r"^def f\(", "def f(a,\n      b):\n    return a\n",
                                         "def f(a,\n      b):\n    os.\n    return a\n\n", 3, 7),
    "a header's comment after its colon": (r"^def f\(", "def f():  # c\n\n  pass\n",
                                          "def f():  # c\n  os.\n\n  pass\n\n", 2, 5),
}


@pytest.mark.parametrize("case", PLACE_CASES)
def test_place(case):
    pattern, text, expected, line, column = PLACE_CASES[case]
    assert cp.place(text, pattern, "os.") == (expected, line, column)


def _function(tree, name):
    return next(n for n in tree.body if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef)) and n.name == name)


def _enclosing_class(tree, line):
    """The class whose method's header is on the line before `line` (of the text with the line put in)."""
    for node in ast.walk(tree):
        if isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.lineno < line <= (
                        item.body[0].lineno):
                    return node
    return None


@pytest.mark.parametrize("rel", ["tokenize.py", "shlex.py", "textwrap.py", "fileinput.py", "json/decoder.py"])
def test_positions_of_library_files(rel):
    path = os.path.join(STDLIB, rel)
    with open(path, encoding="utf-8") as f:
        source = f.read()
    found = cp.by_rule(source)
    assert found, "no position found in %s" % rel
    for name, pattern, insert, _ in found:
        text, line, column = cp.place(source, pattern, insert)
        tree = ast.parse(source)  # the line put in ends before the rows after it: their numbers only move
        got = {n for n, _ in zc.GetCompletionNames(path, line, column, text=text)}
        if name == "module attr":
            module = importlib.import_module(_imported(tree)[insert[:-1]])
            # the names of its __all__ that the module's own text binds (not those it makes at run time)
            public = set(getattr(module, "__all__", ())) & _bound(module.__file__)
            assert public <= got, (name, sorted(public - got)[:10])
            assert got, name
        elif name == "self attr":
            cls = _enclosing_class(tree, line)
            methods = {n.name for n in cls.body if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))}
            assert methods <= got, (name, cls.name, sorted(methods - got))
        elif name == "function locals":
            func = next(n for n in ast.walk(tree) if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))
                        and n.lineno < line <= n.body[0].lineno)
            args = func.args
            params = {a.arg for a in args.posonlyargs + args.args + args.kwonlyargs}
            params |= {a.arg for a in (args.vararg, args.kwarg) if a}
            assert params | {"len", "print", "isinstance"} <= got, (name, func.name)
            assert got & set(dir(builtins)), name
        elif name == "call keywords":
            func = _function(tree, insert[:-1])
            keywords = {a.arg + "=" for a in func.args.args + func.args.kwonlyargs}
            assert keywords <= got, (name, func.name, sorted(keywords - got))
        else:
            pytest.fail("a rule with no check: %s" % name)


def _bound(path):
    """The names a module's text binds at its top level, through if, try and with blocks."""
    with open(path, encoding="utf-8") as f:
        body = list(ast.parse(f.read()).body)
    out = set()
    while body:
        node = body.pop()
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            out.add(node.name)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            out |= {(a.asname or a.name).split(".")[0] for a in node.names}
        elif isinstance(node, (ast.Assign, ast.AnnAssign, ast.AugAssign)):
            targets = node.targets if isinstance(node, ast.Assign) else [node.target]
            out |= {n.id for t in targets for n in ast.walk(t) if isinstance(n, ast.Name)}
        for field in ("body", "orelse", "finalbody"):
            if not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                body.extend(getattr(node, field, ()))
        body.extend(h for handler in getattr(node, "handlers", ()) for h in handler.body)
    return out


def _imported(tree):
    """The module each plain top-level import binds, by the bound name (`import a.b` by its dotted text)."""
    return {alias.asname or alias.name: alias.name for node in tree.body if isinstance(node, ast.Import)
            for alias in node.names}
