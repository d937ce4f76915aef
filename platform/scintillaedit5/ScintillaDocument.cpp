/*
 * Drives a core document through an editor view that is kept off screen, and holds the
 * process-wide tables that tell which document pointers are in use. The object's constructor
 * attaches the view to a live document or keeps the view's own new one, registers the view and
 * forwards its notifications as signals; after that, nearly every method turns into one or more
 * messages sent through core(). Undo depths and held references are keyed by document pointer
 * rather than by object, so editors and document objects on the same document share them. Nothing
 * here is locked, so calls must stay on the thread that owns the widgets.
 */
#include "ScintillaDocument.h"

#include "DocumentRegistry.h"

#include <Qsci/qsciscintillabase.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace zscintilla {
namespace {

// The tables are function-local statics, built on first call, so code running during static
// initialization can't reach one before it exists.
QSet<QsciScintillaBase *> &views()
{
    static QSet<QsciScintillaBase *> live;
    return live;
}

QHash<void *, int> &held()
{
    static QHash<void *, int> refs;
    return refs;
}

// Maps a document to the first object made for it; later objects on the same document aren't
// entered.
QHash<void *, ScintillaDocument *> &documents()
{
    static QHash<void *, ScintillaDocument *> objects;
    return objects;
}

QHash<void *, int> &undoDepths()
{
    static QHash<void *, int> depths;
    return depths;
}

}  // namespace

int undoDepth(void *pdoc) { return undoDepths().value(pdoc); }

// Entries at zero or below are removed, so an absent key means depth 0 and a later document at the
// same address doesn't inherit a stale count. With depth 1, by = -1 gives 0 and drops the entry.
void changeUndoDepth(void *pdoc, int by)
{
    int depth = undoDepths().value(pdoc) + by;
    if (depth > 0)
        undoDepths().insert(pdoc, depth);
    else
        undoDepths().remove(pdoc);
}

void settleUndo(QsciScintillaBase *view)
{
    void *pdoc = reinterpret_cast<void *>(view->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER));
    int depth = undoDepth(pdoc);
    // A held document outlives this view, so its open actions stay open for whoever continues with
    // it.
    if (depth <= 0 || held().value(pdoc) > 0)
        return;
    for (QsciScintillaBase *other : views()) {
        // The view being closed is still registered at this point and must not count as another
        // user of the document.
        if (other != view &&
            reinterpret_cast<void *>(other->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER)) == pdoc)
            return;
    }
    while (depth-- > 0)
        view->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    undoDepths().remove(pdoc);
}

void registerView(QsciScintillaBase *view) { views().insert(view); }
void unregisterView(QsciScintillaBase *view) { views().remove(view); }

bool isLiveDocument(void *pdoc)
{
    if (!pdoc)
        return false;
    if (held().value(pdoc) > 0)
        return true;
    for (QsciScintillaBase *view : views()) {
        if (reinterpret_cast<void *>(view->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER)) == pdoc)
            return true;
    }
    return false;
}

// operator[] inserts a zero count for an unknown document before the increment, so the first hold
// gives 1.
void holdDocument(void *pdoc) { ++held()[pdoc]; }

bool isHeldDocument(void *pdoc) { return pdoc && held().value(pdoc) > 0; }

// Returns true only when a counted reference was given back; ScintillaEdit::release_document sends
// the core's release message on that condition alone. A count of 2 needs two calls before the
// entry goes, and a third returns false.
bool releaseHeldDocument(void *pdoc)
{
    auto it = held().find(pdoc);
    if (it == held().end() || it.value() <= 0)
        return false;
    if (--it.value() == 0)
        held().erase(it);
    return true;
}

}  // namespace zscintilla

using S = QsciScintillaBase;

ScintillaDocument::ScintillaDocument(QObject *parent, void *pdoc_) : QObject(parent), view(new S())
{
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // A null pointer or one that isn't live is ignored, and the view keeps the empty document it
    // was created with.
    if (pdoc_ && zscintilla::isLiveDocument(pdoc_))
        view->SendScintilla(S::SCI_SETDOCPOINTER, 0UL, pdoc_);
    // Read back from the view rather than taken from pdoc_, since the view may have kept its own
    // document.
    doc = reinterpret_cast<void *>(view->SendScintilla(S::SCI_GETDOCPOINTER));
    zscintilla::registerView(view);
    if (!zscintilla::documents().contains(doc))
        zscintilla::documents().insert(doc, this);

    connect(view, &S::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length, int added, int line, int foldNow,
                   int foldPrev, int, int) {
                // Some modifications carry no text. The length test also matters because
                // QByteArray treats a negative size as a request to measure a zero-terminated
                // string.
                emit modified(position, type, text && length > 0 ? QByteArray(text, length) : QByteArray(),
                              length, added, line, foldNow, foldPrev);
            });
    connect(view, &S::SCN_SAVEPOINTREACHED, this, [this]() { emit save_point(true); });
    connect(view, &S::SCN_SAVEPOINTLEFT, this, [this]() { emit save_point(false); });
    connect(view, &S::SCN_MODIFYATTEMPTRO, this, &ScintillaDocument::modify_attempt);
    connect(view, &S::SCN_STYLENEEDED, this, &ScintillaDocument::style_needed);
}

ScintillaDocument::~ScintillaDocument()
{
    auto &objects = zscintilla::documents();
    // Another object may be the one entered for this document, and its entry must survive.
    if (objects.value(doc) == this)
        objects.remove(doc);
    // Order matters: settling sends messages through the view, and the view must leave the
    // registry before deletion because isLiveDocument() sends a message to each registered view.
    zscintilla::settleUndo(view);
    zscintilla::unregisterView(view);
    delete view;
}

ScintillaDocument *ScintillaDocument::find(void *pdoc)
{
    return zscintilla::documents().value(pdoc);
}

// Const covers only the view pointer: messages sent from a const method can still change the
// document.
sptr_t ScintillaDocument::core(unsigned int message, sptr_t wParam, sptr_t lParam) const
{
    return view->SendScintilla(message, static_cast<unsigned long>(wParam), static_cast<long>(lParam));
}

void *ScintillaDocument::pointer() { return doc; }

void ScintillaDocument::begin_undo_action(bool)
{
    core(S::SCI_BEGINUNDOACTION);
    zscintilla::changeUndoDepth(doc, 1);
}

void ScintillaDocument::end_undo_action()
{
    // An end without a matching begin is dropped. The depth belongs to the document, so an action
    // begun in an editor showing it can be ended here.
    if (zscintilla::undoDepth(doc) <= 0)
        return;
    core(S::SCI_ENDUNDOACTION);
    zscintilla::changeUndoDepth(doc, -1);
}
void ScintillaDocument::delete_undo_history() { core(S::SCI_EMPTYUNDOBUFFER); }
void ScintillaDocument::set_save_point() { core(S::SCI_SETSAVEPOINT); }
bool ScintillaDocument::can_undo() { return core(S::SCI_CANUNDO) != 0; }
bool ScintillaDocument::can_redo() { return core(S::SCI_CANREDO) != 0; }
bool ScintillaDocument::is_collecting_undo() { return core(S::SCI_GETUNDOCOLLECTION) != 0; }
bool ScintillaDocument::is_read_only() { return core(S::SCI_GETREADONLY) != 0; }
bool ScintillaDocument::is_save_point() { return core(S::SCI_GETMODIFY) == 0; }
void ScintillaDocument::set_read_only(bool read_only) { core(S::SCI_SETREADONLY, read_only); }

// Returns the requested setting, not one read back from the core.
bool ScintillaDocument::set_undo_collection(bool collect_undo)
{
    core(S::SCI_SETUNDOCOLLECTION, collect_undo);
    return collect_undo;
}

// Returns the hidden view's caret position after the step, which is unrelated to the caret of any
// editor showing the document.
int ScintillaDocument::undo()
{
    core(S::SCI_UNDO);
    return static_cast<int>(core(S::SCI_GETCURRENTPOS));
}

int ScintillaDocument::redo()
{
    core(S::SCI_REDO);
    return static_cast<int>(core(S::SCI_GETCURRENTPOS));
}

void ScintillaDocument::clear_levels()
{
    sptr_t lines = core(S::SCI_GETLINECOUNT);
    for (sptr_t line = 0; line < lines; ++line)
        core(S::SCI_SETFOLDLEVEL, line, S::SC_FOLDLEVELBASE);
}

int ScintillaDocument::get_level(int line) { return static_cast<int>(core(S::SCI_GETFOLDLEVEL, line)); }
void ScintillaDocument::set_level(int line, int level) { core(S::SCI_SETFOLDLEVEL, line, level); }

// Works on the indicator last chosen with set_current_indicator(). Value 0 means no decoration, so
// the range is cleared instead of filled.
void ScintillaDocument::decoration_fill_range(int position, int value, int fillLength)
{
    core(S::SCI_SETINDICATORVALUE, value);
    if (value == 0)
        core(S::SCI_INDICATORCLEARRANGE, position, fillLength);
    else
        core(S::SCI_INDICATORFILLRANGE, position, fillLength);
}

int ScintillaDocument::decorations_end(int indic, int position)
{
    return static_cast<int>(core(S::SCI_INDICATOREND, indic, position));
}

int ScintillaDocument::decorations_start(int indic, int position)
{
    return static_cast<int>(core(S::SCI_INDICATORSTART, indic, position));
}

int ScintillaDocument::decorations_value_at(int indic, int position)
{
    return static_cast<int>(core(S::SCI_INDICATORVALUEAT, indic, position));
}

void ScintillaDocument::set_current_indicator(int indic) { core(S::SCI_SETINDICATORCURRENT, indic); }

bool ScintillaDocument::delete_chars(int pos, int len)
{
    sptr_t length = core(S::SCI_GETLENGTH);
    // Comparing len with length - pos avoids adding two ints that could overflow. With 10 bytes of
    // text and pos 8, len 2 passes and len 3 is refused.
    if (pos < 0 || len < 0 || pos > length || len > length - pos || core(S::SCI_GETREADONLY))
        return false;
    core(S::SCI_DELETERANGE, pos, len);
    return true;
}

void ScintillaDocument::ensure_styled_to(int position)
{
    core(S::SCI_COLOURISE, core(S::SCI_GETENDSTYLED), position);
}

QByteArray ScintillaDocument::get_char_range(int position, int length)
{
    sptr_t docLength = core(S::SCI_GETLENGTH);
    sptr_t start = std::clamp<sptr_t>(position, 0, docLength);
    // The sum is made in sptr_t so it can't overflow an int, and start as the lower bound keeps
    // the size from going negative. In a 10-byte document, position 8 with length 5 yields bytes 8
    // and 9; position -3 with length 5 yields bytes 0 and 1.
    sptr_t end = std::clamp<sptr_t>(static_cast<sptr_t>(position) + std::max(length, 0), start, docLength);
    QByteArray out(static_cast<qsizetype>(end - start), '\0');
    if (end > start) {
        // The core's pointer is good only until the document changes, so the bytes are copied out.
        const char *text = reinterpret_cast<const char *>(core(S::SCI_GETRANGEPOINTER, start, end - start));
        if (text)
            std::copy(text, text + (end - start), out.data());
    }
    return out;
}

int ScintillaDocument::get_character(int pos)
{
    // The cast keeps bytes above 127 positive: a char of -23 comes back as 233.
    return static_cast<int>(static_cast<unsigned char>(core(S::SCI_GETCHARAT, pos)));
}

int ScintillaDocument::get_code_page() { return static_cast<int>(core(S::SCI_GETCODEPAGE)); }
void ScintillaDocument::set_code_page(int code_page) { core(S::SCI_SETCODEPAGE, code_page); }
int ScintillaDocument::get_end_styled() { return static_cast<int>(core(S::SCI_GETENDSTYLED)); }
int ScintillaDocument::get_eol_mode() { return static_cast<int>(core(S::SCI_GETEOLMODE)); }
void ScintillaDocument::set_eol_mode(int eol_mode) { core(S::SCI_SETEOLMODE, eol_mode); }
int ScintillaDocument::length() { return static_cast<int>(core(S::SCI_GETLENGTH)); }
int ScintillaDocument::lines_total() { return static_cast<int>(core(S::SCI_GETLINECOUNT)); }

void ScintillaDocument::insert_string(int position, const QByteArray &str)
{
    sptr_t length = core(S::SCI_GETLENGTH);
    if (position < 0 || position > length)
        return;
    // An empty target makes the replacement a pure insertion, and the explicit size lets str
    // contain zero bytes. The view's previous target is lost.
    core(S::SCI_SETTARGETRANGE, position, position);
    core(S::SCI_REPLACETARGET, str.size(), reinterpret_cast<sptr_t>(str.constData()));
}

bool ScintillaDocument::is_cr_lf(int pos)
{
    sptr_t length = core(S::SCI_GETLENGTH);
    // Stopping at length - 1 keeps pos + 1 inside the text; in an empty document no position
    // passes.
    return pos >= 0 && pos < length - 1 && core(S::SCI_GETCHARAT, pos) == '\r' &&
           core(S::SCI_GETCHARAT, pos + 1) == '\n';
}

int ScintillaDocument::line_end(int lineno) { return static_cast<int>(core(S::SCI_GETLINEENDPOSITION, lineno)); }

int ScintillaDocument::line_end_position(int pos)
{
    return static_cast<int>(core(S::SCI_GETLINEENDPOSITION, core(S::SCI_LINEFROMPOSITION, pos)));
}

int ScintillaDocument::line_from_position(int pos) { return static_cast<int>(core(S::SCI_LINEFROMPOSITION, pos)); }
int ScintillaDocument::line_start(int lineno) { return static_cast<int>(core(S::SCI_POSITIONFROMLINE, lineno)); }

int ScintillaDocument::move_position_outside_char(int pos, int move_dir, bool check_line_end)
{
    sptr_t length = core(S::SCI_GETLENGTH);
    if (pos <= 0)
        return 0;
    if (pos >= length)
        return static_cast<int>(length);
    // With '\r' at 4 and '\n' at 5, position 5 splits the pair and moves to 6 or, for a move_dir
    // of zero or less, to 4.
    if (check_line_end && core(S::SCI_GETCHARAT, pos - 1) == '\r' && core(S::SCI_GETCHARAT, pos) == '\n')
        return move_dir > 0 ? pos + 1 : pos - 1;
    // Stepping back and then forward returns to pos only from a boundary. For a two-byte UTF-8
    // character at bytes 0 and 1, position 1 steps back to 0 and forward to 2, so it lies inside
    // and the result is 2 or 0.
    sptr_t before = core(S::SCI_POSITIONBEFORE, pos);
    if (core(S::SCI_POSITIONAFTER, before) == pos)
        return pos;  // already on a character boundary
    return static_cast<int>(move_dir > 0 ? core(S::SCI_POSITIONAFTER, pos) : before);
}

// Styling runs on from the end styled, and the core aborts past the end of
// the text: such a length is refused.
bool ScintillaDocument::set_style_for(int length, int style)
{
    if (length < 0 || core(S::SCI_GETENDSTYLED) + length > core(S::SCI_GETLENGTH))
        return false;
    core(S::SCI_SETSTYLING, length, static_cast<unsigned char>(style));
    return true;
}

bool ScintillaDocument::set_styles(int length, const QByteArray &styles)
{
    // The core reads length bytes from the array, so a length beyond styles.size() would read past
    // its end.
    if (length < 0 || length > styles.size() || core(S::SCI_GETENDSTYLED) + length > core(S::SCI_GETLENGTH))
        return false;
    core(S::SCI_SETSTYLINGEX, length, reinterpret_cast<sptr_t>(styles.constData()));
    return true;
}

// Sets the point from which set_style_for() and set_styles() continue; each of them moves it on by
// its length.
void ScintillaDocument::start_styling(int position) { core(S::SCI_STARTSTYLING, position, 0xff); }

char ScintillaDocument::style_at(int position)
{
    return static_cast<char>(core(S::SCI_GETSTYLEAT, position));
}

bool ScintillaDocument::tentative_active() { return tentative; }

// A tentative edit is an ordinary undo action plus a flag; a second start is ignored, so one
// commit or undo ends it.
void ScintillaDocument::tentative_start()
{
    if (tentative)
        return;
    tentative = true;
    begin_undo_action(false);
}

void ScintillaDocument::tentative_commit()
{
    if (!tentative)
        return;
    tentative = false;
    end_undo_action();
}

void ScintillaDocument::tentative_undo()
{
    if (!tentative)
        return;
    tentative = false;
    // The action is closed first so that the undo takes back its edits as one step.
    end_undo_action();
    core(S::SCI_UNDO);
}
