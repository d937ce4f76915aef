"""The values of Literal forms and the classes of their types: constants,
nested forms reached through names, enum members, texts that are no
constant, and forms that reach themselves."""

import collections

import pytest

from pysource import symbolinfo as si
from pysource import typeledger as tl
from storesupport import lib, requires  # noqa: F401  (lib is a fixture)


def literal_details(lib, *terms, ctx=None):
    scope = lib.literal_scope(*terms)
    got = requires(lib.store._GetDetailsForScope, scope, ctx or lib.ctx())
    assert isinstance(got, tl.CSpecialFormDetails) and got.fSpecialFormName == "Literal"
    return got


def values(lib, *terms):
    return requires(lib.store._GetLiteralValueListFromSpecialForm, lib.literal_scope(*terms), lib.ctx())


def type_names(details):
    return [d.fDefinedScopeName for d in details.fTypeOfDetailsList]


# (terms, the values in order, the classes of their types in the order first met)
CASES = [
    (["True", "False", "None"], [True, False, None], ["bool|0|", "None"]),
    (["1", "1"], [1, 1], ["int|0|"]),
    (["1", "'a'", "b'x'"], [1, "a", b"x"], ["int|0|", "str|0|", "bytes|0|"]),
    (["True", "1"], [True, 1], ["bool|0|", "int|0|"]),
    (["Small", "3"], [1, 2, 3], ["int|0|"]),
    (["helper", "4"], [4], ["int|0|"]),
    (["NoSuchName"], [], []),
]


@pytest.mark.parametrize("terms, want, types", CASES)
def test_values_and_their_types(lib, terms, want, types):
    got = values(lib, *terms)
    assert [(type(v), v) for v in got] == [(type(v), v) for v in want]
    assert type_names(literal_details(lib, *terms)) == types


def test_a_name_splices_in_the_values_of_the_form_it_names(lib):
    mixed = values(lib, "Mixed")
    plain = [v for v in mixed if not isinstance(v, si.CFullyScopedName)]
    # (a nested form gives its values as a set does: bools first)
    assert collections.Counter((type(v), v) for v in plain) == collections.Counter(
        [(int, 1), (int, 2), (int, 3), (bool, True), (str, "x"), (bytes, b"y"), (type(None), None)])
    [member] = [v for v in mixed if isinstance(v, si.CFullyScopedName)]
    assert member.name == "RED" and member.scope.name == "Color|0|"


def test_an_enum_member_is_its_scoped_name_and_its_class_the_enum(lib):
    got = literal_details(lib, "Color.RED")
    [member] = got.GetAllLiteralValues()
    assert (member.name, member.scope.name) == ("RED", "Color|0|")
    assert type_names(got) == ["Color|0|"]
    # a member of no enum is no value
    assert values(lib, "Box.get") == []


def test_forms_that_reach_each_other_end(lib):
    ctx = lib.ctx(fIgnoreCache=True)
    got = requires(lib.store._GetDetailsForScope, lib.literal_scope("SelfA"), ctx)
    assert sorted(got.GetAllLiteralValues()) == [1, 2]


def test_a_form_without_subscripts_has_no_values(lib):
    bare = si.Scope(lib.literal_scope("1").loc, "Literal|0|")
    assert requires(lib.store._GetLiteralValueListFromSpecialForm, bare, lib.ctx()) == []


def test_a_text_that_is_no_constant_is_left_out_and_said_under_assertions(lib, capsys):
    capsys.readouterr()
    for text in ["\"open", "1 +"]:
        scope = si.Scope(lib.literal_scope("1").loc, "Literal|0|[%s]" % text)
        assert values_of(lib, scope) == []
        out = capsys.readouterr().out.splitlines()
        if __debug__:
            assert len(out) == 1 and out[0].startswith("SyntaxError in GetMatchingLiterals(): CFullyScopedName(")
            assert out[0].endswith(", %r)" % text)
        else:
            assert out == []
    # an expression that is no constant is left out without a word
    assert values_of(lib, si.Scope(lib.literal_scope("1").loc, "Literal|0|[1+2]")) == []
    assert capsys.readouterr().out == ""


def values_of(lib, scope):
    return requires(lib.store._GetLiteralValueListFromSpecialForm, scope, lib.ctx())


@pytest.mark.parametrize("error", [MemoryError, KeyboardInterrupt])
def test_a_lack_of_memory_or_an_interrupt_is_not_taken_for_a_bad_text(lib, monkeypatch, error):
    def fails(text):
        raise error()
    monkeypatch.setattr(si, "ObjectForConstantLiteral", fails)
    with pytest.raises(error):
        values(lib, "5")


def test_other_special_forms_are_left_alone(lib):
    scope = lib.typing.SpecialFormScope("Optional", ["int"], lib.ctx())
    got = requires(lib.store._GetDetailsForScope, scope, lib.ctx())
    assert isinstance(got, tl.CSpecialFormDetails) and got.GetAllLiteralValues() == []
    assert got.fTypeOfDetailsList is None
