"""ZGuiApplication: the factory, file-open callbacks, the application's life."""

import gc
import textwrap

import pytest

from PyQt6.QtCore import QCoreApplication

import _widgetkin_testhelp as helper
from widgetkin import ZGuiApplication

from conftest import run_python, spin


def run_fresh(code):
    proc = run_python(textwrap.dedent(code))
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def test_create_instance_makes_one_application_from_str_and_bytes():
    out = run_fresh("""
        from PyQt6.QtCore import QCoreApplication
        from PyQt6 import sip
        import widgetkin
        app = widgetkin.ZGuiApplication.CreateInstance(["zelvo", b"--x=\\xc3\\xa9"])
        print(QCoreApplication.arguments(), sip.ispyowned(app))
        address = sip.unwrapinstance(app)
        assert widgetkin.ZGuiApplication.CreateInstance(["other", "list"]) is app
        assert widgetkin.ZGuiApplication.CreateInstance(None) is app
        del app
        import gc; gc.collect()
        print(sip.unwrapinstance(QCoreApplication.instance()) == address)
    """)
    assert out == "['zelvo', '--x=\u00e9'] False\nTrue\n"


def test_failed_create_instance_leaves_no_application():
    out = run_fresh("""
        from PyQt6.QtCore import QCoreApplication
        import widgetkin
        for bad in (["ok", 3], 5, ["\\ud800"]):
            try:
                widgetkin.ZGuiApplication.CreateInstance(bad)
            except (TypeError, UnicodeEncodeError) as exc:
                print(type(exc).__name__, QCoreApplication.instance())
        app = widgetkin.ZGuiApplication.CreateInstance(["ok"])
        print(QCoreApplication.instance() is app)
    """)
    assert out == "TypeError None\nTypeError None\nUnicodeEncodeError None\nTrue\n"


def test_python_constructor_makes_a_python_owned_application():
    out = run_fresh("""
        from PyQt6 import sip
        from PyQt6.QtCore import QCoreApplication
        from PyQt6.QtWidgets import QWidget
        import widgetkin

        class App(widgetkin.ZGuiApplication):
            notified = 0
            def notify(self, receiver, event):
                self.notified += 1
                return super().notify(receiver, event)

        app = App()
        print(sip.ispyowned(app), QCoreApplication.arguments())
        try:
            widgetkin.ZGuiApplication.CreateInstance(["second"])
        except RuntimeError as exc:
            print(exc)
        w = QWidget()
        w.setObjectName("x")
        QCoreApplication.sendEvent(w, __import__("PyQt6.QtCore").QtCore.QEvent(
            __import__("PyQt6.QtCore").QtCore.QEvent.Type.User))
        print(app.notified > 0)
    """)
    assert out == "True []\na Qt application object already exists\nTrue\n"


def test_a_second_application_is_refused(app):
    with pytest.raises(RuntimeError, match="a Qt application object already exists"):
        ZGuiApplication()
    assert QCoreApplication.instance() is app


@pytest.fixture
def file_opens(app):
    seen = []
    app.SetFileOpenCallback(seen.append)
    yield seen
    app.SetFileOpenCallback(None)


def post_and_spin(path):
    helper.post_file_open(path)
    spin()


@pytest.mark.parametrize("path", ["/tmp/plain.py", "/tmp/\u00e9t\u00e9/\u6587\u4ef6 \U0001f600.py"])
def test_file_open_event_reaches_the_callback_as_str(file_opens, path):
    post_and_spin(path)
    assert file_opens == [path] and type(file_opens[0]) is str


@pytest.mark.parametrize("cleared_by", [None, 42])
def test_non_callable_clears_the_file_open_callback(app, file_opens, cleared_by):
    app.SetFileOpenCallback(cleared_by)
    post_and_spin("/tmp/a.py")
    assert file_opens == []


def test_file_open_callback_that_raises_is_printed_and_the_loop_goes_on(app, capsys):
    seen = []

    def callback(path):
        seen.append(path)
        raise ValueError("bad file")

    app.SetFileOpenCallback(callback)
    try:
        post_and_spin("/tmp/1.py")
        post_and_spin("/tmp/2.py")
    finally:
        app.SetFileOpenCallback(None)
    assert seen == ["/tmp/1.py", "/tmp/2.py"]
    err = capsys.readouterr().err
    assert err.count("ValueError: bad file") == 2 and "Traceback" in err


def test_file_open_callback_may_clear_itself_while_it_runs(app):
    seen = []
    # The callback's only holder is the application: clearing it from inside
    # the call must not free the running function.
    app.SetFileOpenCallback(lambda path: (app.SetFileOpenCallback(None), seen.append(path)))
    gc.collect()
    post_and_spin("/tmp/x.py")
    post_and_spin("/tmp/y.py")
    assert seen == ["/tmp/x.py"]


def test_native_key_event_callback_is_kept_and_released(app):
    class Tracked:
        def __call__(self):
            pass

    import weakref
    callback = Tracked()
    ref = weakref.ref(callback)
    app.SetNativeKeyEventCallback(callback)
    del callback
    assert ref() is not None
    app.SetNativeKeyEventCallback(None)
    assert ref() is None


def test_event_hands_other_events_to_qapplication(app, file_opens):
    from PyQt6.QtCore import QEvent
    # QObject's answer for a user event, reached through QApplication::event.
    assert ZGuiApplication.event(app, QEvent(QEvent.Type.User)) is True
    assert app.event(QEvent(QEvent.Type.User)) is True
    assert file_opens == []


def test_a_new_application_after_sip_delete_frees_the_old_arguments():
    out = run_fresh("""
        import ctypes
        from PyQt6 import sip
        import widgetkin

        libc = ctypes.CDLL(None)

        class MallInfo2(ctypes.Structure):
            _fields_ = [(name, ctypes.c_size_t) for name in
                        "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()]

        def allocated():
            try:  # under AddressSanitizer, its own count
                count = libc.__sanitizer_get_current_allocated_bytes
                count.restype = ctypes.c_size_t
                return count()
            except AttributeError:
                libc.mallinfo2.restype = MallInfo2
                info = libc.mallinfo2()
                return info.uordblks + info.hblkhd

        big = b"x" * (8 << 20)
        sizes = []
        for _ in range(6):
            app = widgetkin.ZGuiApplication.CreateInstance([b"zelvo", big])
            assert app.arguments()[1] == big.decode()
            sip.delete(app)
            del app
            sizes.append(allocated())
        print((sizes[-1] - sizes[0]) >> 20)
    """)
    # Five more applications, each with an 8 MiB argument: without freeing
    # the earlier vectors, 40 MiB would stay.
    assert int(out) < 8
