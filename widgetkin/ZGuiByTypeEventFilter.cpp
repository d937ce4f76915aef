/*
 * Looks up each watched event's type in a hash set and, on a match, returns the upstream object's
 * verdict, where true stops the event.
 */
#include "ZGuiByTypeEventFilter.h"

#include <QEvent>

ZGuiByTypeEventFilter::ZGuiByTypeEventFilter(QObject *upStream, QObject *parent)
    : QObject(parent), m_upStream(upStream)
{
}

ZGuiByTypeEventFilter::~ZGuiByTypeEventFilter() = default;

ZGuiByTypeEventFilter *ZGuiByTypeEventFilter::CreateInstance(QObject *upStream, QObject *parent)
{
    return new ZGuiByTypeEventFilter(upStream, parent);
}

void ZGuiByTypeEventFilter::SetValidEventTypes(const QList<int> &eventTypes)
{
    // Duplicates collapse in the set, and an empty list stops all forwarding.
    m_validEventTypes = QSet<int>(eventTypes.cbegin(), eventTypes.cend());
}

bool ZGuiByTypeEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The QPointer must be tested here because it turns null once the upstream object is
    // destroyed.
    if (m_validEventTypes.contains(event->type()) && m_upStream)
        return m_upStream->eventFilter(watched, event);
    return QObject::eventFilter(watched, event);
}
