"""Real editing against Python's bytes: text changes, search and replace,
undo, markers, styling by the container and by the core's Python lexer,
printing onto an image, and one document shown by two editors."""

import random

import pytest

from PyQt6.QtCore import QRect
from PyQt6.QtGui import QColor, QImage

from scintillaedit import ScintillaDocument, ScintillaEdit

SCI_SETLEXER = 4001
SCLEX_PYTHON = 2


def text(e):
    return bytes(e.get_text(e.get_length()))


def test_random_edits_follow_bytes(editor):
    rng = random.Random(7)
    ref = b"hello world\nsecond line\n"
    for _ in range(300):
        op = rng.randrange(4)
        piece = bytes(rng.choice(b"ab \n\xc3\xa9xyz") for _ in range(rng.randrange(1, 6)))
        if op == 0:
            pos = rng.randrange(len(ref) + 1)
            editor.insert_text(pos, piece)
            ref = ref[:pos] + piece + ref[pos:]
        elif op == 1:
            editor.append_text(len(piece), piece)
            ref += piece
        elif op == 2 and ref:
            start = rng.randrange(len(ref))
            length = rng.randrange(len(ref) - start + 1)
            editor.delete_range(start, length)
            ref = ref[:start] + ref[start + length:]
        else:
            start = rng.randrange(len(ref) + 1)
            end = rng.randrange(start, len(ref) + 1)
            editor.set_sel(start, end)
            editor.replace_sel(piece)
            ref = ref[:start] + piece + ref[end:]
        assert editor.get_length() == len(ref)
    assert text(editor) == ref
    assert bytes(editor.get_text_range(3, 9)) == ref[3:9]
    assert bytes(editor.get_text(5)) == ref[:5]
    assert bytes(editor.get_text(2**45)) == ref


def test_search_and_replace_in_target_follow_bytes(editor):
    ref = b"one two one three one"
    editor.set_text(ref)
    editor.target_whole_document()
    found = editor.search_in_target(3, b"one")
    assert found == ref.find(b"one")
    hits = []
    start = 0
    while True:
        editor.set_target_range(start, editor.get_length())
        pos = editor.search_in_target(3, b"one")
        if pos < 0:
            break
        hits.append(pos)
        editor.replace_target(4, b"ONE!")
        start = editor.get_target_end()
    assert text(editor) == ref.replace(b"one", b"ONE!")
    assert hits[0] == 0 and len(hits) == ref.count(b"one")
    editor.set_target_range(0, 4)
    assert editor.replace_target_minimal(4, b"ONCE") == 4
    assert text(editor).startswith(b"ONCE")


def test_undo_redo_and_grouping(editor):
    editor.set_text(b"")
    editor.empty_undo_buffer()
    editor.append_text(1, b"a")
    editor.begin_undo_action()
    editor.append_text(1, b"b")
    editor.append_text(1, b"c")
    editor.end_undo_action()
    assert text(editor) == b"abc" and editor.can_undo()
    editor.undo()
    assert text(editor) == b"a"
    editor.redo()
    assert text(editor) == b"abc"
    editor.undo()
    editor.undo()
    assert text(editor) == b"" and not editor.can_undo() and editor.can_redo()


def test_markers(editor):
    editor.marker_define(3, 0)
    handle = editor.marker_add(1, 3)
    assert editor.marker_get(1) == 1 << 3
    assert editor.marker_line_from_handle(handle) == 1
    assert editor.marker_next(0, 1 << 3) == 1
    assert editor.marker_number_from_line(1, 0) == 3 and editor.marker_number_from_line(1, 1) == -1
    assert editor.marker_handle_from_line(1, 0) == handle
    editor.insert_text(0, b"new\n")
    assert editor.marker_line_from_handle(handle) == 2
    editor.marker_delete_handle(handle)
    assert editor.marker_get(2) == 0 and editor.marker_handle_from_line(2, 0) == -1


def test_container_styling(editor):
    editor.start_styling(0, 0)
    editor.set_styling(5, 7)
    editor.set_styling_ex(3, b"\x01\x02\xc8")
    assert [editor.get_style_at(i) for i in range(9)][:8] == [7] * 5 + [1, 2, -56]
    assert editor.get_style_index_at(7) == 200
    doc = editor.get_doc()
    assert doc.style_at(7) == "\xc8"  # a style past 127 comes back, as Latin-1
    assert doc.style_at(0) == "\x07"


def test_python_lexer_styles_keywords_and_comments(editor):
    source = b"def f(x):\n    return x  # done\n"
    editor.set_text(source)
    editor.send(SCI_SETLEXER, SCLEX_PYTHON)
    editor.set_keywords(0, b"def return")
    editor.colourise(0, -1)
    keyword = editor.get_style_at(0)
    assert keyword == editor.get_style_at(source.index(b"return"))
    assert keyword != editor.get_style_at(source.index(b"f("))
    comment = editor.get_style_at(source.index(b"# done"))
    assert comment not in (0, keyword)
    assert bytes(editor.get_lexer_language()) == b"python"


def test_format_range_paints_onto_an_image(editor):
    editor.set_text(b"printed text\n" * 5)
    image = QImage(300, 200, QImage.Format.Format_RGB32)
    image.fill(QColor("white"))
    end = editor.format_range(True, image, image, QRect(0, 0, 300, 200), QRect(0, 0, 300, 200), 0,
                              editor.get_length())
    assert end == editor.get_length()
    dark = sum(QColor(image.pixel(x, y)).lightness() < 128 for y in range(0, 60) for x in range(0, 300, 2))
    assert dark > 20


def test_one_document_two_editors(app):
    first, second = ScintillaEdit(), ScintillaEdit()
    first.set_text(b"shared")
    doc = first.get_doc()
    assert first.get_doc() is doc and doc.length() == 6
    second.set_doc(doc)
    second.append_text(4, b" doc")
    assert text(first) == b"shared doc"
    assert second.get_doc_pointer() == first.get_doc_pointer()
    own = ScintillaDocument()
    own.insert_string(0, b"made in Python")
    second.set_doc(own)
    assert text(second) == b"made in Python"
    assert second.get_doc() is own
    del own
    assert text(second) == b"made in Python"  # the editor holds its own reference


@pytest.mark.parametrize("value", [b"x", bytearray(b"x")])
def test_document_members(app, value):
    doc = ScintillaDocument()
    doc.insert_string(0, value)
    doc.insert_string(1, b"\r\nline")
    assert doc.length() == 7 and doc.lines_total() == 2 and doc.is_cr_lf(1)
    assert bytes(doc.get_char_range(0, 3)) == b"x\r\n"
    assert doc.line_start(1) == 3 and doc.line_end(0) == 1
    assert doc.set_style_for(0, 300) and doc.delete_chars(0, 1) and doc.length() == 6
    doc.begin_undo_action()
    doc.insert_string(0, b"ab")
    doc.end_undo_action()
    doc.undo()
    assert doc.length() == 6 and doc.can_redo()
    with pytest.raises(TypeError):
        doc.insert_string(0, "str")
