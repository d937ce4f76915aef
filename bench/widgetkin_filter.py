"""Cost of the typed event filter and of the idle scheduler, against the plain
PyQt6 way of doing the same, in one process.

Run: PYTHONPATH=build/pkg QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/widgetkin_filter.py

Events: N user events sent with QCoreApplication.sendEvent to one QObject, best
of 5 runs, for: no filter; a ZGuiByTypeEventFilter that does not list the
type; one that lists it and forwards to a Python upstream filter; and a plain
PyQt6 Python eventFilter object, which sees every event. Idle: callables
called per second by ZGuiIdleCallbackSupport against a zero-interval QTimer
driving the same callable from Python.
"""

import time

from PyQt6.QtCore import QCoreApplication, QEvent, QEventLoop, QObject, QTimer

import widgetkin

N = 200_000
USER = QEvent.Type.User


class PythonFilter(QObject):
    def eventFilter(self, watched, event):
        return False


def events_per_second(install):
    target = QObject()
    keep = install(target)
    event = QEvent(USER)
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(N):
            QCoreApplication.sendEvent(target, event)
        best = min(best, time.perf_counter() - start)
    del keep
    return N / best


def typed(listed):
    def install(target):
        upstream = PythonFilter()
        f = widgetkin.ZGuiByTypeEventFilter(upstream)
        f.SetValidEventTypes([int(USER.value)] if listed else [int(QEvent.Type.KeyPress.value)])
        target.installEventFilter(f)
        return f, upstream
    return install


def plain_python(target):
    f = PythonFilter()
    target.installEventFilter(f)
    return f


def idle_calls_per_second(seconds=1.0):
    count = [0]
    support = widgetkin.ZGuiIdleCallbackSupport(lambda idle_id: None)
    support.AddCallback(lambda: count.__setitem__(0, count[0] + 1) or True, 0)
    loop = QEventLoop()
    QTimer.singleShot(int(seconds * 1000), loop.quit)
    loop.exec()
    support.SetBlocked(True)
    return count[0] / seconds


def qtimer_calls_per_second(seconds=1.0):
    count = [0]
    timer = QTimer()
    timer.setInterval(0)
    timer.timeout.connect(lambda: count.__setitem__(0, count[0] + 1))
    timer.start()
    loop = QEventLoop()
    QTimer.singleShot(int(seconds * 1000), loop.quit)
    loop.exec()
    timer.stop()
    return count[0] / seconds


def main():
    widgetkin.ZGuiApplication.CreateInstance(["bench"])
    base = events_per_second(lambda target: None)
    rows = [("no filter", base),
            ("typed filter, type not listed", events_per_second(typed(False))),
            ("typed filter, listed, Python upstream", events_per_second(typed(True))),
            ("PyQt6 Python eventFilter (reference)", events_per_second(plain_python))]
    print("events sent: %d per run, best of 5" % N)
    for name, rate in rows:
        print("  %-40s %10.0f events/s  %5.2fx the time of no filter" % (name, rate, base / rate))
    idle, ref = idle_calls_per_second(), qtimer_calls_per_second()
    print("idle callable calls in 1 s: scheduler %.0f/s, QTimer(0) from Python %.0f/s, ratio %.2f"
          % (idle, ref, idle / ref))


if __name__ == "__main__":
    main()
