#include "sipAPIwidgetkin.h"

#include "qtbinding.h"
#include "WrapperInvalidation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QVariant>

// What an armed object carries: itself and the sip type its wrapper is found
// under. The object's dynamic property is the only holder of the record, so
// the record goes when Qt destroys the object's properties at its end. (At
// global scope: Qt names the property's type after it.)
struct CInvalidateWrapperOnDel
{
    QObject *object;
    const sipTypeDef *type;
};

Q_DECLARE_METATYPE(QSharedPointer<CInvalidateWrapperOnDel>)

namespace {

const char kPropertyName[] = "ZELVO_ENSURE_WRAPPER_INVALIDATION";

const sipTypeDef *qobjectSipType()
{
    static const sipTypeDef *type = sipFindType("QObject");
    return type;
}

// PyQt6.sip.setdeleted, looked up on first use; a failed lookup is tried
// again next time.
PyObject *setDeletedFunction()
{
    static PyObject *setdeleted = nullptr;
    if (!setdeleted) {
        ZPyRef module = ZPyRef::steal(PyImport_ImportModule("PyQt6.sip"));
        if (module)
            setdeleted = PyObject_GetAttrString(module.get(), "setdeleted");
    }
    return setdeleted;
}

// The record's deleter: runs on the thread that destroys the object.
void invalidateWrapper(CInvalidateWrapperOnDel *record)
{
    if (zPythonAlive()) {
        ZPyGilLock gil;
        const ZPyRef wrapper = ZPyRef::borrow(sipGetPyObject(record->object, record->type));
        if (wrapper) {
            PySys_WriteStdout("Calling InvalidatSipWrapper on %s\n", Py_TYPE(wrapper.get())->tp_name);
            if (PyObject *setdeleted = setDeletedFunction()) {
                ZPyRef result = ZPyRef::steal(PyObject_CallOneArg(setdeleted, wrapper.get()));
                if (!result)
                    zPrintPythonError();
            } else {
                zPrintPythonError();
            }
        }
    }
    delete record;
}

void armObject(QObject *object)
{
    if (object->property(kPropertyName).isValid())
        return;
    QSharedPointer<CInvalidateWrapperOnDel> record(new CInvalidateWrapperOnDel{object, qobjectSipType()},
                                                   invalidateWrapper);
    object->setProperty(kPropertyName, QVariant::fromValue(record));
}

// Depth first, pre-order, in the order of each object's children as they were
// when the walk reached it. Setting a property sends the object an event, and
// Python code run by that event may delete objects, so the walk holds guarded
// pointers. `visit` returns false to end the walk.
template <typename Visit>
bool walkDescendants(QObject *root, QSet<QObject *> &visited, Visit visit)
{
    using Level = QList<QPointer<QObject>>;
    auto childrenOf = [](QObject *parent) {
        Level children;
        for (QObject *child : parent->children())
            children.append(child);
        return children;
    };
    QList<Level> stack{childrenOf(root)};
    QList<qsizetype> next{0};
    while (!stack.isEmpty()) {
        if (next.last() == stack.last().size()) {
            stack.removeLast();
            next.removeLast();
            continue;
        }
        QPointer<QObject> child = stack.last()[next.last()++];
        if (!child || visited.contains(child))
            continue;
        visited.insert(child);
        if (!visit(child.data()))
            return false;
        if (child) {
            stack.append(childrenOf(child));
            next.append(0);
        }
    }
    return true;
}

} // namespace

void EnsureInvalidateOnDelete(QObject *object, bool descendants)
{
    if (!object)
        return;
    const QPointer<QObject> guard(object);
    armObject(object);
    if (!descendants || !guard)
        return;
    QSet<QObject *> visited{object};
    walkDescendants(object, visited, [](QObject *child) {
        armObject(child);
        return true;
    });
}

PyObject *GetWrappedDescendents(QObject *object)
{
    ZPyRef list = ZPyRef::steal(PyList_New(0));
    if (!list || !object)
        return list.release();
    QSet<QObject *> visited;
    const bool complete = walkDescendants(object, visited, [&list](QObject *child) {
        const QPointer<QObject> guard(child);
        armObject(child);
        if (!guard)
            return true;
        PyObject *wrapper = sipGetPyObject(child, qobjectSipType());
        return !wrapper || PyList_Append(list.get(), wrapper) == 0;
    });
    return complete ? list.release() : nullptr;
}
