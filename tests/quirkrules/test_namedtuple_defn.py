"""Named-tuple definitions: argument texts of NamedTuple calls, field items,
collections.namedtuple field names, classes deriving from NamedTuple, the
specialized class name and its reading back, and one field's value; each
checked against the classes Python itself makes of the same text."""

import collections
import pickle
import typing

import pytest

from pysource import quirkrules as qr
from pysource import symbolinfo as si

from ntlib import TUPLE_A, NTLib, bare_hint, fields

SOURCE = """
import collections
import sys
import typing
from typing import NamedTuple
""" + TUPLE_A + """
class B(A):
    z: float

class C(typing.NamedTuple):
    b: bytes
    a: "list[int]"

class Empty(NamedTuple):
    pass

class Plain:
    x: int

def f():
    class Local(NamedTuple):
        u: int
    return Local

SPACED = 'x y'
COMMAS = 'x, y'
TWO_BLANKS = 'x  y'
LISTED = ['x', 'y']
MIXED = 'x y, z'
TABBED = 'a\\tb'
TUPLE = ('p', 'q')
NAME = 'Point'
AMBIGUOUS = 'a b'
if sys.argv:
    AMBIGUOUS = 'c d'
UNKNOWN = len(sys.argv)
"""


@pytest.fixture(scope="module")
def lib(tmp_path_factory):
    return NTLib(tmp_path_factory.mktemp("ntdefn"), SOURCE)


@pytest.fixture(scope="module")
def real(lib):
    return lib.real()


# --- argument texts of typing.NamedTuple calls ---------------------------------------------------

# (argument text, (names, hints) or None); a text Python accepts is also
# made into a class by typing.NamedTuple to compare the field names.
TRAILER_CASES = [
    ("('P', [('x', int), ('y', str)])", (["x", "y"], ["int", "str"])),
    ("('P', (('x', int),))", (["x"], ["int"])),
    ("('P', x=int, y=str)", (["x", "y"], ["int", "str"])),
    ("('P', ['x', 'y'])", (["x", "y"], [None, None])),
    ("('P', [('y',)])", (["y"], [None])),  # an unhinted field: no empty hint
    ("('P', [('y', )])", (["y"], [None])),
    ("('P', [])", ([], [])),
    ("('P', [('x', typing.List[int]), ('y', 'A, B')])", (["x", "y"], ["typing.List[int]", "'A, B'"])),
    ("('P', [('x', int, 'ignored')])", (["x"], ["int"])),
    ("[('P'), [('x', int)]]", (["x"], ["int"])),  # the subscript form of a specialized name
    ("('P', [('x', int)],)", (["x"], ["int"])),
    ("('P', [(\"x\", int)], 'more')", (["x"], ["int"])),  # arguments after the second are ignored
    ("('P')", None),  # one argument
    ("('P',)", None),  # one argument and a trailing comma
    ("('P', fields)", None),  # the second argument is a bare name
    ("'P', []", None),  # no brackets around the text
    ("(name, [('x', int)])", None),  # a class name that is no literal
    ("('P', [x])", None),  # a field name that is no literal
]


@pytest.mark.parametrize("text, want", TRAILER_CASES)
def test_argument_texts(lib, text, want):
    defn = lib.handler._GetDefnFromTypingNamedTupleTrailer(text, lib.loc, "")
    assert fields(defn) == want
    if want is None:
        return
    assert (defn.loc, defn.cls_name) == (lib.loc, "P")
    if text.startswith("("):
        try:
            made = eval("typing.NamedTuple" + text, {"typing": typing, "fields": []})
        except (TypeError, ValueError):
            return  # forms the handler reads that 3.12 refuses (bare field names, a third argument)
        assert list(made._fields) == want[0]


def test_the_class_name_joins_the_scope(lib):
    defn = lib.handler._GetDefnFromTypingNamedTupleTrailer("('P', [])", lib.loc, "f|0|")
    assert defn.cls_name == "f|0|.P"


def test_an_empty_second_argument_fails_on_its_first_character(lib):
    with pytest.raises(IndexError, match="string index out of range"):
        lib.handler._GetDefnFromTypingNamedTupleTrailer("('P', , )", lib.loc, "")


# (field item, what it appends to the two lists)
FIELD_CASES = [
    ("", ([], [])),
    ("'x'", (["x"], [None])),
    ("('x', int)", (["x"], ["int"])),
    ("['x', int]", (["x"], ["int"])),
    ("('y',)", (["y"], [None])),
    ("('y', )", (["y"], [None])),
    ("()", ([], [])),
    ("(b'x', int)", (["x"], ["int"])),
]


@pytest.mark.parametrize("item, want", FIELD_CASES)
def test_field_items(lib, item, want):
    names, hints = [], []
    assert lib.handler._AddFieldFromHintArg(item, names, hints) is None
    assert (names, hints) == want


def test_a_field_item_must_name_its_field_with_a_literal(lib):
    with pytest.raises(ValueError):
        lib.handler._AddFieldFromHintArg("(x, int)", [], [])


# --- collections.namedtuple calls ------------------------------------------------------------

# field-name argument text -> the names, or None when the finder cannot tell
NAMES_CASES = [
    ("'x y'", ["x", "y"]),
    ("'x, y'", ["x", "y"]),
    ("'x  y'", ["x", "y"]),
    ("['x', 'y']", ["x", "y"]),
    ("'x y, z'", ["x", "y", "z"]),  # split at every comma and blank, as Python does
    ("'a\\tb'", ["a", "b"]),  # a tab separates too
    ("'a\\nb'", ["a", "b"]),
    ("' x,y ,z '", ["x", "y", "z"]),
    ("('p', 'q')", ["p", "q"]),
    ("SPACED", ["x", "y"]),
    ("COMMAS", ["x", "y"]),
    ("TWO_BLANKS", ["x", "y"]),
    ("LISTED", ["x", "y"]),
    ("MIXED", ["x", "y", "z"]),
    ("TABBED", ["a", "b"]),
    ("TUPLE", ["p", "q"]),
    ("AMBIGUOUS", None),  # two possible values
    ("UNKNOWN", None),
    ("[1, 2]", None),
]


@pytest.mark.parametrize("text, want", NAMES_CASES)
def test_collections_field_names(lib, real, text, want):
    defn = lib.handler._GetDefnFromCollectionsFunctionCall("('P', %s)" % text, lib.ctx())
    if want is None:
        assert defn is None
        return
    assert fields(defn) == (want, [])
    assert (defn.loc, defn.cls_name) == (lib.loc, "P")
    value = eval(text, dict(real))
    assert list(collections.namedtuple("P", value)._fields) == want


@pytest.mark.parametrize("text, want", [
    ("(NAME, 'x')", "Point"),
    ("(b'B', 'x')", "B"),
    ("(AMBIGUOUS, 'x')", None),
    ("(UNKNOWN, 'x')", None),
    ("('P')", None),  # fewer than two arguments
    ("('P', 'x'", None),  # does not parse
    ("()", None),
])
def test_collections_class_names(lib, text, want):
    defn = lib.handler._GetDefnFromCollectionsFunctionCall(text, lib.ctx())
    assert (defn and defn.cls_name) == want


def test_collections_arguments_handed_on_as_one_literal(lib):
    defn = lib.handler._GetDefnFromCollectionsFunctionCall('("\'P\', \'x y\'")', lib.ctx())
    assert fields(defn) == (["x", "y"], [])


# --- classes deriving from NamedTuple -----------------------------------------------------------

# class, then the single to ask with: its class or an instance of it
SUBCLASS_CASES = [
    ("A", "IsClass"),
    ("A()", "IsInstance"),
    ("B", "IsClass"),  # the fields of the named tuple it derives from, not its own
    ("B()", "IsInstance"),
    ("C", "IsClass"),
    ("Empty", "IsClass"),
]


@pytest.mark.parametrize("expr, test", SUBCLASS_CASES)
def test_subclass_fields_against_the_real_class(lib, real, expr, test):
    single = lib.one(expr, test)
    defn = lib.handler._GetDefnFromSubclass(single, lib.ctx())
    cls = real[expr.rstrip("()")]
    assert defn.field_name_list == list(cls._fields)
    owner = next(c for c in cls.__mro__ if "_fields" in vars(c))  # the class NamedTuple made
    texts = [getattr(h, "__forward_arg__", None) or h.__name__ for h in owner.__annotations__.values()]
    assert defn.field_hint_list == texts
    assert defn.cls_name == owner.__name__ + "|0|" and defn.loc == lib.loc


@pytest.mark.parametrize("expr", ["Plain", "Plain()", "f"])
def test_classes_that_are_no_named_tuples(lib, expr):
    for single in lib.resolve(expr):
        assert lib.handler._GetDefnFromSubclass(single, lib.ctx()) is None


def test_a_base_named_namedtuple_elsewhere_is_no_named_tuple(tmp_path):
    lib = NTLib(tmp_path, """
        class NamedTuple(tuple):
            pass
        class P(NamedTuple):
            x: int
        """)
    assert lib.handler._GetDefnFromSubclass(lib.one("P"), lib.ctx()) is None


# --- the specialized class name --------------------------------------------------------------

def make(loc, cls_name, names, hints):
    return qr.CNamedTupleDefn(loc, cls_name, names, hints)


@pytest.mark.parametrize("cls_name, names, hints", [
    ("P", ["x", "y"], ["int", None]),
    ("P", ["x", "y"], []),  # collections.namedtuple: no hints at all
    ("P", [], []),
    ("f|0|.Inner", ["a"], ["str"]),  # defined in a function
    ("P", ["it's", "x"], ["typing.Dict[str, int]", "None"]),
])
def test_specialized_name_round_trip(lib, cls_name, names, hints):
    defn = make(lib.loc, cls_name, names, hints)
    name = lib.handler._GetSpecializedClassName(defn, lib.ctx())
    assert name.startswith("NamedTuple|0|[(") and name.endswith("]]")
    for single in (lib.class_single(name), lib.instance_single(name)):
        back = lib.handler._GetDefnFromSpecializedClsSingle(single)
        assert (back.loc, back.cls_name, back.field_name_list) == (lib.loc, cls_name, names)
        want = [hints[i] if i < len(hints) else None for i in range(len(names))]
        assert [bare_hint(h) for h in back.field_hint_list] == want


def test_specialized_name_shape(lib):
    name = lib.handler._GetSpecializedClassName(make(lib.loc, "P", ["x", "y"], ["int", None]), lib.ctx())
    assert name.endswith(",('y',)]]")
    assert lib.handler._GetSpecializedClassName(make(lib.loc, "P", [], []), lib.ctx()).endswith("),[]]")


def test_hinted_fields_need_the_context(lib):
    defn = make(lib.loc, "P", ["x"], ["int"])
    with pytest.raises(AttributeError):
        lib.handler._GetSpecializedClassName(defn, None)
    assert lib.handler._GetSpecializedClassName(make(lib.loc, "P", ["x"], []), None).endswith("[('x',)]]")


@pytest.mark.parametrize("hint, want", [
    (b"NamedTuple('P', [('x', int)])", ["x"]),
    (b"typing.NamedTuple('P', [('x', int), ('y', str)])", ["x", "y"]),
    (b"NamedTuple('P', [('x', int)]).y", ["x"]),
    (b"NamedTuple", None),  # no call
    (b"NamedTuple[int]", None),  # no call either
    (b"int", None),
])
def test_definition_from_a_type_hint(lib, hint, want):
    single = si.SingleResolvedInfo(si.kTypeHintPrefix + hint, lib.loc, "")
    defn = lib.handler._GetDefnFromSpecializedClsSingle(single)
    assert (defn and defn.field_name_list) == want


@pytest.mark.parametrize("name", ["tuple|0|[int,str]", "list|0|[int]", "NamedTuple|0|", "A|0|"])
def test_ordinary_classes_carry_no_definition(lib, name):
    assert lib.handler._GetDefnFromSpecializedClsSingle(lib.class_single(name)) is None


def test_other_singles_carry_no_definition(lib):
    single = si.SingleResolvedInfo(si.kImportPrefix + b"os", lib.loc, "")
    assert lib.handler._GetDefnFromSpecializedClsSingle(single) is None


# --- one field ----------------------------------------------------------------------------------

HINTED = ("x", "int"), ("y", None), ("z", "None"), ("w", "")

# trailer -> the field position it reads, or None
FIELD_TRAILERS = [
    (".x", 0), ("[0]", 0), ("[ 1 ]", 1), (".z", 2), ("[3]", 3), ("[+1]", 1), ("[0_1]", 1),
    ("[x]", None), ("[-1]", None), ("[4]", None), (".v", None), ("(0)", None), ("[0:1]", None),
    ("[99999999999999999999999]", None), ("[]", None), (".", None), ("x", None), ("[0", None),
]


@pytest.mark.parametrize("trailer, position", FIELD_TRAILERS)
def test_field_trailers(lib, trailer, position):
    defn = make(lib.loc, "P", [n for n, _ in HINTED], [h for _, h in HINTED])
    got = lib.handler._ResolveField(defn, trailer, lib.ctx())
    if position is None:
        assert got is None
        return
    assert isinstance(got, set)
    hint = HINTED[position][1]
    if hint is None or hint == "None":
        # the constructor's argument, as the engine resolves it: nothing here
        assert not any(s.ibytes.startswith(si.kInferredTypeHintPrefix) for s in got)
    else:
        # an empty hint counts as a hint
        assert [(s.ibytes, s.loc, s.scope_name) for s in got] == [
            (si.kInferredTypeHintPrefix + hint.encode(), lib.loc, "P")]
    if trailer.startswith("."):
        assert got == lib.handler._ResolveField(defn, "[%d]" % position, lib.ctx())


def test_fields_of_a_collections_definition_are_constructor_arguments(lib):
    defn = make(lib.loc, "P", ["x", "y"], [])
    assert lib.handler._ResolveField(defn, "[1]", lib.ctx()) == set()
    assert lib.handler._ResolveField(defn, b".y", lib.ctx()) == set()


def test_an_empty_trailer_fails_on_its_first_character(lib):
    with pytest.raises(IndexError, match="string index out of range"):
        lib.handler._ResolveField(make(lib.loc, "P", [], []), "", lib.ctx())


# --- the record -------------------------------------------------------------------------------

@pytest.mark.parametrize("args, error", [
    (("loc", 3, [], []), TypeError),
    (("loc", "P", ("x",), []), TypeError),
    (("loc", "P", [], "x"), TypeError),
    (("loc", None, None, None), None),
])
def test_record_construction(args, error):
    if error:
        with pytest.raises(error):
            qr.CNamedTupleDefn(*args)
    else:
        assert qr.CNamedTupleDefn(*args).cls_name is None


@pytest.mark.parametrize("protocol", [2, 3, 4, 5])
def test_record_pickles(protocol):
    defn = make("loc", "P", ["x"], ["int"])
    back = pickle.loads(pickle.dumps(defn, protocol))
    assert (back.loc, back.cls_name, back.field_name_list, back.field_hint_list) == ("loc", "P", ["x"], ["int"])


@pytest.mark.parametrize("state", [("loc", 3, [], []), ("loc", "P", (), []), ("loc", "P", [], [], 1), "x"])
def test_record_refuses_a_foreign_state(state):
    with pytest.raises((TypeError, ValueError)):
        qr._unpickle_CNamedTupleDefn(qr.CNamedTupleDefn, state)


def test_operations_check_the_records_they_read(lib):
    cleared = qr._unpickle_CNamedTupleDefn(qr.CNamedTupleDefn)  # every field None
    for call in (lambda: lib.handler._ResolveField(cleared, ".x", lib.ctx()),
                 lambda: lib.handler._GetSpecializedClassName(cleared, lib.ctx()),
                 lambda: lib.handler._ResolveField("not a record", ".x", lib.ctx())):
        with pytest.raises(TypeError):
            call()


# --- through the engine's own resolution ----------------------------------------------------

ROUTED = """
import collections
import typing

class A(typing.NamedTuple):
    x: int

class B(A):
    y: str

class P(collections.namedtuple('P', 'x y')):
    def total(self):
        return 0

class Q(P):
    pass

class R(typing.NamedTuple('R', [('u', int), ('v', str)])):
    pass

N = collections.namedtuple('N', 'a, b c')
"""


@pytest.mark.parametrize("expr", ["A", "B", "P", "Q", "R", "P(1, 2)"])
def test_subclasses_of_call_made_classes_against_the_real_class(tmp_path, expr):
    lib = NTLib(tmp_path, ROUTED)
    single = lib.one(expr, "IsInstance" if expr.endswith(")") else "IsClass")
    defn = lib.handler._GetDefnFromSubclass(single, lib.ctx())
    assert defn.field_name_list == list(eval(expr.split("(")[0], lib.real())._fields)


def test_a_call_made_class_through_the_engine(tmp_path):
    lib = NTLib(tmp_path, ROUTED)
    (cls,) = lib.resolve("N")
    assert cls.IsClass() and cls.loc == lib.cache.GetTypingClassLoc()
    assert lib.handler._GetDefnFromSpecializedClsSingle(cls).field_name_list == list(lib.real()["N"]._fields)
