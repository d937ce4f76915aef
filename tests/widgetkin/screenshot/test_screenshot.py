"""What a person sees: a window driven by the widgetkin helpers on a real X
server (Xvfb), captured from the screen with ImageMagick's import.

Run by the suite "widgetkin-screenshot" under xvfb-run; the picture is saved
as $ZELVO_SCREENSHOT_DIR/widgetkin.png."""

import os
import subprocess
import time

import pytest

from PyQt6.QtCore import QCoreApplication, QEvent, QObject
from PyQt6.QtGui import QImage
from PyQt6.QtTest import QTest
from PyQt6.QtWidgets import QLabel, QLineEdit, QVBoxLayout, QWidget

import _widgetkin_testhelp as helper
from widgetkin import ZGuiApplication, ZGuiByTypeEventFilter, ZGuiIdleCallbackSupport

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

    out_dir = os.environ.get("ZELVO_SCREENSHOT_DIR", os.getcwd())
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "widgetkin.png")
    subprocess.run(["import", "-window", "root", path], check=True, capture_output=True, timeout=60)
    image = QImage(path)
    assert not image.isNull()
    # The window's face on the screen is the window's own rendering.
    top_left = window.mapToGlobal(window.rect().topLeft())
    on_screen = image.copy(top_left.x(), top_left.y(), window.width(), window.height())
    rendered = window.grab().toImage().convertToFormat(on_screen.format())
    assert on_screen.size() == rendered.size()
    differing = sum(on_screen.pixel(x, y) != rendered.pixel(x, y)
                    for y in range(0, rendered.height(), 4) for x in range(0, rendered.width(), 4))
    assert differing < 0.02 * (rendered.width() // 4) * (rendered.height() // 4)
