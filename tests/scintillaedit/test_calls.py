"""Every API member called from Python: one call per row with values of its
types, the result's type, argument mismatches; and every row again with the
integers a caller may get wrong (negative, zero, far past the document),
which the library refuses or the core takes: never a crash."""

import pytest

from PyQt6.QtCore import QByteArray, QRect
from PyQt6.QtGui import QImage

from scintillaedit import ScintillaDocument, ScintillaEdit

from conftest import cases

XPM = b'/* XPM */\nstatic char *x[] = {"2 2 2 1", "a c #ff0000", "b c None", "ab", "ba"};'
ROWS = {row[1]: row for row in cases.EDIT}


def values(row, integer=1):
    name, types = row[1], row[3]
    image = QImage(40, 40, QImage.Format.Format_RGB32)
    out = []
    for t in types:
        if t == "int":
            out.append(integer)
        elif t == "bool":
            out.append(True)
        elif t == "Optional[str]":
            out.append(XPM if any(check[0] == "xpm" for check in row[6]) else b"ab")
        elif t == "Optional[QPaintDevice]":
            out.append(image)
        elif t == "QRect":
            out.append(QRect(0, 0, 40, 40))
        elif t == "Optional[ScintillaDocument]":
            out.append(None)
    return out, image


def fresh(app):
    e = ScintillaEdit()
    e.resize(300, 200)
    e.set_text(b"hello world\nsecond line\n")
    return e


def expect_type(result, py_type):
    if py_type is None:
        assert result is None
    elif py_type == "int":
        assert type(result) is int
    elif py_type == "bool":
        assert type(result) is bool
    elif py_type == "QByteArray":
        assert type(result) is QByteArray
    elif py_type == "tuple[int, int]":
        assert type(result) is tuple and len(result) == 2 and all(type(v) is int for v in result)
    elif py_type == "Optional[ScintillaDocument]":
        assert isinstance(result, ScintillaDocument)


@pytest.mark.parametrize("name", sorted(ROWS))
def test_each_member_returns_its_type(app, name):
    row = ROWS[name]
    e = fresh(app)
    args, _image = values(row)
    if name == "add_ref_document":
        args = [e.get_doc_pointer()]
    if name == "release_document":
        args = [e.create_document(0, 0)]
    if name in ("register_rgba_image", "marker_define_rgba_image"):
        e.rgba_image_set_width(1)
        e.rgba_image_set_height(1)
        args[-1] = b"\x01\x02\x03\x04"
    if name in ("end_undo_action",):
        e.begin_undo_action()
    if any(check[0] == "autoc" for check in row[6]):
        e.autoc_show(0, b"ab cd")
    try:
        result = getattr(e, name)(*args)
    except ValueError as exc:
        # Only a member with checks refuses, and it says why.
        assert row[6] and str(exc).startswith(name + "(): "), exc
        return
    expect_type(result, row[4])
    if row[4] == "QByteArray":
        assert getattr(e, name)(*args) is not result


def test_declared_types_that_leave_the_native_ones(editor):
    assert type(editor.is_caret_on()) is int and editor.is_caret_on() in (0, 1)
    assert editor.claim_selection() is None
    assert editor.show_caret_at_current_position() is None
    editor.use_pop_up(True)
    editor.use_pop_up(False)
    assert editor.find_text(0, b"world", 0, 30) == (6, 11)
    assert editor.find_text(0, b"absent", 0, 30) == (-1, -1)


@pytest.mark.parametrize("integer", [-1, 0, 10**5, 2**31, 2**62])
def test_every_member_survives_wrong_integers(app, integer):
    refused = []
    for row in cases.EDIT:
        e = fresh(app)
        args, _image = values(row, integer)
        try:
            getattr(e, row[1])(*args)
        except OverflowError:
            assert row[1] in ("find_text", "get_text_range", "format_range")  # their 32-bit positions
        except ValueError as exc:
            assert str(exc).startswith(row[1] + "(): "), exc
            refused.append(row[1])
    assert "get_current_pos" not in refused


@pytest.mark.parametrize("name", ["autoc_show", "get_text", "set_text", "goto_line", "get_current_pos",
                                  "format_range", "set_doc", "find_text", "use_pop_up"])
def test_mismatches_quote_the_signature(editor, name):
    row = ROWS[name]
    method = getattr(editor, name)
    args, _image = values(row)
    text = row[5].split(" -> ")[0]  # sip's report leaves out the result
    with pytest.raises(TypeError) as err:
        method(*args, 1)
    assert str(err.value).startswith(text), err.value
    if args:
        with pytest.raises(TypeError) as err:
            method(*args[:-1])
        assert str(err.value).startswith(text)
        with pytest.raises(TypeError) as err:
            method(*([object()] * len(args)))
        assert str(err.value).startswith(text)
    with pytest.raises(TypeError, match="keyword"):
        method(x=1)


def test_class_call_with_an_editor_or_not(editor):
    assert ScintillaEdit.get_length(editor) == editor.get_length()
    with pytest.raises(TypeError):
        ScintillaEdit.get_length(5)


def test_integers_beyond_64_bits_are_refused(editor):
    with pytest.raises((TypeError, OverflowError)):
        editor.goto_pos(2**64)
