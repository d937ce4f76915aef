// An event filter that hands chosen event types to another object.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

// Installed on watched objects with installEventFilter(); events of the listed
// types go to the upstream object's eventFilter() (and through it to Python),
// every other event passes at native speed. The filter does not own the
// upstream object; should that object die first, events simply pass on.
class ZGuiByTypeEventFilter : public QObject
{
public:
    explicit ZGuiByTypeEventFilter(QObject *upStream, QObject *parent = nullptr);
    ~ZGuiByTypeEventFilter() override;

    // A plain filter owned by its Qt parent only.
    static ZGuiByTypeEventFilter *CreateInstance(QObject *upStream, QObject *parent);

    // Replaces the forwarded types with `eventTypes` (QEvent::Type numbers).
    void SetValidEventTypes(const QList<int> &eventTypes);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QPointer<QObject> m_upStream;
    QSet<int> m_validEventTypes;
};
