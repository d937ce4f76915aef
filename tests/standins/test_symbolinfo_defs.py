"""Class and def infos of pysource.symbolinfo: the packers the engine's
scanner writes with, read back by UnpackClassInfo and UnpackDefInfoStr. The
lists are checked against `ast` over the real class and def statements of a
few standard-library files, and the readers against hostile info bytes."""

import ast
import os
import sys

import pytest

from infobytes import split_entries
from pysource import pycodeutils, symbolinfo as si

po = si.packedops
STDLIB = os.path.dirname(os.__file__)
SAMPLE_FILES = ["argparse.py", "dataclasses.py", "typing.py", "asyncio/base_events.py", "email/message.py"]


def _defs(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            yield node


def _params_text(node):
    params = getattr(node, "type_params", None)
    return "[%s]" % ", ".join(ast.unparse(p) for p in params) if params else None


def _expected_args(node, is_stub=False):
    """(name, prefix, positional-only, hint, default) per argument, as ast has
    them, with the bare "*" and "/" markers where the text writes them."""
    a = node.args
    text = lambda n: None if n is None else ast.unparse(n)
    plain = a.posonlyargs + a.args
    defaults = [None] * (len(plain) - len(a.defaults)) + list(a.defaults)
    out = []
    for i, arg in enumerate(plain):
        posonly = i < len(a.posonlyargs) or (is_stub and arg.arg.startswith("__") and not arg.arg.endswith("__"))
        out.append((arg.arg, None, posonly, text(arg.annotation), text(defaults[i])))
        if a.posonlyargs and i == len(a.posonlyargs) - 1:
            out.append((None, None, True, None, None))
    if a.vararg:
        out.append((a.vararg.arg, "*", False, text(a.vararg.annotation), None))
    elif a.kwonlyargs:
        out.append((None, "*", False, None, None))
    for arg, d in zip(a.kwonlyargs, a.kw_defaults):
        out.append((arg.arg, None, False, text(arg.annotation), text(d)))
    if a.kwarg:
        out.append((a.kwarg.arg, "**", False, text(a.kwarg.annotation), None))
    return out


def _got_args(info):
    assert [r.pos for r in info.arg_info_list] == list(range(len(info.arg_info_list)))
    return [(r.name, r.prefix, bool(r.positional_only), r.type_hint, r.default_text) for r in info.arg_info_list]


@pytest.mark.parametrize("relpath", SAMPLE_FILES)
def test_class_and_def_infos_of_real_statements_read_back_as_ast_has_them(relpath):
    seen = 0
    for node in _defs(os.path.join(STDLIB, relpath)):
        leaf = node.name + "|0|"
        params = _params_text(node)
        if isinstance(node, ast.ClassDef):
            bases = ", ".join([ast.unparse(b) for b in node.bases] + [ast.unparse(k) for k in node.keywords])
            ibytes = po.PackClassInfo(leaf, bases or None, params)
            info = si.UnpackClassInfo(ibytes)
            assert (info.scope_name, info.bases_text) == (leaf, bases)
            # the text a base-list reader gets back splits as ast does
            assert si.NonNestedSplit(bases, ",", True) == ([ast.unparse(b) for b in node.bases] +
                                                            [ast.unparse(k) for k in node.keywords] or [""])
        else:
            kind = si.kMethodKind if relpath == "dataclasses.py" else si.kFunctionKind
            decorators = "[%s]" % ", ".join(ast.unparse(d) for d in node.decorator_list) if node.decorator_list else None
            ibytes = po.PackDefInfo(kind, leaf, ast.unparse(node.args), None if node.returns is None else
                                    ast.unparse(node.returns), params, decorators)
            info = si.UnpackDefInfoStr(ibytes)
            assert _got_args(info) == _expected_args(node), ast.unparse(node.args)
            assert info.return_type_hint == (None if node.returns is None else ast.unparse(node.returns))
            assert info.decorators == tuple(ast.unparse(d) for d in node.decorator_list)
            stub = si.UnpackDefInfoStr(ibytes, False, True)
            assert [a[:3] for a in _got_args(stub)] == [a[:3] for a in _expected_args(node, True)]
            assert all(r.type_hint is None for r in stub.arg_info_list) and stub.return_type_hint is None
        # an info is one entry whatever its texts hold, and its kind and leaf stand first
        assert split_entries(ibytes + b";:g") == [ibytes, b":g"]
        single = si.SingleResolvedInfo(ibytes, "loc", "m|0|")
        assert single.GetDefinedScopeName() == "m|0|." + leaf
        expected = [p.name for p in getattr(node, "type_params", [])] or None
        assert expected == (info.decl_type_params and [p.name for p in info.decl_type_params])
        seen += 1
    assert seen > 20


@pytest.mark.parametrize("params, expected", [
    ("[T]", [("T", None, None, None)]),
    ("[T: int, *Ts, **P]", [("T", None, "int", None), ("Ts", "*", None, None), ("P", "**", None, None)]),
    ("[T: (int, str) = int, U = dict[str, 'a=b']]", [("T", None, "(int, str)", "int"),
                                                      ("U", None, None, "dict[str, 'a=b']")]),
    ("[K: Callable[[int], str]]", [("K", None, "Callable[[int], str]", None)]),
])
def test_type_parameters_read_back_by_name_prefix_bound_and_default(params, expected):
    if sys.version_info >= ((3, 13) if "=" in params else (3, 12)):  # the interpreter's own parser takes them
        ast.parse("def f%s(): pass" % params)
    for ibytes in (po.PackClassInfo("C|0|", None, params),
                   po.PackDefInfo(si.kFunctionKind, "f|1|", "", None, params, None)):
        info = (si.UnpackClassInfo if ibytes[1] == si.kClassKind else si.UnpackDefInfoStr)(ibytes)
        assert [(p.name, p.prefix, p.expr, p.default) for p in info.decl_type_params] == expected


@pytest.mark.parametrize("ibytes, scope_name", [
    (si.kClassPrefix + b"C|0|", "C|0|"),                          # a class single's own info
    (si.kClassPrefix + b"C|0|[int]", "C|0|[int]"),                # specialised
    (po.PackClassInfo("C|0|", "namedtuple('C', 'a b')", None).split(b"(")[0], "C|0|"),   # cut at its "("
    (si.kClassPrefix + b"C|0| ('unclosed", "C|0|"),               # fields that do not read
    (si.kClassPrefix + b"C|0| (1 2)", "C|0|"),
])
def test_a_class_info_without_readable_fields_has_no_bases_and_no_type_parameters(ibytes, scope_name):
    info = si.UnpackClassInfo(ibytes)
    assert (info.scope_name, info.bases_text, info.decl_type_params) == (scope_name, "", None)


def test_a_def_info_without_readable_fields_has_no_arguments():
    info = si.UnpackDefInfoStr(si.kFunctionPrefix + b"f|0| (None None)")
    assert (info.scope_name, info.arg_info_list, info.decl_type_params, info.return_type_hint,
            info.decorators) == ("f|0|", [], None, None, ())
    assert si.UnpackDefInfoStr(po.PackDefInfo(si.kFunctionKind, "f|0|", "a", None, None, None).decode()).scope_name


@pytest.mark.parametrize("call, error", [
    (lambda: si.UnpackClassInfo(si.kFunctionPrefix + b"f|0|"), ValueError),
    (lambda: si.UnpackClassInfo(b""), ValueError),
    (lambda: si.UnpackClassInfo(b"C|0|"), ValueError),
    (lambda: si.UnpackClassInfo(3), TypeError),
    (lambda: si.UnpackDefInfoStr(si.kClassPrefix + b"C|0|"), ValueError),
    (lambda: si.UnpackDefInfoStr([]), TypeError),
    (lambda: po.PackClassInfo("C |0|", None, None), ValueError),       # a leaf holds no blank
    (lambda: po.PackClassInfo("C|0|;x", None, None), ValueError),
    (lambda: po.PackClassInfo("f(|0|", None, None), ValueError),
    (lambda: po.PackClassInfo("", None, None), ValueError),
    (lambda: po.PackClassInfo(None, None, None), TypeError),
    (lambda: po.PackDefInfo(si.kClassKind, "f|0|", "", None, None, None), ValueError),
    (lambda: po.PackDefInfo(si.kFunctionKind, "f|0|", 3, None, None, None), TypeError),
])
def test_bad_infos_and_bad_packer_arguments_fail_with_an_ordinary_error(call, error):
    with pytest.raises(error):
        call()


def test_analysed_text_in_the_lists_is_read_never_run(tmp_path):
    marker = tmp_path / "ran"
    code = "__import__('pathlib').Path(%r).touch()" % str(marker)
    ibytes = po.PackDefInfo(si.kFunctionKind, "f|0|", "a=%s, *b: %s" % (code, code), code, "[T: %s]" % code,
                            "[%s]" % code)
    info = si.UnpackDefInfoStr(ibytes)
    assert info.arg_info_list[0].default_text == code and info.return_type_hint == code
    assert si.UnpackClassInfo(po.PackClassInfo("C|0|", code, None)).bases_text == code
    assert not marker.exists()


def test_deep_and_long_lists_are_split_without_recursion():
    deep = "a=" + "(" * 50000 + ")" * 50000
    long_args = ", ".join("a%d: int = %d" % (i, i) for i in range(20000))
    info = si.UnpackDefInfoStr(po.PackDefInfo(si.kFunctionKind, "f|0|", deep + ", " + long_args, None, None, None))
    assert len(info.arg_info_list) == 20001 and info.arg_info_list[0].default_text.startswith("((")
    assert isinstance(info.arg_info_list[5], pycodeutils.CArgTextInfo)
