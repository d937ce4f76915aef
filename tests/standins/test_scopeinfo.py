"""pysource.scopeinfo: the information of a scope, its key, its copies for
star imports, its domain words and the two caches."""

import pytest

from pysource import scopeinfo as s, symbolinfo as si


def key(scope="", scan="primary"):
    return s.CScopeInfoKey("m.py", scope, scan, "m.py", scope)


def info(entries=None, inst=None, mtime=1.0):
    i = s.CScopeInfo(key(), entries, mtime)
    for name, ibytes in (inst or {}).items():
        i._SetInstInfoBytes(name, ibytes)
    return i


def test_keys_are_equal_and_hashed_by_their_five_values():
    assert key() == key() and hash(key()) == hash(key()) and key() != key("C|0|") and key() != key(scan="other")
    assert key().AsTuple() == ("m.py", "", "primary", "m.py", "")
    assert {key(): 1}[key()] == 1 and key() != ("m.py", "", "primary", "m.py", "")
    with pytest.raises(TypeError):
        s.CScopeInfoKey("m.py", None)


def test_info_bytes_by_name_for_instances_and_with_a_default():
    i = info({"x": b":s", b"*": b":jos *"}, inst={"a": si.kSetPrefix})
    assert i.GetInfoBytes("x") == b":s" and i.GetInfoBytes(b"x") == b":s"
    assert i.GetInfoBytes("*") == b":jos *"  # what the resolution iterators ask for
    assert i.GetInfoBytes("missing") is None and i.GetInfoBytes("missing", b"d") == b"d"
    assert i.GetInfoBytes("a") is None and i.GetInfoBytes("a", inst=1) == si.kSetPrefix
    assert i.type_equivs is i.fInfoBytesDict and i.loc == "m.py" and i.for_scope == ""
    assert (i.disk_mtime, i.incomplete, i.scope_kind, i.from_import_star, i.import_all_set) == (1.0, 0, 0, 0, None)
    with pytest.raises(TypeError):
        i.GetInfoBytes(3)
    with pytest.raises(TypeError):
        s.CScopeInfo(key(), {"x": "not bytes"})


def test_the_native_slot_reaches_a_python_override():
    import capiconsumer as cc
    class Sub(s.CScopeInfo):
        def GetInfoBytes(self, name, default_value=None, inst=False):
            return b":o" + name.encode()
    assert cc.call_slot("pysource.scopeinfo", "CScopeInfo", "GetInfoBytes", Sub(key()), "x", None, 0) == b":ox"
    assert cc.call_slot("pysource.scopeinfo", "CScopeInfo", "GetInfoBytes", info({"x": b":s"}), "x", None, 0) == b":s"


def test_a_finished_information_does_not_change():
    i = info()
    i._SetInfoBytes("x", b":s")
    i.FinishedBuilding()
    for set_ in (i._SetInfoBytes, i._SetInstInfoBytes):
        with pytest.raises(RuntimeError):
            set_("y", b":s")
    assert i.type_equivs == {"x": b":s"}


def test_star_import_copies_filter_names():
    i = info({"a": b":s", "_b": b":s", "c": b":qc|0|"}, inst={"z": b":s"})
    i.specialized_cls_name, i.scope_kind = "C|0|[int]", si.kClassKind
    i.FinishedBuilding()
    star = i.Copy(False, True, True, None)
    assert star.key is i.key and star.from_import_star and star.import_all_set is None
    assert [n for n in ("a", "_b", "c") if star._IsNameFilteredOut(n)] == ["_b"]
    listed = star.Copy(False, True, True, {"_b", "c"})
    assert listed.import_all_set == frozenset({"_b", "c"})
    assert [n for n in ("a", "_b", "c") if listed._IsNameFilteredOut(n)] == ["a"]
    assert not i._IsNameFilteredOut("_b")  # only a star import filters
    own = i.Copy(keep_key=False)
    assert own.key == i.key and own.key is not i.key and own.type_equivs == i.type_equivs
    assert (own.specialized_cls_name, own.scope_kind, own.inst_type_equivs) == ("C|0|[int]", si.kClassKind, {"z": b":s"})
    inst = i.Copy(inst_only=True)
    assert inst.type_equivs == {"z": b":s"} and inst.inst_type_equivs is None
    with pytest.raises(RuntimeError):
        own._SetInfoBytes("q", b":s")


@pytest.mark.parametrize("ibytes, words", [
    (b":s;:e'1'", ("variable",)),
    (b":s;:cC|0|", ("variable", "class")),
    (b":Wfile:///x :Sa|0| :qf|0|", ("function",)),
    (b":?'c' :mm|0|;:vm|0|", ("method",)),
    (b":g", ()),
    (b":jos x;:ios", ("import", "module")),
    (b":?(a and b) :cC|0|;:?'x;y' :s", ("class", "variable")),  # a condition's blank is outside its brackets
    (b":?(unclosed :cC|0|", ()),                                 # a prefix that runs on: no entry
    (b":E:o;:Wfile:///x ;;", ()),                                # prefixes only, empty entries
    (b"a.b;x[';'];:\xff", ("variable",)),                       # plain text; an unknown kind
    (b"", ()),
])
def test_domain_words_from_entry_kinds(ibytes, words):
    i = info({"n": ibytes}, inst={"n": ibytes})
    assert i.GetDomainSeq("n") == words == s._DomainWords(ibytes, False)
    inst_words = tuple("instance-attribute" if w == "variable" else w for w in words)
    assert i.GetInstDomainSeq("n") == inst_words == s._DomainWords(ibytes, True)
    assert i.GetDomainSeq("absent") == ()


def test_domain_words_of_what_a_python_override_gives():
    class Sub(s.CScopeInfo):
        def GetInfoBytes(self, name, default_value=None, inst=False):
            return {"str": ":cC|0|;x", "list": [1], "sub": type("B", (bytes,), {})(b":qf|0|")}.get(name)
    sub = Sub(key())
    assert sub.GetDomainSeq("str") == ("variable",)  # (a str entry reads as plain text)
    assert sub.GetDomainSeq("sub") == ("function",) and sub.GetInstDomainSeq("absent") == ()
    with pytest.raises(TypeError, match="text must be str or bytes, not list"):
        sub.GetDomainSeq("list")


def test_caches():
    i, later = info(mtime=1.0), info(mtime=2.0)
    cache = s.CInfoCache()
    cache.SetInfo(i)
    assert cache.GetInfo(key()) is i and cache.GetInfo(key(), 0.5) is i and cache.GetInfo(key(), 1.5) is None
    cache.SetInfo(later)
    assert cache.GetInfo(key()) is later and len(cache) == 1
    cache.RemoveInfo(key())
    cache.RemoveInfo(key())
    assert cache.GetInfo(key()) is None and len(cache) == 0
    dep = s.CScopeDependantCache()
    dep.StoreCachedValue(i, "k", None)
    assert dep.FindCachedValue(i, "k", "absent") is None  # a stored None is not a miss
    assert dep.FindCachedValue(later, "k", "absent") == "absent"  # another information: not valid
    dep.clear()
    assert len(dep) == 0 and dep.FindCachedValue(i, "k") is None


def test_the_published_empty_frozenset():
    assert list(s.__zelvo_capi__) == ["kEmptyFrozenset"] and s.kEmptyFrozenset == frozenset()
