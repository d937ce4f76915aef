// The members that have no message in the core: done here for real where the
// work is small (documents, caret state, UTF-8 text, minimal replacement,
// marker queries, brace matching, serialized selections), otherwise kept as
// settings whose getters answer what the setters set.
#include "ScintillaEdit.h"

#include "DocumentRegistry.h"
#include "ScintillaDocument.h"
#include "ScintillaEditOwn.h"
#include "TextParsers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <cstring>

using S = QsciScintillaBase;

// autocompletion
void ScintillaEdit::autoc_set_options(sptr_t options) { own->set("autoc_options", options); }
sptr_t ScintillaEdit::autoc_get_options() { return own->get("autoc_options"); }

// search and target
sptr_t ScintillaEdit::get_target_start_virtual_space() { return own->get("target_start_space"); }
sptr_t ScintillaEdit::get_target_end_virtual_space() { return own->get("target_end_space"); }
void ScintillaEdit::set_target_start_virtual_space(sptr_t space) { own->set("target_start_space", space); }
void ScintillaEdit::set_target_end_virtual_space(sptr_t space) { own->set("target_end_space", space); }

// Trims the common start and end off both texts and replaces the rest. Turning "foo(a, b)" into
// "foo(a, c, b)" finds 7 equal bytes at the start and 2 at the end, so only "c, " is inserted at
// offset 7. Returns the length of the whole new text, not of the inserted part.
sptr_t ScintillaEdit::replace_target_minimal(sptr_t length, const char *text)
{
    // Replaces only what differs between the target and the text, so that
    // markers and styles on the common start and end stay.
    if (!guardTarget()) {
        reject("replace_target_minimal(): the target is not a range of the document");
        return 0;
    }
    // A negative length means that text ends at its NUL. A null text counts as empty, which
    // deletes the target.
    QByteArray replacement(text ? text : "", text ? static_cast<qsizetype>(length < 0 ? std::strlen(text) : length) : 0);
    sptr_t start = core(S::SCI_GETTARGETSTART), end = core(S::SCI_GETTARGETEND);
    QByteArray current = textRange(start, end);
    qsizetype head = 0;
    while (head < current.size() && head < replacement.size() && current[head] == replacement[head])
        ++head;
    // The bounds leave out the head, so that no byte is counted twice. From "aa" to "aaa" the head
    // is 2 and nothing is left for the tail; without the bounds the tail would be 2 as well and
    // the target's end would fall before its start.
    qsizetype tail = 0;
    while (tail < current.size() - head && tail < replacement.size() - head &&
           current[current.size() - 1 - tail] == replacement[replacement.size() - 1 - tail])
        ++tail;
    // The core's target is narrowed to the differing middle for the replacement. With equal texts
    // it is empty and so is the middle.
    core(S::SCI_SETTARGETRANGE, start + head, end - tail);
    QByteArray middle = replacement.mid(head, replacement.size() - head - tail);
    core(S::SCI_REPLACETARGET, middle.size(), reinterpret_cast<sptr_t>(middle.constData()));
    // SCI_REPLACETARGET leaves the target around the middle only. Callers expect it around the
    // whole new text, as after a full replacement.
    core(S::SCI_SETTARGETRANGE, start, start + replacement.size());
    return replacement.size();
}

namespace {

// Tells the two conversions below which way to go: any code page other than UTF-8 is treated as
// Latin-1.
bool isUtf8(const ScintillaEdit *edit)
{
    return edit->core(S::SCI_GETCODEPAGE) == S::SC_CP_UTF8;
}

}  // namespace

// A UTF-8 document's bytes go out as they are. Otherwise each byte is read as a Latin-1 character,
// so the byte E9 becomes C3 A9.
QByteArray ScintillaEdit::target_as_u_t_f8()
{
    QByteArray text = textRange(core(S::SCI_GETTARGETSTART), core(S::SCI_GETTARGETEND));
    return isUtf8(this) ? text : QString::fromLatin1(text).toUtf8();
}

// The reverse of target_as_u_t_f8(): takes UTF-8 and returns bytes in the document's encoding.
// Characters outside Latin-1 cannot be kept when the document is not UTF-8.
QByteArray ScintillaEdit::encoded_from_u_t_f8(const char *utf8)
{
    if (!utf8)
        return QByteArray();
    size_t size = std::strlen(utf8);
    // The limit can only shorten the text: 3 on "hello" takes "hel", while 9 takes all 5 bytes.
    if (own->lengthForEncode >= 0 && static_cast<size_t>(own->lengthForEncode) < size)
        size = static_cast<size_t>(own->lengthForEncode);
    // The limit holds for one conversion; the next call takes its whole string again. A null
    // string returns earlier and leaves the limit pending.
    own->lengthForEncode = -1;
    QByteArray text(utf8, static_cast<qsizetype>(size));
    return isUtf8(this) ? text : QString::fromUtf8(text).toLatin1();
}

// Counts bytes, not characters, and is used up by the next encoded_from_u_t_f8() with a string. A
// negative value means up to the NUL.
void ScintillaEdit::set_length_for_encode(sptr_t bytes) { own->lengthForEncode = bytes; }

// selection, position and caret
void ScintillaEdit::set_caret_line_layer(sptr_t layer) { own->set("caret_line_layer", layer); }
sptr_t ScintillaEdit::get_caret_line_layer() { return own->get("caret_line_layer"); }
void ScintillaEdit::set_selection_layer(sptr_t layer) { own->set("selection_layer", layer); }
sptr_t ScintillaEdit::get_selection_layer() { return own->get("selection_layer"); }
void ScintillaEdit::set_caret_line_highlight_sub_line(bool sub_line) { own->set("caret_line_sub_line", sub_line); }
bool ScintillaEdit::get_caret_line_highlight_sub_line() { return own->get("caret_line_sub_line") != 0; }
bool ScintillaEdit::get_selection_hidden() { return own->selectionHidden; }

// Returns -1 for an index outside the list, so a caller can count up from 0 until it gets -1.
sptr_t ScintillaEdit::get_multi_edge_column(sptr_t which)
{
    return which >= 0 && which < own->edges.size() ? own->edges[static_cast<qsizetype>(which)].first : -1;
}

namespace {

// Whether the selection's anchor end is its start: by position, then by virtual space.
bool anchorFirst(const ScintillaEdit *edit, sptr_t selection)
{
    sptr_t anchor = edit->core(S::SCI_GETSELECTIONNANCHOR, selection);
    sptr_t caret = edit->core(S::SCI_GETSELECTIONNCARET, selection);
    if (anchor != caret)
        return anchor < caret;
    // Decides when both ends share a position. With the anchor at 10 plus 4 virtual spaces and the
    // caret at 10 plus 1, the caret is the start. A full tie counts the anchor as start.
    return edit->core(S::SCI_GETSELECTIONNANCHORVIRTUALSPACE, selection) <=
           edit->core(S::SCI_GETSELECTIONNCARETVIRTUALSPACE, selection);
}

}  // namespace

sptr_t ScintillaEdit::get_selection_n_start_virtual_space(sptr_t selection)
{
    // An index that names no selection answers 0 without reaching the core's per-selection
    // messages.
    if (selection < 0 || selection >= core(S::SCI_GETSELECTIONS))
        return 0;
    return core(anchorFirst(this, selection) ? S::SCI_GETSELECTIONNANCHORVIRTUALSPACE
                                             : S::SCI_GETSELECTIONNCARETVIRTUALSPACE, selection);
}

// The mirror of get_selection_n_start_virtual_space(): the same test with the two messages
// swapped, so start and end can never both read the same end of the selection.
sptr_t ScintillaEdit::get_selection_n_end_virtual_space(sptr_t selection)
{
    if (selection < 0 || selection >= core(S::SCI_GETSELECTIONS))
        return 0;
    return core(anchorFirst(this, selection) ? S::SCI_GETSELECTIONNCARETVIRTUALSPACE
                                             : S::SCI_GETSELECTIONNANCHORVIRTUALSPACE, selection);
}

// Tells whether a caret is shown at all, not the blink phase: the answer stays the same while the
// caret blinks.
bool ScintillaEdit::is_caret_on()
{
    return hasFocus() && core(S::SCI_GETCARETSTYLE) != S::CARETSTYLE_INVISIBLE;
}

// Puts the selected text on the clipboard's separate selection buffer, as X11 has it. Returns
// false where the platform has none or nothing is selected, and then leaves the buffer as it was.
bool ScintillaEdit::claim_selection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !clipboard->supportsSelection() || core(S::SCI_GETSELECTIONEMPTY))
        return false;
    clipboard->setText(QString::fromUtf8(textResult(S::SCI_GETSELTEXT, 0, true)), QClipboard::Selection);
    return true;
}

// Parses the whole string before it touches the editor, so a null or malformed string leaves the
// current selection alone.
void ScintillaEdit::set_selection_serialized(const char *selection_string)
{
    zscintilla::SelectionText parsed;
    if (!selection_string || !zscintilla::parseSelection(selection_string, std::strlen(selection_string), parsed))
        return;
    sptr_t length = core(S::SCI_GETLENGTH);
    // The string may stem from a longer text: position 120 in a document of 80 bytes becomes 80.
    auto clampPos = [length](long long p) { return std::min<sptr_t>(p, length); };
    // Relies on a successful parse giving at least one range.
    const auto &first = parsed.ranges.front();
    // A rectangle is described by one anchor and one caret, from which the core works out the
    // range on each line. Further parsed ranges are not used.
    if (parsed.kind == 'R' || parsed.kind == 'T') {
        core(S::SCI_SETSELECTIONMODE, parsed.kind == 'R' ? S::SC_SEL_RECTANGLE : S::SC_SEL_THIN);
        core(S::SCI_SETRECTANGULARSELECTIONANCHOR, clampPos(first.anchor));
        core(S::SCI_SETRECTANGULARSELECTIONCARET, clampPos(first.caret));
        // Setting a position resets its virtual space to 0, so the spaces must come after both
        // positions.
        core(S::SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, first.anchorSpace);
        core(S::SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, first.caretSpace);
        return;
    }
    core(S::SCI_SETSELECTIONMODE, parsed.kind == 'L' ? S::SC_SEL_LINES : S::SC_SEL_STREAM);
    // Replaces all selections with the first range; the message takes the caret before the anchor.
    core(S::SCI_SETSELECTION, clampPos(first.caret), clampPos(first.anchor));
    // Each added selection becomes the main one, which is why the main selection is set last.
    for (qsizetype i = 1; i < parsed.ranges.size(); ++i)
        core(S::SCI_ADDSELECTION, clampPos(parsed.ranges[i].caret), clampPos(parsed.ranges[i].anchor));
    for (qsizetype i = 0; i < parsed.ranges.size(); ++i) {
        core(S::SCI_SETSELECTIONNANCHORVIRTUALSPACE, i, parsed.ranges[i].anchorSpace);
        core(S::SCI_SETSELECTIONNCARETVIRTUALSPACE, i, parsed.ranges[i].caretSpace);
    }
    core(S::SCI_SETMAINSELECTION, parsed.main);
}

// Inserts the text as a column block. With start column 4, "ab\ncd" puts "ab" at column 4 of the
// first line and "cd" at column 4 of the next. Unlike in replace_target_minimal(), a negative
// length means no text, not a string up to its NUL.
void ScintillaEdit::replace_rectangular(sptr_t length, const char *text)
{
    // The selection's text is replaced by the lines of text, one below the
    // other from the selection's start column.
    QByteArray block(text ? text : "", text ? static_cast<qsizetype>(std::max<sptr_t>(length, 0)) : 0);
    // Groups the deletion, padding, added lines and rows into one step, so a single undo brings
    // the old text back. There must be no return before SCI_ENDUNDOACTION.
    core(S::SCI_BEGINUNDOACTION);
    sptr_t start = core(S::SCI_GETSELECTIONSTART);
    if (!core(S::SCI_GETSELECTIONEMPTY))
        core(S::SCI_REPLACESEL, 0, reinterpret_cast<sptr_t>(""));
    // For a rectangle the start is read again from selection 0 after the deletion has shifted the
    // text.
    if (core(S::SCI_SELECTIONISRECTANGLE))
        start = core(S::SCI_GETSELECTIONNSTART, 0);
    sptr_t line = core(S::SCI_LINEFROMPOSITION, start);
    sptr_t column = core(S::SCI_GETCOLUMN, start);
    // An empty block still splits into one empty row, so the call then only deletes the selection.
    const QList<QByteArray> rows = block.split('\n');
    sptr_t caret = start;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows are split at '\n' alone; this copy loses the '\r' that a CRLF text leaves at its
        // end.
        QByteArray row = rows[i];
        if (row.endsWith('\r'))
            row.chop(1);
        // One line end is enough, as the rows go down one line at a time. Later rows find the line
        // that this one added.
        if (line + i >= core(S::SCI_GETLINECOUNT)) {
            QByteArray eol = core(S::SCI_GETEOLMODE) == S::SC_EOL_CRLF ? "\r\n" : core(S::SCI_GETEOLMODE) == S::SC_EOL_CR ? "\r" : "\n";
            core(S::SCI_APPENDTEXT, eol.size(), reinterpret_cast<sptr_t>(eol.constData()));
        }
        // On a line shorter than the column the core returns the line's end. If that is column 2
        // and the block starts at 4, two spaces are put before the row to keep the block straight.
        sptr_t at = core(S::SCI_FINDCOLUMN, line + i, column);
        sptr_t reached = core(S::SCI_GETCOLUMN, at);
        if (reached < column)
            row.prepend(QByteArray(static_cast<qsizetype>(column - reached), ' '));
        // An empty target makes the replacement a pure insertion: text to the right of the column
        // moves along and is not overwritten.
        core(S::SCI_SETTARGETRANGE, at, at);
        core(S::SCI_REPLACETARGET, row.size(), reinterpret_cast<sptr_t>(row.constData()));
        // Includes the padding. The last row's value stays valid for SCI_GOTOPOS, since nothing is
        // inserted after it.
        caret = at + row.size();
    }
    core(S::SCI_GOTOPOS, caret);
    core(S::SCI_ENDUNDOACTION);
}

// folding
sptr_t ScintillaEdit::fold_display_text_get_style() { return own->get("fold_display_text_style"); }
QByteArray ScintillaEdit::get_default_fold_display_text() { return own->texts.value("default_fold_display_text"); }

void ScintillaEdit::set_default_fold_display_text(const char *text)
{
    own->texts.insert("default_fold_display_text", QByteArray(text ? text : ""));
}

// margins, markers and indicators
void ScintillaEdit::indic_set_stroke_width(sptr_t indicator, sptr_t hundredths)
{
    // The width is stored per indicator number, in hundredths: 150 means 1.5.
    own->set(Own::key("indic_stroke", indicator), hundredths);
}

sptr_t ScintillaEdit::indic_get_stroke_width(sptr_t indicator) { return own->get(Own::key("indic_stroke", indicator), 100); }

void ScintillaEdit::marker_set_stroke_width(sptr_t marker_number, sptr_t hundredths)
{
    own->set(Own::key("marker_stroke", marker_number), hundredths);
}

void ScintillaEdit::marker_set_layer(sptr_t marker_number, sptr_t layer) { own->set(Own::key("marker_layer", marker_number), layer); }
sptr_t ScintillaEdit::marker_get_layer(sptr_t marker_number) { return own->get(Own::key("marker_layer", marker_number)); }

// A translucent colour carries its alpha in the top byte: the core takes the
// colour and the marker's alpha apart.
void ScintillaEdit::marker_set_back_translucent(sptr_t marker_number, sptr_t back)
{
    core(S::SCI_MARKERSETBACK, marker_number, back & 0xffffff);
    // For 0x800000ff the core gets the colour 0x0000ff and the alpha 0x80, which is 128 of 255.
    core(S::SCI_MARKERSETALPHA, marker_number, (back >> 24) & 0xff);
}

void ScintillaEdit::marker_set_back_selected_translucent(sptr_t marker_number, sptr_t back)
{
    core(S::SCI_MARKERSETBACKSELECTED, marker_number, back & 0xffffff);
}

void ScintillaEdit::marker_set_fore_translucent(sptr_t marker_number, sptr_t fore)
{
    core(S::SCI_MARKERSETFORE, marker_number, fore & 0xffffff);
}

// Finds the marker with index which among those on the line, lowest number first. If markers 1 and
// 4 are set, the mask is binary 10010: index 0 gives 1, index 1 gives 4 and index 2 gives -1. The
// countdown moves only on set bits, because && skips it for the others.
sptr_t ScintillaEdit::marker_number_from_line(sptr_t line, sptr_t which)
{
    unsigned int mask = static_cast<unsigned int>(core(S::SCI_MARKERGET, line));
    for (int number = 0; number < 32; ++number) {
        if ((mask & (1u << number)) && which-- == 0)
            return number;
    }
    return -1;
}

// The search goes through the handles kept in own->markerHandles, so only markers recorded there
// are found, in the order of that list.
sptr_t ScintillaEdit::marker_handle_from_line(sptr_t line, sptr_t which)
{
    QVector<sptr_t> alive;
    for (sptr_t handle : own->markerHandles) {
        if (core(S::SCI_MARKERLINEFROMHANDLE, handle) >= 0)
            alive.push_back(handle);
    }
    // Handles whose marker is gone answer with a negative line. Storing the filtered list keeps it
    // from growing with deleted markers.
    own->markerHandles = alive;
    for (sptr_t handle : alive) {
        if (core(S::SCI_MARKERLINEFROMHANDLE, handle) == line && which-- == 0)
            return handle;
    }
    return -1;
}

sptr_t ScintillaEdit::brace_match_next(sptr_t pos, sptr_t start_pos)
{
    // As brace_match, but the search for the partner starts at start_pos.
    static const char pairs[] = "()[]{}<>";
    sptr_t length = core(S::SCI_GETLENGTH);
    if (pos < 0 || pos >= length || start_pos < 0 || start_pos >= length)
        return -1;
    char brace = static_cast<char>(core(S::SCI_GETCHARAT, pos));
    // strchr() also matches the terminating NUL, so a NUL byte in the document would pass as a
    // brace; the test for !brace below rules that out.
    const char *at = std::strchr(pairs, brace);
    if (!brace || !at)
        return -1;
    qsizetype index = at - pairs;
    // Partners sit side by side, so flipping the lowest bit finds the other one: '[' at 2 gives
    // ']' at 3, and the reverse. Opening braces have even indexes and search forwards, closing
    // ones backwards.
    char partner = pairs[index ^ 1];
    int direction = (index % 2 == 0) ? 1 : -1;
    // The brace at pos is already counted, so start_pos has to lie beyond it in the search
    // direction. In "(a(b)c)" with pos 0 and start_pos 1, the depth goes to 2 at offset 2, to 1 at
    // 4 and to 0 at 6, which is returned. Starting at 0 would count the first brace twice and find
    // nothing.
    int depth = 1;
    for (sptr_t p = start_pos; p >= 0 && p < length; p += direction) {
        char c = static_cast<char>(core(S::SCI_GETCHARAT, p));
        if (c == brace)
            ++depth;
        else if (c == partner && --depth == 0)
            return p;
    }
    return -1;
}

// annotations, end-of-line annotations, representations
void ScintillaEdit::eol_annotation_set_text(sptr_t line, const char *text)
{
    // A null or empty text removes the entry, so lines without an annotation take no space in the
    // map.
    if (text && *text)
        own->texts.insert(Own::key("eol_text", line), QByteArray(text));
    else
        own->texts.remove(Own::key("eol_text", line));
}

QByteArray ScintillaEdit::eol_annotation_get_text(sptr_t line) { return own->texts.value(Own::key("eol_text", line)); }
void ScintillaEdit::eol_annotation_set_style(sptr_t line, sptr_t style) { own->set(Own::key("eol_style", line), style); }
sptr_t ScintillaEdit::eol_annotation_get_style(sptr_t line) { return own->get(Own::key("eol_style", line)); }
void ScintillaEdit::eol_annotation_set_visible(sptr_t visible) { own->set("eol_visible", visible); }
sptr_t ScintillaEdit::eol_annotation_get_visible() { return own->get("eol_visible"); }
void ScintillaEdit::eol_annotation_set_style_offset(sptr_t style) { own->set("eol_style_offset", style); }
sptr_t ScintillaEdit::eol_annotation_get_style_offset() { return own->get("eol_style_offset"); }

// Drops the texts and styles of all lines, but keeps the visibility and the style offset. The
// loops have no step of their own because erase() already returns the next entry.
void ScintillaEdit::eol_annotation_clear_all()
{
    for (auto it = own->texts.begin(); it != own->texts.end();) {
        it = it.key().startsWith("eol_text:") ? own->texts.erase(it) : std::next(it);
    }
    // The colon matters: "eol_style_offset" shares the prefix up to it and must survive.
    for (auto it = own->ints.begin(); it != own->ints.end();) {
        it = it.key().startsWith("eol_style:") ? own->ints.erase(it) : std::next(it);
    }
}

void ScintillaEdit::clear_all_representations()
{
    // The core clears one character at a time, so the characters that were given a representation
    // are taken from the list kept here.
    for (const QByteArray &character : std::as_const(own->representations))
        core(S::SCI_CLEARREPRESENTATION, reinterpret_cast<sptr_t>(character.constData()));
    own->representations.clear();
    // Without a colon the prefix takes in both "repr_appearance" and "repr_colour" entries, for
    // every character.
    for (auto it = own->ints.begin(); it != own->ints.end();) {
        it = it.key().startsWith("repr_") ? own->ints.erase(it) : std::next(it);
    }
}

void ScintillaEdit::style_set_invisible_representation(sptr_t style, const char *representation)
{
    own->texts.insert(Own::key("invisible", style), QByteArray(representation ? representation : ""));
}

QByteArray ScintillaEdit::style_get_invisible_representation(sptr_t style) { return own->texts.value(Own::key("invisible", style)); }

void ScintillaEdit::set_representation_appearance(const char *encoded_character, sptr_t appearance)
{
    own->set(Own::key("repr_appearance", encoded_character), appearance);
}

sptr_t ScintillaEdit::get_representation_appearance(const char *encoded_character)
{
    return own->get(Own::key("repr_appearance", encoded_character));
}

void ScintillaEdit::set_representation_colour(const char *encoded_character, sptr_t colour)
{
    own->set(Own::key("repr_colour", encoded_character), colour);
}

sptr_t ScintillaEdit::get_representation_colour(const char *encoded_character)
{
    return own->get(Own::key("repr_colour", encoded_character));
}

// undo, change history, commands
void ScintillaEdit::set_change_history(sptr_t change_history) { own->set("change_history", change_history); }
sptr_t ScintillaEdit::get_change_history() { return own->get("change_history"); }
void ScintillaEdit::set_undo_selection_history(sptr_t history) { own->set("undo_selection_history", history); }
sptr_t ScintillaEdit::get_undo_selection_history() { return own->get("undo_selection_history"); }

// Scrolls the caret into view; the result is true even if nothing had to move.
bool ScintillaEdit::show_caret_at_current_position()
{
    core(S::SCI_SCROLLCARET);
    return true;
}

// view
sptr_t ScintillaEdit::get_layout_threads() { return own->get("layout_threads", 1); }
// Zero and negative counts are stored as 1, so the getter never answers less than one thread.
void ScintillaEdit::set_layout_threads(sptr_t threads) { own->set("layout_threads", std::max<sptr_t>(threads, 1)); }

bool ScintillaEdit::supports_feature(sptr_t feature)
{
    // Qt paints with fractional widths, translucency and pixel changes.
    return feature >= 0 && feature <= 4;
}

namespace {

// The direct function with a status slot, over the core's plain one.
sptr_t directStatus(sptr_t pointer, unsigned int message, uptr_t wParam, sptr_t lParam, int *status)
{
    // The pointer is cast back unchecked: it has to be the address of a live ScintillaEdit.
    auto *edit = reinterpret_cast<ScintillaEdit *>(pointer);
    sptr_t result = edit->core(message, static_cast<sptr_t>(wParam), lParam);
    // The status is fetched with a second message, after the first has run, so it includes that
    // message's outcome. Callers that do not want it pass null.
    if (status)
        *status = static_cast<int>(edit->core(S::SCI_GETSTATUS));
    return result;
}

}  // namespace

// The address travels as an integer; the caller must cast it back to a function type with the same
// five parameters.
sptr_t ScintillaEdit::get_direct_status_function() { return reinterpret_cast<sptr_t>(&directStatus); }

// text and documents
sptr_t ScintillaEdit::get_tab_minimum_width() { return own->get("tab_minimum_width", -1); }
void ScintillaEdit::set_tab_minimum_width(sptr_t pixels) { own->set("tab_minimum_width", pixels); }
void ScintillaEdit::allocate_lines(sptr_t) {}

// Looks for an existing wrapper of the core's document first, so that repeated calls give the same
// object; a new one is made only if there is none.
ScintillaDocument *ScintillaEdit::get_doc()
{
    void *pdoc = reinterpret_cast<void *>(core(S::SCI_GETDOCPOINTER));
    ScintillaDocument *document = ScintillaDocument::find(pdoc);
    return document ? document : new ScintillaDocument(this, pdoc);
}

// A null document makes the core switch to a new, empty one.
void ScintillaEdit::set_doc(ScintillaDocument *pdoc_)
{
    core(S::SCI_SETDOCPOINTER, 0, pdoc_ ? reinterpret_cast<sptr_t>(pdoc_->pointer()) : 0);
}

// styling
sptr_t ScintillaEdit::get_style_index_at(sptr_t pos)
{
    // The cast keeps styles from 128 up positive: a style byte of 200 read as a signed char would
    // come out as -56.
    return static_cast<unsigned char>(core(S::SCI_GETSTYLEAT, pos));
}

void ScintillaEdit::set_element_colour(sptr_t element, sptr_t colour_element) { own->set(Own::key("element", element), colour_element); }
sptr_t ScintillaEdit::get_element_colour(sptr_t element) { return own->get(Own::key("element", element)); }
// Removes the key instead of storing 0, because get_element_is_set() goes by the key's presence: a
// colour set to 0 still counts as set.
void ScintillaEdit::reset_element_colour(sptr_t element) { own->ints.remove(Own::key("element", element)); }
bool ScintillaEdit::get_element_is_set(sptr_t element) { return own->ints.contains(Own::key("element", element)); }
bool ScintillaEdit::get_element_allows_translucent(sptr_t) { return true; }

sptr_t ScintillaEdit::get_element_base_colour(sptr_t element)
{
    // Opaque black text on white, as the core paints by default.
    return element == 0 ? 0xff000000 : 0xffffffff;
}

void ScintillaEdit::set_bidirectional(sptr_t bidirectional) { own->set("bidirectional", bidirectional); }
sptr_t ScintillaEdit::get_bidirectional() { return own->get("bidirectional"); }
void ScintillaEdit::set_character_category_optimization(sptr_t count) { own->set("category_optimization", count); }
sptr_t ScintillaEdit::get_character_category_optimization() { return own->get("category_optimization", 0x100); }

void ScintillaEdit::style_set_check_monospaced(sptr_t style, bool check_monospaced)
{
    own->set(Own::key("monospaced", style), check_monospaced);
}

bool ScintillaEdit::style_get_check_monospaced(sptr_t style) { return own->get(Own::key("monospaced", style)) != 0; }

// Any other value changes nothing, and the current lexer stays in use.
void ScintillaEdit::set_i_lexer(sptr_t ilexer)
{
    // The library hands out no lexer objects: null selects the container lexer.
    if (ilexer == 0)
        core(S::SCI_SETLEXER, S::SCLEX_CONTAINER);
}

void ScintillaEdit::set_font_locale(const char *locale_name) { own->texts.insert("font_locale", QByteArray(locale_name ? locale_name : "")); }
// The "en-us" default holds only until the first set_font_locale(): setting null stores an empty
// string, which is then what comes back.
QByteArray ScintillaEdit::get_font_locale() { return own->texts.value("font_locale", "en-us"); }
