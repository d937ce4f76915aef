// The IDE's Qt application object.
#pragma once

#include <QApplication>

typedef struct _object PyObject;

// A QApplication made once with the process's command line (CreateInstance),
// that hands files opened through the operating system's file-open events to a
// Python callback. It declares no meta-object of its own: it adds no signals,
// slots or properties, and Qt sees it as the QApplication it is.
class ZGuiApplication : public QApplication
{
public:
    // An application with no command-line arguments; not the factory's instance.
    ZGuiApplication();

    // False, with a Python RuntimeError set, while another Qt application
    // object exists: Qt allows only one, and destroying a second one would
    // leave the process without qApp.
    static bool MayCreate();
    ~ZGuiApplication() override;

    // The process's application, made on the first call from the sequence of
    // str or bytes `argv` and returned by every later call. Null with a Python
    // error set when `argv` cannot be converted; nothing is made then.
    static ZGuiApplication *CreateInstance(PyObject *argv);

    // A callable is kept and called with the path (str) of every file-open
    // event; anything else clears the callback.
    void SetFileOpenCallback(PyObject *callback);
    // Kept for the IDE; the application itself never calls it.
    void SetNativeKeyEventCallback(PyObject *callback);

protected:
    bool event(QEvent *event) override;

private:
    ZGuiApplication(int &argc, char **argv);

    PyObject *m_nativeKeyEventCallback = nullptr;
    PyObject *m_fileOpenCallback = nullptr;
};
