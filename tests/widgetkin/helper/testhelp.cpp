// _widgetkin_testhelp: what the widgetkin tests need from native code and
// PyQt6 does not offer: posting a file-open event (PyQt6 cannot construct
// one) object trees made natively, whose wrappers Python does not own, and
// deletion from native code.
#include "qtbinding.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QObject>
#include <QWidget>

#include <type_traits>

namespace {

PyObject *postFileOpen(PyObject *, PyObject *args)
{
    const char *path;
    if (!PyArg_ParseTuple(args, "s:post_file_open", &path))
        return nullptr;
    if (!QCoreApplication::instance()) {
        PyErr_SetString(PyExc_RuntimeError, "no application");
        return nullptr;
    }
    QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(QString::fromUtf8(path)));
    Py_RETURN_NONE;
}

template <typename T>
T *child(QObject *parent, const char *name)
{
    T *object;
    if constexpr (std::is_same_v<T, QWidget>)
        object = new QWidget(static_cast<QWidget *>(parent));
    else
        object = new T(parent);
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// root -> (a -> a1), (b -> b1 -> b11); returns the root's address.
template <typename T>
PyObject *makeTree()
{
    T *root = child<T>(nullptr, "root");
    T *a = child<T>(root, "a");
    child<T>(a, "a1");
    T *b = child<T>(root, "b");
    T *b1 = child<T>(b, "b1");
    child<T>(b1, "b11");
    return PyLong_FromVoidPtr(root);
}

PyObject *newObjectTree(PyObject *, PyObject *args)
{
    int widgets = 0;
    if (!PyArg_ParseTuple(args, "|p:new_object_tree", &widgets))
        return nullptr;
    return widgets ? makeTree<QWidget>() : makeTree<QObject>();
}

// Deletes the object at `address` from native code, as Qt would.
PyObject *deleteObject(PyObject *, PyObject *args)
{
    PyObject *address;
    if (!PyArg_ParseTuple(args, "O:delete_object", &address))
        return nullptr;
    void *object = PyLong_AsVoidPtr(address);
    if (!object)
        return nullptr;
    delete static_cast<QObject *>(object);
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"post_file_open", postFileOpen, METH_VARARGS, "post_file_open(path: str): posts a QFileOpenEvent to the application"},
    {"new_object_tree", newObjectTree, METH_VARARGS,
     "new_object_tree(widgets: bool = False) -> int: a native tree root/a/a1/b/b1/b11, by address"},
    {"delete_object", deleteObject, METH_VARARGS, "delete_object(address: int): deletes a QObject natively"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "_widgetkin_testhelp", nullptr, -1, methods};

} // namespace

PyMODINIT_FUNC PyInit__widgetkin_testhelp()
{
    return PyModule_Create(&module);
}
