"""The TypeVar handler: which singles it answers for, and the subscript and
keyword lists it hands the typing support, against typing.TypeVar itself."""

import typing

import pytest

from pysource import infertyping as it
from pysource import quirkrules as qr
from pysource import symbolinfo as si

from handlerlib import Lib

SOURCE = """
import typing
class TypeVar: pass
x = 1
"""


class Recorder(it.CTypingGenericSupport):
    """The typing support, noting the lists each special form is built from."""

    def GetSingleForSpecialFormName(self, name, for_instance, ctx, subscript_list=None, keyword_list=None):
        self.__dict__.setdefault("calls", []).append((name, for_instance, subscript_list, keyword_list))
        return super().GetSingleForSpecialFormName(name, for_instance, ctx, subscript_list, keyword_list)


@pytest.fixture(scope="module")
def lib(tmp_path_factory):
    return Lib(tmp_path_factory.mktemp("typevar"), SOURCE)


def typing_typevar(lib):
    return si.CSingleResolvedInfo(b":cTypeVar|0| (None None)", lib.engine._fLocCache.fTypingLoc, "")


def text_of(fsn):
    return fsn.name


# (argument text, the same call for the running interpreter)
CALLS = [
    ('"T"', 'typing.TypeVar("T")'),
    ('"T", int, str', 'typing.TypeVar("T", int, str)'),
    ('"T", bound=int', 'typing.TypeVar("T", bound=int)'),
    ('"T", covariant=True', 'typing.TypeVar("T", covariant=True)'),
    ('"T", int, str, contravariant = True', 'typing.TypeVar("T", int, str, contravariant = True)'),
    ('"T", bound="dict[str, int]"', 'typing.TypeVar("T", bound="dict[str, int]")'),
    ('"T", typing.Dict[str, int], list', 'typing.TypeVar("T", typing.Dict[str, int], list)'),
]


@pytest.mark.parametrize("args,real", CALLS)
def test_lists_match_the_real_typevar(lib, args, real):
    rec = Recorder(lib.engine)
    handler = qr._CTypeVarSupport(lib.engine, rec)
    left = {typing_typevar(lib)}
    got = handler.ResolveCall(left, "(%s)" % args, lib.ctx())
    assert len(got) == 1 and left == set()
    [(form, for_instance, subs, keywords)] = rec.calls
    assert (form, for_instance) == ("TypeVar", 1)
    tv = eval(real, {"typing": typing})
    assert eval(text_of(subs[0])) == tv.__name__
    constraints = [text_of(s) for s in subs[1:]]
    assert len(constraints) == len(tv.__constraints__)
    for text, value in zip(constraints, tv.__constraints__):
        assert eval(text, {"typing": typing}) == value
    kw = dict((k, text_of(v)) for k, v in (keywords or ()))
    if tv.__bound__ is None:
        assert "bound" not in kw
    else:
        bound = eval(kw["bound"], {"typing": typing})
        assert typing.TypeVar("U", bound=bound).__bound__ == tv.__bound__
    assert eval(kw.get("covariant", "False")) == tv.__covariant__
    assert eval(kw.get("contravariant", "False")) == tv.__contravariant__
    for fsn in subs + [v for _, v in keywords or ()]:
        assert fsn.scope == si.Scope(lib.loc, "")
    # the single keeps what the call says: its constraints, and its bound apart from them
    [single] = got
    info = rec.GetTypeVarInfo(single, lib.ctx())
    assert info.name == tv.__name__ and len(info.constraints) == len(tv.__constraints__)
    assert (info.bound is None) == (tv.__bound__ is None)
    if info.bound is not None:
        assert info.bound.loc == lib.loc and info.bound.scope_name == ""
        bound = eval(info.bound.name, {"typing": typing})
        assert typing.TypeVar("U", bound=bound).__bound__ == tv.__bound__


def test_no_arguments_names_none(lib):
    rec = Recorder(lib.engine)
    handler = qr._CTypeVarSupport(lib.engine, rec)
    handler.ResolveCall({typing_typevar(lib)}, "()", lib.ctx())
    [(_, _, subs, keywords)] = rec.calls
    assert [text_of(s) for s in subs] == ["None"] and keywords is None


def test_keyword_split_at_first_top_level_equals(lib):
    rec = Recorder(lib.engine)
    handler = qr._CTypeVarSupport(lib.engine, rec)
    handler.CreateTypeVarSpFormInstance(None, ['f(a=1)', '"x=y"', ' bound = a == b ', 'int'], lib.ctx())
    [(_, _, subs, keywords)] = rec.calls
    assert [text_of(s) for s in subs] == ["None", "f(a=1)", '"x=y"', "int"]
    assert [(k, text_of(v)) for k, v in keywords] == [("bound", "a == b")]


def test_which_singles_are_answered(lib):
    handler = lib.handler(qr._CTypeVarSupport)
    ctx = lib.ctx()
    user = set(lib.engine.Resolve(si.FullyScopedName(lib.loc, "", "TypeVar"), ctx))
    assert user and handler.ResolveCall(set(user), '("T")', ctx) is None
    left = set(user)
    assert handler.ResolveCall(left, '("T")', ctx) is None and left == user
    other_loc = si.CSingleResolvedInfo(b":cTypeVar|1| (None None)", lib.engine._fLocCache.fTypingLoc, "")
    left = {typing_typevar(lib), other_loc} | user
    got = handler.ResolveCall(left, '("T", int)', ctx)
    assert len(got) == 1 and left == user
    [single] = got
    assert lib.typing.IsTypeVar(single, ctx)
    info = lib.typing.GetTypeVarInfo(single, ctx)
    assert info.name == "T" and [c.name for c in info.constraints] == ["int"]


def test_disabled_operations_drop_type_variables(lib):
    handler = lib.handler(qr._CTypeVarSupport)
    ctx = lib.ctx()
    [tv] = handler.ResolveCall({typing_typevar(lib)}, '("T")', ctx)
    plain = lib.hint("int")
    for op in (handler.disable_ResolveGetItem, handler.disable_ResolveGetAttr):
        left = {tv} | plain
        assert op(left, "ignored", ctx) is None and left == plain


@pytest.mark.parametrize("left,trailer,ctx,error", [
    ({1}, '("T")', None, TypeError),
    ([], '("T")', None, TypeError),
    (None, 1, None, TypeError),
])
def test_bad_arguments_raise(lib, left, trailer, ctx, error):
    handler = lib.handler(qr._CTypeVarSupport)
    with pytest.raises(error):
        handler.ResolveCall(left if left is not None else {typing_typevar(lib)}, trailer, ctx)


def test_failure_leaves_the_set_unchanged(lib):
    handler = lib.handler(qr._CTypeVarSupport)
    left = {typing_typevar(lib)}
    with pytest.raises(AttributeError):
        handler.ResolveCall(left, '("T")', None)  # no context: no scope to read the name in
    assert left == {typing_typevar(lib)}
    with pytest.raises(TypeError):
        handler.CreateTypeVarSpFormInstance(None, [1], lib.ctx())
    with pytest.raises(TypeError):
        handler.CreateTypeVarSpFormInstance(None, None, lib.ctx())


# --- the TypeVar calls of the library against the real objects -----------------------------------

def module_typevar_calls(path):
    """(name, argument text) of each module-level `NAME = TypeVar(...)` of a
    file (typing.TypeVar or TypeVar), the text as written between the parentheses."""
    import ast
    source = open(path, encoding="utf-8").read()
    for node in ast.parse(source).body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name) \
                and isinstance(node.value, ast.Call) and ast.unparse(node.value.func) in ("TypeVar", "typing.TypeVar"):
            call = ast.get_source_segment(source, node.value)
            yield node.targets[0].id, call[call.index("(") + 1:-1]


def short(text):
    """The last dotted name of an expression text ('typing.Dict' -> 'Dict')."""
    return text.strip().rsplit(".", 1)[-1]


@pytest.mark.parametrize("module", ["typing", "test.test_typing"])
def test_the_librarys_typevar_calls_against_the_real_typevars(lib, module):
    import importlib
    import os
    mod = importlib.import_module(module)
    calls = list(module_typevar_calls(os.path.realpath(mod.__file__)))
    assert calls
    for name, args in calls:
        real = getattr(mod, name)
        assert isinstance(real, typing.TypeVar), name
        rec = Recorder(lib.engine)
        handler = qr._CTypeVarSupport(lib.engine, rec)
        left = {typing_typevar(lib)}
        assert len(handler.ResolveCall(left, "(%s)" % args, lib.ctx())) == 1 and not left
        [(_, _, subs, keywords)] = rec.calls
        assert subs[0].name.strip() in ("'%s'" % real.__name__, '"%s"' % real.__name__), name
        assert [short(s.name) for s in subs[1:]] == [c.__name__ for c in real.__constraints__], name
        kw = {k: v.name.strip() for k, v in keywords or ()}
        assert set(kw) <= {"bound", "covariant", "contravariant", "infer_variance"}, name
        assert ("bound" in kw) == (real.__bound__ is not None), name
        if "bound" in kw and not kw["bound"].startswith(("'", '"')):
            assert short(kw["bound"]).split("[")[0] == getattr(real.__bound__, "__name__", short(kw["bound"])), name
        assert (kw.get("covariant") == "True") == real.__covariant__, name
        assert (kw.get("contravariant") == "True") == real.__contravariant__, name


def built_from_ast(call):
    """The real TypeVar a call makes, built without running its text: its
    arguments are literals, or names and dotted names of builtins and typing;
    None for any other call, or one that TypeVar refuses."""
    import ast
    import builtins

    def value(node):
        if isinstance(node, ast.Constant):
            return node.value
        if isinstance(node, ast.Name):
            for space in (builtins, typing):
                if hasattr(space, node.id):
                    return getattr(space, node.id)
            raise LookupError(node.id)
        if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name) and node.value.id == "typing":
            return getattr(typing, node.attr)
        raise LookupError(ast.dump(node))

    try:
        args = [value(a) for a in call.args]
        kwargs = {k.arg: value(k.value) for k in call.keywords}
        return typing.TypeVar(*args, **kwargs)
    except (LookupError, TypeError, ValueError, AttributeError):
        return None


def test_every_typevar_call_of_test_typing_against_the_real_typevar(lib):
    import ast
    import os
    import test.test_typing as tt
    source = open(os.path.realpath(tt.__file__), encoding="utf-8").read()
    compared = keyword_named = 0
    for node in ast.walk(ast.parse(source)):
        if not (isinstance(node, ast.Call) and ast.unparse(node.func) in ("TypeVar", "typing.TypeVar")):
            continue
        real = built_from_ast(node)
        if real is None:
            continue
        if not node.args:
            # TypeVar(name="T"): the first argument text is taken for the
            # name whatever it is, so the name is read as `name="T"` (a
            # keyword name is not recognised); counted, not compared
            keyword_named += 1
            continue
        text = ast.get_source_segment(source, node)
        args = text[len(ast.get_source_segment(source, node.func)):].strip()
        rec = Recorder(lib.engine)
        handler = qr._CTypeVarSupport(lib.engine, rec)
        assert len(handler.ResolveCall({typing_typevar(lib)}, args, lib.ctx())) == 1
        [(_, _, subs, keywords)] = rec.calls
        assert ast.literal_eval(subs[0].name) == real.__name__, text
        assert [short(s.name) for s in subs[1:]] == [getattr(c, "__name__", repr(c)) for c in real.__constraints__], text
        kw = {k: v.name.strip() for k, v in keywords or ()}
        assert ("bound" in kw) == (real.__bound__ is not None), text
        for flag in ("covariant", "contravariant", "infer_variance"):
            assert (kw.get(flag) == "True") == getattr(real, "__%s__" % flag), text
        compared += 1
    assert compared >= 100 and keyword_named <= 2  # most calls: literal names, builtin or typing arguments
