"""pysource.symbolinfo: what it publishes, scope names, the inline
primitives, the records, and the info bytes its writers produce read back
by a reader written from the format's rules (infobytes.py)."""

import os
import random

import sys

import pytest

import literalcheck
from infobytes import split_entries
from pysource import symbolinfo as si

KIND_NAMES = [n for n in dir(si) if n.startswith("k") and n.endswith("Kind")]


def test_published_variables_and_functions_in_binding_order():
    names = list(si.__zelvo_capi__)
    assert len(names) == 133
    assert names[:4] == ["kSetPrefix", "kSetKind", "kGetPrefix", "kGetKind"]
    assert names[20:24] == ["kClassInstanceSuffix", "kSpecificScopePrefix", "kSpecificScopeKind",
                            "kSpecificScopePrefixStr"]
    assert names[39:41] == ["kPlainEquivSpec", "kPlainEquivKind"]
    assert names[83:94] == ["kUnknownLogicalIndex", "kPrefixLen", "kScopeIndexSep", "kModuleScopeName",
                            "kWildcardScope", "kDefLineScopeName", "_kDotLineScopeName", "scopenameops",
                            "builtintypenames", "exprops", "packedops"]
    assert names[106:] == ["IsInstanceScope", "GetClassForInstanceName", "SplitScopeNameFromSuffixes",
                           "SplitScopeNames", "AppendScopeSuffixes", "JoinTwoScopeNames", "GetSpecializedClassName",
                           "RemoveAllScopeIndicies", "ScopeNameMatches", "IsPrivateName", "IsSemiPrivateName",
                           "NonNestedFind", "NonNestedFindBytes", "NonNestedSplit", "SplitSubscripts",
                           "SplitArguments", "DecodeStringLiteral", "DecodeUrl", "PrefixWithLocationAndScope",
                           "CreateSingleResolvedForClass", "CreateSingleResolvedForInstance",
                           "FullyScopedForScopeName", "UnpackDefInfoStr", "UnpackClassInfo", "Scope",
                           "FullyScopedName", "SingleResolvedInfo"]
    assert names[94:106] == ["EncodeStringLiteral", "BuildLiteralInfo", "ParentScopeName", "ParentAndLeafScopeNames",
                          "RemoveAllScopeNameSubscripts", "GetInstanceNameForClass", "LeafScopeNameHasIndex",
                          "SplitTrailers",
                          "FullyScopedNameWithScope", "ObjectForStringLiteral", "BuildArgInfo",
                          "_NonInlineNextNonNestedUtf8PtrIndex"]
    capi = si.__zelvo_capi__
    assert "char" in repr(capi["kSetKind"]) and "_CPackedOps *" in repr(capi["packedops"])
    assert "CFullyScopedName * (CScope *, PyObject *, int, tFullyScopedNameOptionals *)" in repr(
        capi["FullyScopedNameWithScope"])
    for name in names[:94]:
        assert hasattr(si, name), name


def test_kind_codes_are_distinct_plain_bytes_with_their_prefixes():
    kinds = {n: getattr(si, n) for n in KIND_NAMES}
    assert len(kinds) == 36 and len(set(kinds.values())) == 36
    for name, code in kinds.items():
        assert 1 <= code <= 127
        assert chr(code) not in ";: '\"()[]{}\\#uUbBfFrRtT", name
        prefix = getattr(si, name[:-4] + ("Spec" if name == "kPlainEquivKind" else "Prefix"))
        assert prefix == b":" + bytes([code]) and len(prefix) == si.kPrefixLen == 2
    assert si.kSpecificScopePrefixStr == si.kSpecificScopePrefix.decode()
    assert si.builtintypenames.kListInstance == "list()" and si.builtintypenames.kTemplateInstance


@pytest.mark.parametrize("name, parent, leaf, bare", [
    ("", None, "", ""),
    ("object|0|", "", "object|0|", "object|0|"),
    ("a|0|.C|1|[int]", "a|0|", "C|1|[int]", "a|0|.C|1|"),
    ("D|0|[KT,VT].m|0|", "D|0|[KT,VT]", "m|0|", "D|0|.m|0|"),
    ("C|0|[Literal['a.b']].f|0|", "C|0|[Literal['a.b']]", "f|0|", "C|0|.f|0|"),
    ("C|0|[x[y.z]]", "", "C|0|[x[y.z]]", "C|0|"),
    ("f|0|.<def-line>", "f|0|", "<def-line>", "f|0|.<def-line>"),
])
def test_scope_name_splits_keep_brackets_and_strings_whole(name, parent, leaf, bare):
    assert si.ParentScopeName(name) == parent
    assert si.ParentAndLeafScopeNames(name) == ((None, "") if name == "" else (parent, leaf))
    assert si.RemoveAllScopeNameSubscripts(name) == bare
    scope = si.Scope("loc", name)
    assert scope.UnspecializedName() == bare and scope.ParentName() == parent
    assert scope.IsTopLevelModule() == (name == "")


@pytest.mark.parametrize("name, has_index", [
    ("C|1|", True), ("a|0|.C|2|[int]", True), (b"C|0|", True),
    # an instance name has its class's index, as GetInstanceNameForClass writes it
    ("C|0|()", True), ("C|0|[int]()", True), ("a|0|.C|3|[K,V]()", True),
    ("", False), ("C", False), ("C|0|.f", False), ("f|0|.<def-line>", False), ("a.C()", False), ("C[int]()", False),
])
def test_leaf_scope_name_index(name, has_index):
    assert si.LeafScopeNameHasIndex(name) is has_index


def test_leaf_scope_name_index_refuses_what_is_no_name():
    with pytest.raises(TypeError):
        si.LeafScopeNameHasIndex(None)


def test_scope_records_walk_up_specialise_and_read_as_expressions():
    s = si.Scope("m.py", "a|0|.C|0|[int]")
    assert s == si.Scope("m.py", "a|0|.C|0|[int]") and hash(s) == hash(si.Scope("m.py", "a|0|.C|0|[int]"))
    assert s != si.Scope("n.py", "a|0|.C|0|[int]")
    assert s.Parent() == si.Scope("m.py", "a|0|") and s.Parent().Parent() == si.Scope("m.py", "")
    assert si.Scope("m.py", "").Parent() is None
    assert s.LeafSubscripts() == "[int]" and s.IsLeafSpecialized() and s.IsSpecialized()
    assert s.Unspecialized().name == "a|0|.C|0|" and s.UnspecializedLeaf() == si.Scope("m.py", "a|0|.C|0|")
    assert si.Scope("m.py", "a|0|[T].C|0|[int]").UnspecializedLeaf().name == "a|0|[T].C|0|"
    assert [s.LeafName(*flags) for flags in [(), (True,), (False, True), (True, True)]] == \
        ["C", "C|0|", "C[int]", "C|0|[int]"]
    assert s.Specialized("[str]").name == "a|0|.C|0|[str]"
    expr = s.AsExpr()
    assert (expr.scope_name, expr.name, expr.loc) == ("a|0|", "C[int]", "m.py")
    assert s.NameMatches("a|0|.C|0|") and not s.NameMatches("a|0|.D|0|")
    alias = s.ChildTypeAliasScope("Pair[K,V]")
    assert alias.name == "a|0|.C|0|[int].Pair|type|[K,V]"
    assert si.scopenameops.IsTypeAliasPseudoName(alias.name)
    assert si.scopenameops.ExtractLeafTypeAliasName(alias.name) == "Pair[K,V]"  # the subscripts kept
    assert si.scopenameops.ExtractLeafTypeAliasName("a|0|.Pair|type|") == "Pair"
    assert si.scopenameops.ExtractPlainNameFromDefLineName("f|0|._x") is None
    assert si.scopenameops.ExtractPlainNameFromDefLineName("f|0|" + si._kDotLineScopeName) == "f|0|"
    assert si.exprops.SplitSubscriptsIntoTerms("[a, b[c, d], 'x,y']") == ["a", "b[c, d]", "'x,y'"]
    with pytest.raises(TypeError):
        si.Scope("m.py", None)


class _Loc:
    """A location that counts its comparisons and can refuse them."""

    def __init__(self, text, fail=False):
        self.text, self.fail, self.compared = text, fail, 0

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        self.compared += 1
        if self.fail:
            raise RuntimeError("refused")
        return isinstance(other, _Loc) and other.text == self.text


@pytest.mark.parametrize("loc, name", [
    ("m.py", "a|0|.C|0|"), ("", ""), ("m.py", "é|0|"), (("m.py",), "C|0|"), (7, "x"), (-1, "x"), (-2, "x"),
    (2**61 - 1, "C"), (_Loc("m.py"), "C|0|"), (None, "x"), (1.5, "x"),
])
def test_scope_hashes_and_compares_as_its_pair(loc, name):
    s = si.Scope(loc, name)
    assert hash(s) == hash((loc, name))
    for other_loc, other_name in [(loc, name), (loc, name + "x"), ("other", name), (loc, "")]:
        other = si.Scope(other_loc, other_name)
        assert (s == other) == ((loc, name) == (other_loc, other_name))
        assert (s != other) == ((loc, name) != (other_loc, other_name))
    assert (s == (loc, name)) is False and s.__eq__((loc, name)) is NotImplemented


def test_scope_comparison_asks_the_name_only_when_the_locations_are_equal():
    a, b = _Loc("m.py"), _Loc("n.py")
    assert si.Scope(a, "C") != si.Scope(b, "C") and a.compared + b.compared == 1
    bad = _Loc("m.py", fail=True)
    with pytest.raises(RuntimeError):
        si.Scope(bad, "C") == si.Scope(_Loc("m.py"), "C")
    with pytest.raises(TypeError):
        hash(si.Scope([], "C"))


def test_unspecialized_name_is_computed_once():
    s = si.Scope("m", "C|0|[int]")
    first = s.UnspecializedName()
    assert s.UnspecializedName() is first


def test_fully_scoped_names_carry_the_type_hint_flag():
    s = si.Scope("m", "C|0|")
    plain, hint = s.ExprIn("x"), s.ExprIn("x", True)
    assert plain.type_hint is False and hint.type_hint is True and plain != hint
    assert plain.ReplaceTypeHint(True) == hint and hash(plain.ReplaceTypeHint(True)) == hash(hint)
    assert si.FullyScopedNameWithScope(s, "x") == plain
    assert si.FullyScopedName("m", "C|0|", "x") == plain
    with pytest.raises(TypeError):
        s.ExprIn(b"x")
    with pytest.raises(TypeError, match="incorrect type"):
        si.FullyScopedNameWithScope("not a scope", "x")


@pytest.mark.parametrize("ibytes, kind", [
    (b"", "kPlainEquivKind"), (b":", "kPlainEquivKind"), (b"x", "kPlainEquivKind"),
    (b":c", "kClassKind"), (b":sabc", "kSetKind"),
])
def test_info_bytes_kind(ibytes, kind):
    assert si.GetInfoBytesKind(ibytes) == getattr(si, kind)


def test_inline_tests_of_kinds_and_scopes():
    assert si.IsDefKind(si.kMethodKind) and not si.IsDefKind(si.kClassKind)
    assert si.IsDefOrClassKind(si.kClassKind) and not si.IsDefOrClassKind(si.kSetKind)
    assert si.IsTopLevelModuleScope("") and not si.IsTopLevelModuleScope("a")
    with pytest.raises(TypeError):
        si.IsTopLevelModuleScope(3)
    assert si.IsDefLineScope("f|0|" + si._kDotLineScopeName)
    with pytest.raises(AttributeError):
        si.IsDefLineScope(None)
    # Only lengths are compared.
    assert si.IsParentOfDefLineScope("xyzw", "f|0|" + si._kDotLineScopeName)
    with pytest.raises(TypeError):
        si.IsParentOfDefLineScope(None, "a")

    class HugeLength:  # a length the sum with the suffix's would overflow
        def __len__(self):
            return sys.maxsize

    assert not si.IsParentOfDefLineScope(HugeLength(), "a")
    assert not si.IsParentOfDefLineScope("a", HugeLength())


@pytest.mark.parametrize("text, pos, expected", [
    (b"(a[1])b", 0, 6), (b"'a)'x", 0, 4), (b"fr'x'", 0, 1), (b"fr'x'", 2, 5),
    (b"a)", 1, 2), (b"ab", 2, -1), (b"(a", 0, 2), (b"('(')", 0, 5),
])
def test_next_non_nested_index(text, pos, expected):
    assert si.NextNonNestedUtf8PtrIndex(text, pos, len(text)) == expected


@pytest.mark.parametrize("call", [
    lambda: si.NextNonNestedUtf8PtrIndex(b"(a)", -1, 3),
    lambda: si.NextNonNestedUtf8PtrIndex(b"(a)", 0, 4),
    lambda: si._NonInlineNextNonNestedUtf8PtrIndex(b"(a)", 0, 99),
    lambda: si._NonInlineNextNonNestedUtf8PtrIndex(b"(a)", 5, 3),
    lambda: si._NonInlineNextNonNestedUtf8PtrIndex(b"abc", 1, 3),
    lambda: si.KindMatches if False else si.CKindFilter([si.kSetPrefix]).KindMatches(-1),
])
def test_positions_are_checked_against_the_real_objects(call):
    with pytest.raises((ValueError, IndexError, OverflowError)):
        call()


def test_kind_filter_is_made_from_prefixes():
    f = si.CKindFilter([si.kClassPrefix, si.kFunctionPrefix.decode()])
    assert f.KindMatches(si.kClassKind) and f.KindMatches(si.kFunctionKind) and not f.KindMatches(si.kSetKind)
    assert f.MatchesInfoBytes(b":cC|0|") and not f.MatchesInfoBytes(b"list()")
    for bad in ([b"c"], [b":"], [b":\x80"], [3], (si.kSetPrefix, 3), (si.kSetPrefix, [si.kGetPrefix])):
        with pytest.raises((ValueError, TypeError)):
            si.CKindFilter(*bad) if isinstance(bad, tuple) else si.CKindFilter(bad)


SIX = [si.kSetPrefix, si.kSetTypeHintPrefix, si.kImportPrefix, si.kFromImportPrefix, si.kImportAsNamePrefix,
       si.kArgPrefix]


@pytest.mark.parametrize("args, accepted", [
    ((), []),
    ((None,), []),
    ((si.kFromImportPrefix,), [si.kFromImportKind]),
    ((si.kTypeHintPrefix.decode(), si.kSetTypeHintPrefix), [si.kTypeHintKind, si.kSetTypeHintKind]),
    (tuple(SIX), [p[1] for p in SIX]),
    ((SIX,), [p[1] for p in SIX]),
])
def test_kind_filter_takes_each_call_shape(args, accepted):
    f = si.CKindFilter(*args)
    assert [k for k in range(128) if f.KindMatches(k)] == sorted(accepted)


# (info bytes, IsModule, IsInstance(), IsInstance(include_literals=True), GetClassNameOfInstance)
KIND_TESTS = [
    (b":Mos", True, False, False, None),
    (b":Ia|0|.C|0|", False, True, True, "a|0|.C|0|"),
    (b':lstr(): "abc"', False, False, True, "str|0|"),  # a typed literal names its (builtin) class
    (b":cC|0| 'object'", False, False, False, None),
]


@pytest.mark.parametrize("ibytes,module,inst,inst_or_literal,cls_name", KIND_TESTS)
def test_kind_tests_of_a_resolved_info(ibytes, module, inst, inst_or_literal, cls_name):
    s = si.SingleResolvedInfo(ibytes, "m", "")
    assert (s.IsModule(), s.IsInstance(), s.IsInstance(include_literals=False),
            s.IsInstance(include_literals=True)) == (module, inst, inst, inst_or_literal)
    assert s.GetClassNameOfInstance() == cls_name


def test_resolved_infos_read_their_class_and_definition():
    cls = si.SingleResolvedInfo(b":cC|0| 'object'", "m", "a|0|")
    assert cls.kind == si.kClassKind and cls.IsClass() and not cls.IsDef()
    assert cls.GetDefinedScopeName() == "a|0|.C|0|" and cls.GetClassScope() == si.Scope("m", "a|0|.C|0|")
    assert cls.ClassNameMatches("a|0|.C|0|[int]") and cls.scope == si.Scope("m", "a|0|")
    inst = si.SingleResolvedInfo(si.kInstancePrefix + b"a|0|.C|0|", "m", "")
    assert inst.IsInstance() and inst.GetClassNameOfInstance() == "a|0|.C|0|" and inst.IsInstanceWithName("a|0|.C|0|")
    assert inst.GetDefinedScopeName() is None
    hint = si.SingleResolvedInfo(si.kTypeHintPrefix + b"int", "m", "")
    assert hint.IsTypeHint() and hint.GetTypeHintBytes() == b"int"
    same = si.SingleResolvedInfo(b":cC|0| 'object'", "m", "a|0|")
    assert same == cls and hash(same) == hash(cls) and len({cls, same, inst}) == 2
    assert sorted([inst, cls]) == sorted([cls, inst])
    assert cls.ReplaceInfoBytes(b"x").ibytes == b"x"


def test_builders_of_names_and_keys():
    assert si.GetInstanceNameForClass("a.C") == "a.C()" and si.GetInstanceNameForClass(b"C") == b"C()"
    assert si.SplitTrailers("a.b[0](x, y).c") == ["a", ".b", "[0]", "(x, y)", ".c"]
    assert si.SplitTrailers("'s'.join(x)") == ["'s'", ".join", "(x)"]
    assert si.SplitTrailers("(a + b).c") == ["(a + b)", ".c"]
    keys = {si.BuildArgInfo(i, None) for i in range(5)}
    assert len(keys) == 5 and si.BuildArgInfo(0, "C|0|") != si.BuildArgInfo(0, None)
    assert si.JoinTokens([b"a", b"=", b"f", b"(", b"x", b",", b"y", b")"]) == b"a=f(x, y)"
    assert si.JoinTokens([b"not", b"x", b"in", b"'s'"]) == b"not x in 's'"


# Texts a walker may be handed from broken or hostile source.
NASTY = ["", "x", "a; b", "(", ")", "]]", "'", '"""', "'abc", "\\", "a\\", "\x00", "x\x00y", "\n", "a;b)", "{;}",
         "f'{x;}'", "'a' + \"b", "r'\\'", ":s", ":Sscope x", "\u20ac\U0001f600", "b'\\xff'", "'''a'''b'", "#;",
         "\ud800"]


def packed_results(text):
    p = si.packedops
    return [p.PackAugAssignment("+", text), p.PackCalled(text, text), p.PackDiscardCallResultStatement(text),
            p.PackSetTrailers(text, "v"), p.PackTypeParameter(text, None, text), p.PackTypeAlias("X", text, text)]


@pytest.mark.parametrize("text", NASTY)
def test_no_text_breaks_the_info_bytes_format(text):
    for made in [si.packedops.PackPlainEquiv(text), si.EncodeStringLiteral(text),
                 si.BuildLiteralInfo("str", text)] + packed_results(text):
        assert b"\x00" not in made
        assert split_entries(b"a;" + made + b";(b)") == [b"a", made, b"(b)"], made
    for made in packed_results(text):
        fields = si.packedops.UnpackFields(made)
        assert text in fields
    plain = si.packedops.PackPlainEquiv(text)
    assert si.packedops.UnpackFields(plain) == [text]


def test_random_texts_stay_one_entry():
    rng = random.Random(9)
    alphabet = "ab;:()[]{}'\"\\\n\x00 fr#"
    for _ in range(2000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(12)))
        for made in [si.packedops.PackPlainEquiv(text), si.EncodeStringLiteral(text)]:
            assert split_entries(made + b";z") == [made, b"z"], (text, made)
        assert si.packedops.UnpackFields(si.packedops.PackCalled(text, None)) == [text, None]


def test_typed_literal_info_and_encoded_literals():
    assert si.BuildLiteralInfo("int", "3") == b":lint: 3" and si.BuildLiteralInfo(b"str", None) == b":lstr"
    info = si.BuildLiteralInfo("str", "'a;b'")
    assert info.find(b": ", si.kPrefixLen) > 0 and info.endswith(b"'a;b'")
    with pytest.raises(ValueError):
        si.BuildLiteralInfo("a b", "1")
    # The instance names of builtintypenames are accepted as they stand.
    assert si.BuildLiteralInfo(si.builtintypenames.kListInstance, None) == b":llist()"
    for bad in ("()", "a(b)", "a()()"):
        with pytest.raises(ValueError):
            si.BuildLiteralInfo(bad, None)
    # A literal that is not safe as it stands is replaced by one that denotes the same value.
    assert si.EncodeStringLiteral("'x\x00y'") == b"'x\\x00y'"
    assert si.ObjectForStringLiteral(si.EncodeStringLiteral("'x\x00y'")) == "x\x00y"


@pytest.mark.parametrize("text", ["f'x'", "rf'x'", "t'x'", "'a", "'a'b", "'a' 'b'", "x", "ub''", "''''",
                                  "'\\x4'", "'\\N{NO SUCH NAME}'", "b'\xe9'", "'\\U00110000'", "'a\\'"])
def test_literals_that_do_not_decode_are_refused_not_evaluated(text):
    with pytest.raises(ValueError):
        si.ObjectForStringLiteral(text)


def test_literal_readers_equal_literal_eval_over_the_standard_library():
    files = literalcheck.stdlib_files()
    if "ASAN_OPTIONS" in os.environ:
        files = files[::10]  # the sanitizer build checks memory on a tenth of it
    counts, report = literalcheck.check(files, split_entries)
    assert report == [] and counts["STRING"] > 20000 and counts["NUMBER"] > 10000


def test_literal_readers_refuse_code_without_running_it():
    assert literalcheck.refusals() == []


def test_random_literals_decode_as_the_interpreter_does():
    import ast
    import warnings
    rng = random.Random(3)
    pieces = ["a", "\\n", "\\x41", "\\101", "\\777", "\\8", "\\q", "\\u20ac", "\\U0001f600", "\\N{BULLET}", "\\\\",
              "\\'", '"', "\u20ac", "\\\n", "\r\n", "\\\r\n", "\t", "{", "\\N", "\\u12"]
    checked = 0
    for _ in range(3000):
        body = "".join(rng.choice(pieces) for _ in range(rng.randrange(6)))
        prefix = rng.choice(["", "r", "b", "br", "Rb", "u", "R", "B"])
        quote = rng.choice(["'", "'''"])
        text = prefix + quote + body + quote
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                expected = ast.literal_eval(text)
            except (SyntaxError, ValueError):
                continue
        got = si.ObjectForStringLiteral(text)
        assert type(got) is type(expected) and got == expected, text
        checked += 1
    assert checked > 1000
