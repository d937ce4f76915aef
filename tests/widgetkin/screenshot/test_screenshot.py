"""What a person sees: a window driven by the widgetkin helpers on a real X
server (Xvfb), captured from the screen with ImageMagick's import.

Run by the suite "widgetkin-screenshot" under xvfb-run; the picture is saved
as $ZELVO_SCREENSHOT_DIR/widgetkin.png."""

import os
import sys
import time

import pytest

from PyQt6.QtCore import QCoreApplication, QEvent, QObject
from PyQt6.QtTest import QTest
from PyQt6.QtWidgets import QLabel, QLineEdit, QVBoxLayout, QWidget

import _widgetkin_testhelp as helper
from widgetkin import ZGuiApplication, ZGuiByTypeEventFilter, ZGuiIdleCallbackSupport

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from screencapture import captured_face  # noqa: E402

pytestmark = pytest.mark.skipif(os.environ.get("QT_QPA_PLATFORM") != "xcb" or not os.environ.get("DISPLAY"),
                                reason="needs an X server (run under xvfb-run)")

OPENED = "/home/zelvo/projekt/\u00fcbung_\u6587\u4ef6.py"


class UpperCase(QObject):
    """Upstream filter: types the upper-case letter itself and stops the key."""

    def eventFilter(self, watched, event):
        if event.text():
            watched.insert(event.text().upper())
        return True


def wait(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        QCoreApplication.processEvents()


def test_window_as_a_person_sees_it():
    app = ZGuiApplication.CreateInstance(["zelvo-screenshot"])
    window = QWidget()
    window.setWindowTitle("widgetkin")
    layout = QVBoxLayout(window)
    ticks = QLabel("idle ticks: 0")
    opened = QLabel("opened: (nothing)")
    edit = QLineEdit()
    for widget in (ticks, opened, edit):
        widget.setStyleSheet("font-size: 20px")
        layout.addWidget(widget)
    window.resize(520, 170)
    window.move(40, 40)
    window.show()

    count = [0]

    def tick():
        count[0] += 1
        ticks.setText("idle ticks: %d" % count[0])
        return count[0] < 25

    support = ZGuiIdleCallbackSupport(lambda idle_id: ticks.setText(ticks.text() + " (done, id %d)" % idle_id))
    support.AddCallback(tick, 0)
    app.SetFileOpenCallback(lambda path: opened.setText("opened: " + path))
    helper.post_file_open(OPENED)

    upstream = UpperCase()
    typed = ZGuiByTypeEventFilter(upstream, edit)
    typed.SetValidEventTypes([int(QEvent.Type.KeyPress.value)])
    edit.installEventFilter(typed)
    QTest.qWaitForWindowExposed(window)
    edit.setFocus()
    QTest.keyClicks(edit, "hello idle")
    wait(1.0)

    assert count[0] == 25 and ticks.text() == "idle ticks: 25 (done, id 1)"
    assert opened.text() == "opened: " + OPENED
    assert edit.text() == "HELLO IDLE"

    # The window's face on the screen is the window's own rendering.
    captured_face(window, "widgetkin")
