"""The named-tuple handler's answers: fields of instances read as attributes
and by position, the classes NamedTuple and collections.namedtuple calls
make and the instances their calls make, the completions' first steps, and
which singles leave the caller's set."""

import pytest

from pysource import quirkrules as qr
from pysource import suggestforge as sf
from pysource import symbolinfo as si

from ntlib import TUPLE_A, NTLib

SOURCE = """
import collections
from typing import NamedTuple
""" + TUPLE_A + """
class Plain:
    x: int

def namedtuple(name, fields):
    return name

a = A(1)
plain = Plain()
"""


@pytest.fixture(scope="module")
def lib(tmp_path_factory):
    return NTLib(tmp_path_factory.mktemp("ntresolve"), SOURCE)


def specialized(lib, text="('P', [('x', int), ('y',)])"):
    defn = lib.handler._GetDefnFromTypingNamedTupleTrailer(text, lib.loc, "")
    return lib.handler._GetSpecializedClassName(defn, lib.ctx())


def hint_texts(singles):
    return sorted(s.ibytes[si.kPrefixLen:].decode().rsplit(" ", 1)[-1] for s in singles)


# --- fields of instances -----------------------------------------------------------------------

# (trailer, the hint texts answered, or None: not answered and the instance stays)
FIELD_CASES = [
    (".x", ["int"]), ("[0]", ["int"]), (".y", ["str"]), ("[ 1 ]", ["str"]),
    (".m", None), ("._asdict", None), (".count", None), ("[-1]", None), ("[0:1]", None), ("[2]", None),
]


@pytest.mark.parametrize("op", ["ResolveGetAttr", "ResolveGetItem"])
@pytest.mark.parametrize("trailer, want", FIELD_CASES)
def test_fields_of_a_subclass_instance(lib, op, trailer, want):
    inst = lib.one("a", "IsInstance")
    other = lib.one("plain", "IsInstance")
    left = {inst, other}
    got = getattr(lib.handler, op)(left, trailer, lib.ctx())
    if want is None:
        assert got is None and left == {inst, other}
    else:
        assert hint_texts(got) == want and left == {other}


@pytest.mark.parametrize("trailer, want", [(".x", ["int"]), ("[0]", ["int"]), ("._replace", None), ("[5]", None)])
def test_fields_of_a_specialized_instance(lib, trailer, want):
    inst = lib.instance_single(specialized(lib))
    left = {inst}
    got = lib.handler.ResolveGetAttr(left, trailer, lib.ctx())
    if want is None:
        assert got is None and left == {inst}
    else:
        assert hint_texts(got) == want and left == set()


def test_an_unhinted_specialized_field_is_the_constructor_argument(lib):
    left = {lib.instance_single(specialized(lib))}
    assert lib.handler.ResolveGetItem(left, "[1]", lib.ctx()) == set() and left == set()


@pytest.mark.parametrize("expr, test", [("A", "IsClass"), ("plain", "IsInstance"), ("Plain", "IsClass")])
def test_classes_and_other_instances_are_left_alone(lib, expr, test):
    left = {lib.one(expr, test)}
    assert lib.handler.ResolveGetAttr(left, ".x", lib.ctx()) is None
    assert lib.handler.ResolveGetItem(left, "[0]", lib.ctx()) is None
    assert len(left) == 1


def test_a_specialized_class_is_left_alone(lib):
    left = {lib.class_single(specialized(lib))}
    assert lib.handler.ResolveGetAttr(left, ".x", lib.ctx()) is None and len(left) == 1


# --- calls ------------------------------------------------------------------------------------

def test_a_namedtuple_call_makes_one_class(lib):
    fn = lib.resolve("NamedTuple")
    cls_single = si.CreateSingleResolvedForClass(lib.cache.GetTypingClassLoc(), "NamedTuple|0|")
    left = fn | {cls_single}
    assert len(left) == 2
    got = lib.handler.ResolveCall(left, "('P', [('x', int), ('y', str)])", lib.ctx())
    assert left == set() and len(got) == 1
    (made,) = got
    assert made.IsClass() and made.loc == lib.cache.GetTypingClassLoc()
    back = lib.handler._GetDefnFromSpecializedClsSingle(made)
    assert back.field_name_list == ["x", "y"] and back.cls_name == "P"


@pytest.mark.parametrize("trailer", ["('P')", "(name, [('x', int)])", "()"])
def test_a_namedtuple_call_without_a_definition_is_left_to_ordinary_resolution(lib, trailer):
    left = lib.resolve("NamedTuple")
    before = set(left)
    assert lib.handler.ResolveCall(left, trailer, lib.ctx()) is None and left == before


def test_calls_of_a_specialized_class(lib):
    name = specialized(lib)
    cls_single = lib.class_single(name)
    left = {cls_single}
    (inst,) = lib.handler.ResolveCall(left, "(1, 2)", lib.ctx())
    assert left == set() and inst.IsInstance() and inst.loc == cls_single.loc
    assert inst.GetClassNameOfInstance() == name
    fn = si.SingleResolvedInfo(si.kFunctionPrefix + name.encode() + b" ('' None None None)",
                               lib.cache.GetTypingClassLoc(), "")
    left = {fn}
    assert lib.handler.ResolveCall(left, "()", lib.ctx()) is None and left == set()


# (argument text, the field names of the class made; [] for an empty answer)
COLLECTIONS_CASES = [
    ("('P', 'x y, z')", ["x", "y", "z"]),
    ("('Q', 'a\\tb')", ["a", "b"]),
    ("('P', ['x', 'y'])", ["x", "y"]),
    ("(unknown, 'x')", []),  # answered, with no class
    ("('P')", []),
]


@pytest.mark.parametrize("trailer, want", COLLECTIONS_CASES)
def test_collections_namedtuple_calls(lib, trailer, want):
    left = lib.resolve("collections.namedtuple")  # the source's def, and its stub's where there is one
    assert {s.GetDefinedScopeName() for s in left} == {"namedtuple|0|"} and 1 <= len(left) <= 2
    got = lib.handler.ResolveCall(left, trailer, lib.ctx())
    assert left == set()
    assert [lib.handler._GetDefnFromSpecializedClsSingle(s).field_name_list for s in got] == ([want] if want else [])


def test_a_namedtuple_function_elsewhere_is_not_answered(lib):
    left = lib.resolve("namedtuple")
    assert len(left) == 1
    assert lib.handler.ResolveCall(left, "('P', 'x')", lib.ctx()) is None and len(left) == 1
    assert lib.handler._ResolveCollectionsFunctionCall(next(iter(left)), "('P', 'x')", lib.ctx()) is None


def test_a_function_named_otherwise_is_not_asked(lib):
    fn = next(s for s in lib.resolve("collections.namedtuple") if s.loc.GetLocalName().endswith(".py"))
    renamed = si.SingleResolvedInfo(fn.ibytes.replace(b"namedtuple|", b"othertuple|", 1), fn.loc, fn.scope_name)
    left = {renamed}
    assert lib.handler.ResolveCall(left, "('P', 'x')", lib.ctx()) is None and left == {renamed}


def test_a_set_without_named_tuples_is_untouched(lib):
    left = lib.resolve("Plain") | lib.resolve("plain")
    before = set(left)
    for op, trailer in (("ResolveGetAttr", ".x"), ("ResolveGetItem", "[0]"), ("ResolveCall", "()")):
        assert getattr(lib.handler, op)(left, trailer, lib.ctx()) is None and left == before
    assert lib.handler.AddCompletions(left, None, lib.ctx()) is None and left == before


@pytest.mark.parametrize("op", ["ResolveGetAttr", "ResolveGetItem", "ResolveCall", "AddCompletions"])
def test_members_must_be_singles(lib, op):
    with pytest.raises(TypeError):
        getattr(lib.handler, op)({"not a single"}, ".x" if op != "AddCompletions" else None, lib.ctx())


# --- the two typing tests -----------------------------------------------------------------------

def test_typing_tests(lib):
    name = specialized(lib)
    typing_fn = next(iter(lib.resolve("NamedTuple")))
    generic = lib.class_single("NamedTuple|0|")
    cases = [  # single, instance test, (generic, specialized) -> test with both flag pairs
        (typing_fn, False, True, False),
        (generic, False, True, False),
        (lib.class_single(name), False, False, True),
        (lib.instance_single(name), True, False, False),
        (lib.instance_single("NamedTuple|0|"), True, False, False),
        (lib.one("A"), False, False, False),
        (lib.one("a", "IsInstance"), False, False, False),
    ]
    h = lib.handler
    for single, instance, generic_only, specialized_only in cases:
        assert bool(h._IsTypingNamedTupleInstance(single)) is instance, single
        assert h._IsTypingNamedTuple(single, True, False) is generic_only, single
        assert h._IsTypingNamedTuple(single, False, True) is specialized_only, single
        assert h._IsTypingNamedTuple(single, False, False) is False


# --- completions ----------------------------------------------------------------------------

def builder(lib, for_attrib):
    return sf.CSuggestForge(lib.engine, None, for_attrib)


# (single, for_attrib, what the builder gets: "fields" (the fields, then NamedTuple's names),
#  "base" (NamedTuple's names only) or None: not handled)
def completion_cases(lib):
    name = specialized(lib)
    return [
        (lib.instance_single(name), True, "fields"),
        (lib.instance_single(name), False, "fields"),
        (lib.class_single(name), False, "base"),  # a class: only NamedTuple's names
        (lib.one("a", "IsInstance"), True, None),  # its class scope already holds the fields
        (lib.one("A"), True, "base"),
        (lib.one("A"), False, None),  # a subclass completes as a class only for attributes
        (lib.one("Plain"), True, None),
    ]


def namedtuple_names(lib, for_attrib):
    """What typing's NamedTuple gives a builder, asked of it directly."""
    b = builder(lib, for_attrib)
    base = si.CreateSingleResolvedForInstance(lib.cache.GetTypingClassLoc(), "NamedTuple|0|")
    b._AddAllNamesFromResolved({base}, 1, lib.ctx())
    return b.GetCompletionsDict()


def test_completions_with_a_real_builder(lib):
    for single, for_attrib, want in completion_cases(lib):
        resolved = {single}
        b = builder(lib, for_attrib)
        assert lib.handler.AddCompletions(resolved, b, lib.ctx()) is None
        got = b.GetCompletionsDict()
        if want is None:
            assert resolved == {single} and got == {}, single
            continue
        assert resolved == set(), single  # handled: the builder does not walk it again
        base = namedtuple_names(lib, for_attrib)
        assert {"_asdict", "_replace", "_fields"} <= set(base)
        if want == "fields":
            assert list(got)[:2] == ["x", "y"] and got["x"] == got["y"] == (), single
            got = {k: v for k, v in got.items() if k not in ("x", "y")}
        assert got == base, single


def test_a_failing_builder_removes_nothing(lib):
    single = lib.instance_single(specialized(lib))
    resolved = {single}
    # the fields go in, then the builder refuses the context while adding NamedTuple's names
    with pytest.raises(TypeError, match="Argument 'ctx' has incorrect type"):
        lib.handler.AddCompletions(resolved, builder(lib, True), 5)
    assert resolved == {single}


def test_the_dispatcher_hands_named_tuples_to_the_handler(lib):
    d = lib.engine._fSpecialCasedTypesSupport
    handler = d._fSingleSpecialCasedList[1]
    assert type(handler) is qr._CNamedTupleSupport
    left = {lib.one("a", "IsInstance")}
    assert hint_texts(handler.ResolveGetAttr(left, ".x", lib.ctx())) == ["int"]
