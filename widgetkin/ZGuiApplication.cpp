#include "qtbinding.h"

#include "ZGuiApplication.h"

#include <QFileOpenEvent>
#include <QPointer>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// QApplication keeps references to its argc and argv for its whole life and may
// remove the options it handles from them, so both live in module storage, and
// the strings are owned through a copy of the vector Qt cannot rearrange. They
// are never freed at exit (Qt may still read them then), only when a new
// application replaces a destroyed one.
int s_defaultArgc = 0;
int s_argc = 0;
char **s_argv = nullptr;
char **s_ownedArgs = nullptr;
Py_ssize_t s_ownedCount = 0;

// A guarded pointer: if the application is destroyed by other means (sip.delete),
// the next CreateInstance makes a new one instead of handing out freed memory.
QPointer<ZGuiApplication> s_instance;

void freeArgv(char **argv, Py_ssize_t count)
{
    for (Py_ssize_t i = 0; i < count; ++i)
        delete[] argv[i];
    delete[] argv;
}

char *copyString(const char *text)
{
    const size_t size = std::strlen(text) + 1;
    char *copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

// A heap copy of one argument: bytes unchanged (up to a NUL), anything else
// encoded as UTF-8; null with a Python error set when it cannot be encoded.
char *copyArgument(PyObject *item)
{
    if (PyBytes_Check(item))
        return copyString(PyBytes_AS_STRING(item));
    ZPyRef encoded = ZPyRef::steal(PyUnicode_AsUTF8String(item));
    if (!encoded)
        return nullptr;
    return copyString(PyBytes_AS_STRING(encoded.get()));
}

// Clears a callback member before dropping its reference, so that code run by
// the release never sees a stale pointer.
void clearCallback(PyObject *&member)
{
    Py_CLEAR(member);
}

void replaceCallback(PyObject *&member, PyObject *callback)
{
    const bool callable = PyCallable_Check(callback);
    clearCallback(member);
    if (callable) {
        Py_INCREF(callback);
        member = callback;
    }
}

} // namespace

ZGuiApplication::ZGuiApplication() : QApplication(s_defaultArgc, nullptr, QT_VERSION) {}

ZGuiApplication::ZGuiApplication(int &argc, char **argv) : QApplication(argc, argv, QT_VERSION) {}

ZGuiApplication::~ZGuiApplication()
{
    if (!zPythonAlive())
        return;
    ZPyGilLock gil;
    clearCallback(m_nativeKeyEventCallback);
    clearCallback(m_fileOpenCallback);
}

bool ZGuiApplication::MayCreate()
{
    if (!QCoreApplication::instance())
        return true;
    PyErr_SetString(PyExc_RuntimeError, "a Qt application object already exists");
    return false;
}

ZGuiApplication *ZGuiApplication::CreateInstance(PyObject *argv)
{
    if (s_instance)
        return s_instance;
    if (!MayCreate())
        return nullptr;

    const Py_ssize_t count = PySequence_Size(argv);
    if (count < 0)
        return nullptr;
    if (count >= INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "argv has too many items");
        return nullptr;
    }
    char **owned = new char *[count + 1]();
    for (Py_ssize_t i = 0; i < count; ++i) {
        ZPyRef item = ZPyRef::steal(PySequence_GetItem(argv, i));
        char *copy = item ? copyArgument(item.get()) : nullptr;
        if (!copy) {
            freeArgv(owned, i);
            return nullptr;
        }
        owned[i] = copy;
    }
    // Any earlier application is gone (sip.delete), and its arguments with it.
    if (s_ownedArgs) {
        freeArgv(s_ownedArgs, s_ownedCount);
        delete[] s_argv;
    }
    s_ownedArgs = owned;
    s_ownedCount = count;
    s_argv = new char *[count + 1];
    std::memcpy(s_argv, owned, sizeof(char *) * size_t(count + 1));
    s_argc = int(count);
    s_instance = new ZGuiApplication(s_argc, s_argv);
    return s_instance;
}

void ZGuiApplication::SetFileOpenCallback(PyObject *callback)
{
    replaceCallback(m_fileOpenCallback, callback);
}

void ZGuiApplication::SetNativeKeyEventCallback(PyObject *callback)
{
    replaceCallback(m_nativeKeyEventCallback, callback);
}

bool ZGuiApplication::event(QEvent *event)
{
    if (m_fileOpenCallback && event->type() == QEvent::FileOpen) {
        const QByteArray path = static_cast<QFileOpenEvent *>(event)->file().toUtf8();
        ZPyGilLock gil;
        // Our own reference: the callback may replace itself while it runs.
        ZPyRef callback = ZPyRef::borrow(m_fileOpenCallback);
        ZPyRef text = ZPyRef::steal(PyUnicode_FromString(path.constData()));
        if (text) {
            ZPyRef result = ZPyRef::steal(PyObject_CallOneArg(callback.get(), text.get()));
            if (!result)
                zPrintPythonError();
        } else {
            zPrintPythonError();
        }
    }
    return QApplication::event(event);
}
