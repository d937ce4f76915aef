"""The enum handler: which names of an enum class are values, what an enum
value's attribute access resolves to, what it leaves in the caller's set,
and its members against the runtime's __members__ over library files."""

import os
import pathlib
import sys

import pytest

from pysource import inferenceengine as ie
from pysource._engine import stubs as _stubs
from pysource import quirkrules
from pysource import suggestforge

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, str(pathlib.Path(__file__).parents[2] / "tools" / "check"))
import enumcheck  # noqa: E402
import enumsupport as es  # noqa: E402

FIX = pathlib.Path(__file__).with_name("enumfix")
PALETTE = FIX / "palette.py"


@pytest.fixture(scope="module")
def lib():
    return es.Lib(FIX, es.STDLIB)


# (class, name, the scope that defines the value, or None: not a value)
VALUE_CASES = [
    ("Color", "RED", "Color|0|"),
    ("Color", ".GREEN", "Color|0|"),
    ("Color", "CRIMSON", "Color|0|"),  # an alias is a value too
    ("Color", "describe", None),  # a method
    ("Color", "Nested", None),  # a nested class
    ("Color", "os", None),  # an import
    ("Color", "path", None),  # a from-import
    ("Color", "name", None),  # a property of enum.Enum
    ("Color", "missing", None),
    ("Color", "_hidden_", None),  # _sunder_ and __dunder__ names stay class attributes
    ("Color", ".__extra__", None),
    ("Color", "_", "Color|0|"),
    ("Deeper", "RED", "Color|0|"),  # defined in an enum base
    ("Deeper", "EXTRA", "Deeper|0|"),
    ("Mixed", "OWN", "Mixed|0|"),
    ("Mixed", "SHARED", None),  # defined only in a base that is no enum class
    ("Level", "LOW", "Level|0|"),
    ("Seq", "A", "Seq|0|"),  # class Seq(str, enum.Enum)
]


@pytest.mark.parametrize("cls, name, defined_in", VALUE_CASES)
def test_which_names_are_values(lib, cls, name, defined_in):
    details = lib.enum_details(PALETTE, cls)
    assert details is not None
    got = lib.handler._GetFullyScopedForEnumValue(details, name, lib.ctx())
    if defined_in is None:
        assert got is None
    else:
        assert (got.scope_name, got.name) == (defined_in, name.lstrip("."))
        assert got == lib.handler._GetFullyScopedForEnumValue(details, "." + name.lstrip("."), lib.ctx())


def test_a_value_resolves_to_an_instance_of_its_literal_at_the_typing_module(lib):
    color, = lib.resolve(PALETTE, "Color")
    plain, = lib.resolve(PALETTE, "NotEnum")
    instance, = lib.resolve(PALETTE, "Color()")
    left = {color, plain, instance}
    got = lib.handler.ResolveGetAttr(left, ".RED", lib.ctx())
    single, = got
    typing_loc = lib.engine._fLocCache.GetTypingLoc()
    assert single.loc == typing_loc and single.scope_name == ""
    assert single.ibytes.startswith(b":ILiteral[") and single.ibytes.endswith(b"Color|0| RED]")
    assert left == {plain, instance}  # only the enum class was answered


# (classes in the set, trailer): nothing answers, the set stays as it was
UNANSWERED = [
    (["Color"], ".describe"),
    (["Color"], ".Nested"),
    (["Color"], ".os"),
    (["Mixed"], ".SHARED"),
    (["NotEnum"], ".VALUE"),
    (["Color()"], ".RED"),  # an instance: its attributes are the engine's
    (["Color.RED"], ".value"),
]


@pytest.mark.parametrize("exprs, trailer", UNANSWERED)
def test_what_is_no_value_is_left_to_the_engine(lib, exprs, trailer):
    left = set().union(*(lib.resolve(PALETTE, e) for e in exprs))
    assert left
    before = set(left)
    assert lib.handler.ResolveGetAttr(left, trailer, lib.ctx()) is None
    assert left == before


def test_the_dispatcher_asks_the_enum_handler_first(lib):
    handlers = lib.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList
    assert type(handlers[0]) is quirkrules._CEnumSupport


def test_python_2_answers_nothing():
    old = es.Lib(FIX, version=(2, 7))
    assert old.engine._fLocCache.GetPythonMajorVersion() == 2
    color, = old.resolve(PALETTE, "Color")
    details = es.Lib(FIX, es.STDLIB).enum_details(PALETTE, "Color")
    left = {color}
    assert old.handler.ResolveGetAttr(left, ".RED", old.ctx()) is None and left == {color}
    assert old.handler._GetFullyScopedForEnumValue(details, "RED", old.ctx()) is None
    assert old.handler.AddCompletions(left, suggestforge.CSuggestForge(old.engine), old.ctx()) is None
    assert left == {color}


def test_completions_of_an_enum_class_ask_the_builder_for_its_scope(lib):
    color, = lib.resolve(PALETTE, "Color")
    plain, = lib.resolve(PALETTE, "NotEnum")
    builder = suggestforge.CSuggestForge(lib.engine)
    # no enum class in the set: the builder is not asked, the set is kept
    kept = {plain}
    assert lib.handler.AddCompletions(kept, builder, lib.ctx()) is None and kept == {plain}
    assert lib.handler.AddCompletions(kept, None, lib.ctx()) is None
    # an enum class: its names come from the builder's scope iterator first,
    # and only its values are recorded as instances
    left = {color, plain}
    assert lib.handler.AddCompletions(left, builder, lib.ctx()) is None
    words = builder.GetCompletionsDict()
    assert words["RED"] == ("instance",) and "instance" not in words["describe"]


def test_refusals(lib):
    details = lib.enum_details(PALETTE, "Color")
    color, = lib.resolve(PALETTE, "Color")
    ctx = lib.ctx()
    h = lib.handler
    for call in [lambda: h._GetFullyScopedForEnumValue(None, "RED", ctx),
                 lambda: h._GetFullyScopedForEnumValue(color, "RED", ctx),
                 lambda: h._GetFullyScopedForEnumValue(details, 5, ctx),
                 lambda: h._GetFullyScopedForEnumValue(details, "RED", "ctx"),
                 lambda: h.ResolveGetAttr({5}, ".RED", ctx),
                 lambda: h.ResolveGetAttr([color], ".RED", ctx),
                 lambda: h.ResolveGetAttr({color}, ".RED", 5),
                 lambda: h.ResolveGetAttr({color}, 5, ctx),
                 lambda: h.AddCompletions({color}, 5, ctx),
                 lambda: h.AddCompletions({"x"}, None, ctx)]:
        with pytest.raises(TypeError):
            call()
    assert h.ResolveGetAttr(None, None, None) is None
    with pytest.raises(TypeError):  # an enum class needs a name to look up
        h.ResolveGetAttr({color}, None, ctx)


def test_a_handler_without_an_engine_cannot_be_made():
    with pytest.raises(AttributeError):
        quirkrules._CEnumSupport(None, None)


# Library files whose enum classes are checked against the runtime here (the
# whole library: tools/check/enumcheck.py --lib).
SAMPLE = ["uuid.py", "http/__init__.py", "inspect.py", "pstats.py", "plistlib.py", "ssl.py", "enum.py"]


def test_members_equal_the_runtimes_over_library_files():
    report = enumcheck.check_files(es.STDLIB, [os.path.join(es.STDLIB, f) for f in SAMPLE], jobs=2)
    assert not report["not_imported"]
    assert report["classes"] >= 10
    assert report["unexplained"] == []
    # the decorator-made enums and Enum itself are the only classes not taken for enum classes; a stub
    # that writes a decorator-made enum as a subclass of an enum class makes it one
    made = {"uuid:SafeUUID", "http:HTTPStatus"}
    stubs = _stubs.StdlibStubs(sys.version_info)
    stubbed = {w for w in made if stubs is not None and any(os.path.isfile(os.path.join(stubs.directory, p)) for p in
                                                            (w.split(":")[0] + ".pyi", w.split(":")[0] + "/__init__.pyi"))}
    not_enum = {w for w, _ in report["not_enum_here"]}
    assert not_enum >= made - stubbed | {"enum:Enum"} and not not_enum & stubbed
    differing = {e[0] for e in report["explained"]} | {w for w, _ in report["not_enum_here"]}
    assert report["equal"] == report["classes"] - len(differing)


# The runtime's own edges (this interpreter's rules): each difference of the
# handler's values from __members__ has its known reason.
EDGE_REASONS = {
    ("Edges", "scratch"): "_ignore_ (a name the class removes at run time)",
    ("Edges", "limit"): "enum.nonmember(...) value",
    ("Edges", "action"): "def made a member by enum.member (a def is never a value here)",
}
if sys.version_info < (3, 13):
    EDGE_REASONS[("Edges", "Inner")] = "nested class (a member up to 3.12, none from 3.13: never a value here)"


def test_edges_against_the_runtime():
    report = enumcheck.check_files(str(FIX), [str(FIX / "edges.py")], jobs=1)
    assert not report["not_imported"] and report["classes"] == 3 and report["not_enum_here"] == []
    assert report["unexplained"] == []
    got = {(where.split(":")[1], name): why for where, name, _, why in report["explained"]}
    assert got == EDGE_REASONS


def edge_reasons(version):
    reasons = {k: v for k, v in EDGE_REASONS.items() if k != ("Edges", "Inner")}
    if version < (3, 13):  # a nested class is a member up to 3.12
        reasons[("Edges", "Inner")] = "nested class (a member up to 3.12, none from 3.13: never a value here)"
    return reasons


@pytest.mark.parametrize("version", ["3.11", "3.12", "3.13"])
def test_edges_against_each_runtime(version):
    """The edge table against the runtime of each version that has
    enum.member and enum.nonmember, each analysed as that version."""
    try:
        exe, _, full = enumcheck.pyenv_interpreter(version)
    except SystemExit:
        pytest.skip("no pyenv interpreter %s" % version)
    report = enumcheck.check_files(str(FIX), [str(FIX / "edges.py")], python=exe, jobs=1, version=full)
    assert not report["not_imported"] and report["classes"] == 3 and report["not_enum_here"] == []
    assert report["unexplained"] == []
    got = {(where.split(":")[1], name): why for where, name, _, why in report["explained"]}
    assert got == edge_reasons(full)
