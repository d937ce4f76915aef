"""Each of the eight native modules of pysource in a fresh interpreter: a
second import, an execute step for another module object, a second
interpreter, and a module body that fails on its way and succeeds when
imported again."""

import pytest

from childrun import run_child

EIGHT = ("_quickbits", "nodelore", "typeledger", "scopewalk", "quirkrules", "canonicalize", "boundprobe",
         "suggestforge")

# Per module, the last import its body makes (a failing stand-in there
# fails the body after everything before it ran) and the name the import
# before it binds in the module (set only by the body, not by the set-up).
BODY_IMPORTS = {
    "_quickbits": ("traceback", "time"),
    "nodelore": ("zelvoutils.reflect", "logicalinspect"),
    "typeledger": ("zelvobase.location", "destroyable"),
    "scopewalk": ("zelvobase.location", "_quickbits"),
    "quirkrules": ("singleton", "destroyable"),
    "canonicalize": ("pysource.scopeinfo", "nodelore"),
    "boundprobe": ("pysource._quickbits", "symbolinfo"),
    "suggestforge": ("pysource.scopeinfo", "nodelore"),
}


@pytest.mark.parametrize("name", EIGHT)
@pytest.mark.parametrize("flags", [(), ("-O",), ("-W", "error")], ids=["python", "-O", "-W error"])
def test_a_second_import_is_the_same_module_and_runs_no_body(name, flags):
    marker = BODY_IMPORTS[name][1]
    rc, out, err = run_child("""
        import importlib, sys
        a = importlib.import_module("pysource.%(name)s")
        setattr(a, %(marker)r, "left as it was")
        assert importlib.import_module("pysource.%(name)s") is a
        del sys.modules["pysource.%(name)s"]
        b = importlib.import_module("pysource.%(name)s")
        print(b is a, getattr(b, %(marker)r))
    """ % {"name": name, "marker": marker}, *flags)
    assert rc == 0 and out.split("\n")[0] == "True left as it was", err


@pytest.mark.parametrize("name", EIGHT)
def test_a_second_create_or_execute_step_changes_nothing_and_another_module_object_is_refused(name):
    rc, out, err = run_child("""
        import ctypes, importlib, importlib.util, sys
        m = importlib.import_module("pysource.%(name)s")
        spec = importlib.util.find_spec("pysource.%(name)s")
        print(spec.loader.create_module(spec) is m)
        lib = ctypes.PyDLL(m.__file__)
        init = getattr(lib, "PyInit_%(name)s")
        init.restype = ctypes.c_void_p
        definition = init()
        ctypes.pythonapi.PyModule_ExecDef.argtypes = [ctypes.py_object, ctypes.c_void_p]
        print(ctypes.pythonapi.PyModule_ExecDef(m, definition))
        try:
            ctypes.pythonapi.PyModule_ExecDef(type(sys)("pysource.%(name)s"), definition)
        except RuntimeError as e:
            print(e)
        print(sys.modules["pysource.%(name)s"] is m)
    """ % {"name": name})
    assert rc == 0, err
    assert out.splitlines() == ["True", "0",
                                "Module '%s' has already been imported. Re-initialisation is not supported." % name,
                                "True"]


@pytest.mark.parametrize("name", EIGHT)
def test_a_second_interpreter_is_refused(name):
    rc, out, err = run_child("""
        import _xxsubinterpreters as interpreters
        import pysource.%(name)s as m
        sub = interpreters.create(isolated=False)
        try:
            interpreters.run_string(sub, "import pysource.%(name)s")
        except interpreters.RunFailedError as e:
            print(e)
        print(m.__name__)
    """ % {"name": name})
    assert rc == 0, err
    assert out.splitlines() == ["<class 'ImportError'>: Interpreter change detected - this module can only be loaded "
                                "into one interpreter per process.", "pysource." + name]


@pytest.mark.parametrize("name", EIGHT)
def test_a_failing_body_names_the_module_and_a_later_import_runs_it_again(name):
    block, marker = BODY_IMPORTS[name]
    rc, out, err = run_child("""
        import builtins, importlib, sys, traceback
        real = builtins.__import__

        def stand_in(name, *args):
            # fails only while the module's own body runs: the import before it has bound its name
            m = sys.modules.get("pysource.%(name)s")
            if name == %(block)r and m is not None and %(marker)r in vars(m):
                raise RuntimeError("a stand-in that raises")
            return real(name, *args)

        builtins.__import__ = stand_in
        if %(by_none)r:   # imported at the module level of the interpreter: no __import__ to stand in for
            sys.modules[%(block)r] = None
        try:
            importlib.import_module("pysource.%(name)s")
        except (RuntimeError, ImportError) as e:
            entries = [f.name for f in traceback.extract_tb(e.__traceback__) if f.name.startswith("init ")]
            print(type(e).__name__, entries, "pysource.%(name)s" in sys.modules)
        builtins.__import__ = real
        if %(by_none)r:
            del sys.modules[%(block)r]
        m = importlib.import_module("pysource.%(name)s")
        print(sys.modules["pysource.%(name)s"] is m, hasattr(m, %(bound)r), %(marker)r in vars(m))
    """ % {"name": name, "block": block, "marker": marker, "bound": block.rpartition(".")[2],
           "by_none": name == "nodelore"})
    assert rc == 0, err
    failed, again = out.splitlines()
    error = "ModuleNotFoundError" if name == "nodelore" else "RuntimeError"
    assert failed == "%s ['init pysource.%s'] False" % (error, name)
    assert again == "True True True"
