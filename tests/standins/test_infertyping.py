"""pysource.infertyping: special forms by name and location, type variables,
definitions and the reducer's and details store's questions, over files read
with the analyzer (typingfake's engine); type variables checked against the
running interpreter's typing."""

import typing

import pytest

import versionneeds

from pysource import infertyping as it, symbolinfo as si

versionneeds.nodelore()
from typingfake import FakeEngine  # noqa: E402 (needs nodelore)

SOURCE = '''
from typing import TypeVar, ParamSpec, TypeVarTuple, Generic, List, ClassVar, Any, Union
T = TypeVar('T')
K = TypeVar('K', int, str)
P = ParamSpec('P')
Ts = TypeVarTuple('Ts')
Alias = T
NotOne = int
class C(Generic[T]):
    x: ClassVar[int] = 1
    def m(self, u, t: T): pass
class D(C[int], Generic[K]): pass
def f[V, *Vs, **VP](x: V) -> V: pass
'''


@pytest.fixture(scope="module")
def engine():
    return FakeEngine({"m": SOURCE})


def module_scope(engine, name="m"):
    return si.Scope(engine.locs[name], "")


def test_type_variables_match_the_interpreters_typing(engine):
    ns = {}
    exec(compile(SOURCE, "<fixture>", "exec"), ns)  # the fixture is the test's own text
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    kinds = {typing.TypeVar: "TypeVar", typing.ParamSpec: "ParamSpec", typing.TypeVarTuple: "TypeVarTuple"}
    for name in ["T", "K", "P", "Ts", "Alias", "NotOne", "C", "D", "f", "Generic", "List", "typing", "nothing"]:
        expected = next((kind for cls, kind in kinds.items() if isinstance(ns.get(name), cls)), None)
        info = support.GetTypeVarInfo(scope.ExprIn(name), None)
        assert (info and info.kind) == expected, name
        assert support.IsTypeVar(scope.ExprIn(name), None) == (expected is not None), name


def test_declared_type_parameters_are_type_variables(engine):
    support, loc = engine._fTypingGenericSupport, engine.locs["m"]
    inside = si.Scope(loc, "f|0|")
    assert [support.GetTypeVarInfo(inside.ExprIn(n)).kind for n in ("V", "Vs", "VP")] == \
        ["TypeVar", "TypeVarTuple", "ParamSpec"]
    assert not support.IsTypeVar(inside.ExprIn("x"))


@pytest.mark.parametrize("text, expected", [
    ("T", False),                   # the name is resolved: not subscripted, called or literal
    ("List[T]", False), ("TypeVar('T')", False), ("'T'", False), ("1", False),
])
def test_only_names_are_resolved_for_type_variables(engine, text, expected):
    engine.resolved.clear()
    engine._fTypingGenericSupport.IsTypeVar(module_scope(engine).ExprIn(text), None)
    assert (text in engine.resolved) == (text == "T")


def test_special_forms_by_name_and_location_in_each_call_shape(engine):
    support = engine._fTypingGenericSupport
    typing_loc, m = engine.locs["typing"], engine.locs["m"]
    union = support._FindAllClsOrDefSingles(typing_loc, "Union|0|", si.kFunctionKind, None)[0]
    cases = [
        (si.Scope(typing_loc, "Union|0|[int,str]"), True),
        (si.Scope(typing_loc, "Literal[1]"), True),               # a name without its index suffix
        (si.Scope(typing_loc, "List|0|"), True),
        (si.Scope(typing_loc, "NotAForm|0|"), False),
        (si.Scope(typing_loc, "C|0|.Union|0|"), False),           # not at the top level
        (si.Scope(m, "Union|0|"), False),                          # not a typing location
        (si.FullyScopedName(typing_loc, "", ".Union"), True),
        (si.FullyScopedName(typing_loc, "", "Protocol"), True),
        (si.FullyScopedName(typing_loc, "Protocol|0|", "Union"), False),
        (si.FullyScopedName(m, "", "Union"), False),
        (union, True),                                            # typing.py's def of the form
        (si.CreateSingleResolvedForInstance(typing_loc, "Any|0|"), True),
        (si.CreateSingleResolvedForClass(engine.locs["_typing"], "TypeVar|0|"), True),
        (si.CreateSingleResolvedForClass(m, "C|0|"), False),
        (None, False),
    ]
    for form, expected in cases:
        assert support.IsSpecialForm(form) == expected, form
        name = support.IsSpecialFormReturnsName(form)
        assert (name is not None) == expected, form
    assert support.IsSpecialFormReturnsName(si.Scope(typing_loc, "Literal|0|[1,2]")) == "Literal|0|[1,2]"
    with pytest.raises(TypeError):
        support.IsSpecialForm("Union")


class Name(str):
    pass


# Plain names (letters, digits, "_", "|", ".") are screened natively; the
# others (brackets, quotes, blanks, other characters, a str subclass) are
# read by the splitters of the Python body. Both give one answer.
@pytest.mark.parametrize("name, expected", [
    ("Any", True), ("Any|0|", True), ("Optional|2|", True), ("Generic|0|[T]", True),
    ("Any|", False), ("|Any|", False), ("|0|", False), ("Anything|0|", False), ("any|0|", False),
    ("Any.x", False), ("Any|0|.x|0|", False), ("x.Any", False),
    ("[x]Any", True), ("A[x]ny", True),      # what stands in brackets is a subscript, wherever it is
    ("Any ", False), ("'Any'", False), ("Any|0|()", False), ("Tupl\u00e9", False),
    (Name("Any|0|"), True), (Name("Anything"), False),
])
def test_special_form_names_screened_or_read_give_one_answer(engine, name, expected):
    support, typing_loc = engine._fTypingGenericSupport, engine.locs["typing"]
    forms = [si.FullyScopedName(typing_loc, "", name), si.FullyScopedName(typing_loc, "", "." + name)]
    if type(name) is str:  # a scope's name is a str; a single's name ends at its first blank
        forms.append(si.Scope(typing_loc, name))
        if " " not in name:
            forms += [si.CreateSingleResolvedForClass(typing_loc, name),
                      si.CreateSingleResolvedForInstance(typing_loc, name)]
    for form in forms:
        assert support.IsSpecialForm(form) == expected, form
        assert support.IsSpecialFormReturnsName(form) == (name.lstrip(".") if expected else None), form
    assert not support.IsSpecialForm(si.FullyScopedName(typing_loc, "C|0|", name))  # below the top level
    assert not support.IsSpecialForm(si.FullyScopedName(engine.locs["m"], "", name))  # not a typing location


class Renamed(si.CSingleResolvedInfo):
    def GetDefinedScopeName(self):
        return "Any|0|"


def test_a_single_of_a_subclass_is_asked_for_its_own_name(engine):
    typing_loc = engine.locs["typing"]
    renamed = Renamed(si.CreateSingleResolvedForClass(typing_loc, "NotAForm|0|").ibytes, typing_loc, "")
    assert engine._fTypingGenericSupport.IsSpecialForm(renamed)
    assert engine._fTypingGenericSupport.IsSpecialFormReturnsName(renamed) == "Any|0|"


def test_special_form_singles_keep_subscripts_read_elsewhere(engine):
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    typing_loc = engine.locs["typing"]
    single = support.GetSingleForSpecialFormName("TypeVar", 1, None, [scope.ExprIn("'T'"), scope.ExprIn("int")])
    assert single.IsInstance() and single.loc == typing_loc
    # The constraint is read in module m, the name literal anywhere: the
    # class name keeps both whole though the prefix holds blanks.
    cls_scope = single.GetClassScope()
    assert cls_scope.LeafSubscripts() == "['T',:Wfile:///fake/m.py :S int]"
    info = support.GetTypeVarInfo(single)
    assert (info.name, info.kind, info.constraints) == ("T", "TypeVar", (scope.ExprIn("int"),))
    assert support.GetSingleForSpecialFormName("Union", 0, None).GetDefinedScopeName() == "Union|0|"
    assert support.GetSingleForSpecialFormName("NotAForm", 0, None) is None
    type_scope = support.SpecialFormScope("Type", [si.Scope(engine.locs["m"], "C|0|").AsExpr()], None)
    assert (type_scope.loc, type_scope.name) == (typing_loc, "Type|0|[:Wfile:///fake/m.py :S C]")
    assert support.SpecialFormScope("Tuple", ["int", "str"], None).name == "Tuple|0|[int,str]"
    assert support.SpecialFormScope("Tuple", [si.Scope(typing_loc, "").ExprIn("Dict[ str , int ]")],
                                    None).name == "Tuple|0|[Dict[str,int]]"


def names(singles):
    return sorted(s.GetDefinedScopeName() or s.GetClassNameOfInstance() for s in singles)


@pytest.mark.parametrize("form, subscripts, expected", [
    ("Union|0|", "[int, C]", ["C|0|", "int|0|"]),
    ("ClassVar|0|", "[int]", ["int|0|"]),
    ("Final|0|", "[C, int]", ["C|0|"]),
    ("Type|0|", "[C]", ["C|0|"]),
    ("List|0|", "[C]", ["list|0|[:Wfile:///fake/m.py :S C]"]),
    ("Literal|0|", "[1,2]", ["Literal|0|[1,2]"]),
    ("Tuple|0|", "[int,...]", ["Tuple|0|[int,...]"]),
    ("NotAForm|0|", "[int]", []),
])
def test_what_a_subscripted_form_stands_for(engine, form, subscripts, expected):
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    assert names(support._ResolveGetItemForSpecialForm(form, subscripts, scope, None)) == expected


def test_expanding_forms(engine):
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    union = support.GetSingleForSpecialFormName("Union", 0, None, [scope.ExprIn("int"), scope.ExprIn("C")])
    assert names(support.ExpandSpecialForm(union, None)) == ["C|0|", "int|0|"]
    bare = support.GetSingleForSpecialFormName("Union", 1, None)
    literal = support.GetSingleForSpecialFormName("Literal", 1, None, ["1"])
    assert support.ExpandSpecialForm(bare, None) == {bare}
    assert support.ExpandSpecialForm(literal, None) == {literal}
    assert support.ExpandSpecialForm(si.CreateSingleResolvedForInstance(engine.locs["m"], "C|0|"), None) == \
        {si.CreateSingleResolvedForInstance(engine.locs["m"], "C|0|")}


def test_a_type_variables_keyword_arguments_follow_its_constraints(engine):
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    make = support.GetSingleForSpecialFormName
    single = make("TypeVar", 1, None, [scope.ExprIn("'B'")],
                  [("bound", scope.ExprIn("C")), ("covariant", scope.ExprIn("True"))])
    assert single.GetClassScope().LeafSubscripts() == "['B',bound=:Wfile:///fake/m.py :S C,covariant=True]"
    info = support.GetTypeVarInfo(single)
    assert (info.name, info.constraints, info.bound) == ("B", (), scope.ExprIn("C"))
    single = make("TypeVar", 1, None, [scope.ExprIn("'K'"), scope.ExprIn("int")], [("not a name", scope.ExprIn("C"))])
    info = support.GetTypeVarInfo(single)
    assert (info.constraints, info.bound) == ((scope.ExprIn("int"),), None)
    with pytest.raises(TypeError):
        make("TypeVar", 1, None, [scope.ExprIn("'K'")], [("bound",)])


def test_any_tuples_generics_and_what_allows_anything(engine):
    support = engine._fTypingGenericSupport
    typing_loc, builtins, m = engine.locs["typing"], engine.locs["builtins"], engine.locs["m"]
    t_var = support.GetSingleForSpecialFormName("TypeVar", 1, None, ["'T'"])
    rows = [  # single, Any, Any with object, allows anything, specialized tuple, generic class
        (si.CreateSingleResolvedForClass(typing_loc, "Any|0|"), 1, 1, 1, 0, 0),
        (si.CreateSingleResolvedForInstance(typing_loc, "Any|0|"), 1, 1, 1, 0, 0),
        (si.CreateSingleResolvedForClass(builtins, "object|0|"), 0, 1, 1, 0, 0),
        (si.CreateSingleResolvedForClass(m, "object|0|"), 0, 0, 0, 0, 0),
        (t_var, 0, 0, 1, 0, 0),
        (si.CreateSingleResolvedForInstance(builtins, "tuple|0|[int,str]"), 0, 0, 0, 1, 0),
        (si.CreateSingleResolvedForInstance(typing_loc, "Tuple|0|[int,...]"), 0, 0, 0, 1, 0),
        (si.CreateSingleResolvedForInstance(builtins, "tuple|0|"), 0, 0, 0, 0, 0),
        (si.CreateSingleResolvedForInstance(m, "tuple|0|[int]"), 0, 0, 0, 0, 0),
        (si.CreateSingleResolvedForClass(engine.locs["_typing"], "Generic|0|"), 0, 0, 0, 0, 1),
        (si.CreateSingleResolvedForClass(typing_loc, "Protocol|0|[T]"), 0, 0, 0, 0, 1),
        (si.CreateSingleResolvedForInstance(typing_loc, "Protocol|0|"), 0, 0, 0, 0, 0),
        (si.CreateSingleResolvedForClass(m, "C|0|"), 0, 0, 0, 0, 0),
    ]
    for single, any_, any_object, anything, tuple_, generic in rows:
        got = (support.IsSingleResolvedAny(single, 0, None), support.IsSingleResolvedAny(single, 1, None),
               support.DoesSingleAllowAnything(single), support.IsSpecializedTuple(single),
               support.IsGenericClass(single))
        assert got == (any_, any_object, anything, tuple_, generic), single


def test_canonical_names_of_hints(engine):
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    for text, expected in [("ClassVar[int]", "ClassVar"), ("ClassVar", "ClassVar"), ("Union[int, str]", "Union"),
                           ("List[int]", "List"), ("C[int]", None), ("int", None), ("f(x)[0]", None), ("", None)]:
        assert support.GetSpecialFormCanonicalName(scope.ExprIn(text), None) == expected, text
    assert support.GetSpecialFormCanonicalName(si.FullyScopedName(engine.locs["typing"], "", ".Final"), None) == \
        "Final"


@pytest.mark.parametrize("text, seen, expected", [
    ("T", set(), ["T"]),
    ("dict[K, 'List[T]']", set(), ["K", "T"]),      # a string annotation is read
    ("Literal['T'] | K", set(), ["K"]),             # strings inside Literal are values
    ("C[T, int] | Callable[P, T]", {"T"}, ["P"]),   # already bound names are left out
    ("typing.Any | None", set(), []),
    ("'unbalanced[", set(), []),
    ("Ts", set(), ["Ts"]),
])
def test_type_variables_of_a_hint_in_order_of_first_use(engine, text, seen, expected):
    ordered, seen = [], set(seen)
    before = set(seen)
    engine._fTypingGenericSupport._AddTypeVarNamesFromTypeExpr(text, module_scope(engine), ordered, seen, None)
    assert ordered == expected
    assert seen == before | set(expected)


def test_definitions_of_a_scope_name(engine):
    support, m, typing_loc = engine._fTypingGenericSupport, engine.locs["m"], engine.locs["typing"]
    find = support._FindAllClsOrDefSingles
    assert names(find(m, "C|0|", si.kClassKind, None)) == ["C|0|"]
    assert names(find(m, "C|0|[int]", si.kClassKind, None)) == ["C|0|"]   # a specialised class: its definitions
    assert names(find(m, "C|0|.m|0|", si.kMethodKind, None)) == ["C|0|.m|0|"]
    assert names(find(m, "C|0|.m|0|", si.kUnboundMethodKind, None)) == ["C|0|.m|0|"]
    assert find(m, "C|0|.m|0|", si.kClassKind, None) == []
    assert find(m, "C|1|", si.kClassKind, None) == []
    assert find(m, "", si.kClassKind, None) == []
    # A form typing.py writes as a def gets a class single of its own scope.
    assert names(find(typing_loc, "Union|0|[int]", si.kClassKind, None)) == ["Union|0|[int]"]
    assert names(find(typing_loc, "Union|0|", si.kFunctionKind, None)) == ["Union|0|"]


def test_definitions_in_a_source_and_its_stub():
    engine = FakeEngine({"p": "class A(int): pass\n", "p_stub": "class A(object): pass\nclass B: pass\n"},
                        stubs={"p": "p_stub"})
    support, p, stub = engine._fTypingGenericSupport, engine.locs["p"], engine.locs["p_stub"]
    for loc in (p, stub):
        found = support._FindAllClsOrDefSingles(loc, "A|0|", si.kClassKind, None)
        assert sorted(s.loc.fUrl for s in found) == [p.fUrl, stub.fUrl]
    both = set(support._FindAllClsOrDefSingles(p, "A|0|", si.kClassKind, None))
    conditional = si.SingleResolvedInfo(next(iter(both)).ibytes, next(iter(both)).loc, "", b"x")
    reduced = both | {conditional}
    assert support.RemoveRedundantSingles(reduced) is None
    assert reduced == {s for s in both if s.loc == stub}


@pytest.mark.parametrize("subscripts, names_, bindings, expected", [
    ("[T]", set(), {}, True),
    ("[T, K]", set(), {}, True),
    ("[T, int]", set(), {}, False),
    ("[T]", {"T"}, {}, False),
    ("[T]", set(), {"T": "bound"}, False),
    ("[T]", set(), {"T": None}, True),
    ("[List[T]]", set(), {}, False),
    ("[]", set(), {}, False),
])
def test_unbound_type_variable_subscripts(engine, subscripts, names_, bindings, expected):
    scope = module_scope(engine)
    bindings = {k: (scope.ExprIn("int") if v else None) for k, v in bindings.items()}
    assert engine._fTypingGenericSupport._AreAllSubscriptsUnboundTypeVars(subscripts, names_, bindings, None,
                                                                         scope) == expected


def test_substitution_and_hint_texts(engine):
    support, scope = engine._fTypingGenericSupport, module_scope(engine)
    other = si.Scope(engine.locs["typing"], "")
    bindings = {"T": scope.ExprIn("int"), "K": other.ExprIn("Any")}
    sub = support.SubstituteBoundTypeVars
    assert sub(scope.ExprIn("Base[T]"), bindings, None).name == "Base[int]"
    assert sub(scope.ExprIn("Map[T, x.T, 'T', K]"), bindings, None).name == \
        "Map[int, x.T, 'T', :Wfile:///fake/typing.py :S Any]"
    same = scope.ExprIn("List[U]")
    assert sub(same, bindings, None) is same
    hint = support.HintTextForFullyScoped
    assert hint(scope.ExprIn("C"), scope, None) == "C"
    assert hint(scope.ExprIn("C"), other, None) == ":Wfile:///fake/m.py :S C"
    assert hint(scope.ExprIn("1"), other, None) == "1"
    assert hint(scope.ExprIn("'C'"), other, None) == ":Wfile:///fake/m.py :S 'C'"  # a forward reference
    assert hint(scope.ExprIn("'C'"), other, None, True) == "'C'"                   # a value
    assert hint(None, other, None) is None


class Overriding(it.CTypingGenericSupport):
    def IsTypeVar(self, form, ctx=None):
        return form.name == "int"


def test_a_python_override_is_what_the_support_asks(engine):
    support = Overriding(engine)
    ordered, seen = [], set()
    support._AddTypeVarNamesFromTypeExpr("dict[int, T]", module_scope(engine), ordered, seen, None)
    assert ordered == ["int"]
    assert support._AreAllSubscriptsUnboundTypeVars("[int]", set(), {}, None, module_scope(engine))


def test_bad_arguments_are_refused(engine):
    support = engine._fTypingGenericSupport
    with pytest.raises(TypeError):
        support.IsTypeVar(1)
    with pytest.raises(TypeError):
        support.SpecialFormScope("Type", [1], None)
    with pytest.raises(TypeError):
        support.SpecialFormScope(None, [], None)
    with pytest.raises(TypeError):
        support._ResolveGetItemForSpecialForm("Union|0|", "[int]", "not a scope", None)
    with pytest.raises(TypeError):
        support.RemoveRedundantSingles({1})
    with pytest.raises(ValueError):
        support._AddTypeVarNamesFromTypeExpr("x" * (it.kMaxHintLen + 1), module_scope(engine), [], set(), None)
    lonely = it.CTypingGenericSupport(None)
    assert lonely.SpecialFormScope("Type", [], None) is None
    assert lonely._FindAllClsOrDefSingles("m", "C|0|", si.kClassKind, None) == []
    assert not lonely.IsTypeVar(si.FullyScopedName("m", "", "T"))
