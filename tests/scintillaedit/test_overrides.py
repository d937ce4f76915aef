"""Python subclasses of the widgets: reimplemented virtuals called from native
code, explicit calls through the class, defaults after a raising override,
tracing and ownership."""

import re

import pytest

from PyQt6 import sip
from PyQt6.QtCore import QEvent, QSize, Qt
from PyQt6.QtGui import QKeyEvent
from PyQt6.QtTest import QTest
from PyQt6.QtWidgets import QApplication, QWidget

from scintillaedit import ScintillaDocument, ScintillaEdit, ScintillaEditBase

from conftest import spin

SCI_GETLENGTH = 2006


class Recording(ScintillaEdit):
    def __init__(self):
        super().__init__()
        self.keys, self.events, self.sends = [], 0, []

    def keyPressEvent(self, event):
        self.keys.append(event.key())
        if event.key() != Qt.Key.Key_X:
            super().keyPressEvent(event)

    def event(self, event):
        self.events += 1
        return super().event(event)

    def sizeHint(self):
        return QSize(123, 45)

    def send(self, message, w=0, l=0):
        self.sends.append(message)
        return -7


def test_reimplementations_receive_the_native_calls(app):
    e = Recording()
    e.show()
    QTest.qWaitForWindowExposed(e)
    e.setFocus()
    QTest.keyClicks(e, "axb")
    assert e.keys == [Qt.Key.Key_A, Qt.Key.Key_X, Qt.Key.Key_B]
    assert bytes(e.get_text(10)) == b"ab"  # the library typed only what the override passed on
    assert e.events > 0
    assert e.sizeHint() == QSize(123, 45)
    host = QWidget()
    e.setParent(host)
    assert e.sizeHint() == QSize(123, 45)


def test_explicit_calls_reach_the_library(app):
    e = Recording()
    e.set_text(b"four")
    assert e.send(SCI_GETLENGTH) == -7
    assert ScintillaEditBase.send(e, SCI_GETLENGTH) == 4
    assert e.get_length() == 4 and e.sends == [SCI_GETLENGTH]  # members go straight to the core
    ScintillaEdit.keyPressEvent(e, QKeyEvent(QEvent.Type.KeyPress, Qt.Key.Key_Z, Qt.KeyboardModifier.NoModifier, "z"))
    assert bytes(e.get_text(10)).startswith(b"z")
    e.scrollContentsBy(5, 5)  # the library's own does nothing


class Raising(ScintillaEditBase):
    def sizeHint(self):
        raise ValueError("no size")

    def event(self, event):
        if event.type() == QEvent.Type.User:
            raise ValueError("no event")
        return super().event(event)

    def focusNextPrevChild(self, forward):
        return "not a bool"


def test_defaults_after_a_raising_override(app, excepthook):
    e = Raising()
    hint = QApplication.style()  # noqa: F841  (keeps the style alive)
    assert e.sizeHint is not None
    e.adjustSize()
    assert any(isinstance(x, ValueError) for x in excepthook)
    excepthook.clear()
    QApplication.sendEvent(e, QEvent(QEvent.Type.User))
    assert any(str(x) == "no event" for x in excepthook)
    excepthook.clear()  # the tracebacks hold the editor


def test_trace_mask_shows_the_texts(app, capfd):
    sip.settracemask(0x3F)
    try:
        e = ScintillaEdit()
        e.get_current_pos()
        d = ScintillaDocument()
        d.length()
        del e, d
    finally:
        sip.settracemask(0)
    lines = capfd.readouterr().err.splitlines()
    for pattern in [r"init_type_ScintillaEdit\(\)", r"sipScintillaEdit::sipScintillaEdit\(::QWidget\*\) \(this=0x[0-9a-f]+\)",
                    r"meth_ScintillaEdit_get_current_pos\(\)", r"meth_ScintillaDocument_length\(\)",
                    r"dealloc_ScintillaEdit\(\)", r"sipScintillaEdit::~sipScintillaEdit\(\) \(this=0x[0-9a-f]+\)",
                    r"init_type_ScintillaDocument\(\)"]:
        assert any(re.fullmatch(pattern, line) for line in lines), pattern


def test_parented_editor_dies_with_its_last_reference(app):
    host = QWidget()
    e = ScintillaEdit(host)
    assert e.parent() is host and sip.ispyowned(e)
    gone = []
    e.destroyed.connect(lambda: gone.append(1))
    del e
    assert gone == [1] and host.findChildren(ScintillaEdit) == []


def test_keyword_parent_is_not_taken(app):
    with pytest.raises(TypeError):
        ScintillaEdit(parent=QWidget())


def test_get_doc_wrapper_owns_nothing_and_is_invalidated(app):
    e = ScintillaEdit()
    e.set_text(b"abc")
    doc = e.get_doc()
    assert not sip.ispyowned(doc)
    del doc
    assert e.get_doc().length() == 3
    doc = e.get_doc()
    del e
    spin()
    assert sip.isdeleted(doc)
    with pytest.raises(RuntimeError):
        doc.length()


def test_document_subclass_sees_its_events(app):
    class Doc(ScintillaDocument):
        seen = 0

        def event(self, event):
            Doc.seen += 1
            return super().event(event)

    d = Doc()
    QApplication.sendEvent(d, QEvent(QEvent.Type.User))
    assert Doc.seen == 1
