"""Notifications reach Python as the widget's and the document's signals."""

from PyQt6.QtCore import QByteArray, QPoint, Qt
from PyQt6.QtTest import QTest

from scintillaedit import ScintillaDocument, ScintillaEdit

from conftest import spin

SC_MOD_INSERTTEXT = 0x1


def test_modified_carries_ints_and_the_text(editor):
    seen = []
    editor.modified.connect(lambda *args: seen.append(args))
    editor.insert_text(0, b"abc")
    inserted = [a for a in seen if a[0] & SC_MOD_INSERTTEXT]
    assert inserted
    kind, position, length, lines, text, line, now, prev = inserted[-1]
    assert (position, length, lines) == (0, 3, 0)
    assert type(text) is QByteArray and bytes(text) == b"abc"
    assert all(type(v) is int for v in (kind, position, length, lines, line, now, prev))


def test_save_point_and_lines_added(editor):
    dirty, added = [], []
    editor.savePointChanged.connect(dirty.append)
    editor.linesAdded.connect(added.append)
    editor.set_save_point()
    editor.append_text(2, b"x\n")
    editor.set_save_point()
    assert dirty == [False, True, False] and added == [1]


def test_typing_gives_keys_and_characters(app):
    e = ScintillaEdit()
    e.resize(300, 200)
    e.show()
    QTest.qWaitForWindowExposed(e)
    keys, chars = [], []
    e.keyPressed.connect(lambda event: keys.append(event.text()))
    e.charAdded.connect(chars.append)
    e.setFocus()
    QTest.keyClicks(e, "hi")
    assert keys == ["h", "i"] and chars == [ord("h"), ord("i")]
    assert bytes(e.get_text(10)) == b"hi"


def test_margin_click(app):
    e = ScintillaEdit()
    e.resize(300, 200)
    e.set_text(b"a\nb\nc\n")
    e.set_margin_width_n(1, 30)
    e.set_margin_sensitive_n(1, True)
    e.show()
    QTest.qWaitForWindowExposed(e)
    clicks = []
    e.marginClicked.connect(lambda *args: clicks.append(args))
    spin()
    y = e.point_y_from_position(e.position_from_line(1)) + 2
    QTest.mouseClick(e.viewport(), Qt.MouseButton.LeftButton, Qt.KeyboardModifier.NoModifier, QPoint(5, y))
    spin()
    assert clicks and clicks[0][0] == e.position_from_line(1 if y > 2 else 0) and clicks[0][2] == 1


def test_command_and_scroll_signals(editor):
    commands, scrolled = [], []
    editor.command.connect(lambda w, l: commands.append((w, l)))
    editor.verticalScrolled.connect(scrolled.append)
    editor.event_command(2**40, -5)
    editor.set_text(b"line\n" * 200)
    editor.scrollVertical(10)
    assert commands == [(2**40, -5)] and 10 in scrolled


def test_document_signals(app):
    doc = ScintillaDocument()
    changes, points = [], []
    doc.modified.connect(lambda *args: changes.append(args))
    doc.save_point.connect(points.append)
    doc.insert_string(0, b"text")
    doc.set_save_point()
    inserted = [a for a in changes if a[1] & SC_MOD_INSERTTEXT]
    assert inserted and inserted[0][0] == 0 and bytes(inserted[0][2]) == b"text" and inserted[0][3] == 4
    assert points == [False, True]
    # An editor showing the document changes it: the document's signal follows.
    e = ScintillaEdit()
    e.set_doc(doc)
    e.append_text(1, b"!")
    assert bytes(changes[-1][2]) == b"!" or any(bytes(a[2]) == b"!" for a in changes)


def test_a_dying_editor_emits_nothing(app):
    # The core cancels an open autocompletion list as it goes; by then the
    # widget's own part is gone, and no signal of it may be emitted.
    e = ScintillaEdit()
    e.set_text(b"al")
    e.autoc_show(2, b"alpha beta")
    assert e.autoc_active()
    seen = []
    e.autoCompleteCancelled.connect(lambda: seen.append("cancelled"))
    e.verticalScrolled.connect(seen.append)
    e.verticalRangeChanged.connect(lambda *args: seen.append(args))
    del e
    spin()
    assert seen == []
