"""The scope-name, info-byte and location primitives as pysource.nodelore
installs them (its own copies, under the declaring modules' names): what they
answer, and that positions, lengths and kind codes are checked against the
real objects before anything is read."""

import pytest

from pysource import locationcache as lc, nodelore as nl, symbolinfo as si

MODULE_FORMS = ["IsDefKind", "IsDefOrClassKind", "GetInfoBytesKind", "IsTopLevelModuleScope", "IsDefLineScope",
                "IsParentOfDefLineScope", "NextNonNestedUtf8PtrIndex"]


def test_the_forms_are_the_node_modules_own_under_the_declaring_names():
    for name in MODULE_FORMS:
        form = getattr(nl, name)
        assert form.__module__ == "pysource.symbolinfo" and form is not getattr(si, name)
    for cls, name, module in [(si.CScope, "UnspecializedName", "pysource.symbolinfo"),
                              (si.CKindFilter, "KindMatches", "pysource.symbolinfo"),
                              (lc.CLocationCache, "GetBuiltinLoc", "pysource.locationcache")]:
        assert getattr(cls, name).__module__ == module


@pytest.mark.parametrize("ibytes, kind", [
    (b"", si.kPlainEquivKind), (b":", si.kPlainEquivKind), (b"list()", si.kPlainEquivKind),
    (b":c", ord("c")), (bytearray(b":f|x"), ord("f")), (bytearray(b":"), si.kPlainEquivKind),
    (b":\x00x", si.kPlainEquivKind),
])
def test_info_bytes_kind(ibytes, kind):
    assert nl.GetInfoBytesKind(ibytes) == kind


def test_kind_classes():
    assert nl.IsDefKind(si.kMethodKind) and not nl.IsDefKind(si.kClassKind)
    assert nl.IsDefOrClassKind(si.kClassKind) and not nl.IsDefOrClassKind(si.kPlainEquivKind)
    for bad, error in [(128, OverflowError), (-129, OverflowError), ("c", TypeError)]:
        with pytest.raises(error):
            nl.IsDefKind(bad)


def test_scope_tests():
    dot = si._kDotLineScopeName
    assert nl.IsTopLevelModuleScope("") and not nl.IsTopLevelModuleScope("a")
    assert nl.IsDefLineScope("f|0|" + dot) and not nl.IsDefLineScope("f|0|")
    assert nl.IsParentOfDefLineScope("xyzw", "f|0|" + dot)  # lengths only
    for call, error in [(lambda: nl.IsTopLevelModuleScope(3), TypeError), (lambda: nl.IsDefLineScope(None), AttributeError),
                        (lambda: nl.IsDefLineScope(b"x"), TypeError),
                        (lambda: nl.IsParentOfDefLineScope(None, "a"), TypeError)]:
        with pytest.raises(error):
            call()


@pytest.mark.parametrize("text, pos, end, expected", [
    (b"(a[1])b", 0, 7, 6), (b"fr'x'", 0, 5, 1), (b"fr'x'", 2, 5, 5), (b"a)", 1, 2, 2), (b"ab", 2, 2, -1),
    (b"ab", 5, 2, -1), (bytearray(b"{x}y"), 0, 4, 3), (b"(abc)", 0, 3, 3),
])
def test_next_non_nested_index(text, pos, end, expected):
    assert nl.NextNonNestedUtf8PtrIndex(text, pos, end) == expected


@pytest.mark.parametrize("args, error", [
    ((b"(a)", -1, 3), ValueError), ((b"(a)", 0, 4), ValueError), ((b"(a)", 0, -1), ValueError),
    ((b"", 0, 1), ValueError), (("(a)", 0, 3), TypeError), ((None, 0, 0), TypeError),
    ((b"(a)", 2 ** 70, 3), OverflowError),
])
def test_next_non_nested_index_reads_only_inside_the_text(args, error):
    with pytest.raises(error):
        nl.NextNonNestedUtf8PtrIndex(*args)


def test_kind_filter_accepts_only_kind_codes_of_its_table():
    f = si.CKindFilter([si.kClassPrefix, si.kFunctionPrefix])
    assert [k for k in range(128) if f.KindMatches(k)] == sorted([si.kClassKind, si.kFunctionKind])
    assert f.KindMatches(kind=si.kClassKind)
    for bad, error in [(-1, ValueError), (-128, ValueError), (128, OverflowError), (-129, OverflowError),
                       (None, TypeError)]:
        with pytest.raises(error):
            f.KindMatches(bad)
    with pytest.raises(TypeError):
        si.CKindFilter.KindMatches(si.CScope("m", ""), 1)  # another class's instance


def test_scope_methods():
    calls = []
    scope = si.CScope("m", "C|0|[int].f|0|")
    assert scope.UnspecializedName() == "C|0|.f|0|" and scope.UnspecializedName() is scope.UnspecializedName()
    assert scope.ParentName() == "C|0|[int]" and scope.ParentAndLeaf() == si.ParentAndLeafScopeNames(scope.name)
    assert not scope.IsTopLevelModule() and si.CScope("m", "").IsTopLevelModule()
    assert scope.ExprIn("x").name == "x" and scope.ExprIn(None).name is None
    with pytest.raises(TypeError):
        scope.ExprIn(3)

    class Cache(lc.CLocationCache):
        def _FillBuiltinLoc(self):
            calls.append(1)
            return lc.CLocationCache._FillBuiltinLoc(self)

    cache = Cache("builtins.pyi")
    assert cache.GetBuiltinLoc() == "builtins.pyi" and cache.GetBuiltinLoc() == "builtins.pyi" and calls == [1]
