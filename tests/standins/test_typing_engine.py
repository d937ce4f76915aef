"""The typing and callable supports on real files through the engine: a few
modules of the running interpreter's standard library (the whole library is
tools/check/enginecheck.py's typevar and decorator checks), checked against the imported modules."""

import functools
import inspect
import os
import typing

import pytest

import versionneeds

from pysource import symbolinfo as si

versionneeds.nodelore()
from pysource import inferenceengine as ie  # noqa: E402

STDLIB = os.path.dirname(os.__file__)
KINDS = (typing.TypeVar, typing.ParamSpec, typing.TypeVarTuple)


@pytest.fixture(scope="module")
def engine():
    return ie.CInferenceEngine([STDLIB])


def module_scope(engine, name):
    return si.Scope(engine.GetLocForNameInImportNamespace(name, None, engine.NewContext()), "")


@pytest.mark.parametrize("module", ["typing", "functools", "contextlib", "os"])
def test_type_variables_are_the_runtimes(engine, module):
    mod = __import__(module)
    scope, support = module_scope(engine, module), engine._fTypingGenericSupport
    for name, obj in vars(mod).items():
        want = next((k.__name__ for k in KINDS if isinstance(obj, k)), None)
        info = support.GetTypeVarInfo(scope.ExprIn(name), engine.NewContext())
        assert (info and info.kind) == want, (module, name)


@pytest.mark.parametrize("module", ["functools", "enum", "pathlib"])
def test_builtin_decorators_are_what_getattr_static_shows(engine, module):
    mod = __import__(module)
    scope, typing_support, calls = module_scope(engine, module), engine._fTypingGenericSupport, \
        engine._fCallableSupport
    compared = 0
    for cname, cls in vars(mod).items():
        if not inspect.isclass(cls) or cls.__module__ != module or cls.__qualname__ != cname:
            continue
        for attr in cls.__dict__:
            obj = inspect.getattr_static(cls, attr)
            if not (inspect.isfunction(obj) or isinstance(obj, (staticmethod, classmethod, property))):
                continue
            defs = [typing_support._FindAllClsOrDefSingles(scope.loc, "%s|0|.%s|%d|" % (cname, attr, i),
                                                           si.kMethodKind, None) for i in range(8)]
            defs = [d[0] for d in defs if d]
            if not defs or (module == "enum" and attr == "__new__"):  # not a def; enum's metaclass replaces __new__
                continue
            want = next((d for d in ("staticmethod", "classmethod", "property") if type(obj).__name__ == d), None)
            assert calls.GetBuiltinMethodDecorator(defs[-1], engine.NewContext()) == want, (cname, attr)
            compared += 1
    assert compared > 10


def test_typing_names_are_special_forms_whatever_typing_py_binds_them_to(engine):
    support, typing_scope = engine._fTypingGenericSupport, module_scope(engine, "typing")
    found = {}
    for name in ["Any", "Union", "Optional", "ClassVar", "Literal", "Protocol", "Generic", "TypeVar", "List",
                 "Callable", "NamedTuple", "cast", "overload"]:
        singles = engine.Resolve(typing_scope.ExprIn(name), engine.NewContext()) or set()
        found[name] = any(support.IsSpecialForm(s) for s in singles)
        # a lookup in the typing module knows the form by its name alone
        assert support.IsSpecialForm(si.FullyScopedName(typing_scope.loc, "", "." + name)) == \
            (name in it_forms())
    # (typing.py binds Callable by assignment: what it resolves to, an
    # instance of a private class, is no form; the lookup above is)
    assert {n for n, yes in found.items() if yes} >= {"Any", "Union", "Optional", "ClassVar", "Literal", "Protocol",
                                                      "Generic", "TypeVar"}
    assert not any(found[n] for n in ("NamedTuple", "cast", "overload"))


@functools.lru_cache(None)
def it_forms():
    from pysource import infertyping
    return frozenset(infertyping.kSpecialForms)


def test_definitions_and_special_form_details_through_the_engine(engine):
    support, scope = engine._fTypingGenericSupport, module_scope(engine, "typing")
    union = support._FindAllClsOrDefSingles(scope.loc, "Union|0|[int,str]", si.kClassKind, None)
    assert [s.GetDefinedScopeName() for s in union] == ["Union|0|[int,str]"]
    generic = engine.Resolve(scope.ExprIn("Generic"), engine.NewContext())
    assert generic and all(support.IsGenericClass(s) for s in generic)
    protocol = support._FindAllClsOrDefSingles(scope.loc, "Protocol|0|", si.kClassKind, None)
    assert len(protocol) == 1 and support.IsGenericClass(protocol[0])
    ordered, seen = [], set()
    support._AddTypeVarNamesFromTypeExpr("Mapping[KT, 'list[VT_co]'] | AnyStr | int", scope, ordered, seen,
                                         engine.NewContext())
    assert ordered == ["KT", "VT_co", "AnyStr"]
