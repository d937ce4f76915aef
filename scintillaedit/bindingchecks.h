// What the scintillaedit binding checks before the library reads caller data,
// and its text argument type. Every failed check raises a Python error
// (TypeError for a wrong kind of value, ValueError for data that does not fit)
// and returns false; the wrapper then reports the error without calling the
// library.
#pragma once

#include <Python.h>

#include "ScintillaEdit.h"
#include "TextParsers.h"

#include <QApplication>

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// A text argument: a str (encoded as UTF-8, the editor's own code page),
// bytes (kept as they are) or None. Holds its bytes object until the wrapper
// has called the library. A str that has no UTF-8 form (a lone surrogate)
// leaves it null with the encoding error set (failed()).
class ZText
{
public:
    static bool accepts(PyObject *value)
    {
        return value == Py_None || PyBytes_Check(value) || PyUnicode_Check(value);
    }

    explicit ZText(PyObject *value)
    {
        if (PyUnicode_Check(value)) {
            bytes = PyUnicode_AsUTF8String(value);
            failed_ = bytes == nullptr;
        } else if (PyBytes_Check(value)) {
            Py_INCREF(value);
            bytes = value;
        }
    }
    ZText() = default;
    ZText(const ZText &other) : bytes(other.bytes) { Py_XINCREF(bytes); }
    ZText &operator=(const ZText &other)
    {
        Py_XINCREF(other.bytes);
        Py_XDECREF(bytes);
        bytes = other.bytes;
        return *this;
    }
    ~ZText() { Py_XDECREF(bytes); }

    bool isNull() const { return bytes == nullptr; }
    bool failed() const { return failed_; }
    const char *data() const { return bytes ? PyBytes_AS_STRING(bytes) : nullptr; }
    Py_ssize_t size() const { return bytes ? PyBytes_GET_SIZE(bytes) : 0; }
    operator const char *() const { return data(); }

private:
    PyObject *bytes = nullptr;
    bool failed_ = false;
};

// The widgets and documents need the application object (QWidget aborts the
// process without one).
inline bool zCheckApplication()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    PyErr_SetString(PyExc_RuntimeError, "a QApplication must exist before an editor or document is made");
    return false;
}

// length counts bytes of text: from min (0, or -1 for "read to the zero") up to its size.
inline bool zCheckLength(const char *method, sptr_t length, const ZText &text, sptr_t min, const char *length_name,
                         const char *text_name)
{
    if (length >= min && length <= text.size() && !(text.isNull() && length > 0))
        return true;
    PyErr_Format(PyExc_ValueError, "%s(): %s %lld does not fit the %zd bytes of %s", method, length_name,
                 static_cast<long long>(length), text.size(), text_name);
    return false;
}

inline bool zCheckLengthBytes(const char *method, int length, const QByteArray &bytes)
{
    if (length >= 0 && length <= bytes.size())
        return true;
    PyErr_Format(PyExc_ValueError, "%s(): length %d does not fit the %lld bytes given", method, length,
                 static_cast<long long>(bytes.size()));
    return false;
}

inline bool zCheckStyles(const char *method, const ScintillaEdit *edit, ScintillaEdit::StyledKind kind, sptr_t line,
                         const ZText &styles)
{
    if (!edit->guardLine(line))
        return true;  // the library refuses the line itself
    sptr_t needed = edit->styledTextLength(kind, line);
    if (styles.isNull() || styles.size() >= needed)
        return true;
    PyErr_Format(PyExc_ValueError, "%s(): line %lld needs %lld style bytes, %zd given", method,
                 static_cast<long long>(line), static_cast<long long>(needed), styles.size());
    return false;
}

// A text the library reads (it has no meaning for a null pointer): None is refused.
inline bool zCheckText(const char *method, const ZText &text, const char *name)
{
    if (!text.isNull())
        return true;
    PyErr_Format(PyExc_TypeError, "%s(): %s must be str or bytes, not None", method, name);
    return false;
}

inline bool zCheckXpm(const char *method, const ZText &xpm)
{
    if (!xpm.isNull() && !zscintilla::parseXpm(xpm.data(), static_cast<size_t>(xpm.size())).isNull())
        return true;
    PyErr_Format(PyExc_ValueError, "%s(): the image is not XPM text", method);
    return false;
}

inline bool zCheckRgba(const char *method, const ScintillaEdit *edit, const ZText &pixels)
{
    sptr_t needed = edit->rgbaImageBytes();
    if (!pixels.isNull() && pixels.size() >= needed)
        return true;
    PyErr_Format(PyExc_ValueError, "%s(): the RGBA image needs %lld bytes, %zd given", method,
                 static_cast<long long>(needed), pixels.size());
    return false;
}

inline bool zCheckDocument(const char *method, sptr_t handle, ScintillaEdit::HandleRule rule)
{
    if (ScintillaEdit::isDocumentHandle(handle, rule))
        return true;
    PyErr_Format(PyExc_ValueError,
                 rule == ScintillaEdit::HeldHandle ? "%s(): 0x%llx is not a document reference taken from the editor"
                                                   : "%s(): 0x%llx is not a document of the editor",
                 method, static_cast<unsigned long long>(handle));
    return false;
}

inline bool zCheckNull(const char *method, sptr_t pointer, const char *name)
{
    if (pointer == 0)
        return true;
    PyErr_Format(PyExc_ValueError, "%s(): %s must be 0: the editor hands out no such objects", method, name);
    return false;
}

inline bool zCheckDocumentPointer(void *pdoc)
{
    if (!pdoc || ScintillaEdit::isDocumentHandle(reinterpret_cast<sptr_t>(pdoc), ScintillaEdit::LiveHandle))
        return true;
    PyErr_SetString(PyExc_ValueError, "ScintillaDocument(): pdoc_ is not a document of the editor");
    return false;
}

// After a member that checks the core's preconditions: raises the library's
// reason when it refused the call.
inline bool zRefused(ScintillaEdit *edit)
{
    const char *why = edit->takeRejection();
    if (!why)
        return false;
    PyErr_SetString(PyExc_ValueError, why);
    return true;
}

// A stack of its own for the library calls that search with a regular
// expression. The C++11 engine recurses once per term of the pattern and
// once per character a match attempt spans, so the thread's own stack (8 MB)
// overflows on a pattern of 200 KB, or on (x|y)*z over a line of 100 KB, and
// the process dies. The call runs on this stack, in the same thread (the
// widget answers to that thread only), and comes back to the caller's. It is
// reserved once a thread; its pages are committed as the call goes down and
// given back when it returns.
class ZLargeStack
{
public:
    static constexpr size_t kSize = size_t{1} << 30;

    // Runs fn(arg) on the stack, or on the caller's own when none could be
    // reserved. A call made while one is under way (a handler of a signal the
    // search emits searching again) goes on where it is: the stack is in use.
    // An exception fn throws is thrown again here.
    static void run(void (*fn)(void *), void *arg)
    {
        char *base = reserved();
        if (!base || active()) {
            fn(arg);
            return;
        }
        Call call{fn, arg};
        getcontext(&call.callee);
        call.callee.uc_stack.ss_sp = base;
        call.callee.uc_stack.ss_size = kSize;
        call.callee.uc_link = &call.caller;
        // makecontext passes int arguments only: the call's address in two halves.
        const uintptr_t address = reinterpret_cast<uintptr_t>(&call);
        makecontext(&call.callee, reinterpret_cast<void (*)()>(&ZLargeStack::entry), 2,
                    static_cast<unsigned>(address >> 32), static_cast<unsigned>(address));
#if defined(__SANITIZE_ADDRESS__)
        void *fake_stack = nullptr;
        __sanitizer_start_switch_fiber(&fake_stack, base, kSize);
#endif
        active() = true;
        swapcontext(&call.caller, &call.callee);
        active() = false;
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
        madvise(base + kGuard, kSize - kGuard, MADV_DONTNEED);
        if (call.error)
            std::rethrow_exception(call.error);
    }

private:
    static constexpr size_t kGuard = 64 * 1024;  // left unmapped below the stack: an overflow faults there

    struct Call
    {
        void (*fn)(void *);
        void *arg;
        std::exception_ptr error;
        ucontext_t caller;
        ucontext_t callee;
        const void *caller_bottom = nullptr;
        size_t caller_size = 0;
    };

    static bool &active()
    {
        static thread_local bool on = false;
        return on;
    }

    static char *reserved()
    {
        static thread_local char *base = [] {
            void *p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                           -1, 0);
            if (p == MAP_FAILED)
                return static_cast<char *>(nullptr);
            mprotect(p, kGuard, PROT_NONE);
            return static_cast<char *>(p);
        }();
        return base;
    }

    static void entry(unsigned high, unsigned low)
    {
        Call *call = reinterpret_cast<Call *>((static_cast<uintptr_t>(high) << 32) | low);
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_finish_switch_fiber(nullptr, &call->caller_bottom, &call->caller_size);
#endif
        try {
            call->fn(call->arg);
        } catch (...) {
            call->error = std::current_exception();
        }
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_start_switch_fiber(nullptr, call->caller_bottom, call->caller_size);
#endif
    }  // uc_link goes back to the caller
};

// Runs f() on the large stack.
template <class F> void zOnLargeStack(F &&f)
{
    ZLargeStack::run([](void *p) { (*static_cast<F *>(p))(); }, &f);
}
