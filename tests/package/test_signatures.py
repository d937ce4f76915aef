"""inspect.signature of every Python-visible callable the declarations make,
in the analysis modules and in the stand-ins, equal to what the declaration
says: module functions and the forms of other modules' primitives, each
class's methods, the method forms importers set onto it, __init__,
__next__, pickling and unpickling, and calling the class. Every such
callable found in a module or class dictionary is a declared one (the hand
written ones are listed here)."""

import ast
import importlib
import inspect
import os
import subprocess
import sys
import types

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))  # the generator's package

from classgen import reader  # noqa: E402

P = inspect.Parameter
EMPTY = P.empty

# Methods written by hand beside the generated ones: (module, qualified name): text.
HAND_WRITTEN = {("pysource.suggestforge", "CSingleScopeNameFinder.GetNamesForKinds"): "(self, kind, /, *kinds)"}

# The generated kinds of callable (the interpreter's own slot wrappers and
# __new__ are not declared).
NATIVE = (types.BuiltinFunctionType, types.MethodDescriptorType)


def declarations():
    out = subprocess.run(["git", "ls-files", "*.decl"], cwd=ROOT, capture_output=True, text=True, check=True)
    return [p for p in out.stdout.split() if p.startswith(("pysource/", "platform/"))]


def default_value(text):
    if text is None:
        return EMPTY
    return ... if text == "NULL" else ast.literal_eval(text)


def signature(params, annotations=None, first=None, first_kind=P.POSITIONAL_ONLY, tail=()):
    annotations = annotations or {}
    ps = [P(first, first_kind)] if first else []
    ps += [P(p.name, P.POSITIONAL_OR_KEYWORD, default=default_value(p.default),
             annotation=annotations.get(p.name, EMPTY)) for p in params]
    ps += [P(name, P.POSITIONAL_ONLY) for name in tail]
    return inspect.Signature(ps, return_annotation=annotations.get("return", EMPTY))


def expected_signatures(modules):
    """{(module, qualified name): Signature} of everything the declarations
    make Python-visible, the classes themselves under their names."""
    want = {}
    for m in modules:
        for f in m.functions:  # an inline primitive's form goes into every includer, under this module's name
            want[m.name, f.name] = signature(f.params, f.annotations)
        for c in m.classes:
            if c.unpickler:
                want[m.name, c.unpickler] = inspect.Signature([P("cls", P.POSITIONAL_OR_KEYWORD),
                                                               P("state", P.POSITIONAL_OR_KEYWORD, default=None)])
            if not c.publish:
                continue
            own = "%s." % c.name
            for o in c.python_methods():
                want[m.name, own + o.name] = signature(o.params, o.annotations, first="self")
            for o in c.forms:
                want[m.name, own + o.name] = signature(o.params, first="self", first_kind=P.POSITIONAL_OR_KEYWORD)
            if c.init is not None and c.init_doc:
                want[m.name, own + "__init__"] = signature(c.init, first="self")
            if c.next_doc is not None:
                want[m.name, own + "__next__"] = signature((), first="self")
            if c.unpickler:
                want[m.name, own + "__reduce__"] = signature((), first="self")
                want[m.name, own + "__setstate__"] = signature((), first="self", tail=("state",))
            made = next((k for k in c.chain()[::-1] if k.init is not None or k.new is not None), None)
            if made is not None:
                want[m.name, c.name] = signature(made.init if made.init is not None else made.new)
    for (module, name), text in HAND_WRITTEN.items():
        want[module, name] = text
    return want


def found_callables(module):
    """{(module, qualified name): object} of the native callables in a module's
    dictionary and its classes' dictionaries, and its classes."""
    found = {}
    for name, v in vars(module).items():
        if isinstance(v, type) and v.__module__ == module.__name__:
            found[module.__name__, name] = v
            for attr, x in vars(v).items():
                if attr == "__new__":
                    continue
                if isinstance(x, NATIVE) or type(x).__name__ in ("annotated_method", "instancemethod"):
                    owner = x.__func__ if type(x).__name__ == "instancemethod" else x
                    found[owner.__module__ if owner is not x else module.__name__, "%s.%s" % (name, attr)] = x
        elif isinstance(v, NATIVE) or type(v).__name__ in ("annotated_function", "instancemethod"):
            f = v.__func__ if type(v).__name__ == "instancemethod" else v
            found[f.__module__, name] = v
    return found


@pytest.fixture(scope="module")
def modules():
    reader.reset()
    decls = [reader.load(ROOT, d) for d in declarations()]
    imported = [importlib.import_module(m.name) for m in decls]  # every importer has set its forms
    return decls, imported


def test_every_callable_reads_as_declared(modules):
    decls, imported = modules
    want = expected_signatures(reader.LOADED.values())
    checked, wrong, undeclared = 0, [], []
    for module in imported:
        for key, obj in found_callables(module).items():
            if key not in want:
                if not isinstance(obj, type):
                    undeclared.append(key)
                continue
            try:
                got = inspect.signature(obj)
            except ValueError as e:
                wrong.append((key, "no signature: %s" % e))
                continue
            expected = want[key]
            if (str(got) if isinstance(expected, str) else got) != expected:
                wrong.append((key, "%s, declared %s" % (got, expected)))
            checked += 1
    assert not wrong, "\n".join("%s.%s: %s" % (m, n, t) for (m, n), t in wrong)
    assert not undeclared, undeclared
    assert checked > 1000, checked


def test_each_declared_callable_is_found(modules):
    decls, imported = modules
    want = expected_signatures(decls)
    found = {}
    for module in imported:
        found.update(found_callables(module))
    # (an inline primitive's form is found in its includers, a method form on
    # its class, each under its module's name)
    missing = [key for key in want if key not in found]
    assert not missing, missing


def test_forms_are_named_by_their_class(modules):
    import pysource.inferencectx as ctx
    import pysource.scopeinfo as si
    for f, module, qualname in [(si.CScopeInfo.GetInfoBytes, "pysource.scopeinfo", "CScopeInfo.GetInfoBytes"),
                                (ctx.CInferContext._CInferContext__Isolated, "pysource.inferencectx",
                                 "CInferContext._CInferContext__Isolated")]:
        assert (f.__module__, f.__qualname__) == (module, qualname)
    assert str(inspect.signature(si.CScopeInfo.GetInfoBytes)) == "(self, name, default=None, inst=False)"
    info = si.CScopeInfo(si.CScopeInfoKey("m", ""), {"*": b"x"})
    assert str(inspect.signature(info.GetInfoBytes)) == "(name, default=None, inst=False)"
    assert info.GetInfoBytes("*") == b"x"


def test_a_class_without_a_docstring_still_has_none():
    import pysource.scopeinfo as si
    assert si.CScopeInfo.__doc__ is None
    assert si.CScopeInfo.__text_signature__ == "(key, info_bytes=None, disk_mtime=0.0, incomplete=False)"
