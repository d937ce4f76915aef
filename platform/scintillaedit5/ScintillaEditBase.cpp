/*
 * Turns the notifications, scroll bar changes and input events of a QScintilla widget into typed
 * signals, and passes messages the other way into its core. The constructor registers the view and
 * makes the connections once; from then on the core's notifications arrive through those lambdas,
 * while keys, mouse buttons, resizing and copying are reported from the overridden handlers. Each
 * handler ends up in the base class, so the editor behaves as before and the signals come on top.
 * The destructor takes the connections down before it unregisters the view.
 */
#include "ScintillaEditBase.h"

#include "DocumentRegistry.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

namespace {

// Widens the core's int and long values to the position type of the signals; line numbers and
// lengths go through it as well.
Scintilla::Position toPosition(long value) { return static_cast<Scintilla::Position>(value); }

}  // namespace

ScintillaEditBase::ScintillaEditBase(QWidget *parent) : QsciScintillaBase(parent)
{
    zscintilla::registerView(this);
    connectNotifications();
}

ScintillaEditBase::~ScintillaEditBase()
{
    // The core's destructor still notifies (an open autocompletion list is
    // cancelled) and the scroll bars go later with the children: neither may
    // reach this class's signals once its part of the object is gone.
    disconnect(this, nullptr, this, nullptr);
    // The scroll bars are the senders of these connections, so the disconnect above, which covers
    // only signals sent by this object, leaves them in place.
    verticalScrollBar()->disconnect(this);
    horizontalScrollBar()->disconnect(this);
    // Runs while the view is still registered; keep it ahead of unregisterView().
    zscintilla::settleUndo(this);
    zscintilla::unregisterView(this);
}

// Called once, from the constructor: a second call would double the connections and emit each
// signal twice. The lambdas have this as context object, so Qt drops them with it.
void ScintillaEditBase::connectNotifications()
{
    using S = QsciScintillaBase;
    connect(this, &S::SCN_AUTOCCANCELLED, this, &ScintillaEditBase::autoCompleteCancelled);
    connect(this, QOverload<const char *, int>::of(&S::SCN_AUTOCSELECTION), this,
            [this](const char *text, int position) {
                // A null text becomes an empty string, and the signal has the position first, the
                // reverse of the notification.
                emit autoCompleteSelection(toPosition(position), QString::fromUtf8(text ? text : ""));
            });
    connect(this, &S::SCN_CALLTIPCLICK, this, [this](int) { emit callTipClick(); });
    connect(this, &S::SCN_HOTSPOTDOUBLECLICK, this, [this](int position, int modifiers) {
        emit hotSpotDoubleClick(toPosition(position), static_cast<Scintilla::KeyMod>(modifiers));
    });
    connect(this, &S::SCN_HOTSPOTCLICK, this, [this](int position, int modifiers) {
        emit hotSpotClick(toPosition(position), static_cast<Scintilla::KeyMod>(modifiers));
    });
    // The notification carries no zoom level, so the core is asked for the current one.
    connect(this, &S::SCN_ZOOM, this, [this]() { emit zoom(static_cast<int>(core(SCI_GETZOOM))); });
    connect(this, &S::SCN_DWELLEND, this, [this](int, int x, int y) { emit dwellEnd(x, y); });
    connect(this, &S::SCN_DWELLSTART, this, [this](int, int x, int y) { emit dwellStart(x, y); });
    connect(this, &S::SCN_URIDROPPED, this, [this](const QUrl &) { emit uriDropped(); });
    connect(this, QOverload<const char *, int>::of(&S::SCN_USERLISTSELECTION), this,
            [this](const char *, int) { emit userListSelection(); });
    connect(this, &S::SCN_PAINTED, this, &ScintillaEditBase::painted);
    connect(this, &S::SCN_NEEDSHOWN, this, [this](int position, int length) {
        emit needShown(toPosition(position), toPosition(length));
    });
    connect(this, &S::SCN_MARGINCLICK, this, [this](int position, int modifiers, int margin) {
        emit marginClicked(toPosition(position), static_cast<Scintilla::KeyMod>(modifiers), margin);
    });
    connect(this, &S::SCN_MACRORECORD, this, [this](unsigned int message, unsigned long wParam, void *lParam) {
        // A macro step may carry a pointer in lParam; it goes out as an integer of pointer size,
        // and the message number tells the receiver how to read it.
        emit macroRecord(static_cast<Scintilla::Message>(message), wParam,
                         static_cast<Scintilla::sptr_t>(reinterpret_cast<intptr_t>(lParam)));
    });
    connect(this, &S::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length, int added, int line, int foldNow,
                   int foldPrev, int, int) {
                // The bytes are copied by length, since the text need not end in a NUL. Changes
                // without text, such as a style change, give an empty array.
                QByteArray bytes = text && length > 0 ? QByteArray(text, length) : QByteArray();
                emit modified(static_cast<Scintilla::ModificationFlags>(type), toPosition(position), toPosition(length),
                              toPosition(added), bytes, toPosition(line), static_cast<Scintilla::FoldLevel>(foldNow),
                              static_cast<Scintilla::FoldLevel>(foldPrev));
                // The count is negative when lines go away: deleting two line ends emits
                // linesAdded(-2). Edits within a line emit nothing here.
                if (added != 0)
                    emit linesAdded(added);
                // Only inserted or deleted text counts as a change; style, marker and fold changes
                // end with modified().
                if (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT))
                    emit notifyChange();
            });
    connect(this, &S::SCN_UPDATEUI, this, [this](int updated) {
        emit updateUi(static_cast<Scintilla::Update>(updated));
    });
    connect(this, &S::SCN_DOUBLECLICK, this, [this](int position, int line, int) {
        emit doubleClick(toPosition(position), toPosition(line));
    });
    connect(this, &S::SCN_MODIFYATTEMPTRO, this, &ScintillaEditBase::modifyAttemptReadOnly);
    // The argument tells whether the document differs from its saved state: false on reaching the
    // save point, true on leaving it.
    connect(this, &S::SCN_SAVEPOINTREACHED, this, [this]() { emit savePointChanged(false); });
    connect(this, &S::SCN_SAVEPOINTLEFT, this, [this]() { emit savePointChanged(true); });
    connect(this, &S::SCN_CHARADDED, this, &ScintillaEditBase::charAdded);
    connect(this, &S::SCN_STYLENEEDED, this, [this](int position) { emit styleNeeded(toPosition(position)); });
    // The minimum is dropped, and the page step is read from the bar when the range changes.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { emit verticalRangeChanged(max, verticalScrollBar()->pageStep()); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { emit horizontalRangeChanged(max, horizontalScrollBar()->pageStep()); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScintillaEditBase::verticalScrolled);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ScintillaEditBase::horizontalScrolled);
}

sptr_t ScintillaEditBase::send(unsigned int iMessage, uptr_t wParam, sptr_t lParam) const
{
    return SendScintilla(iMessage, static_cast<unsigned long>(wParam), static_cast<long>(lParam));
}

sptr_t ScintillaEditBase::sends(unsigned int iMessage, uptr_t wParam, const char *s) const
{
    return SendScintilla(iMessage, static_cast<unsigned long>(wParam), static_cast<long>(reinterpret_cast<intptr_t>(s)));
}

// QScrollBar clamps the value to its range and emits valueChanged only on a real change, so
// horizontalScrolled() stays silent when the view is already there.
void ScintillaEditBase::scrollHorizontal(int value)
{
    horizontalScrollBar()->setValue(value);
}

void ScintillaEditBase::scrollVertical(int value)
{
    verticalScrollBar()->setValue(value);
}

void ScintillaEditBase::event_command(uptr_t wParam, sptr_t lParam)
{
    emit command(wParam, lParam);
}

bool ScintillaEditBase::event(QEvent *event)
{
    // Tab and Backtab are the editor's keys, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Calling the handler directly skips QWidget's focus handling but still emits
            // keyPressed(). The event counts as handled whatever the handler did with it.
            keyPressEvent(key);
            return true;
        }
    }
    return QsciScintillaBase::event(event);
}

void ScintillaEditBase::paintEvent(QPaintEvent *event) { QsciScintillaBase::paintEvent(event); }
void ScintillaEditBase::wheelEvent(QWheelEvent *event) { QsciScintillaBase::wheelEvent(event); }
void ScintillaEditBase::focusInEvent(QFocusEvent *event) { QsciScintillaBase::focusInEvent(event); }
void ScintillaEditBase::focusOutEvent(QFocusEvent *event) { QsciScintillaBase::focusOutEvent(event); }

void ScintillaEditBase::resizeEvent(QResizeEvent *event)
{
    // The base class resizes first, so slots of resized() find the new layout.
    QsciScintillaBase::resizeEvent(event);
    emit resized();
}

void ScintillaEditBase::keyPressEvent(QKeyEvent *event)
{
    // Emitted before the key takes effect: slots see the text and caret as they were. The base
    // class handles the key afterwards in any case.
    emit keyPressed(event);
    QsciScintillaBase::keyPressEvent(event);
}

void ScintillaEditBase::mousePressEvent(QMouseEvent *event)
{
    emit buttonPressed(event);
    // buttonPressed() comes before this call and textAreaClicked() after it, so only the latter's
    // slots see the caret and selection that the click made.
    QsciScintillaBase::mousePressEvent(event);
    QPoint at = event->position().toPoint();
    // The text starts where margins 0 to 4 end. With widths 40, 16, 0, 0 and 0 the sum is 56: a
    // click at x = 55 is in a margin, one at x = 56 in the text.
    long margins = 0;
    for (unsigned long margin = 0; margin < 5; ++margin)
        margins += SendScintilla(SCI_GETMARGINWIDTHN, margin);
    if (at.x() >= margins) {
        // The core answers with the nearest position, so a click beyond a line's end or below the
        // last line still yields a line.
        long position = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(at.x()), static_cast<long>(at.y()));
        emit textAreaClicked(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)),
                             static_cast<int>(event->modifiers().toInt()));
    }
}

void ScintillaEditBase::mouseReleaseEvent(QMouseEvent *event)
{
    emit buttonReleased(event);
    QsciScintillaBase::mouseReleaseEvent(event);
}

void ScintillaEditBase::mouseDoubleClickEvent(QMouseEvent *event) { QsciScintillaBase::mouseDoubleClickEvent(event); }
void ScintillaEditBase::mouseMoveEvent(QMouseEvent *event) { QsciScintillaBase::mouseMoveEvent(event); }
void ScintillaEditBase::contextMenuEvent(QContextMenuEvent *event) { QsciScintillaBase::contextMenuEvent(event); }
void ScintillaEditBase::dragEnterEvent(QDragEnterEvent *event) { QsciScintillaBase::dragEnterEvent(event); }
void ScintillaEditBase::dragLeaveEvent(QDragLeaveEvent *event) { QsciScintillaBase::dragLeaveEvent(event); }
void ScintillaEditBase::dragMoveEvent(QDragMoveEvent *event) { QsciScintillaBase::dragMoveEvent(event); }
void ScintillaEditBase::dropEvent(QDropEvent *event) { QsciScintillaBase::dropEvent(event); }
void ScintillaEditBase::inputMethodEvent(QInputMethodEvent *event) { QsciScintillaBase::inputMethodEvent(event); }

QVariant ScintillaEditBase::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return QsciScintillaBase::inputMethodQuery(query);
}

void ScintillaEditBase::leaveEvent(QEvent *event) { QsciScintillaBase::leaveEvent(event); }

// Keeps QAbstractScrollArea's default, an update of the whole viewport, from running when a bar
// moves. Scrolling is reported from the bars' valueChanged instead.
void ScintillaEditBase::scrollContentsBy(int, int) {}

QMimeData *ScintillaEditBase::toMimeData(const QByteArray &text, bool rectangular) const
{
    QMimeData *data = QsciScintillaBase::toMimeData(text, rectangular);
    // Directly connected slots run before the return, so they can still add formats to the data.
    // The cast is needed because the signal is not const while this override must be.
    emit const_cast<ScintillaEditBase *>(this)->aboutToCopy(data);
    return data;
}
