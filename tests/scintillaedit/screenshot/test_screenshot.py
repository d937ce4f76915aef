"""What a person sees: a real Python file in the editor, styled by the core's
Python lexer, on a real X server (Xvfb), captured from the screen with
ImageMagick's import.

Run by the suite "scintillaedit-screenshot" under xvfb-run; the picture is
saved as $ZELVO_SCREENSHOT_DIR/scintillaedit.png. ZELVO_SCREENSHOT_SOURCE
names the file shown (default: the standard library's tokenize.py)."""

import os
import re
import sys
import time
import tokenize

import pytest

from PyQt6.QtCore import QCoreApplication
from PyQt6.QtGui import QColor
from PyQt6.QtTest import QTest
from PyQt6.QtWidgets import QApplication

from scintillaedit import ScintillaEdit

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from screencapture import captured_face  # noqa: E402

pytestmark = pytest.mark.skipif(os.environ.get("QT_QPA_PLATFORM") != "xcb" or not os.environ.get("DISPLAY"),
                                reason="needs an X server (run under xvfb-run)")

SCI_SETLEXER = 4001
SCLEX_PYTHON = 2
KEYWORD_STYLE = 5  # the Python lexer's keyword style
COMMENT_STYLE = 1
KEYWORD_COLOUR = QColor(0, 0, 200)
COMMENT_COLOUR = QColor(0, 128, 0)
TRIPLE_STYLE = 6
STRING_COLOUR = QColor(150, 0, 150)


def bgr(colour):
    return colour.red() | colour.green() << 8 | colour.blue() << 16


def wait(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        QCoreApplication.processEvents()


def test_editor_as_a_person_sees_it():
    app = QApplication.instance() or QApplication(["zelvo-screenshot"])
    path = os.environ.get("ZELVO_SCREENSHOT_SOURCE", tokenize.__file__)
    with open(path, "rb") as f:
        source = f.read()
    e = ScintillaEdit()
    e.setWindowTitle("scintillaedit: " + os.path.basename(path))
    e.set_text(source)
    e.send(SCI_SETLEXER, SCLEX_PYTHON)
    e.set_keywords(0, b"and as assert break class continue def del elif else except finally for from global "
                      b"if import in is lambda not or pass raise return try while with yield None True False")
    e.style_set_font(32, b"DejaVu Sans Mono")
    e.style_set_size(32, 11)
    e.style_clear_all()
    e.style_set_fore(KEYWORD_STYLE, bgr(KEYWORD_COLOUR))
    e.style_set_bold(KEYWORD_STYLE, True)
    e.style_set_fore(COMMENT_STYLE, bgr(COMMENT_COLOUR))
    e.set_margin_type_n(0, 1)
    e.set_margin_width_n(0, e.text_width(33, b"_9999"))
    e.style_set_fore(TRIPLE_STYLE, bgr(STRING_COLOUR))
    e.colourise(0, -1)
    e.set_first_visible_line(max(e.line_from_position(source.index(b"import ")) - 2, 0))
    e.resize(760, 440)
    e.move(20, 30)
    e.show()
    QTest.qWaitForWindowExposed(e)
    wait(1.0)

    keyword_at = source.index(b"import ")
    assert e.get_style_at(keyword_at) == KEYWORD_STYLE
    comment = re.search(rb"(?m)^[ \t]*(#)", source)
    if comment:
        assert e.get_style_at(comment.start(1)) == COMMENT_STYLE

    on_screen = captured_face(e, "scintillaedit")
    # Keywords are on the screen in their colour.
    def keyword_blue(pixel):
        c = QColor(pixel)
        return c.blue() > 150 and c.red() < 90 and c.green() < 90

    blue = sum(keyword_blue(on_screen.pixel(x, y)) for y in range(on_screen.height()) for x in range(on_screen.width()))
    assert blue > 30
