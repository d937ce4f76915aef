// The binding conventions of the Qt modules (widgetkin, scintillaedit).
//
// A Qt module is one declaration file, <module>.sip, next to its native
// classes, built from its CMakeLists.txt with
//
//     zelvo_sip_module(<target> NAME <module> SIP <module>.sip [CONCATENATE <n>]
//                      SOURCES <native .cpp files>)
//
// which runs Debian's sip tools on it against PyQt6's own declarations and
// compiles the result into the module (widgetkin/ is the worked example; a
// family of members, such as an editor API, is best written into the .sip file
// by a small generator from one table). sipnormalise.py then brings the trace
// and signature texts to our forms ("event(::QEvent*)", "a0: Optional[QEvent]")
// and gives Python constructors a keyword list of null names, which sip 13.4
// needs to survive a keyword argument. From the declarations sip generates
// everything the Python side sees:
//   - PyInit_<module>: binds PyQt6.sip's "_C_API" capsule, exports the module
//     at ABI ZELVO_SIP_ABI (a build setting: 13.4 here), imports PyQt6's
//     "qtcore_qt_metaobject/metacall/metacast" and creates the types;
//   - per Python method a traced wrapper "meth_<Class>_<name>" that parses the
//     arguments with sip's codes, calls the member (a virtual one non-virtually
//     when called through the class or on an object made from Python),
//     converts the result and reports a mismatch with the signature texts;
//   - per class a derived class "sip<Class>" for objects made from Python: wrapper
//     back pointer, one cache byte per reimplementable virtual, catchers that
//     hand a virtual to a Python reimplementation through one handler per
//     signature, PyQt6's meta-object members, a destructor that detaches the
//     wrapper, and public access to the nine protected QObject members.
//
// Rules for a declaration file, so that the generated code has our ownership
// and call rules:
//   - Parent arguments carry no /TransferThis/: the wrapper that a Python
//     constructor makes owns its object even when a Qt parent is given.
//   - A static factory or getter returns a plain pointer: sip wraps it without
//     ownership, so dropping the wrapper never deletes the object.
//   - A native override of a Qt virtual that Python reaches as a method of the
//     class (ZGuiApplication::event, ZGuiIdleCallbackSupport::timerEvent) is
//     declared under its C++ access, so that the explicit call of the base
//     method reaches it. An override that is not a Python method of the class
//     (ZGuiByTypeEventFilter::eventFilter) is left out: the catcher still calls
//     it, through the bound class's scope.
//   - Arguments and results of type SIP_PYOBJECT are hinted /TypeHint="Any"/.
//   - A member that can fail with a Python error has %MethodCode that sets
//     sipIsErr when the native call returns its failure value.
//   - Every entry point accepts exactly what its signature text says: a
//     pointer argument that may be None must be handled when it is null.
//
// Native code that calls into Python uses the helpers below: the interpreter
// lock is taken with ZPyGilLock, references are held with ZPyRef, and
// exceptions of Python callbacks are printed and cleared with
// zPrintPythonError(); none ever reaches Qt's event loop.
#pragma once

#include <Python.h>

#include "ref.h"

#include <utility>

// Holds the interpreter lock for the lifetime of the object; calls from Qt into
// Python may come without it.
class ZPyGilLock
{
public:
    ZPyGilLock() : m_state(PyGILState_Ensure()) {}
    ~ZPyGilLock() { PyGILState_Release(m_state); }
    ZPyGilLock(const ZPyGilLock &) = delete;
    ZPyGilLock &operator=(const ZPyGilLock &) = delete;

private:
    PyGILState_STATE m_state;
};

// One owned reference; released when the handle goes. steal() adopts a new
// reference (a null one stands for a failed call), borrow() adds its own.
// The project's owning handle for interpreter objects, under the Qt modules' naming.
using ZPyRef = zelvo::Ref;

// Prints the pending exception with its traceback and clears it; nothing
// when none is set. The lock must be held.
inline void zPrintPythonError()
{
    if (PyErr_Occurred())
        PyErr_PrintEx(1);
}

// False once the interpreter has been finalised: Qt objects that outlive it
// (destroyed by Qt's own clean-up at exit) must not touch Python any more.
inline bool zPythonAlive()
{
    return Py_IsInitialized() != 0;
}
