"""The classes of the values an engine resolves a text to, named as the
runtime's type() names them (a literal by its builtin class, an instance by
its class's name without subscripts or index), for the tests that compare
the engine's values with the interpreter's."""

from pysource import symbolinfo as si


def ClassesOf(singles):
    found = set()
    for s in singles:
        if s.IsLiteral():
            found.add(s.ibytes[si.kPrefixLen:].split(b": ", 1)[0].decode().split("(", 1)[0])
        elif s.IsInstance():
            found.add(si.RemoveAllScopeIndicies(si.RemoveAllScopeNameSubscripts(s.GetClassNameOfInstance())))
        else:
            found.add(repr(s))
    return found


def ResolvedClasses(engine, loc, scope, text):
    """ClassesOf what the text resolves to in the scope."""
    return ClassesOf(engine.Resolve(si.FullyScopedName(loc, scope, text), engine.NewContext()))


# the runtime's classes of these values and the typing stub's classes the engine gives for them
STANDS_FOR = {"coroutine": "Coroutine", "async_generator": "AsyncGenerator", "generator": "Generator"}


def RuntimeClasses(values):
    """name -> the class of each value, as the engine names it."""
    return {name: STANDS_FOR.get(type(v).__name__, type(v).__name__) for name, v in values.items()}


def ProgramEngine(root, program):
    """(engine, location) of the program written as prog.py in root, read
    over root and the standard library; the test is skipped where the
    standard library's stubs are not read (they say what its calls give)."""
    import os
    import pytest
    from pysource import inferenceengine as ie
    (root / "prog.py").write_text(program, encoding="utf-8")
    engine = ie.CInferenceEngine([str(root), os.path.dirname(os.__file__)])
    loc = engine.GetLocForNameInImportNamespace("prog", None)
    if not engine.Resolve(si.FullyScopedName(loc, "", "[''].pop()"), engine.NewContext()):
        pytest.skip("no standard library stubs")
    return engine, loc


def ProgramFixture(name, program):
    """A module-scoped fixture giving the ProgramEngine of the program,
    written in a temporary directory of that name."""
    import pytest

    @pytest.fixture(scope="module", name="program")
    def made(tmp_path_factory):
        return ProgramEngine(tmp_path_factory.mktemp(name), program)
    return made


def ProbeClasses(engine, loc, name):
    """ResolvedClasses of a name in the probe() function the value tests'
    programs define."""
    return ResolvedClasses(engine, loc, "probe|0|", name)
