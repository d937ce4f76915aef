// The module framehook_x64: binding the interpreter, creating the module with
// its method table, and preparing the state the other units share.
#include <cstdlib>
#include <cstring>

#include "api.h"
#include "dprintf.h"
#include "xpy_platform.h"

namespace tracer {
namespace {

PyMethodDef kMethods[] = {
#define TRACER_FN(c_name, py_name, flags, doc) {py_name, reinterpret_cast<void*>(fn_##c_name), flags, doc},
#include "functions.def"
    {nullptr, nullptr, 0, nullptr}};

// The module definition record, laid out for the running interpreter.
void* setup_module_def(const char* name, PyMethodDef* methods) {
    auto* record = static_cast<char*>(std::calloc(1, 2048));
    if (!record) return nullptr;
    const int64_t offsets[] = {xoff.module_def_m_name_offset, xoff.module_def_m_doc_offset,
                               xoff.module_def_m_size_offset, xoff.module_def_m_methods_offset};
    for (int64_t offset : offsets) {
        if (offset < 0) {
            report_error("Unable to find field offset for: m_name\n");
            std::free(record);
            return nullptr;
        }
    }
    field_at<Py_ssize_t>(record, xoff.ob_refcnt_offset) = 1;  // as the interpreter's static initialiser sets it
    field_at<const char*>(record, xoff.module_def_m_name_offset) = name;
    field_at<const char*>(record, xoff.module_def_m_doc_offset) = nullptr;
    field_at<Py_ssize_t>(record, xoff.module_def_m_size_offset) = -1;
    field_at<PyMethodDef*>(record, xoff.module_def_m_methods_offset) = methods;
    return record;
}

PyObject* create_module() {
    if (xpy_version.generation == 2) {
        using InitModule = PyObject* (*)(const char*, PyMethodDef*, const char*, PyObject*, int);
        return reinterpret_cast<InitModule>(xpy.module_create)("framehook_x64", kMethods, nullptr, nullptr,
                                                              xpy_version.api_version);
    }
    static void* definition = setup_module_def("framehook_x64", kMethods);
    if (!definition) {
        xpy.PyErr_NoMemory();
        return nullptr;
    }
    using Create = PyObject* (*)(void*, int);
    return reinterpret_cast<Create>(xpy.module_create)(definition, xpy_version.api_version);
}

// Py_InitModule4 of 2.x lends its module; PyModule_Create2 gives one.
void discard(PyObject* module) {
    if (xpy_version.generation != 2) xpy_decref(module);
}

PyObject* initialise_module() {
    if (init_xpy_c_api() != 0) return nullptr;
    if (gSelf.tracer_module) {
        // The tracer lives once per process; 2.x still wants a module made.
        return xpy_version.generation == 2 ? create_module() : new_ref(gSelf.tracer_module);
    }
    PyObject* module = create_module();
    if (!module) return nullptr;
    DPRINTF(DPRINTF_FLOW, "Initialize framehook module started\n");
    if (py2() && xpy_version.minor <= 5) {
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "Python 2.5 and before are not supported");
        discard(module);
        return nullptr;
    }
    if (xpy.PyObject_SetAttrString(module, "kUsesSysMonitoring", xpy.Py_False) != 0) {
        discard(module);
        return nullptr;
    }
    DPRINTF(DPRINTF_FLOW, "Thread ident function is %p\n", reinterpret_cast<void*>(xpy.PyThread_get_thread_ident));
    DPRINTF(DPRINTF_FLOW, "In init_tracercore()\n");
    // Without the lock there is no debug-server mutex: refuse the module
    // rather than run the server unserialised.
    gSelf.dbgserver_lock = xpy.PyThread_allocate_lock();
    if (!gSelf.dbgserver_lock) {
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        discard(module);
        return nullptr;
    }
    init_module_state(module);
    DPRINTF(DPRINTF_FLOW, "Initialize framehook module complete\n");
    return module;
}

}  // namespace
}  // namespace tracer

#if defined(_WIN32)
#define FRAMEHOOK_EXPORT __declspec(dllexport)
#else
#define FRAMEHOOK_EXPORT __attribute__((visibility("default")))
#endif

// Both entry points: the 3.x and the 2.x interpreters look for their own.
extern "C" {

FRAMEHOOK_EXPORT tracer::PyObject* PyInit_framehook_x64() {
    return tracer::initialise_module();
}

FRAMEHOOK_EXPORT void initframehook_x64() {
    // The 2.x interpreter keeps the module Py_InitModule4 made; the reference
    // it returned is borrowed.
    tracer::initialise_module();
}

}
