// Python callables run whenever the Qt event loop is idle.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>

typedef struct _object PyObject;

// Runs registered callables from zero-interval coarse timers, lowest priority
// number first; a callable stays registered while it returns a true value.
// One tick runs at most one priority's worth of work. A callable may run a
// nested event loop: one timer per nesting depth keeps idle work going there,
// and a callable still running further out is never entered again. Every
// removal is reported to the removal callback with the callable's id.
class ZGuiIdleCallbackSupport : public QObject
{
public:
    explicit ZGuiIdleCallbackSupport(PyObject *removalCallback);
    ~ZGuiIdleCallbackSupport() override;

    // Registers `callable` and returns its id (1, 2, 3 ...; never reused).
    quint64 AddCallback(PyObject *callable, int priority);
    // True when a registered callable had that id and was removed.
    bool RemoveCallback(quint64 id);

    void SetBlocked(bool blocked) { m_blocked = blocked; }
    bool GetBlocked() const { return m_blocked; }
    void SetEnableDebugLogging(bool enable) { m_debugLogging = enable; }
    bool GetEnableDebugLogging() const { return m_debugLogging; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct CIdleEntry
    {
        int priority;
        qint64 id;
        int runningCount;   // calls of this entry in progress
        PyObject *callable; // owned
    };
    struct CIdleBucket
    {
        int priority;
        int walkDepth; // runs of this bucket in progress
        QList<CIdleEntry> entries; // sorted by id
    };

    CIdleBucket *FindIdleBucket(int priority, bool create);
    static qsizetype IndexOfIdleId(const CIdleBucket *bucket, qint64 id);
    int RunIdleBucket(CIdleBucket *bucket);
    void RemoveIdleEntry(CIdleBucket *bucket, qsizetype index);
    bool FreeIdleBucketIfEmpty(CIdleBucket *bucket);
    void SetTimerCount(qsizetype count);
    void WriteIdleDebug(const char *format, ...);
    void WriteIdleDebugRepr(PyObject *object);

    PyObject *m_removalCallback;
    int m_nestingDepth = 0;
    QList<int> m_timerStack;          // index i: the timer of nesting depth i
    QList<CIdleBucket *> m_bucketList; // owned, sorted by priority
    qint64 m_nextId = 1;
    QMap<qint64, int> m_idMap;        // id -> priority
    bool m_blocked = false;
    bool m_debugLogging = false;
};
