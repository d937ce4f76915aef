"""The binding conventions as the widgetkin module shows them: module set-up,
signature texts, mismatch errors, ownership, virtual re-dispatch, tracing."""

import re
import threading

import pytest

from PyQt6 import sip
from PyQt6.QtCore import QCoreApplication, QEvent, QObject, QTimerEvent

import widgetkin
from widgetkin import ZGuiApplication, ZGuiByTypeEventFilter, ZGuiIdleCallbackSupport

from conftest import run_python, spin, timers_of


def test_module_has_exactly_its_own_attributes():
    own = {name for name in vars(widgetkin) if not name.startswith("__")}
    assert own == {"ZGuiApplication", "ZGuiByTypeEventFilter", "ZGuiIdleCallbackSupport",
                   "EnsureInvalidateOnDelete", "GetWrappedDescendents"}


@pytest.mark.parametrize("cls, bases", [
    (ZGuiApplication, ["QApplication", "QGuiApplication", "QCoreApplication", "QObject"]),
    (ZGuiByTypeEventFilter, ["QObject"]),
    (ZGuiIdleCallbackSupport, ["QObject"]),
])
def test_class_mro(cls, bases):
    names = [c.__name__ for c in cls.__mro__]
    assert names == [cls.__name__] + bases + ["wrapper", "simplewrapper", "object"]


STOCK = ["childEvent", "connectNotify", "customEvent", "disconnectNotify", "isSignalConnected",
         "receivers", "sender", "senderSignalIndex", "timerEvent"]


@pytest.mark.parametrize("cls, own", [
    (ZGuiApplication, ["CreateInstance", "SetFileOpenCallback", "SetNativeKeyEventCallback", "event"]),
    (ZGuiByTypeEventFilter, ["CreateInstance", "SetValidEventTypes"]),
    (ZGuiIdleCallbackSupport, ["AddCallback", "GetBlocked", "GetEnableDebugLogging", "RemoveCallback",
                               "SetBlocked", "SetEnableDebugLogging"]),
])
def test_method_tables(cls, own):
    methods = [name for name in vars(cls) if not name.startswith("__")]
    assert sorted(methods) == sorted(set(own) | set(STOCK))


@pytest.mark.parametrize("obj, text", [
    (ZGuiApplication, "ZGuiApplication()"),
    (ZGuiByTypeEventFilter,
     "ZGuiByTypeEventFilter(upStream: Optional[QObject], aliveObj: Optional[QObject] = None)"),
    (ZGuiIdleCallbackSupport, "ZGuiIdleCallbackSupport(callback: Any)"),
    (ZGuiApplication.CreateInstance, "CreateInstance(argv: Any) -> Optional[ZGuiApplication]"),
    (ZGuiApplication.SetFileOpenCallback, "SetFileOpenCallback(self, callback: Any)"),
    (ZGuiApplication.SetNativeKeyEventCallback, "SetNativeKeyEventCallback(self, callback: Any)"),
    (ZGuiApplication.event, "event(self, a0: QEvent) -> bool"),
    (ZGuiByTypeEventFilter.CreateInstance,
     "CreateInstance(upStream: Optional[QObject], parent: Optional[QObject]) -> Optional[ZGuiByTypeEventFilter]"),
    (ZGuiByTypeEventFilter.SetValidEventTypes, "SetValidEventTypes(self, event_types: Iterable[int])"),
    (ZGuiIdleCallbackSupport.AddCallback, "AddCallback(self, callback: Any, priority: int) -> int"),
    (ZGuiIdleCallbackSupport.RemoveCallback, "RemoveCallback(self, idle_id: int) -> bool"),
    (ZGuiIdleCallbackSupport.SetBlocked, "SetBlocked(self, blocked: bool)"),
    (ZGuiIdleCallbackSupport.GetBlocked, "GetBlocked(self) -> bool"),
    (ZGuiIdleCallbackSupport.SetEnableDebugLogging,
     "SetEnableDebugLogging(self, enable_debug_logging: bool)"),
    (ZGuiIdleCallbackSupport.GetEnableDebugLogging, "GetEnableDebugLogging(self) -> bool"),
    (widgetkin.EnsureInvalidateOnDelete, "EnsureInvalidateOnDelete(o: Optional[QObject], descendants: bool)"),
    (widgetkin.GetWrappedDescendents, "GetWrappedDescendents(o: Optional[QObject]) -> Any"),
])
def test_signature_texts(obj, text):
    assert obj.__doc__ == text


def test_stock_protected_methods_report_their_signature_texts(app):
    f = ZGuiByTypeEventFilter(None)
    for call, text in [
        (lambda: f.timerEvent(1), "timerEvent(self, a0: Optional[QTimerEvent])"),
        (lambda: f.childEvent(1), "childEvent(self, a0: Optional[QChildEvent])"),
        (lambda: f.customEvent(1), "customEvent(self, a0: Optional[QEvent])"),
        (lambda: f.connectNotify(None), "connectNotify(self, signal: QMetaMethod)"),
        (lambda: f.isSignalConnected(None), "isSignalConnected(self, signal: QMetaMethod)"),
        (lambda: f.sender(1), "sender(self)"),
    ]:
        with pytest.raises(TypeError) as err:
            call()
        assert str(err.value).startswith(text), err.value


def ticking_support():
    support = ZGuiIdleCallbackSupport(print)
    support.AddCallback(print, 0)
    return support


@pytest.mark.parametrize("call, name", [
    (lambda: ZGuiApplication(1), "ZGuiApplication"),
    (lambda: ZGuiIdleCallbackSupport(), "ZGuiIdleCallbackSupport"),
    (lambda: ZGuiIdleCallbackSupport(print).AddCallback(print, "0"), "AddCallback"),
    (lambda: ZGuiIdleCallbackSupport(print).RemoveCallback(None), "RemoveCallback"),
    (lambda: ZGuiByTypeEventFilter(None).SetValidEventTypes(3), "SetValidEventTypes"),
    (lambda: ZGuiByTypeEventFilter(42), "ZGuiByTypeEventFilter"),
    (lambda: widgetkin.EnsureInvalidateOnDelete(QObject()), "EnsureInvalidateOnDelete"),
    (lambda: widgetkin.GetWrappedDescendents("x"), "GetWrappedDescendents"),
    # the handlers read their event: None is refused before they run
    (lambda: ZGuiApplication.instance().event(None), "event"),
    (lambda: ticking_support().timerEvent(None), "timerEvent"),
])
def test_argument_mismatch_raises_type_error_naming_the_member(app, call, name):
    with pytest.raises(TypeError, match=name):
        call()


@pytest.mark.parametrize("call, message", [
    (lambda: ZGuiByTypeEventFilter(None, aliveObj=None), "'aliveObj' is an unknown keyword argument"),
    (lambda: ZGuiByTypeEventFilter(None, other=1), "'other' is an unknown keyword argument"),
    (lambda: ZGuiByTypeEventFilter(upStream=None), "not enough arguments"),
    (lambda: ZGuiIdleCallbackSupport(callback=print), "not enough arguments"),
])
def test_constructors_take_no_keyword_arguments(app, call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_none_is_accepted_for_optional_objects(app):
    assert ZGuiByTypeEventFilter(None) is not None
    assert ZGuiByTypeEventFilter(None, None) is not None


def test_sender_and_receivers_outside_a_signal(app):
    f = ZGuiByTypeEventFilter(None)
    assert f.sender() is None
    assert f.senderSignalIndex() == -1
    assert f.receivers(f.destroyed) == 0
    reference = QObject()
    for obj in (f, reference):
        obj.destroyed.connect(lambda: None)
    assert f.receivers(f.destroyed) == reference.receivers(reference.destroyed) > 0
    with pytest.raises(TypeError):
        f.receivers(42)
    with pytest.raises(ValueError):
        f.receivers(QObject().destroyed)


IMPORT_WITH_BROKEN_SIP = """
import sys, types
import PyQt6
fake = types.ModuleType("PyQt6.sip")
{setup}
sys.modules["PyQt6.sip"] = fake
try:
    import widgetkin
except AttributeError as exc:
    print(str(exc), "widgetkin" in sys.modules)
"""


@pytest.mark.parametrize("setup", ["", "fake._C_API = 42"])
def test_import_without_usable_sip_api_fails_cleanly(setup):
    proc = run_python(IMPORT_WITH_BROKEN_SIP.format(setup=setup))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "PyQt6.sip._C_API is missing or has the wrong type False\n"


def test_python_owned_object_goes_with_its_wrapper_though_its_parent_lives(app):
    parent = QObject()
    f = ZGuiByTypeEventFilter(None, parent)
    assert parent.children() == [f] and sip.ispyowned(f)
    del f
    assert parent.children() == []


def test_deleting_the_parent_first_invalidates_the_wrapper(app):
    parent = QObject()
    f = ZGuiByTypeEventFilter(None, parent)
    sip.delete(parent)
    assert sip.isdeleted(f)
    with pytest.raises(RuntimeError):
        f.SetValidEventTypes([1])


def test_factory_objects_are_not_owned_by_python(app):
    parent = QObject()
    gone = []
    f = ZGuiByTypeEventFilter.CreateInstance(None, parent)
    f.destroyed.connect(lambda: gone.append(True))
    assert not sip.ispyowned(f) and type(f) is ZGuiByTypeEventFilter
    del f
    assert len(parent.children()) == 1 and not gone
    sip.delete(parent)
    assert gone == [True]


def test_release_on_a_foreign_thread_schedules_deletion(app):
    holder = [ZGuiByTypeEventFilter(None)]
    gone = []
    holder[0].destroyed.connect(lambda: gone.append(True))
    worker = threading.Thread(target=holder.clear)
    worker.start()
    worker.join()
    assert not gone
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    assert gone == [True]


class CountingEvents(ZGuiIdleCallbackSupport):
    def __init__(self, callback):
        super().__init__(callback)
        self.events = 0

    def event(self, e):
        self.events += 1
        return super().event(e)


def test_reimplemented_event_calling_its_base_reaches_native_code(app):
    support = CountingEvents(print)
    calls = []
    support.AddCallback(lambda: calls.append(1), 0)
    spin(lambda: calls)
    assert support.events >= 1 and calls == [1]


class ReplacedTick(ZGuiIdleCallbackSupport):
    ticks = 0

    def timerEvent(self, e):
        self.ticks += 1


def test_reimplemented_timer_event_replaces_the_tick_and_the_class_call_runs_it(app):
    support = ReplacedTick(print)
    calls = []
    support.AddCallback(lambda: calls.append(1), 0)
    spin(lambda: support.ticks > 3)
    assert calls == []
    timer = timers_of(support)[0].timerId
    ZGuiIdleCallbackSupport.timerEvent(support, QTimerEvent(timer))
    assert calls == [1]


class RaisingFilter(ZGuiByTypeEventFilter):
    def __init__(self, result):
        super().__init__(None)
        self.result = result

    def eventFilter(self, watched, event):
        if isinstance(self.result, Exception):
            raise self.result
        return self.result


class Receiver(QObject):
    received = 0

    def event(self, e):
        if e.type() == QEvent.Type.User:
            self.received += 1
        return super().event(e)


@pytest.mark.parametrize("result, filtered, reported", [
    (True, True, False),
    (False, False, False),
    (None, False, True),
    (ValueError("boom"), False, True),
])
def test_bool_virtual_result_and_its_default(app, excepthook, result, filtered, reported):
    receiver = Receiver()
    f = RaisingFilter(result)
    receiver.installEventFilter(f)
    QCoreApplication.sendEvent(receiver, QEvent(QEvent.Type.User))
    assert receiver.received == (0 if filtered else 1)
    assert bool(excepthook) == reported


TRACED = [
    r"init_type_ZGuiByTypeEventFilter\(\)",
    r"sipZGuiByTypeEventFilter::sipZGuiByTypeEventFilter\(::QObject\*, ::QObject\*\) \(this=0x[0-9a-f]{8,}\)",
    r"meth_ZGuiByTypeEventFilter_SetValidEventTypes\(\)",
    r"bool sipZGuiByTypeEventFilter::event\(::QEvent\*\) \(this=0x[0-9a-f]{8,}\)",
    r"bool sipZGuiByTypeEventFilter::eventFilter\(::QObject\*, ::QEvent\*\) \(this=0x[0-9a-f]{8,}\)",
    r"void sipZGuiByTypeEventFilter::customEvent\(::QEvent\*\) \(this=0x[0-9a-f]{8,}\)",
    r"void sipZGuiByTypeEventFilter::connectNotify\(const ::QMetaMethod&\) \(this=0x[0-9a-f]{8,}\)",
    r"dealloc_ZGuiByTypeEventFilter\(\)",
    r"sipZGuiByTypeEventFilter::~sipZGuiByTypeEventFilter\(\) \(this=0x[0-9a-f]{8,}\)",
]


def test_trace_mask_shows_the_trace_texts(app, capfd):
    watched = QObject()
    sip.settracemask(0x3F)
    try:
        f = ZGuiByTypeEventFilter(None)
        f.SetValidEventTypes([])
        watched.installEventFilter(f)
        QCoreApplication.sendEvent(watched, QEvent(QEvent.Type.User))
        QCoreApplication.sendEvent(f, QEvent(QEvent.Type.User))
        f.destroyed.connect(lambda: None)
        del f
    finally:
        sip.settracemask(0)
    lines = capfd.readouterr().err.splitlines()
    for pattern in TRACED:
        assert any(re.fullmatch(pattern, line) for line in lines), pattern
    # Module functions are not traced.
    sip.settracemask(0x3F)
    try:
        widgetkin.GetWrappedDescendents(None)
    finally:
        sip.settracemask(0)
    assert capfd.readouterr().err == ""


def test_trace_masks_select_what_is_traced(app, capfd):
    sip.settracemask(0x20)
    try:
        support = ZGuiIdleCallbackSupport(print)
        support.GetBlocked()
        del support
    finally:
        sip.settracemask(0)
    assert capfd.readouterr().err == "meth_ZGuiIdleCallbackSupport_GetBlocked()\n"
