#include "qtbinding.h"

#include "ZGuiIdleCallbackSupport.h"

#include <QPointer>
#include <QTimerEvent>

#include <cstdarg>

// Any Python call below may run arbitrary code: a callable can add or remove
// callbacks, run a nested event loop, or delete this object. Hence the walks
// find their entry again by id after every call, hold their own reference to
// the callable being called, and stop at once when a QPointer to this object
// has gone null.

ZGuiIdleCallbackSupport::ZGuiIdleCallbackSupport(PyObject *removalCallback)
    : QObject(nullptr), m_removalCallback(removalCallback)
{
    Py_XINCREF(m_removalCallback);
}

ZGuiIdleCallbackSupport::~ZGuiIdleCallbackSupport()
{
    SetTimerCount(0);
    if (zPythonAlive()) {
        ZPyGilLock gil;
        Py_CLEAR(m_removalCallback);
        // Callables still registered get no removal notification, but their
        // references are not leaked.
        for (CIdleBucket *bucket : std::as_const(m_bucketList)) {
            for (CIdleEntry &entry : bucket->entries)
                Py_CLEAR(entry.callable);
        }
    }
    qDeleteAll(m_bucketList);
}

ZGuiIdleCallbackSupport::CIdleBucket *ZGuiIdleCallbackSupport::FindIdleBucket(int priority, bool create)
{
    qsizetype lo = 0;
    qsizetype hi = m_bucketList.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (m_bucketList[mid]->priority < priority)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_bucketList.size() && m_bucketList[lo]->priority == priority)
        return m_bucketList[lo];
    if (!create)
        return nullptr;
    auto *bucket = new CIdleBucket{priority, 0, {}};
    m_bucketList.insert(lo, bucket);
    return bucket;
}

qsizetype ZGuiIdleCallbackSupport::IndexOfIdleId(const CIdleBucket *bucket, qint64 id)
{
    qsizetype lo = 0;
    qsizetype hi = bucket->entries.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (bucket->entries[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

quint64 ZGuiIdleCallbackSupport::AddCallback(PyObject *callable, int priority)
{
    if (!callable)
        return 0;
    const qint64 id = m_nextId++;
    CIdleBucket *bucket = FindIdleBucket(priority, true);
    Py_INCREF(callable);
    bucket->entries.append(CIdleEntry{priority, id, 0, callable});
    m_idMap.insert(id, priority);
    SetTimerCount(m_nestingDepth + 1);
    return quint64(id);
}

bool ZGuiIdleCallbackSupport::RemoveCallback(quint64 idleId)
{
    const qint64 id = qint64(idleId);
    const auto found = m_idMap.constFind(id);
    if (found == m_idMap.cend())
        return false;
    const int priority = found.value();
    m_idMap.erase(found);
    CIdleBucket *bucket = FindIdleBucket(priority, false);
    if (!bucket)
        return false;
    const qsizetype index = IndexOfIdleId(bucket, id);
    if (index >= bucket->entries.size() || bucket->entries[index].id != id)
        return false;
    RemoveIdleEntry(bucket, index);
    return true;
}

void ZGuiIdleCallbackSupport::SetTimerCount(qsizetype count)
{
    while (m_timerStack.size() > count)
        killTimer(m_timerStack.takeLast());
    while (m_timerStack.size() < count) {
        const int timerId = startTimer(0, Qt::CoarseTimer);
        // Without an event dispatcher (no application yet) Qt refuses timers;
        // the next AddCallback tries again.
        if (timerId == 0)
            break;
        m_timerStack.append(timerId);
    }
}

void ZGuiIdleCallbackSupport::timerEvent(QTimerEvent *event)
{
    if (m_blocked)
        return;
    const int depth = m_nestingDepth;
    if (depth >= m_timerStack.size())
        return;
    // At depth d only the timer of depth d does work; the others fire and are
    // ignored until their own nested loop runs.
    if (event->timerId() != m_timerStack[depth] || !m_removalCallback)
        return;

    const QPointer<ZGuiIdleCallbackSupport> alive(this);
    m_nestingDepth = depth + 1;
    SetTimerCount(depth + 2); // a timer for a nested loop that a callable may start
    for (qsizetype i = 0; i < m_bucketList.size();) {
        CIdleBucket *bucket = m_bucketList[i];
        const int called = RunIdleBucket(bucket);
        if (!alive)
            return;
        // When the bucket went, the next one has moved into place i.
        if (!FreeIdleBucketIfEmpty(bucket))
            ++i;
        if (called)
            break;
    }
    m_nestingDepth = depth;
}

int ZGuiIdleCallbackSupport::RunIdleBucket(CIdleBucket *bucket)
{
    if (bucket->entries.isEmpty())
        return 0;
    const QPointer<ZGuiIdleCallbackSupport> alive(this);
    ++bucket->walkDepth;
    // Entries added while this run goes on are left for later ticks.
    const qint64 last = bucket->entries.last().id;
    int called = 0;
    qsizetype b = 0;
    while (b < bucket->entries.size()) {
        CIdleEntry &entry = bucket->entries[b];
        if (entry.id > last)
            break;
        const qint64 id = entry.id;
        if (entry.runningCount) { // being called by an outer run
            ++b;
            continue;
        }
        ++entry.runningCount;
        ++called;

        bool keep;
        {
            ZPyGilLock gil;
            const ZPyRef callable = ZPyRef::borrow(entry.callable);
            WriteIdleDebug("Calling idle: ");
            WriteIdleDebugRepr(callable.get());
            WriteIdleDebug("\n");
            int truth = -1;
            if (ZPyRef result = ZPyRef::steal(PyObject_CallNoArgs(callable.get())))
                truth = PyObject_IsTrue(result.get());
            // A failure with an exception removes the callable; one without
            // (which Python should never produce) leaves it registered.
            keep = truth > 0 || (truth < 0 && !PyErr_Occurred());
            zPrintPythonError();
            if (alive)
                WriteIdleDebug("Idle returned %d\n", truth);
        }
        if (!alive)
            return called;

        // The call may have changed the list: find the entry again.
        if (b >= bucket->entries.size() || bucket->entries[b].id != id) {
            b = IndexOfIdleId(bucket, id);
            if (b >= bucket->entries.size())
                break;
        }
        // If the entry was removed during its call, b already names the next one.
        if (bucket->entries[b].id == id) {
            --bucket->entries[b].runningCount;
            if (keep) {
                ++b;
            } else {
                RemoveIdleEntry(bucket, b);
                if (!alive)
                    return called;
            }
        }
    }
    --bucket->walkDepth;
    return called;
}

void ZGuiIdleCallbackSupport::RemoveIdleEntry(CIdleBucket *bucket, qsizetype index)
{
    const QPointer<ZGuiIdleCallbackSupport> alive(this);
    ZPyGilLock gil;
    const CIdleEntry entry = bucket->entries.takeAt(index);
    // An id removed by its callable's own result leaves the map too, so the
    // map does not grow with every finished callable.
    m_idMap.remove(entry.id);
    if (m_removalCallback) {
        const ZPyRef callback = ZPyRef::borrow(m_removalCallback);
        // "K": the id is 64-bit on every platform, unlike "k" (unsigned long).
        ZPyRef result = ZPyRef::steal(
            PyObject_CallFunction(callback.get(), "K", static_cast<unsigned long long>(entry.id)));
        if (!result)
            zPrintPythonError();
    }
    Py_XDECREF(entry.callable);
    if (alive)
        FreeIdleBucketIfEmpty(bucket);
}

bool ZGuiIdleCallbackSupport::FreeIdleBucketIfEmpty(CIdleBucket *bucket)
{
    if (!bucket->entries.isEmpty() || bucket->walkDepth != 0)
        return false;
    if (!m_bucketList.removeOne(bucket))
        return false;
    delete bucket;
    if (m_bucketList.isEmpty())
        SetTimerCount(0);
    return true;
}

void ZGuiIdleCallbackSupport::WriteIdleDebug(const char *format, ...)
{
    if (!m_debugLogging)
        return;
    PyObject *out = PySys_GetObject("stdout"); // borrowed
    if (!out || out == Py_None)
        return;
    va_list args;
    va_start(args, format);
    // A str, not bytes: written raw it shows as the text itself.
    ZPyRef text = ZPyRef::steal(PyUnicode_FromFormatV(format, args));
    va_end(args);
    if (!text || PyFile_WriteObject(text.get(), out, Py_PRINT_RAW) < 0)
        zPrintPythonError();
}

void ZGuiIdleCallbackSupport::WriteIdleDebugRepr(PyObject *object)
{
    if (!m_debugLogging)
        return;
    PyObject *out = PySys_GetObject("stdout");
    if (!out || out == Py_None)
        return;
    if (PyFile_WriteObject(object, out, 0) < 0)
        zPrintPythonError();
}
