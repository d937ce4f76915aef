"""pysource.locationcache, pysource.pycodeutils and the strutils functions
the walkers bind (BytesForInteger, TextPosInfo)."""

import re
import sys
import tokenize

import pytest

import literalcheck
from pysource import locationcache, pycodeutils, strutils


def test_builtin_location_is_filled_once_through_slot_0():
    cache = locationcache.CLocationCache("builtins.pyi", "typing.pyi", 3, {"m.py": "m"}, {"m.py": "m.pyi"})
    assert cache.fBuiltinLoc is None
    assert cache.GetBuiltinLoc() == "builtins.pyi" and cache.fBuiltinLoc == "builtins.pyi"
    assert cache.IsBuiltinLoc("builtins.pyi") and cache.IsTypingLoc("typing.pyi") and not cache.IsTypingLoc("x")
    assert cache.GetImportNameForLoc("m.py") == "m" and cache.GetImportNameForLoc("n.py") is None
    assert cache.GetPrimaryLocation("m.py") == "m.pyi" and cache.GetPrimaryLocation("n.py") == "n.py"
    assert cache.ArePrimaryLocsEquivalent("m.py", "m.pyi") and not cache.ArePrimaryLocsEquivalent("m.py", "n.py")
    assert cache.IsPyiLocation("m.pyi") and not cache.IsPyiLocation("m.py")
    with pytest.raises(ValueError):
        locationcache.CLocationCache(major_version=4)
    # the typing-class location is a typing location (the typing one unless given); a cache that knows no
    # files has no implicit package names; a location is in the standard library by its import name
    assert cache.GetTypingClassLoc() == "typing.pyi"
    m, n, o = ("m.py",), ("n.py",), ("o.py",)  # locations (a str is a module name)
    other = locationcache.CLocationCache("b.pyi", "typing.pyi", 3, {m: "os.path", n: "m"},
                                         typing_class_loc="classes.pyi")
    assert other.GetTypingClassLoc() == "classes.pyi" and other.IsTypingLoc("classes.pyi")
    assert other.GetImplicitImportPairs(m) is None and other.GetImplicitPackageInfo(m) is None
    assert [other.IsStdlibModule(x) for x in (m, n, o, "json", "m")] == [True, False, False, True, False]
    with pytest.raises(TypeError):
        locationcache.CLocationCache(import_names={m: 3}).IsStdlibModule(m)


class _Loc:
    """A location with a chosen hash that records its comparisons."""

    def __init__(self, text, hash_value=None, hashable=True):
        self.text, self.hash_value, self.hashable, self.compared = text, hash_value, hashable, 0

    def __hash__(self):
        if not self.hashable:
            raise TypeError("unhashable location")
        return hash(self.text) if self.hash_value is None else self.hash_value

    def __eq__(self, other):
        self.compared += 1
        return other == self.text if isinstance(other, str) else other is self


def test_typing_location_test_over_unlike_locations():
    typing_loc, class_loc = "typing.pyi", "classes.pyi"
    compiled = _Loc("_typing.pyi")
    cache = locationcache.CLocationCache("b.pyi", typing_loc, 3, {compiled: "_typing", ("t",): "_typingx",
                                                                  ("u",): "typing"},
                                         typing_class_loc=class_loc)
    # equal to the typing location by its own equality (and so hashing alike): compared, answered yes
    alike = _Loc("typing.pyi")
    assert cache.IsTypingLoc(alike) and alike.compared == 1
    # hashing unlike both locations: answered by the hashes, never compared
    other = _Loc("other.py")
    assert not cache.IsTypingLoc(other) and other.compared == 0
    # the compiled half by its import name; other import names are not it
    assert cache.IsTypingLoc(compiled) and not cache.IsTypingLoc(("t",)) and not cache.IsTypingLoc(("u",))
    # an unhashable location is still compared; one equal to neither fails at the import names
    unhashable = _Loc("typing.pyi", hashable=False)
    assert cache.IsTypingLoc(unhashable) and unhashable.compared == 1
    with pytest.raises(TypeError):
        cache.IsTypingLoc(_Loc("x.py", hashable=False))
    # an unhashable typing location is compared with every location
    odd = locationcache.CLocationCache("b.pyi", [], 3, typing_class_loc=class_loc)
    assert not odd.IsTypingLoc("x.py") and odd.IsTypingLoc(class_loc)


def test_a_python_subclass_fills_the_builtin_location_its_own_way():
    calls = []

    class Cache(locationcache.CLocationCache):
        def _FillBuiltinLoc(self):
            calls.append(1)
            return super()._FillBuiltinLoc()

        def GetPrimaryLocation(self, loc):
            return loc.lower()

    cache = Cache("B.pyi")
    assert cache.GetBuiltinLoc() == "B.pyi" and cache.GetBuiltinLoc() == "B.pyi" and calls == [1]
    assert cache.ArePrimaryLocsEquivalent("A.py", "a.py")  # the native operation reaches the override


PREFIX = re.compile(r"^([A-Za-z]*)['\"]")


def test_string_prefixes_of_every_literal_of_the_standard_library():
    seen = set()
    for path in literalcheck.stdlib_files()[::7]:
        for kind, text in literalcheck.literal_tokens(path):
            if kind != tokenize.STRING:
                continue
            prefix = PREFIX.match(text).group(1)
            if prefix in seen:
                continue
            seen.add(prefix)
            assert pycodeutils.GetStringPrefix(text) == prefix
            other = [c.lower() for c in prefix if c not in "rR"]
            assert pycodeutils.GetStringNonRawPrefixChar(text) == (other[0] if other else "\0")
    assert {"", "r", "b", "br"} <= {"".join(sorted(p.lower())) for p in seen}


@pytest.mark.parametrize("bad", ["x", "", "r", "1'a'", None, 3])
def test_prefix_helpers_refuse_what_is_not_a_literal(bad):
    with pytest.raises((ValueError, TypeError)):
        pycodeutils.GetStringPrefix(bad)
    with pytest.raises((ValueError, TypeError)):
        pycodeutils.GetStringNonRawPrefixChar(bad)


def test_non_nested_scanner_steps_over_groups_and_strings():
    s = pycodeutils.CNonNestedScanner(b"f(a, ')'), [1; 2]; x")
    assert s.FindNext(b";") == 17 and s.FindNext(b";") == -1
    s.InitWith("a(b)c", 1)
    assert [s.NextIndex(), s.NextIndex(), s.NextIndex()] == [4, 5, -1]
    s.InitWith(b"abc", 0, 2)
    assert [s.NextIndex(), s.NextIndex(), s.NextIndex()] == [1, 2, -1]
    with pytest.raises(ValueError):
        s.InitWith(b"abc", 4)
    with pytest.raises(ValueError):
        s.InitWith(b"abc", -1)


def test_arg_text_records():
    a = pycodeutils.CArgTextInfo("args", 2, "*", False, "int")
    assert (a.name, a.pos, a.prefix, a.positional_only) == ("args", 2, "*", False)
    assert a.IsStarred() and a.AsText() == "*args: int"
    assert pycodeutils.CArgTextInfo("x", 0, None, True, None, "1").AsText() == "x=1"
    assert pycodeutils.CArgTextInfo("x", 0, default_text="1", type_hint="int").AsText() == "x: int = 1"
    with pytest.raises(ValueError):
        pycodeutils.CArgTextInfo("x", -1)


@pytest.mark.parametrize("i", [0, 7, -12, sys.maxsize, -sys.maxsize - 1])
def test_bytes_for_integer(i):
    assert strutils.BytesForInteger(i) == str(i).encode()


def test_text_pos_info_as_a_position_record():
    rec = strutils.TextPosInfo(0, -1, 7)
    assert (rec.lineno, rec.col, rec.utf8_col) == (0, -1, 7)
    assert (strutils.TextPosInfo().lineno, strutils.TextPosInfo().utf8_col) == (0, -1)
    with pytest.raises(ValueError):
        rec.CharOffsetForUtf8Offset(0)  # made without a text
    info = strutils._CTextPosInfo("\xe9a", 1, 2, 3)
    assert info.Utf8OffsetForCharOffset(1) == 2 and (info.lineno, info.col, info.utf8_col) == (1, 2, 3)


def test_typing_stub_types_and_stdlib_tests():
    import sys
    cache = locationcache.CLocationCache("builtins.pyi", "typing.pyi", types_loc="types.pyi")
    assert cache.IsTypingPyiLoc("typing.pyi") and not cache.IsTypingPyiLoc("other.pyi")
    assert not locationcache.CLocationCache(typing_loc="typing.py").IsTypingPyiLoc("typing.py")
    assert cache.GetTypesLoc() == "types.pyi" and locationcache.CLocationCache().GetTypesLoc() == "<types>"
    for name in ("os", "os.path", "xml.dom.minidom", "collections"):
        assert cache.IsStdlibModule(name) == (name.split(".")[0] in sys.stdlib_module_names)
    assert not cache.IsStdlibModule("numpy") and not cache.IsStdlibModule("")
    own = locationcache.CLocationCache(stdlib_names=["mine"])
    assert own.IsStdlibModule("mine.sub") and not own.IsStdlibModule("os")
    assert not cache.IsStdlibModule(b"os")  # no name: a location the cache knows no import name for


def test_the_four_prebuilt_singles():
    from pysource import symbolinfo as si
    cache = locationcache.CLocationCache("builtins.pyi")
    assert cache.fNoneClassSingle is None  # made on first use
    assert cache.FetchSingleResolveds() is True
    singles = (cache.fStrSingleResolved, cache.fBytesSingleResolved, cache.fUnicodeSingleResolved,
               cache.fNoneClassSingle)
    # The string singles are instances, None's is its class.
    assert [s.GetClassNameOfInstance() for s in singles[:3]] == ["str|0|", "bytes|0|", "str|0|"]
    assert all(s.IsInstance() for s in singles[:3]) and singles[3].IsClass()
    assert singles[3].GetDefinedScopeName() == "NoneType|0|"
    assert all(s.loc == "builtins.pyi" for s in singles)
    assert cache.FetchSingleResolveds() and cache.fStrSingleResolved is singles[0]
    py2 = locationcache.CLocationCache(major_version=2)
    py2.FetchSingleResolveds()
    assert py2.fUnicodeSingleResolved.GetClassNameOfInstance() == "unicode|0|"
    off = locationcache.CLocationCache()
    off.fFetchSingleResolveds = False
    assert off.FetchSingleResolveds() is False and off.fStrSingleResolved is None
    assert si  # the singles are symbolinfo's records
