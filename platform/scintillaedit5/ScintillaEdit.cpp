// The editor widget: construction, the text results, the document handles and
// the members that go to a core message but need more than passing it on.
#include "ScintillaEdit.h"

#include "DocumentRegistry.h"
#include "ScintillaDocument.h"
#include "ScintillaEditOwn.h"
#include "TextParsers.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <string>

// GCC 12 sees the library's own regex automaton as maybe uninitialized under
// the sanitizers (a false report from inside <regex>).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

using S = QsciScintillaBase;

namespace {

// The core's find-text record: long positions.
struct CharacterRange {
    long cpMin;
    long cpMax;
};
struct TextToFind {
    CharacterRange chrg;
    const char *lpstrText;
    CharacterRange chrgText;
};

// The core's C++11-regex search copies a match into fixed slots: the whole
// match and nine groups. A pattern of more groups writes past them (its
// first group's start lands on the match's end, its last ones on the heap);
// its own engine refuses a tenth group itself.
constexpr unsigned kRegexGroups = 9;

// The groups of the pattern as the core's C++11 search compiles it (ECMAScript
// over the characters of its code page), or 0 when it does not compile.
template <class Char> unsigned regexGroups(const std::basic_string<Char> &pattern)
{
    if (std::count(pattern.begin(), pattern.end(), Char('(')) <= static_cast<long>(kRegexGroups))
        return 0;  // each group opens with a '(': no need to compile
    try {
        return static_cast<unsigned>(std::basic_regex<Char>(pattern, std::regex::ECMAScript).mark_count());
    } catch (...) {
        return 0;  // the core's own compiling fails alike and finds nothing
    }
}

// The pattern's characters as the core reads them in a UTF-8 document: a
// lead byte takes the continuation bytes its value calls for without looking
// at them (so a malformed sequence can come out as '(' or as a zero), and a
// sequence cut short by the end of the text stands as its lead byte and ends it.
std::wstring coreUtf32(const char *text, size_t length)
{
    static const unsigned char leadBits[] = {0xFF, 0x1F, 0x0F, 0x07};
    std::wstring out;
    for (size_t i = 0; i < length;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t count = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
        if (i + count > length) {
            out.push_back(static_cast<wchar_t>(lead));
            break;
        }
        unsigned value = lead & leadBits[count - 1];
        for (size_t k = 1; k < count; ++k)
            value = (value << 6) + (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(static_cast<wchar_t>(value));
        i += count;
    }
    return out;
}

// The most groups any reading of the pattern has: its bytes, and in a UTF-8
// document its characters whole and up to a zero among them (where the
// core's wide copy of it ends), so that no reading of a malformed pattern
// slips past the count.
unsigned patternGroups(const char *pattern, bool utf8)
{
    const size_t length = std::strlen(pattern);
    unsigned groups = regexGroups(std::string(pattern, length));
    if (utf8) {
        const std::wstring wide = coreUtf32(pattern, length);
        groups = std::max(groups, regexGroups(wide));
        const size_t zero = wide.find(L'\0');
        if (zero != std::wstring::npos)
            groups = std::max(groups, regexGroups(wide.substr(0, zero)));
    }
    return groups;
}

}  // namespace

ScintillaEdit::ScintillaEdit(QWidget *parent) : ScintillaEditBase(parent), own(new Own) {}

ScintillaEdit::~ScintillaEdit()
{
    delete own;
}

QByteArray ScintillaEdit::textResult(unsigned int message, sptr_t wParam, bool countsTerminator) const
{
    sptr_t needed = core(message, wParam, 0);
    if (needed <= 0)
        return QByteArray();
    QByteArray buffer(static_cast<qsizetype>(needed) + 1, '\0');
    core(message, wParam, reinterpret_cast<sptr_t>(buffer.data()));
    buffer.truncate(static_cast<qsizetype>(countsTerminator ? needed - 1 : needed));
    return buffer;
}

QByteArray ScintillaEdit::textRange(sptr_t start, sptr_t end) const
{
    sptr_t length = core(S::SCI_GETLENGTH);
    start = std::clamp<sptr_t>(start, 0, length);
    end = std::clamp<sptr_t>(end, start, length);
    QByteArray out(static_cast<qsizetype>(end - start), '\0');
    if (end > start) {
        const char *text = reinterpret_cast<const char *>(core(S::SCI_GETRANGEPOINTER, start, end - start));
        if (text)
            std::memcpy(out.data(), text, static_cast<size_t>(end - start));
    }
    return out;
}

sptr_t ScintillaEdit::styledTextLength(StyledKind kind, sptr_t line) const
{
    return core(kind == MarginStyled ? S::SCI_MARGINGETTEXT : S::SCI_ANNOTATIONGETTEXT, line, 0);
}

sptr_t ScintillaEdit::rgbaImageBytes() const
{
    return own->rgbaWidth * own->rgbaHeight * 4;
}

bool ScintillaEdit::isDocumentHandle(sptr_t handle, HandleRule rule)
{
    void *pdoc = reinterpret_cast<void *>(handle);
    switch (rule) {
    case LiveHandleOrNull:
        return handle == 0 || zscintilla::isLiveDocument(pdoc);
    case LiveHandle:
        return zscintilla::isLiveDocument(pdoc);
    case HeldHandle:
        return zscintilla::isHeldDocument(pdoc);
    }
    return false;
}

const char *ScintillaEdit::takeRejection()
{
    const char *why = rejection;
    rejection = nullptr;
    return why;
}

bool ScintillaEdit::guardPos(sptr_t pos) const { return pos >= 0 && pos <= core(S::SCI_GETLENGTH); }
bool ScintillaEdit::guardLine(sptr_t line) const { return line >= 0 && line < core(S::SCI_GETLINECOUNT); }

bool ScintillaEdit::guardTarget() const
{
    sptr_t start = core(S::SCI_GETTARGETSTART), end = core(S::SCI_GETTARGETEND);
    return start >= 0 && start <= end && end <= core(S::SCI_GETLENGTH);
}

bool ScintillaEdit::guardStyling(sptr_t length) const
{
    // (end styled + length would overflow past 2^63)
    return length >= 0 && length <= core(S::SCI_GETLENGTH) - core(S::SCI_GETENDSTYLED);
}

bool ScintillaEdit::guardUndo() const
{
    return zscintilla::undoDepth(reinterpret_cast<void *>(core(S::SCI_GETDOCPOINTER))) > 0;
}

bool ScintillaEdit::guardAutoc() const { return core(S::SCI_AUTOCACTIVE) != 0; }
bool ScintillaEdit::guardSelection(sptr_t selection) const { return selection >= 0 && selection < core(S::SCI_GETSELECTIONS); }
bool ScintillaEdit::guardMargin(sptr_t margin) const { return margin >= 0 && margin < core(S::SCI_GETMARGINS); }

bool ScintillaEdit::guardLineend(sptr_t line) const { return line >= 0 && line <= core(S::SCI_GETLINECOUNT); }

// The core reads an index it has not allocated from an empty table, and
// takes any kind but UTF-32 for UTF-16.
bool ScintillaEdit::guardCharindex(sptr_t kind) const
{
    return (kind == S::SC_LINECHARACTERINDEX_UTF32 || kind == S::SC_LINECHARACTERINDEX_UTF16) &&
           (core(S::SCI_GETLINECHARACTERINDEX) & kind) != 0;
}

bool ScintillaEdit::guardRegex(const char *pattern, sptr_t flags) const
{
    // The core takes the flags as an int and reads the pattern to its zero
    // (whatever length a caller gives).
    const int cxx11 = S::SCFIND_REGEXP | S::SCFIND_CXX11REGEX;
    if (!pattern || (static_cast<int>(flags) & cxx11) != cxx11)
        return true;
    return patternGroups(pattern, core(S::SCI_GETCODEPAGE) == S::SC_CP_UTF8) <= kRegexGroups;
}

bool ScintillaEdit::guardRegex(const char *pattern) const { return guardRegex(pattern, core(S::SCI_GETSEARCHFLAGS)); }

// search

std::pair<int, int> ScintillaEdit::find_text(int flags, const char *text, int cpMin, int cpMax)
{
    if (!text)
        return {-1, -1};
    if (!guardRegex(text, flags)) {
        reject("find_text(): text has more than 9 groups, the most a regular-expression search keeps");
        return {-1, -1};
    }
    TextToFind find{{cpMin, cpMax}, text, {-1, -1}};
    sptr_t found = core(S::SCI_FINDTEXT, flags, reinterpret_cast<sptr_t>(&find));
    if (found < 0)
        return {-1, -1};
    return {static_cast<int>(find.chrgText.cpMin), static_cast<int>(find.chrgText.cpMax)};
}

// undo actions: the core's depth count may never go below zero

void ScintillaEdit::begin_undo_action()
{
    core(S::SCI_BEGINUNDOACTION);
    zscintilla::changeUndoDepth(reinterpret_cast<void *>(core(S::SCI_GETDOCPOINTER)), 1);
}

void ScintillaEdit::end_undo_action()
{
    if (!guardUndo()) {
        reject("end_undo_action(): no undo action is open");
        return;
    }
    core(S::SCI_ENDUNDOACTION);
    zscintilla::changeUndoDepth(reinterpret_cast<void *>(core(S::SCI_GETDOCPOINTER)), -1);
}

// selection

void ScintillaEdit::hide_selection(bool normal)
{
    core(S::SCI_HIDESELECTION, normal);
    own->selectionHidden = normal;
}

sptr_t ScintillaEdit::line_from_index_position(sptr_t pos, sptr_t line_character_index)
{
    if (!guardCharindex(line_character_index)) {
        reject("line_from_index_position(): line_character_index is not a line character index the document keeps "
               "(1 UTF-32, 2 UTF-16, once allocated)");
        return 0;
    }
    // The core reads the position as an int (one past 2^31 would come back
    // as line 0); a position past the end is on the last line.
    const sptr_t end = core(S::SCI_INDEXPOSITIONFROMLINE, core(S::SCI_GETLINECOUNT), line_character_index);
    return core(S::SCI_LINEFROMINDEXPOSITION, std::clamp<sptr_t>(pos, 0, end), line_character_index);
}

// folding

void ScintillaEdit::fold_display_text_set_style(sptr_t style)
{
    core(S::SCI_FOLDDISPLAYTEXTSETSTYLE, style);
    own->set("fold_display_text_style", style);
}

// margins and markers

// The core walks down from line_start one line at a time, and no line past
// the last holds a marker: the walk starts at the last line.
sptr_t ScintillaEdit::marker_previous(sptr_t line_start, sptr_t marker_mask)
{
    if (!guardRange(line_start, -1, 2147483647)) {
        reject("marker_previous(): line_start is outside -1 to 2147483647");
        return 0;
    }
    return core(S::SCI_MARKERPREVIOUS, std::min(line_start, core(S::SCI_GETLINECOUNT) - 1), marker_mask);
}

sptr_t ScintillaEdit::marker_add(sptr_t line, sptr_t marker_number)
{
    sptr_t handle = core(S::SCI_MARKERADD, line, marker_number);
    if (handle >= 0)
        own->markerHandles.push_back(handle);
    return handle;
}

void ScintillaEdit::margin_set_styles(sptr_t line, const char *styles)
{
    if (!guardLine(line)) {
        reject("margin_set_styles(): line is not a line of the document");
        return;
    }
    core(S::SCI_MARGINSETSTYLES, line, reinterpret_cast<sptr_t>(styles));
}

void ScintillaEdit::multi_edge_add_line(sptr_t column, sptr_t edge_colour)
{
    core(S::SCI_MULTIEDGEADDLINE, column, edge_colour);
    own->edges.push_back({column, edge_colour});
}

void ScintillaEdit::multi_edge_clear_all()
{
    core(S::SCI_MULTIEDGECLEARALL);
    own->edges.clear();
}

// annotations and images

void ScintillaEdit::annotation_set_styles(sptr_t line, const char *styles)
{
    if (!guardLine(line)) {
        reject("annotation_set_styles(): line is not a line of the document");
        return;
    }
    core(S::SCI_ANNOTATIONSETSTYLES, line, reinterpret_cast<sptr_t>(styles));
}

void ScintillaEdit::rgba_image_set_width(sptr_t width)
{
    own->rgbaWidth = std::clamp<sptr_t>(width, 0, 4096);
    core(S::SCI_RGBAIMAGESETWIDTH, own->rgbaWidth);
}

void ScintillaEdit::rgba_image_set_height(sptr_t height)
{
    own->rgbaHeight = std::clamp<sptr_t>(height, 0, 4096);
    core(S::SCI_RGBAIMAGESETHEIGHT, own->rgbaHeight);
}

namespace {

// The core of this port takes images as Qt objects, not as bytes.
QImage rgbaImage(const char *pixels, sptr_t width, sptr_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return QImage();
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), pixels + y * width * 4, static_cast<size_t>(width * 4));
    return image;
}

// The pixmap of XPM text; a null one for no text or text that is no image.
QPixmap xpmPixmap(const char *xpm)
{
    return xpm ? QPixmap::fromImage(zscintilla::parseXpm(xpm, std::strlen(xpm))) : QPixmap();
}

}  // namespace

void ScintillaEdit::register_image(sptr_t type, const char *xpm_data)
{
    QPixmap pixmap = xpmPixmap(xpm_data);
    if (!pixmap.isNull())
        core(S::SCI_REGISTERIMAGE, type, reinterpret_cast<sptr_t>(&pixmap));
}

void ScintillaEdit::marker_define_pixmap(sptr_t marker_number, const char *pixmap)
{
    QPixmap image = xpmPixmap(pixmap);
    if (!image.isNull())
        core(S::SCI_MARKERDEFINEPIXMAP, marker_number, reinterpret_cast<sptr_t>(&image));
}

void ScintillaEdit::register_rgba_image(sptr_t type, const char *pixels)
{
    QImage image = rgbaImage(pixels, own->rgbaWidth, own->rgbaHeight);
    if (!image.isNull())
        core(S::SCI_REGISTERRGBAIMAGE, type, reinterpret_cast<sptr_t>(&image));
}

void ScintillaEdit::marker_define_rgba_image(sptr_t marker_number, const char *pixels)
{
    QImage image = rgbaImage(pixels, own->rgbaWidth, own->rgbaHeight);
    if (!image.isNull())
        core(S::SCI_MARKERDEFINERGBAIMAGE, marker_number, reinterpret_cast<sptr_t>(&image));
}

void ScintillaEdit::set_representation(const char *encoded_character, const char *representation)
{
    if (!encoded_character || !representation)
        return;
    core(S::SCI_SETREPRESENTATION, reinterpret_cast<sptr_t>(encoded_character),
         reinterpret_cast<sptr_t>(representation));
    own->representations.insert(QByteArray(encoded_character));
}

// view

long ScintillaEdit::format_range(bool draw, QPaintDevice *target, QPaintDevice *measure, const QRect &print_rect,
                                 const QRect &, long range_start, long range_end)
{
    sptr_t length = core(S::SCI_GETLENGTH);
    range_start = static_cast<long>(std::clamp<sptr_t>(range_start, 0, length));
    range_end = static_cast<long>(std::clamp<sptr_t>(range_end < 0 ? length : range_end, range_start, length));
    QPaintDevice *device = target ? target : measure;
    if (!device)
        return range_start;
    QPainter painter(device);
    if (!painter.isActive())
        return range_start;
    return SendScintilla(S::SCI_FORMATRANGE, draw ? 1UL : 0UL, &painter, print_rect, range_start, range_end);
}

// text and documents

void ScintillaEdit::set_doc_pointer(sptr_t pointer)
{
    if (isDocumentHandle(pointer, LiveHandleOrNull))
        core(S::SCI_SETDOCPOINTER, 0, pointer);
}

void ScintillaEdit::add_ref_document(sptr_t doc)
{
    if (!isDocumentHandle(doc, LiveHandle))
        return;
    core(S::SCI_ADDREFDOCUMENT, 0, doc);
    zscintilla::holdDocument(reinterpret_cast<void *>(doc));
}

void ScintillaEdit::release_document(sptr_t doc)
{
    if (zscintilla::releaseHeldDocument(reinterpret_cast<void *>(doc)))
        core(S::SCI_RELEASEDOCUMENT, 0, doc);
}

sptr_t ScintillaEdit::create_document(sptr_t bytes, sptr_t document_options)
{
    if (bytes < 0 || bytes > 268435456) {
        reject("create_document(): bytes is outside 0 to 268435456");
        return 0;
    }
    sptr_t handle = core(S::SCI_CREATEDOCUMENT, bytes, document_options);
    if (handle)
        zscintilla::holdDocument(reinterpret_cast<void *>(handle));
    return handle;
}

// The core's loader message also hands the view a new fold and visibility
// table of one line, whatever its document holds (with lines hidden, the next
// edits abort the process): the view takes its document again, which makes
// the table from the document's lines.
sptr_t ScintillaEdit::create_loader(sptr_t bytes, sptr_t document_options)
{
    if (bytes < 0 || bytes > 268435456) {
        reject("create_loader(): bytes is outside 0 to 268435456");
        return 0;
    }
    sptr_t loader = core(S::SCI_CREATELOADER, bytes, document_options);
    sptr_t doc = core(S::SCI_GETDOCPOINTER);
    core(S::SCI_ADDREFDOCUMENT, 0, doc);  // the view's own reference goes as it takes the document again
    core(S::SCI_SETDOCPOINTER, 0, doc);
    core(S::SCI_RELEASEDOCUMENT, 0, doc);
    return loader;
}

QByteArray ScintillaEdit::get_text(sptr_t length)
{
    return textRange(0, std::max<sptr_t>(length, 0));
}

QByteArray ScintillaEdit::get_cur_line(sptr_t length)
{
    sptr_t line = core(S::SCI_LINEFROMPOSITION, core(S::SCI_GETCURRENTPOS));
    sptr_t start = core(S::SCI_POSITIONFROMLINE, line);
    sptr_t size = std::min<sptr_t>(std::max<sptr_t>(length, 0), core(S::SCI_LINELENGTH, line));
    return textRange(start, start + size);
}

QByteArray ScintillaEdit::get_text_range(int start, int end)
{
    return textRange(start, end < 0 ? core(S::SCI_GETLENGTH) : end);
}

// styling

sptr_t ScintillaEdit::private_lexer_call(sptr_t operation, sptr_t pointer)
{
    // The library hands out no lexer data: only a null pointer is passed on.
    if (pointer != 0)
        return 0;
    return core(S::SCI_PRIVATELEXERCALL, operation, 0);
}
