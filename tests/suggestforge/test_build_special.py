"""The special cases seen through a real builder: a named tuple's fields
come first, without words, then the names of typing's NamedTuple; an
analysed Python 2 gets nothing from the enum handler."""

import pytest

from pysource import suggestforge as sf, symbolinfo as si

from forgechain import FIXTURES, STDLIB, Chain, loc_of
from pysource import inferenceengine as ie, quirkrules

RECORDS = loc_of(FIXTURES / "records.py")


@pytest.fixture(scope="module")
def chain():
    return Chain()


def built(chain, expr, for_attrib, loc=RECORDS):
    b = chain.forge(None, for_attrib)
    b.Build(chain.resolve(expr, loc), chain.ctx)
    return b.GetCompletionsDict()


@pytest.fixture(scope="module")
def namedtuple_names(chain):
    """What typing's NamedTuple offers, asked of the builder directly."""
    b = chain.forge(None, True)
    base = si.CreateSingleResolvedForInstance(chain.engine._fLocCache.GetTypingClassLoc(), "NamedTuple|0|")
    b._AddAllNamesFromResolved({base}, 1, chain.ctx)
    names = b.GetCompletionsDict()
    assert {"_asdict", "_replace", "_fields", "count", "index"} <= set(names)
    return names


def test_an_instance_gives_its_fields_first_then_the_namedtuple_names(chain, namedtuple_names):
    got = built(chain, "point", True)
    assert list(got)[:2] == ["x", "y"]
    assert got["x"] == got["y"] == ()
    assert {k: v for k, v in got.items() if k not in ("x", "y")} == namedtuple_names


# (expression, for attributes, names that must be offered, names that must not)
NAMED_TUPLES = [
    ("Point", True, set(), {"x", "y"}),                # the class: only NamedTuple's names
    ("Pair", True, set(), {"left", "right", "swap"}),  # a subclass as a class, for attributes: the same
    ("Pair", False, {"left", "right", "swap"}, set()),  # not handled: its own scope
    ("pair", True, {"left", "right", "swap"}, set()),  # an instance of the subclass: its class scope holds the fields
]


@pytest.mark.parametrize("expr,for_attrib,must,never", NAMED_TUPLES)
def test_named_tuple_classes_and_subclasses(chain, namedtuple_names, expr, for_attrib, must, never):
    got = built(chain, expr, for_attrib)
    assert must <= set(got) and not never & set(got)
    if not must:
        assert got == namedtuple_names
    else:
        assert got["left"] != ()  # the words of the class scope, not the handler's empty ones


def test_the_handler_takes_the_instance_out_of_the_set(chain):
    resolved = chain.resolve("point", RECORDS)
    handler = chain.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList[1]
    b = chain.forge(None, True)
    assert handler.AddCompletions(resolved, b, chain.ctx) is None
    assert resolved == set()  # the builder does not walk it again
    assert list(b.GetCompletionsDict())[:2] == ["x", "y"]


# An instance of a class deriving from a collections.namedtuple(...) call,
# for attributes: the fields, which live in the base the call makes, come
# first, without words; the class's own names and the named tuple's follow
# from the builder's ordinary walk. (expression, own names)
NAMEDTUPLE_CALL_SUBCLASSES = [
    ("segment", {"length"}),
    ("labelled", {"length", "label"}),  # through a further subclass
    ("Segment(1, 2)", {"length"}),
]


@pytest.mark.parametrize("expr,own", NAMEDTUPLE_CALL_SUBCLASSES)
def test_an_instance_of_a_namedtuple_call_subclass_gets_the_fields(chain, expr, own):
    got = built(chain, expr, True)
    assert list(got)[:2] == ["start", "end"]
    assert got["start"] == got["end"] == ()
    assert own <= set(got) and {"_asdict", "_replace", "_fields"} <= set(got)
    # not for names, as the subclass itself
    assert not {"start", "end"} & set(built(chain, expr, False))


def test_the_subclass_instance_stays_for_the_builder(chain):
    resolved = chain.resolve("segment", RECORDS)
    before = set(resolved)
    handler = chain.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList[1]
    b = chain.forge(None, True)
    assert handler.AddCompletions(resolved, b, chain.ctx) is None
    assert resolved == before  # its class and bases are still to be walked
    assert list(b.GetCompletionsDict()) == ["start", "end"]
    # the class itself, for attributes, gets only the named tuple's names
    assert "start" not in built(chain, "Segment", True)


# (fixture, expression, for attributes)
PY2_CASES = [("shapes.py", "Color", True), ("shapes.py", "Color", False), ("shapes.py", "Color.RED", True),
             ("shapes.py", "shape", True)]


@pytest.fixture(scope="module")
def py2():
    """Two engines analysing Python 2.7: one with its enum handler, one with
    a handler that does nothing in its place."""
    engines = []
    for plain in (False, True):
        engine = ie.CInferenceEngine([str(FIXTURES), STDLIB], (2, 7))
        if plain:
            handlers = engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList
            assert type(handlers[0]).__name__ == "_CEnumSupport"
            handlers[0] = quirkrules._CSingleSpecialCasedSupport(engine, engine._fTypingGenericSupport)
        engines.append(engine)
    return engines


@pytest.mark.parametrize("name,expr,for_attrib", PY2_CASES)
def test_analysed_python_2_gets_nothing_from_the_enum_handler(py2, name, expr, for_attrib):
    loc = loc_of(FIXTURES / name)
    got = []
    for engine in py2:
        ctx = engine.NewContext()
        b = sf.CSuggestForge(engine, None, for_attrib)
        b.Build(engine.Resolve(si.FullyScopedName(loc, "", expr), ctx) or set(), ctx)
        got.append(b.GetCompletionsDict())
    assert got[0] == got[1]
    assert got[0] or expr == "Color.RED"
