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
