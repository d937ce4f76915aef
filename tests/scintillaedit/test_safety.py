"""What the binding refuses before the library reads caller data: lengths
past their text, image data that is not what the library expects, text
arguments that are not str/bytes/None, handles the library never handed
out; and the core's own preconditions."""

import pytest

from PyQt6 import sip
from PyQt6.QtCore import QByteArray

from scintillaedit import ScintillaDocument, ScintillaEdit

from conftest import SAMPLE

XPM = b'/* XPM */\nstatic char *x[] = {"2 2 2 1", "a c #ff0000", "b c None", "ab", "ba"};'


@pytest.mark.parametrize("name, minimum", [
    ("search_in_target", -1), ("replace_target", -1), ("replace_target_re", -1), ("replace_target_minimal", -1),
    ("replace_rectangular", 0), ("copy_text", 0), ("add_text", 0), ("add_styled_text", 0), ("append_text", 0),
    ("change_insertion", 0), ("set_styling_ex", 0),
])
def test_lengths_are_checked_against_their_text(editor, name, minimum):
    method = getattr(editor, name)
    editor.target_whole_document()
    for length in (3, 2**40, minimum - 1):
        with pytest.raises(ValueError, match=name):
            method(length, b"ab")
    with pytest.raises(ValueError):
        method(1, None)
    before = bytes(editor.get_text(100))
    with pytest.raises(ValueError):
        method(100, b"x")
    assert bytes(editor.get_text(100)) == before


def test_a_length_within_the_text_passes(editor):
    editor.append_text(2, b"abcdef")
    assert bytes(editor.get_text(100)).endswith(b"\nab")
    editor.set_text(b"")
    editor.add_text(3, "xyz")
    assert bytes(editor.get_text(10)) == b"xyz"


@pytest.mark.parametrize("data", [b"AAAAAAAAAAAAAAAA", b"", b"/* XPM */ {\"2 2 1 1\", \"a c #f00\", \"aa\"}",
                                  b'/* XPM */ {"2 1 1 1", "a c #f00", "ab"}', b'/* XPM */ {"9999999 1 1 1"}'])
def test_images_take_xpm_text_only(editor, data):
    for method in (editor.register_image, editor.marker_define_pixmap):
        with pytest.raises(ValueError, match="XPM"):
            method(1, data)
    editor.register_image(1, XPM)
    editor.marker_define_pixmap(1, XPM)


def test_rgba_images_are_sized_by_the_current_width_and_height(editor):
    editor.rgba_image_set_width(4)
    editor.rgba_image_set_height(2)
    for method in (editor.register_rgba_image, editor.marker_define_rgba_image):
        with pytest.raises(ValueError, match="32 bytes"):
            method(1, b"\0" * 31)
        method(1, b"\xff" * 32)


def test_style_bytes_must_cover_the_text(editor):
    editor.margin_set_text(0, b"four")
    editor.annotation_set_text(0, b"six ch")
    with pytest.raises(ValueError, match="4 style bytes"):
        editor.margin_set_styles(0, b"\1\1")
    with pytest.raises(ValueError, match="6 style bytes"):
        editor.annotation_set_styles(0, b"\1")
    editor.margin_set_styles(0, b"\1\2\3\4")
    assert bytes(editor.margin_get_styles(0)) == b"\1\2\3\4"


@pytest.mark.parametrize("value", [bytearray(b"ab"), memoryview(b"abc")[1:], QByteArray(b"ab"), 5])
def test_text_takes_str_bytes_or_none_only(editor, value):
    with pytest.raises(TypeError, match=r"set_text\(self, text: Optional\[str\]\)"):
        editor.set_text(value)
    editor.set_text(None)
    editor.set_text("ascii")
    editor.set_text("caf\u00e9".encode())
    assert bytes(editor.get_text(10)) == "caf\u00e9".encode()


def test_a_str_goes_as_utf8_and_one_without_that_form_is_refused(editor):
    for text in ["caf\u00e9", "\u4e2d\U0001f600"]:
        editor.set_text(text)
        assert bytes(editor.get_text(20)) == text.encode()
    editor.append_text(2, "\u00e9")
    assert bytes(editor.get_text(20)).endswith("\u00e9".encode())
    with pytest.raises(UnicodeEncodeError):
        editor.set_text("a\ud800")
    assert bytes(editor.get_text(20)).endswith("\u00e9".encode())  # (nothing was set)


def test_handles_must_come_from_the_library(editor):
    for name in ("set_doc_pointer", "add_ref_document", "release_document"):
        with pytest.raises(ValueError, match="not a document"):
            getattr(editor, name)(0x12345678)
    for call in (lambda: editor.set_i_lexer(0x1000), lambda: editor.private_lexer_call(1, 0x1000)):
        with pytest.raises(ValueError, match="must be 0"):
            call()
    with pytest.raises(ValueError):
        editor.release_document(editor.get_doc_pointer())  # shown, but no reference was taken
    handle = editor.create_document(0, 0)
    other = ScintillaEdit()
    other.set_doc_pointer(handle)
    editor.release_document(handle)
    other.append_text(2, b"ok")
    assert bytes(other.get_text(5)) == b"ok"
    with pytest.raises(ValueError):
        editor.release_document(handle)
    editor.set_doc_pointer(0)
    with pytest.raises(ValueError):
        ScintillaDocument(None, sip.voidptr(0x12345678))
    shared = ScintillaDocument(None, sip.voidptr(handle))
    assert shared.length() == 2


def test_core_preconditions_are_refused(editor):
    for call, text in [(lambda: editor.autoc_complete(), "autocompletion"),
                       (lambda: editor.set_main_selection(3), "not a selection"),
                       (lambda: editor.end_undo_action(), "undo action"),
                       (lambda: editor.set_scroll_width(0), "greater than 0"),
                       (lambda: editor.insert_text(1000, b"x"), "position"),
                       (lambda: editor.style_set_fore(300, 0), "style")]:
        with pytest.raises(ValueError, match=text):
            call()
    editor.insert_text(-1, b"at caret")


def test_no_application_no_widget():
    from conftest import run_python
    proc = run_python("import scintillaedit\ntry:\n    scintillaedit.ScintillaEdit()\nexcept RuntimeError as e:\n"
                      "    print(e)\n")
    assert proc.returncode == 0 and "QApplication" in proc.stdout


def test_32_bit_positions(editor):
    editor.set_text(b"x" * 50)
    assert bytes(editor.get_text_range(10, 2**31 - 1)) == b"x" * 40
    assert editor.find_text(0, b"xx", 40, 2**31 - 1) == (40, 42)
    with pytest.raises((TypeError, OverflowError)):
        editor.get_text_range(0, 2**31)


@pytest.mark.parametrize("name, args", [
    ("call_tip_show", (0, None)), ("autoc_stops", (None,)), ("autoc_set_fill_ups", (None,)),
    ("get_representation", (None,)), ("clear_representation", (None,)), ("change_insertion", (0, None)),
    ("get_property", (None,)), ("get_property_expanded", (None,)), ("get_property_int", (None, 0)),
    ("search_next", (0, None)), ("search_prev", (0, None)), ("search_in_target", (0, None)),
    ("replace_target", (0, None)), ("replace_target_re", (0, None)), ("text_width", (0, None)),
    ("set_property", (None, b"v")), ("set_property", (b"k", None)),
])
def test_texts_the_library_reads_refuse_none(editor, name, args):
    editor.target_whole_document()
    with pytest.raises(TypeError, match=r"%s\(\): \w+ must be str or bytes, not None" % name):
        getattr(editor, name)(*args)
    getattr(editor, name)(*[b"" if a is None else a for a in args])


@pytest.mark.parametrize("name", ["word_start_position", "word_end_position"])
def test_word_ends_take_positions_of_the_document(editor, name):
    for pos in (-1, len(SAMPLE) + 1, 2**63 - 1, -2**63):
        with pytest.raises(ValueError, match="not a position"):
            getattr(editor, name)(pos, True)
    assert getattr(editor, name)(2, True) == (0 if name == "word_start_position" else 5)


def test_fold_walks_take_lines_of_the_document(editor):
    for line in (-1, 3, 2**31, -2**63):
        for call in (lambda: editor.expand_children(line, 0), lambda: editor.get_last_child(line, -1),
                     lambda: editor.fold_line(line, 0)):
            with pytest.raises(ValueError, match="not a line"):
                call()
    assert editor.get_last_child(0, -1) == 0
    editor.fold_line(0, 0)


def test_range_pointer_takes_a_range_of_the_document(editor):
    editor.set_text(b"abcdef")
    for position, length in ((-1, 2), (-2**63, -1), (7, 0), (2**63 - 1, 1), (0, -1), (2, -2**63)):
        with pytest.raises(ValueError):
            editor.get_range_pointer(position, length)
    assert editor.get_range_pointer(2, 3) != 0


@pytest.mark.parametrize("name", [
    "event", "paintEvent", "wheelEvent", "focusInEvent", "focusOutEvent", "resizeEvent", "keyPressEvent",
    "mousePressEvent", "mouseReleaseEvent", "mouseDoubleClickEvent", "mouseMoveEvent", "contextMenuEvent",
    "dragEnterEvent", "dragLeaveEvent", "dragMoveEvent", "dropEvent", "inputMethodEvent",
])
def test_event_handlers_refuse_none(editor, name):
    with pytest.raises(TypeError, match=name):
        getattr(editor, name)(None)


def test_document_styling_stays_within_the_text(app):
    doc = ScintillaDocument()
    doc.insert_string(0, b"abc")
    doc.start_styling(1)
    for length in (3, 2**31 - 1):
        assert not doc.set_style_for(length, 1)
    assert not doc.set_styles(3, b"\1" * 4)
    assert doc.set_style_for(2, 1) and doc.style_at(2) == "\1"
    doc.start_styling(0)
    assert doc.set_styles(3, b"\2\2\2") and doc.get_end_styled() == 3


def test_document_positions_at_the_ends_of_int(app):
    doc = ScintillaDocument()
    doc.insert_string(0, b"a\r\nb")
    assert doc.is_cr_lf(1) and not doc.is_cr_lf(2)
    for pos in (2**31 - 1, -2**31, 4, 3):
        assert not doc.is_cr_lf(pos)


# The C++11 regular-expression engine recurses once per term of the pattern
# and once per character a match spans: with the thread's own stack, each of
# these searches killed the process.
DEEP_SEARCHES = '''
from PyQt6.QtWidgets import QApplication
from scintillaedit import ScintillaEdit
app = QApplication(["deep"])
e = ScintillaEdit()
RX = 0x200000 | 0x800000  # SCFIND_REGEXP | SCFIND_CXX11REGEX
n = 200000
e.set_text(b"x" * n + b"z\\n")
print(e.find_text(RX, b"(x|y)*z", 0, n + 1))
e.set_search_flags(RX)
e.target_whole_document()
print(e.search_in_target(7, b"(x|y)*z"), e.get_target_start(), e.get_target_end())
e.goto_pos(0)
e.search_anchor()
print(e.search_next(RX, b"(x|y)*z"), e.get_selection_end())
long_pattern = b"x" * 300000 + b"q"
print(e.search_next(RX, long_pattern), e.search_prev(RX, long_pattern))
'''


def test_regular_expression_searches_that_recurse_deeply():
    from conftest import run_python
    # hundreds of thousands of steps each: minutes under the sanitizers on a busy machine
    proc = run_python(DEEP_SEARCHES, timeout=600)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split("\n")[:4] == ["(0, 200001)", "0 0 200001", "0 200001", "-1 -1"]


# The core's C++11-regex search copies a match into fixed slots, the whole
# match and nine groups: a pattern of ten groups or more wrote past them (the
# answer came back short and the process died later). Each search member runs
# the table in a process of its own.
GROUP_SEARCHES = r'''
from PyQt6.QtWidgets import QApplication
from scintillaedit import ScintillaEdit
app = QApplication(["groups"])
e = ScintillaEdit()
RX, POSIX, CXX11 = 0x200000, 0x400000, 0x800000
TEXT = b"abcdefghijkl"

def groups(n, open_=b"(", close=b")"):
    return b"".join(open_ + bytes([97 + i]) + close for i in range(n))

def search(flags, pattern):
    """(start, end) of what the member finds, or 'refused'."""
    try:
        if NAME == "find_text":  # its flags are 32 bits wide
            return e.find_text(flags % 2**32, pattern, 0, e.get_length())
        if NAME == "search_in_target":
            e.set_search_flags(flags)
            e.target_whole_document()
            start = e.search_in_target(len(pattern), pattern)
            return (start, e.get_target_end()) if start >= 0 else (-1, -1)
        e.goto_pos(0 if NAME == "search_next" else e.get_length())
        e.search_anchor()
        start = getattr(e, NAME)(flags, pattern)
        return (start, e.get_selection_end()) if start >= 0 else (-1, -1)
    except ValueError as exc:
        assert "text has more than 9 groups" in str(exc), exc
        return "refused"

CASES = [
    (0, RX | CXX11, groups(9)),
    (0, RX | CXX11, groups(10)),
    (0, RX | CXX11, b"(" * 10 + b"a" + b")" * 10),
    (0, RX | CXX11 | 4 | 2**32, groups(12)),
    (0, RX | CXX11, groups(10, b"(?:")),
    (0, RX | CXX11, b"\\(" * 10 + b"[(]" * 10),
    (0, CXX11, groups(10)),
    (0, RX, groups(10, b"\\(", b"\\)")),
    (0, RX | POSIX, groups(10)),
    (65001, RX | CXX11, groups(9, b"\xe0\x80\xa8", b"\xe0\x80\xa9")),
    (65001, RX | CXX11, groups(10, b"\xe0\x80\xa8", b"\xe0\x80\xa9")),
    (65001, RX | CXX11, groups(10)),
]
for code_page, flags, pattern in CASES:
    e.set_code_page(code_page)
    e.set_text(TEXT)
    print(search(flags, pattern))
# A refused search leaves the groups of the last one for the replacement.
e.set_code_page(0)
e.set_text(TEXT)
print(search(RX | CXX11, groups(9)), search(RX | CXX11, groups(10)))
e.set_target_range(0, 0)
e.replace_target_re(-1, b"\\9\\1")
print(bytes(e.get_text(100)))
'''


@pytest.mark.parametrize("name", ["find_text", "search_in_target", "search_next", "search_prev"])
def test_regular_expressions_of_more_than_nine_groups_are_refused(name):
    from conftest import run_python
    proc = run_python("NAME = %r\n" % name + GROUP_SEARCHES)
    assert proc.returncode == 0, proc.stderr[-2000:]
    # 9 groups are kept; 10 flat, nested or beyond 32-bit flags are refused;
    # groups that keep nothing, escaped and bracketed parentheses, a literal
    # search and the core's own engine (which refuses a tenth group itself) go
    # on; in a UTF-8 document the core reads a malformed sequence as "(".
    assert proc.stdout.split("\n") == [
        "(0, 9)", "refused", "refused", "refused", "(0, 10)", "(-1, -1)", "(-1, -1)", "(-1, -1)", "(-1, -1)",
        "(0, 9)", "refused", "refused",
        "(0, 9) refused", "b'iaabcdefghijkl'", ""]


# five lines; their characters take one to four bytes (and two UTF-16 units)
INDEXED = "a\n\u00e9\u20ac\n\U0001F600x\nlast".encode()


def index_starts(text, kind):
    """Where each line and the end start, in UTF-32 (1) or UTF-16 (2) units."""
    lines = text.decode().split("\n")
    units = [len(line + "\n") if kind == 1 else len((line + "\n").encode("utf-16-le")) // 2 for line in lines]
    units[-1] -= 1
    starts = [0]
    for n in units:
        starts.append(starts[-1] + n)
    return starts


@pytest.mark.parametrize("allocated", [0, 1, 2, 3])
def test_line_character_indexes_are_read_once_allocated(editor, allocated):
    editor.set_code_page(65001)
    editor.set_text(INDEXED)
    for kind in (1, 2):
        if allocated & kind:
            editor.allocate_line_character_index(kind)
    assert editor.get_line_character_index() == allocated
    for kind in (0, 1, 2, 3, -1, 4, 2**31, -2**63):
        if kind in (1, 2) and allocated & kind:
            continue
        for line in (0, 1, 2, 3, 4):
            with pytest.raises(ValueError, match="not a line character index the document keeps"):
                editor.index_position_from_line(line, kind)
        for pos in (0, 3, 100):
            with pytest.raises(ValueError, match="not a line character index the document keeps"):
                editor.line_from_index_position(pos, kind)


@pytest.mark.parametrize("kind", [1, 2])
def test_line_character_indexes_answer_every_line_and_position(editor, kind):
    editor.set_code_page(65001)
    editor.set_text(INDEXED)
    editor.allocate_line_character_index(kind)
    starts = index_starts(INDEXED, kind)
    count = editor.get_line_count()
    assert len(starts) == count + 1
    # every line, and the line count for the end of the text
    assert [editor.index_position_from_line(line, kind) for line in range(count + 1)] == starts
    for line in (-1, count + 1, 2**31, 2**32 + 1, -2**63, 2**63 - 1):
        with pytest.raises(ValueError, match="not a line of the document nor the line count"):
            editor.index_position_from_line(line, kind)
    for line in range(count):
        for pos in range(starts[line], starts[line + 1]):
            assert editor.line_from_index_position(pos, kind) == line
    # past either end: the first line, the last (a position past 2**31 once wrapped to line 0)
    for pos, line in ((-1, 0), (-2**63, 0), (starts[-1], count - 1), (2**31, count - 1), (2**32 + 1, count - 1),
                      (2**63 - 1, count - 1)):
        assert editor.line_from_index_position(pos, kind) == line
    editor.release_line_character_index(kind)
    with pytest.raises(ValueError):
        editor.index_position_from_line(1, kind)


def test_marker_walks_take_any_start_line_at_once(editor):
    editor.set_text(b"a\nb\nc\nd\ne")
    editor.marker_add(1, 3)
    # (the core walked down every line number from the start: 5 s, a minute
    # under ASan; bench/scintillaedit_calls.py times these walks)
    assert editor.marker_previous(2**31 - 1, 1 << 3) == 1
    assert editor.marker_previous(2**31 - 1, 1 << 4) == -1
    assert editor.marker_next(2**31 - 1, 1 << 3) == -1
    assert [editor.marker_previous(line, 1 << 3) for line in (-1, 0, 1, 2, 4, 5, 100)] == [-1, -1, 1, 1, 1, 1, 1]
    assert [editor.marker_next(line, 1 << 3) for line in (-1, 0, 1, 2, 5)] == [1, 1, 1, -1, -1]
    for line in (2**31, -2):
        with pytest.raises(ValueError, match="line_start is outside -1 to 2147483647"):
            editor.marker_previous(line, 1 << 3)


def test_display_lines_refuse_negative_lines(editor):
    # With lines hidden the core reads a negative line before its table and aborts.
    editor.set_text(b"def f():\n    a = 1\n    b = 2\nx = 3\n")
    editor.hide_lines(1, 2)
    for line in (-1, -2**31, -2**63):
        for call in (editor.visible_from_doc_line, editor.ensure_visible_enforce_policy):
            with pytest.raises(ValueError, match="line must not be negative"):
                call(line)
    assert [editor.visible_from_doc_line(line) for line in (0, 3, 4, 2**31)] == [0, 1, 2, 3]
    editor.ensure_visible_enforce_policy(2**31)


def test_a_loader_leaves_the_view_its_lines(editor):
    # The core's loader message gave the view a fold table of one line: once
    # lines were hidden, the next edits aborted the process.
    editor.set_text(b"a\nb\nc\nd\n")
    editor.hide_lines(1, 1)
    assert editor.create_loader(0, 0) != 0
    assert editor.visible_from_doc_line(100) == editor.get_line_count() == 5
    editor.hide_lines(1, 1)
    editor.set_text(b"x")
    editor.set_text(b"a\nb\nc\n")
    assert bytes(editor.get_text(10)) == b"a\nb\nc\n"
    with pytest.raises(ValueError, match="bytes is outside 0 to 268435456"):
        editor.create_loader(-1, 0)


def test_styling_lengths_near_the_end_of_int64(editor):
    # end styled + length overflowed and passed the check: the core styled on for ever
    editor.start_styling(0, 0)
    editor.set_styling(3, 1)
    for length in (2**63 - 1, 2**63 - 3, len(SAMPLE) - 2):
        with pytest.raises(ValueError, match="run past the end of the document"):
            editor.set_styling(length, 1)
    editor.set_styling(len(SAMPLE) - 3, 2)
    assert editor.get_end_styled() == len(SAMPLE)
