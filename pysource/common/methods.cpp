#include "methods.h"

#include "ref.h"

#include <cstddef>
#include <cstring>

namespace zelvo {
namespace {

struct AnnotatedMethod {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  PyMethodDef* def;
  PyTypeObject* objclass;  // the class whose method it is
  PyObject* name;
  PyObject* qualname;
  PyObject* annotations;   // a dict, or null until read after a reset
};

AnnotatedMethod* Self(PyObject* o) { return reinterpret_cast<AnnotatedMethod*>(o); }

constexpr char kSignatureEnd[] = ")\n--\n\n";

// Where the text signature at the start of a docstring ("Name(...)\n--\n\n",
// as the generator writes it) begins ('(') and where the docstring proper
// begins; null when the docstring carries none.
const char* SignatureStart(const char* name, const char* doc, const char** rest) {
  if (!doc) return nullptr;
  size_t n = strlen(name);
  if (strncmp(doc, name, n) != 0 || doc[n] != '(') return nullptr;
  const char* end = strstr(doc + n, kSignatureEnd);
  if (!end) return nullptr;
  *rest = end + sizeof(kSignatureEnd) - 1;
  return doc + n;
}

bool CheckInstance(AnnotatedMethod* m, PyObject* o) {
  if (PyObject_TypeCheck(o, m->objclass)) return true;
  PyErr_Format(PyExc_TypeError, "descriptor '%U' for '%.100s' objects doesn't apply to a '%.100s' object", m->name,
               m->objclass->tp_name, Py_TYPE(o)->tp_name);
  return false;
}

PyObject* Call(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  AnnotatedMethod* m = Self(callable);
  Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (nargs < 1) {
    PyErr_Format(PyExc_TypeError, "unbound method %U() needs an argument", m->qualname);
    return nullptr;
  }
  if (!CheckInstance(m, args[0])) return nullptr;
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  using FastWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  auto method = reinterpret_cast<FastWithKeywords>(reinterpret_cast<void (*)()>(m->def->ml_meth));
  PyObject* r = method(args[0], args + 1, nargs - 1, kwnames);
  Py_LeaveRecursiveCall();
  return r;
}

PyObject* DescrGet(PyObject* self, PyObject* obj, PyObject*) {
  if (!obj) return Py_NewRef(self);
  if (!CheckInstance(Self(self), obj)) return nullptr;
  return PyMethod_New(self, obj);
}

PyObject* Repr(PyObject* self) {
  return PyUnicode_FromFormat("<method '%U' of '%s' objects>", Self(self)->name, Self(self)->objclass->tp_name);
}

int Traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(Self(self)->objclass);
  Py_VISIT(Self(self)->annotations);
  return 0;
}

int Clear(PyObject* self) {
  // The class and the names stay: the method can still be called while the
  // collector breaks a cycle through its annotations.
  Py_CLEAR(Self(self)->annotations);
  return 0;
}

void Dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  AnnotatedMethod* m = Self(self);
  Py_CLEAR(m->objclass);
  Py_CLEAR(m->name);
  Py_CLEAR(m->qualname);
  Py_CLEAR(m->annotations);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* GetDoc(PyObject* self, void*) {
  PyMethodDef* def = Self(self)->def;
  const char* rest = def->ml_doc;
  SignatureStart(def->ml_name, def->ml_doc, &rest);
  if (!rest || !*rest) Py_RETURN_NONE;
  return PyUnicode_FromString(rest);
}

PyObject* GetTextSignature(PyObject* self, void*) {
  PyMethodDef* def = Self(self)->def;
  const char* rest;
  const char* start = SignatureStart(def->ml_name, def->ml_doc, &rest);
  if (!start) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize(start, rest - start - (sizeof(kSignatureEnd) - 2));
}

PyObject* GetAnnotations(PyObject* self, void*) {
  AnnotatedMethod* m = Self(self);
  if (!m->annotations && !(m->annotations = PyDict_New())) return nullptr;
  return Py_NewRef(m->annotations);
}

int SetAnnotations(PyObject* self, PyObject* value, void*) {
  if (value == Py_None) value = nullptr;
  if (value && !PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
    return -1;
  }
  SetRef(Self(self)->annotations, value);
  return 0;
}

// As a method descriptor pickles: the class's attribute of that name.
PyObject* Reduce(PyObject* self, PyObject*) {
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* getattr_fn = builtins ? PyDict_GetItemString(builtins, "getattr") : nullptr;
  if (!getattr_fn) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'getattr' is not defined");
    return nullptr;
  }
  return Py_BuildValue("O(OO)", getattr_fn, Self(self)->objclass, Self(self)->name);
}

PyMemberDef gMembers[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(AnnotatedMethod, vectorcall), Py_READONLY, nullptr},
    {"__objclass__", Py_T_OBJECT_EX, offsetof(AnnotatedMethod, objclass), Py_READONLY, nullptr},
    {"__name__", Py_T_OBJECT_EX, offsetof(AnnotatedMethod, name), Py_READONLY, nullptr},
    {"__qualname__", Py_T_OBJECT_EX, offsetof(AnnotatedMethod, qualname), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef gGetSet[] = {
    {"__doc__", GetDoc, nullptr, nullptr, nullptr},
    {"__text_signature__", GetTextSignature, nullptr, nullptr, nullptr},
    {"__annotations__", GetAnnotations, SetAnnotations, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef gMethods[] = {{"__reduce__", Reduce, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};

PyType_Slot gSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
                        {Py_tp_traverse, reinterpret_cast<void*>(Traverse)},
                        {Py_tp_clear, reinterpret_cast<void*>(Clear)},
                        {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
                        {Py_tp_descr_get, reinterpret_cast<void*>(DescrGet)},
                        {Py_tp_repr, reinterpret_cast<void*>(Repr)},
                        {Py_tp_members, gMembers},
                        {Py_tp_getset, gGetSet},
                        {Py_tp_methods, gMethods},
                        {0, nullptr}};

// Bound and called as a method descriptor is: the interpreter may skip the
// bound object and call it with the instance first (METHOD_DESCRIPTOR).
PyType_Spec gSpec = {"pysource.annotated_method", sizeof(AnnotatedMethod), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                         Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE |
                         Py_TPFLAGS_DISALLOW_INSTANTIATION,
                     gSlots};

PyTypeObject* gType = nullptr;  // made on first use, kept for the process

PyObject* NewAnnotatedMethod(PyTypeObject* cls, PyMethodDef* def, PyObject* annotations) {
  if (!gType && !(gType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&gSpec)))) return nullptr;
  Ref qualname_of_class = Ref::steal(PyType_GetQualName(cls));
  if (!qualname_of_class) return nullptr;
  Ref name = Ref::steal(PyUnicode_InternFromString(def->ml_name));
  Ref qualname = name ? Ref::steal(PyUnicode_FromFormat("%U.%U", qualname_of_class.get(), name.get())) : Ref();
  if (!qualname) return nullptr;
  PyObject* o = gType->tp_alloc(gType, 0);
  if (!o) return nullptr;
  AnnotatedMethod* m = Self(o);
  m->vectorcall = Call;
  m->def = def;
  m->objclass = reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(cls)));
  m->name = name.release();
  m->qualname = qualname.release();
  m->annotations = Py_NewRef(annotations);
  return o;
}

}  // namespace

int AnnotateMethods(PyTypeObject* type, PyMethodDef* defs, const Annotation* table) {
  const Annotation* a = table;
  while (a->method) {
    const char* method = a->method;
    PyMethodDef* def = defs;
    while (def->ml_name && strcmp(def->ml_name, method) != 0) ++def;
    if (!def->ml_name || def->ml_flags != (METH_FASTCALL | METH_KEYWORDS)) {
      PyErr_Format(PyExc_SystemError, "%s.%s: no method of the vectorcall convention to annotate", type->tp_name,
                   method);
      return -1;
    }
    Ref annotations = Ref::steal(PyDict_New());
    if (!annotations) return -1;
    for (; a->method && strcmp(a->method, method) == 0; ++a) {
      Ref text = Ref::steal(PyUnicode_FromString(a->text));
      if (!text || PyDict_SetItemString(annotations.get(), a->param, text.get()) < 0) return -1;
    }
    Ref m = Ref::steal(NewAnnotatedMethod(type, def, annotations.get()));
    if (!m || PyDict_SetItemString(type->tp_dict, method, m.get()) < 0) return -1;
  }
  PyType_Modified(type);
  return 0;
}

}  // namespace zelvo
