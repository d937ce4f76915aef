"""The IDE stand-ins the analysis modules use: zelvobase.destroyable,
config.GetZelvoFilename and zelvoutils.reflect; and requestoutput, which
keeps a completion request's writes off the standard streams."""

import os
import subprocess
import sys
import threading

import pytest

import versionneeds

import config
import requestoutput
import standinconsumer
from zelvobase import destroyable
from zelvoutils import reflect


def test_destroy_runs_the_subclass_implementation_once():
    calls = []

    class Thing(destroyable.CDestroyable):
        def _destroy_impl(self):
            calls.append(1)
            self.destroy()  # a nested destroy is the same destroy: it ends here

    t = Thing()
    t.connect("changed", lambda *a: calls.append(a))
    t.emit("changed", (1, 2))
    t.destroy()
    t.destroy()
    assert calls == [(1, 2), 1] and standinconsumer.destroyable_state(t)[:2] == (True, None)
    t.emit("changed", (3,))  # nothing once destroyed
    assert calls == [(1, 2), 1]
    with pytest.raises(RuntimeError):
        t.connect("changed", print)
    plain = destroyable.CDestroyable()
    plain.destroy()
    assert standinconsumer.destroyable_state(plain)[0]


def test_emission_stack_is_popped_on_failure_too():
    d = destroyable.CDestroyable()
    seen = []
    d.connect("s", lambda: seen.append(len(destroyable._gEmissionStack)))
    d.connect("s", lambda: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        d.emit("s")
    assert seen == [1] and destroyable._gEmissionStack == []
    with pytest.raises(TypeError):
        d.connect("s", 3)


def test_published_variables_and_records():
    names = list(destroyable.__zelvo_capi__)
    assert names == ["_gEmissionStack", "_gClassSignalHandlers", "_gSignalsForCls", "_kEmptyFrozenset",
                     "_gLogAllEmissions", "_gQObjectClass", "_gTriedToImportQObject", "_gQtMainloopMod",
                     "_gTriedToImportQtMainloopMod"]
    assert "int" in repr(destroyable.__zelvo_capi__["_gLogAllEmissions"])
    assert destroyable._kEmptyFrozenset == frozenset()
    rec = destroyable._CHandlerRecord(print, "s")
    assert rec.fHandler is print and rec.fSignal == "s"


def test_zelvo_filename_under_zelvohome_or_the_image(tmp_path, monkeypatch):
    monkeypatch.setenv("ZELVOHOME", str(tmp_path))
    assert config.GetZelvoFilename("resources/x") == os.path.join(str(tmp_path), "resources/x")
    monkeypatch.delenv("ZELVOHOME")
    image = config.GetZelvoFilename("resources")
    assert image.startswith(config.kInstallationImage) and os.path.isdir(image)
    with pytest.raises(ValueError):
        config.GetZelvoFilename("/etc/passwd")


def test_raise_with_traceback_always_raises():
    try:
        raise KeyError("k")
    except KeyError as e:
        tb = e.__traceback__
    with pytest.raises(KeyError) as info:
        reflect.RaiseWithTraceback(KeyError("again"), tb)
    assert info.value.__traceback__ is not None
    with pytest.raises(TypeError):
        reflect.RaiseWithTraceback(None, None)


def test_report_current_exception_prints_to_stderr_and_records():
    code = ("from zelvoutils import reflect\n"
            "try:\n    1/0\nexcept ZeroDivisionError:\n    reflect.ReportCurrentException(suppress_gui=True)\n"
            "print(len(reflect.gReported), reflect.gReported[0][3])\n")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ.copy())
    assert r.stdout.split() == ["1", "True"] and "ZeroDivisionError" in r.stderr


def test_resource_locations_from_file_urls():
    import pathlib
    import pickle
    from zelvobase import location
    for path in ["/tmp/a b/c.py", "/tmp/d\u00e9j\u00e0/%41;x'y.py", "/"]:
        loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
        assert loc.GetLocalName() == path == location.GetLocalName(loc)
        twin = location.CResourceLocation(loc.fUrl)
        assert loc == twin and hash(loc) == hash(twin) == hash(loc.fUrl) and {loc: 1}[twin] == 1
        assert pickle.loads(pickle.dumps(loc)) == loc
    other = location.CreateFromUrl("file:///tmp/x.py")
    assert other != loc and other != "file:///tmp/x.py"
    assert location.CreateFromUrl("https://example.invalid/a.py").GetLocalName() is None
    with pytest.raises(AttributeError):
        other.fUrl = "file:///elsewhere"
    with pytest.raises(TypeError):
        location.CResourceLocation(b"file:///x")


def test_resource_locations_as_keys():
    # Hashing, equality and the text are native: a location is its URL's
    # equal in a dictionary or set only when both are locations.
    from zelvobase import location
    a, b = location.CreateFromUrl("file:///tmp/a.py"), location.CResourceLocation("file:///tmp/a.py")
    c = location.CreateFromUrl("file:///tmp/c.py")
    assert location.CreateFromUrl("file:///tmp/a.py") is a  # (a location cannot change: one is kept per URL)
    assert a is not b and a == b and not a != b and a != c and not a == c
    assert {a: 1}.get(b) == 1 and len({a, b, c}) == 2 and (a, "") in {(b, "")}
    assert a != "file:///tmp/a.py" and "file:///tmp/a.py" not in {a} and a not in {"file:///tmp/a.py"}
    assert str(a) == a.fUrl == "file:///tmp/a.py" and repr(a) == "CResourceLocation('file:///tmp/a.py')"
    assert type(a) is location.CResourceLocation and not hasattr(a, "__dict__")
    with pytest.raises(TypeError):
        a < b
    for name in ("fUrl", "_fUrl", "_fHash", "other"):
        with pytest.raises(AttributeError, match=r"a location cannot change \(%s\)" % name):
            setattr(a, name, "file:///elsewhere")
    assert a.fUrl == "file:///tmp/a.py" and hash(a) == hash("file:///tmp/a.py")
    with pytest.raises(TypeError, match="a location's URL must be str, not NoneType"):
        location.CResourceLocation(None)


def test_singletons_give_the_analysis_manager():
    import singleton
    from zelvobase import pyutils, remoteclient  # noqa: F401 (importable)
    mgr = singleton.GetSingletons().fAnalysisMgr
    assert singleton.GetSingletons() is singleton.GetSingletons()
    assert isinstance(mgr.fPrimaryScanName, str) and mgr.fPrimaryScanName
    nl = versionneeds.nodelore()
    analyzer = mgr.fPyiLogicalAnalyzer
    assert isinstance(analyzer, nl.CPGenAnalyzerImpl) and mgr.fPyiLogicalAnalyzer is analyzer
    node = analyzer.ParseTokenListToNode(["def", "f", "(", "a", ")", ":", "..."], False)
    assert node is not None


def test_a_requests_writes_go_to_its_log_and_other_threads_writes_go_on(capfd):
    stdout, stderr = sys.stdout, sys.stderr
    logged, others = [], []
    inside, written = threading.Event(), threading.Event()

    def other():
        inside.wait()
        print("from another thread")
        others.append(sys.stdout is not stdout)  # (a stand-in is in place while the request runs)
        written.set()

    thread = threading.Thread(target=other)
    thread.start()
    with requestoutput.ToLog(logged.append):
        print("one", "line")
        sys.stdout.write("a part, ")
        inside.set()
        written.wait()
        sys.stderr.write("an error\nand the rest")
        sys.stdout.write("then its end\n")
        with requestoutput.ToLog(None):  # (a request inside it, whose log drops its lines)
            print("dropped")
        print("after")
    thread.join()
    assert logged == ["stdout: one line", "stderr: an error", "stdout: a part, then its end", "stdout: after",
                      "stderr: and the rest"]
    assert others == [True] and (sys.stdout, sys.stderr) == (stdout, stderr)
    assert capfd.readouterr() == ("from another thread\n", "")


def test_a_log_that_writes_and_a_stream_replaced_meanwhile(capfd):
    replaced = []

    class Stream:
        def write(self, text):
            replaced.append(text)

        def flush(self):
            pass

    saved = sys.stdout
    try:
        with requestoutput.ToLog(print):  # (the log's own print reaches the stream, not the log again)
            print("x")
            sys.stdout = Stream()
        assert isinstance(sys.stdout, Stream)  # (what replaced the stand-in stays)
    finally:
        sys.stdout = saved
    assert capfd.readouterr() == ("stdout: x\n", "")
