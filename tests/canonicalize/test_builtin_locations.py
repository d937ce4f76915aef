"""The primary builtin location and the prebuilt string singles, with a
location cache that knows two builtin locations (the primary one and a
second builtins stub) and the analysed Python's major version."""

import pytest

from pysource import canonicalize as cz, inferenceengine as ie, locationcache as lc, symbolinfo as si
from zelvobase import location

OTHER = location.CreateFromUrl("file:///stubs/other/builtins.pyi")


def engine_with(base, major=3, fetch=True):
    primary = base._fLocCache.GetBuiltinLoc()

    class Cache(lc.CLocationCache):
        def IsBuiltinLoc(self, loc):
            return loc == primary or loc == OTHER

    cache = Cache(primary, base._fLocCache.fTypingLoc, major)
    cache.fFetchSingleResolveds = fetch

    class Engine(ie.CInferenceEngine):
        @property
        def _fLocCache(self):
            return cache

    return Engine(base.fSearchPath), cache, primary


def inst(loc, name):
    return si.CreateSingleResolvedForInstance(loc, name + "|0|")


# (major version, instances at (primary or other location, class name), the prebuilt singles expected)
STRINGS = [
    (3, [("primary", "str"), ("other", "str")], ["fStrSingleResolved"]),
    (3, [("other", "basestring")], ["fStrSingleResolved", "fBytesSingleResolved"]),
    (2, [("other", "basestring")], ["fStrSingleResolved", "fUnicodeSingleResolved"]),
    (2, [("primary", "bytes")], ["fStrSingleResolved"]),
    (3, [("primary", "bytes")], ["fBytesSingleResolved"]),
    (2, [("other", "unicode")], ["fUnicodeSingleResolved"]),
]


@pytest.mark.parametrize("major, members, want", STRINGS)
def test_builtin_strings_become_prebuilt_singles(world, major, members, want):
    engine, cache, primary = engine_with(world[0], major)
    at = {"primary": primary, "other": OTHER}
    r = cz.ResolvedReducer(engine, 0, 0)
    got = r.ReduceResolved({inst(at[where], name) for where, name in members})
    assert cache.FetchSingleResolveds()
    assert got == {getattr(cache, field) for field in want}
    assert r._fGenericDict == {}  # not grouped


def test_without_prebuilt_singles_a_string_is_grouped_as_it_is(world):
    engine, cache, primary = engine_with(world[0], fetch=False)
    s = inst(primary, "str")
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r.ReduceResolved({s}) == {s}
    assert list(r._fGenericDict.values()) == [{s}]


@pytest.mark.parametrize("kind", ["class", "instance", "module"])
def test_builtin_singles_move_to_the_primary_location(world, kind):
    engine, cache, primary = engine_with(world[0], fetch=False)
    make = {"class": lambda loc: si.CreateSingleResolvedForClass(loc, "int|0|"),
            "instance": lambda loc: inst(loc, "int"),
            "module": lambda loc: si.SingleResolvedInfo(si.kModulePrefix + b"os", loc, "", b"x")}[kind]
    away, home = make(OTHER), make(primary)
    r = cz.ResolvedReducer(engine, 0, 0)
    [moved] = r.ReduceResolved({away})
    assert (moved.loc, moved.ibytes, moved.scope_name, moved.conditional) == (primary, away.ibytes, away.scope_name,
                                                                             away.conditional)
    r.Clear()
    [same] = r.ReduceResolved({home})
    assert same is home
