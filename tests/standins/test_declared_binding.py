"""A module whose binding is its declaration alone (declprobe): what it
binds, the method forms of two exporters it sets onto their classes, each
refusal at import with its text (each in a child interpreter, the exporter
changed before the import); the generator's refusals are the suite classgen's."""

import subprocess
import sys
import textwrap

import pytest


def run_child(code, *flags):
    result = subprocess.run([sys.executable, *flags, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            timeout=900)
    return result.returncode, result.stdout, result.stderr


def refusal(code, *flags):
    """The last line of the child's traceback after `code` and `import declprobe`."""
    rc, out, err = run_child(code + "\nimport declprobe\n", *flags)
    assert rc != 0, out + err
    assert "init declprobe" in err, err
    return err.strip().splitlines()[-1]


def test_what_the_declaration_binds():
    import declprobe
    from pysource import symbolinfo as si
    from zelvobase import destroyable
    from pysource import inferencectx
    assert declprobe.bound_counts() == (7, 6, 2)
    kind, prefix_len, module_scope, ops, log_all, max_time = declprobe.values()
    assert (kind, prefix_len, module_scope, ops) == (si.kClassKind, 2, "", si.packedops)
    assert log_all == 0 and destroyable.CDestroyable  # an int variable, read through its address
    assert max_time == inferencectx.kMaxInferenceTime  # a double one
    assert declprobe.object_for_string_literal("'x'") == "x"
    assert declprobe.scope_parent(si.Scope("m", "a|0|.b|0|")) == si.Scope("m", "a|0|")


def test_method_forms_of_two_exporters_are_set_onto_their_classes():
    # In a child: the forms replace the exporters' own methods process-wide.
    rc, out, err = run_child("""
        from pysource import locationcache as lc, symbolinfo as si
        own = si.CScope.__dict__['ParentName']
        import declprobe
        form = si.CScope.__dict__['ParentName']
        print(type(own).__name__, type(form).__name__, form.__func__.__module__)
        s = si.Scope('m', 'a|0|.b|0|')
        print(s.ParentName(), s.IsTopLevelModule(), s.ExprIn('x', type_hint=True).type_hint)
        print(lc.CLocationCache('B').GetBuiltinLoc(), si.CKindFilter([si.kClassPrefix]).KindMatches(si.kClassKind))
        for call in (lambda: si.CScope.ParentName(3), lambda: s.ExprIn(), lambda: s.ParentName(1)):
            try:
                call()
            except TypeError as e:
                print(e)
    """)
    assert rc == 0, err
    assert out.splitlines() == [
        "method_descriptor instancemethod pysource.symbolinfo",
        "a|0| False True",
        "B True",
        "descriptor 'pysource.symbolinfo.CScope.ParentName' requires a 'pysource.symbolinfo.CScope' object but "
        "received a 'int'",
        "ExprIn() takes at least 1 positional argument (0 given)",
        "ParentName() takes exactly 0 positional arguments (1 given)",
    ]


CAPSULE = """
    import ctypes
    ctypes.pythonapi.PyCapsule_New.restype = ctypes.py_object
    ctypes.pythonapi.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    keep = []
    def capsule(name):
        keep.append(name.encode())
        return ctypes.pythonapi.PyCapsule_New(1, keep[-1], None)
"""


@pytest.mark.parametrize("change, expected", [
    # a missing function and a missing variable
    ("del si.__zelvo_capi__['ObjectForStringLiteral']",
     "ImportError: pysource.symbolinfo does not export expected C function ObjectForStringLiteral"),
    ("del si.__zelvo_capi__['kPrefixLen']",
     "ImportError: pysource.symbolinfo does not export expected C variable kPrefixLen"),
    # another signature text
    ("si.__zelvo_capi__['ObjectForStringLiteral'] = capsule('int (void)')",
     "TypeError: C function pysource.symbolinfo.ObjectForStringLiteral has wrong signature "
     "(expected PyObject * (PyObject *, int), got int (void))"),
    ("si.__zelvo_capi__['kClassKind'] = capsule('int')",
     "TypeError: C variable pysource.symbolinfo.kClassKind has wrong signature (expected char, got int)"),
    ("from pysource import inferencectx as ic\nic.__zelvo_capi__['kMaxInferenceTime'] = capsule('PyObject *')",
     "TypeError: C variable pysource.inferencectx.kMaxInferenceTime has wrong signature "
     "(expected double, got PyObject *)"),
    # a smaller class
    ("si.CScope = type('CScope', (), {})",
     "ValueError: pysource.symbolinfo.CScope size changed, may indicate binary incompatibility. "
     "Expected {size} from C header, got {small} from PyObject"),
    # a table capsule with a name
    ("""
class CScope(si.CScope):
    pass
CScope.__zelvo_vtable__ = capsule('some name')
si.CScope = CScope
""", "RuntimeError: invalid vtable found for imported type"),
    # not a class
    ("si.CScope = 3", "TypeError: pysource.symbolinfo.CScope is not a type object"),
])
def test_refusals_at_import(change, expected):
    from pysource import symbolinfo as si
    size = si.CScope.__basicsize__
    small = type("CScope", (), {}).__basicsize__
    code = textwrap.dedent(CAPSULE) + "\nfrom pysource import symbolinfo as si\n" + change
    assert refusal(code) == expected.format(size=size, small=small)


def test_a_larger_class_warns_and_binds():
    larger = """
        import warnings
        from pysource import symbolinfo as si
        class CScope(si.CScope):
            __slots__ = ('extra',)
        CScope.__zelvo_vtable__ = si.CScope.__dict__['__zelvo_vtable__']
        si.CScope = CScope
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            import declprobe
        print([str(w.message) for w in caught if w.category is RuntimeWarning])
    """
    rc, out, err = run_child(larger)
    assert rc == 0, err
    assert "pysource.symbolinfo.CScope size changed, may indicate binary incompatibility. Expected" in out
    rc, out, err = run_child(larger.replace("warnings.simplefilter('always')", "warnings.simplefilter('error')"))
    assert rc != 0 and "RuntimeWarning: pysource.symbolinfo.CScope size changed" in err, err


def test_a_form_carries_its_text_signature():
    import inspect

    import declprobe
    sig = inspect.signature(declprobe.Describe)
    assert str(sig) == "(x, n=0, f=False, extra=Ellipsis)"
    assert declprobe.Describe.__doc__ == "The arguments as a tuple (extra: None when not given)"
    assert declprobe.Describe(1, f=True) == (1, 0, 1, None)
    # every module's forms carry one
    from pysource import symbolinfo
    assert symbolinfo.BuildArgInfo.__text_signature__ == "(pos, class_scope_name)"


@pytest.mark.parametrize("first", ["genprobe", "declprobe"])
def test_two_modules_that_bind_each_others_classes_import_in_either_order(first):
    # Neither uses the other's declaration: each binds the other's classes
    # (declprobe the store with its forwarder, genprobe the record), each
    # module's bind phase importing the other.
    rc, out, err = run_child("""
        import %s
        import declprobe, genprobe
        store, ctx = genprobe.CStoreImpl(), genprobe.CCtx()
        print(declprobe.StoreDetails(store, 1, ctx) == (1, ctx), genprobe.RecordWeight(declprobe.CRecord(), 2.0))
        for call in (lambda: declprobe.StoreDetails(3, 1, ctx), lambda: genprobe.RecordWeight(store, 1.0),
                     lambda: declprobe.StoreDetails(store, 1, 5)):
            try:
                call()
            except TypeError as e:
                print(type(e).__name__)
    """ % first)
    assert rc == 0, err
    assert out.split() == ["True", "0.0", "TypeError", "TypeError", "TypeError"]
