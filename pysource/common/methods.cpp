/*
 * Puts callable objects that carry annotations and an inspect.Signature in the place of native
 * methods and module functions. AnnotateMethods and AnnotateFunctions walk a table grouped by
 * definition, find the matching PyMethodDef, build an annotations dict and store a new object in
 * the class dict or on the module. A call goes through the object's vectorcall pointer to the C
 * function of that definition. Docstrings, text signatures and parameters are worked out on each
 * read from C strings the objects merely point to, so the tables passed in have to outlive the
 * objects.
 */
#include "methods.h"

#include "ref.h"

#include <cstddef>
#include <cstring>

namespace zelvo {
namespace {

// The object that stands in a class dict for one method. It owns references to objclass, both
// names and the annotations; def is a plain pointer into the caller's table and has to stay valid
// as long as the object.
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

// The marker is six characters, and sizeof counts the closing null as well: sizeof - 1 covers the
// whole marker, sizeof - 2 covers it without the ')'.
constexpr char kSignatureEnd[] = ")\n--\n\n";

// Where the text signature at the start of a docstring ("Name(...)\n--\n\n",
// as the generator writes it) begins ('(') and where the docstring proper
// begins; null when the docstring carries none.
const char* SignatureStart(const char* name, const char* doc, const char** rest) {
  if (!doc) return nullptr;
  size_t n = strlen(name);
  // The '(' has to follow the name at once, so for the name Add a docstring that starts with
  // AddAll( counts as having no signature.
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

// The entry point of a call: args[0] is the instance and becomes the C function's self. Keyword
// values sit right after the positional ones, so moving args by one and lowering the count by one
// keeps kwnames lined up. For obj.f(1, k=2) the array is obj, 1, 2 with nargs 2, and the function
// sees 1, 2 with nargs 1.
PyObject* Call(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  AnnotatedMethod* m = Self(callable);
  Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (nargs < 1) {
    PyErr_Format(PyExc_TypeError, "unbound method %U() needs an argument", m->qualname);
    return nullptr;
  }
  // A call such as Class.method(x) arrives with any object first and without passing DescrGet, so
  // the type is checked here too.
  if (!CheckInstance(m, args[0])) return nullptr;
  // Counts the call against the recursion limit, so methods that call each other without end raise
  // RecursionError. A successful enter has to be paired with the leave below.
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  using FastWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  // ml_meth is declared with the plain PyCFunction type. AnnotateMethods refuses definitions with
  // flags other than METH_FASTCALL | METH_KEYWORDS, which is what makes this cast match the real
  // function.
  auto method = reinterpret_cast<FastWithKeywords>(reinterpret_cast<void (*)()>(m->def->ml_meth));
  PyObject* r = method(args[0], args + 1, nargs - 1, kwnames);
  Py_LeaveRecursiveCall();
  return r;
}

PyObject* DescrGet(PyObject* self, PyObject* obj, PyObject*) {
  // Read on the class there is no obj, and the descriptor itself is returned; read on an instance
  // it gives a bound method that puts the instance first when called.
  if (!obj) return Py_NewRef(self);
  if (!CheckInstance(Self(self), obj)) return nullptr;
  return PyMethod_New(self, obj);
}

PyObject* Repr(PyObject* self) {
  return PyUnicode_FromFormat("<method '%U' of '%s' objects>", Self(self)->name, Self(self)->objclass->tp_name);
}

int Traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  // The class dict holds this object and this object holds the class, a cycle the collector can
  // see only through this visit. The names are left out because a str cannot be part of a cycle.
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
  // Untracked first, so that a collection started while the fields are being released does not
  // visit a half-cleared object.
  PyObject_GC_UnTrack(self);
  AnnotatedMethod* m = Self(self);
  Py_CLEAR(m->objclass);
  Py_CLEAR(m->name);
  Py_CLEAR(m->qualname);
  Py_CLEAR(m->annotations);
  type->tp_free(self);
  Py_DECREF(type);
}

// The docstring proper of a definition, and its text signature.
PyObject* DocOf(PyMethodDef* def) {
  const char* rest = def->ml_doc;
  // rest starts as the whole docstring and is moved only when a signature is found, so a docstring
  // without one comes back in full. A null or empty remainder reads as None.
  SignatureStart(def->ml_name, def->ml_doc, &rest);
  if (!rest || !*rest) Py_RETURN_NONE;
  return PyUnicode_FromString(rest);
}

PyObject* TextSignatureOf(PyMethodDef* def) {
  const char* rest;
  const char* start = SignatureStart(def->ml_name, def->ml_doc, &rest);
  if (!start) Py_RETURN_NONE;
  // Keeps the ')' and drops the rest of the marker. For "Add($self, a)\n--\n\nText" start is at 3
  // and rest at 18, so the length is 18 - 3 - 5 = 10, which is "($self, a)".
  return PyUnicode_FromStringAndSize(start, rest - start - (sizeof(kSignatureEnd) - 2));
}

// __annotations__ as a function's: an empty dict after a reset; None or
// deleting resets it, anything else but a dict is refused.
PyObject* ReadAnnotations(PyObject*& annotations) {
  // The new dict is stored as well as returned, so that what a caller writes into __annotations__
  // after a reset is kept.
  if (!annotations && !(annotations = PyDict_New())) return nullptr;
  return Py_NewRef(annotations);
}

int WriteAnnotations(PyObject*& annotations, PyObject* value) {
  // Deleting the attribute arrives as a null value and so takes the same path as None.
  if (value == Py_None) value = nullptr;
  if (value && !PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
    return -1;
  }
  SetRef(annotations, value);
  return 0;
}

// The annotations of the entries of `table` from `a` on that name one
// definition (a dict, new reference); `a` is left after them.
PyObject* AnnotationsOf(const Annotation*& a) {
  // Entries for one definition have to sit together in the table: a later group under the same
  // name would build a second object, with just its own annotations, and put it in place of the
  // first.
  const char* name = a->method;
  Ref annotations = Ref::steal(PyDict_New());
  if (!annotations) return nullptr;
  for (; a->method && strcmp(a->method, name) == 0; ++a) {
    Ref text = Ref::steal(PyUnicode_FromString(a->text));
    if (!text || PyDict_SetItemString(annotations.get(), a->param, text.get()) < 0) return nullptr;
  }
  return annotations.release();
}

PyObject* GetDoc(PyObject* self, void*) { return DocOf(Self(self)->def); }

PyObject* GetTextSignature(PyObject* self, void*) { return TextSignatureOf(Self(self)->def); }

PyObject* GetAnnotations(PyObject* self, void*) { return ReadAnnotations(Self(self)->annotations); }

PyObject* SignatureOf(const char* p, const char* stop, PyObject*& held, bool method);

// inspect.Signature of the method: the instance, then the parameters of its
// text signature ("($self, a, b=0)") with the annotations held now.
PyObject* GetSignature(PyObject* self, void*) {
  AnnotatedMethod* m = Self(self);
  const char* rest;
  const char* start = SignatureStart(m->def->ml_name, m->def->ml_doc, &rest);
  if (!start) Py_RETURN_NONE;
  // For "($self, a, b=0)" the walk starts after the '(', skips $self and then the comma and space,
  // and hands "a, b=0" to SignatureOf, which adds the instance itself.
  const char* p = start + 1;
  const char* stop = rest - (sizeof(kSignatureEnd) - 1);  // its ')'
  constexpr char kSelf[] = "$self";
  if (strncmp(p, kSelf, sizeof(kSelf) - 1) == 0) p += sizeof(kSelf) - 1;
  while (p < stop && (*p == ',' || *p == ' ')) ++p;
  return SignatureOf(p, stop, m->annotations, true);
}

int SetAnnotations(PyObject* self, PyObject* value, void*) { return WriteAnnotations(Self(self)->annotations, value); }

// As a method descriptor pickles: the class's attribute of that name.
PyObject* Reduce(PyObject* self, PyObject*) {
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* getattr_fn = builtins ? PyDict_GetItemString(builtins, "getattr") : nullptr;
  if (!getattr_fn) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'getattr' is not defined");
    return nullptr;
  }
  // Gives (getattr, (class, name)), so unpickling evaluates getattr(class, name) and gets whatever
  // the class holds under that name then.
  return Py_BuildValue("O(OO)", getattr_fn, Self(self)->objclass, Self(self)->name);
}

// PyType_FromSpec learns where the vectorcall pointer lies from the __vectorcalloffset__ entry,
// which Py_TPFLAGS_HAVE_VECTORCALL depends on.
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
    {"__signature__", GetSignature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef gMethods[] = {{"__reduce__", Reduce, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};

// PyVectorcall_Call turns a call with a tuple and dict into a vectorcall, so both ways of calling
// end in Call.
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
  // The other steps that can fail come before the allocation. From here on the fields are just
  // filled in, so no error path has to undo a half-built object.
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

// --- annotated module functions ---

struct AnnotatedFunction {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  PyMethodDef* def;
  const char* params;      // the parameter list (FunctionParameters)
  PyObject* name;
  PyObject* module;        // __module__
  PyObject* annotations;   // a dict, or null until read after a reset
};

AnnotatedFunction* Fn(PyObject* o) { return reinterpret_cast<AnnotatedFunction*>(o); }

// As the interpreter calls a builtin function of this convention with no self.
PyObject* CallFunction(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  using FastWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  auto function = reinterpret_cast<FastWithKeywords>(reinterpret_cast<void (*)()>(Fn(callable)->def->ml_meth));
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  // The C function gets a null self, so it cannot reach its module through that argument.
  PyObject* r = function(nullptr, args, PyVectorcall_NARGS(nargsf), kwnames);
  Py_LeaveRecursiveCall();
  return r;
}

PyObject* FunctionRepr(PyObject* self) { return PyUnicode_FromFormat("<built-in function %U>", Fn(self)->name); }

int FunctionTraverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  // __module__ can be assigned from Python, so it may hold an object that leads back to this one.
  Py_VISIT(Fn(self)->module);
  Py_VISIT(Fn(self)->annotations);
  return 0;
}

int FunctionClear(PyObject* self) {
  // The name stays, and so the function can still be called and shown.
  Py_CLEAR(Fn(self)->module);
  Py_CLEAR(Fn(self)->annotations);
  return 0;
}

void FunctionDealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  Py_CLEAR(Fn(self)->name);
  FunctionClear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* FunctionDoc(PyObject* self, void*) { return DocOf(Fn(self)->def); }

PyObject* FunctionTextSignature(PyObject* self, void*) { return TextSignatureOf(Fn(self)->def); }

PyObject* FunctionSelf(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* FunctionAnnotations(PyObject* self, void*) { return ReadAnnotations(Fn(self)->annotations); }

int SetFunctionAnnotations(PyObject* self, PyObject* value, void*) {
  return WriteAnnotations(Fn(self)->annotations, value);
}

// The value of a default as the parameter list writes it.
PyObject* DefaultValue(const char* text, Py_ssize_t n) {
  Ref t = Ref::steal(PyUnicode_FromStringAndSize(text, n));
  if (!t) return nullptr;
  static const struct {
    const char* text;
    PyObject* value;
  } kNamed[] = {{"None", Py_None}, {"True", Py_True}, {"False", Py_False}, {"...", Py_Ellipsis}};
  for (const auto& named : kNamed)
    if (PyUnicode_CompareWithASCIIString(t.get(), named.text) == 0) return Py_NewRef(named.value);
  // For example 0 gives the int 0, while 1.5 fails as an int and becomes the float 1.5. Text that
  // is neither ends with the float conversion's ValueError.
  if (PyObject* i = PyLong_FromUnicodeObject(t.get(), 10)) return i;
  PyErr_Clear();
  return PyFloat_FromString(t.get());
}

// inspect.Signature of the parameter list [p, stop) as a text signature
// writes it (each positional or keyword), with the annotations held now; a
// method's instance comes first, taken by position alone.
PyObject* SignatureOf(const char* p, const char* stop, PyObject*& held, bool method) {
  // Each step runs only if the one before gave an object, so a failure anywhere leaves params null
  // with its exception still set, and one test covers the chain.
  Ref annotations = Ref::steal(ReadAnnotations(held));
  Ref inspect = annotations ? Ref::steal(PyImport_ImportModule("inspect")) : Ref();
  Ref parameter = inspect ? Ref::steal(PyObject_GetAttrString(inspect.get(), "Parameter")) : Ref();
  Ref signature = parameter ? Ref::steal(PyObject_GetAttrString(inspect.get(), "Signature")) : Ref();
  Ref empty = signature ? Ref::steal(PyObject_GetAttrString(parameter.get(), "empty")) : Ref();
  Ref kind = empty ? Ref::steal(PyObject_GetAttrString(parameter.get(), "POSITIONAL_OR_KEYWORD")) : Ref();
  Ref params = kind ? Ref::steal(PyList_New(0)) : Ref();
  if (!params) return nullptr;
  // inspect drops the first parameter when it works out the signature of a bound method, so
  // without this entry obj.f would lose its first real argument.
  if (method) {
    Ref only = Ref::steal(PyObject_GetAttrString(parameter.get(), "POSITIONAL_ONLY"));
    Ref args = only ? Ref::steal(Py_BuildValue("(sO)", "self", only.get())) : Ref();
    Ref one = args ? Ref::steal(PyObject_Call(parameter.get(), args.get(), nullptr)) : Ref();
    if (!one || PyList_Append(params.get(), one.get()) < 0) return nullptr;
  }
  // For "a, b=0" the first round finds a comma and no '=', adds a without a default and steps past
  // the comma and space. The second finds no comma, runs to stop and splits into the name b and
  // the default text 0. A comma ends a parameter wherever it stands, so defaults have to be
  // written without one. An empty list adds nothing.
  while (p < stop) {
    const char* end = static_cast<const char*>(memchr(p, ',', stop - p));
    if (!end) end = stop;
    const char* eq = static_cast<const char*>(memchr(p, '=', end - p));
    Ref name = Ref::steal(PyUnicode_FromStringAndSize(p, (eq ? eq : end) - p));
    Ref kw = name ? Ref::steal(PyDict_New()) : Ref();
    if (!kw) return nullptr;
    PyObject* annotation = PyDict_GetItemWithError(annotations.get(), name.get());  // borrowed
    if (!annotation && PyErr_Occurred()) return nullptr;
    // empty is inspect's mark for a missing annotation. A missing default is not marked; its key
    // is simply left out.
    if (PyDict_SetItemString(kw.get(), "annotation", annotation ? annotation : empty.get()) < 0) return nullptr;
    if (eq) {
      Ref value = Ref::steal(DefaultValue(eq + 1, end - eq - 1));
      if (!value || PyDict_SetItemString(kw.get(), "default", value.get()) < 0) return nullptr;
    }
    // Parameter takes the name and kind by position but default and annotation by keyword only,
    // hence a tuple and a dict.
    Ref args = Ref::steal(PyTuple_Pack(2, name.get(), kind.get()));
    Ref one = args ? Ref::steal(PyObject_Call(parameter.get(), args.get(), kw.get())) : Ref();
    if (!one || PyList_Append(params.get(), one.get()) < 0) return nullptr;
    p = end < stop ? end + 1 : end;
    while (p < stop && *p == ' ') ++p;
  }
  // As in a Python function's __annotations__, the result is kept under the key "return".
  // Parameter.empty and Signature.empty are the same object, so the mark fetched above serves here
  // too.
  Ref key = Ref::steal(PyUnicode_FromString("return"));
  PyObject* result = key ? PyDict_GetItemWithError(annotations.get(), key.get()) : nullptr;  // borrowed
  if (!result && PyErr_Occurred()) return nullptr;
  Ref kw = Ref::steal(Py_BuildValue("{sO}", "return_annotation", result ? result : empty.get()));
  Ref args = kw ? Ref::steal(PyTuple_Pack(1, params.get())) : Ref();
  return args ? PyObject_Call(signature.get(), args.get(), kw.get()) : nullptr;
}

PyObject* FunctionSignature(PyObject* self, void*) {
  AnnotatedFunction* f = Fn(self);
  return SignatureOf(f->params, f->params + strlen(f->params), f->annotations, false);
}

// As a builtin function of a module pickles: by its name, which pickling
// looks up in its __module__.
PyObject* FunctionReduce(PyObject* self, PyObject*) { return Py_NewRef(Fn(self)->name); }

// __qualname__ reads the same field as __name__, as a module-level function has no class in front
// of its name. __module__ is writable, and reading it after deletion raises AttributeError.
PyMemberDef gFunctionMembers[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(AnnotatedFunction, vectorcall), Py_READONLY, nullptr},
    {"__name__", Py_T_OBJECT_EX, offsetof(AnnotatedFunction, name), Py_READONLY, nullptr},
    {"__qualname__", Py_T_OBJECT_EX, offsetof(AnnotatedFunction, name), Py_READONLY, nullptr},
    {"__module__", Py_T_OBJECT_EX, offsetof(AnnotatedFunction, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef gFunctionGetSet[] = {
    {"__doc__", FunctionDoc, nullptr, nullptr, nullptr},
    {"__text_signature__", FunctionTextSignature, nullptr, nullptr, nullptr},
    {"__self__", FunctionSelf, nullptr, nullptr, nullptr},
    {"__annotations__", FunctionAnnotations, SetFunctionAnnotations, nullptr, nullptr},
    {"__signature__", FunctionSignature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef gFunctionMethods[] = {{"__reduce__", FunctionReduce, METH_NOARGS, nullptr},
                                  {nullptr, nullptr, 0, nullptr}};

PyType_Slot gFunctionSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(FunctionDealloc)},
                                {Py_tp_traverse, reinterpret_cast<void*>(FunctionTraverse)},
                                {Py_tp_clear, reinterpret_cast<void*>(FunctionClear)},
                                {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
                                {Py_tp_repr, reinterpret_cast<void*>(FunctionRepr)},
                                {Py_tp_members, gFunctionMembers},
                                {Py_tp_getset, gFunctionGetSet},
                                {Py_tp_methods, gFunctionMethods},
                                {0, nullptr}};

// No descriptor: like a builtin function it does not bind when a class holds it.
PyType_Spec gFunctionSpec = {"pysource.annotated_function", sizeof(AnnotatedFunction), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                                 Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                             gFunctionSlots};

PyTypeObject* gFunctionType = nullptr;  // made on first use, kept for the process

PyObject* NewAnnotatedFunction(PyMethodDef* def, const char* params, PyObject* module_name, PyObject* annotations) {
  if (!gFunctionType && !(gFunctionType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&gFunctionSpec))))
    return nullptr;
  Ref name = Ref::steal(PyUnicode_InternFromString(def->ml_name));
  if (!name) return nullptr;
  PyObject* o = gFunctionType->tp_alloc(gFunctionType, 0);
  if (!o) return nullptr;
  AnnotatedFunction* f = Fn(o);
  f->vectorcall = CallFunction;
  f->def = def;
  f->params = params;
  f->name = name.release();
  f->module = Py_NewRef(module_name);
  f->annotations = Py_NewRef(annotations);
  return o;
}

}  // namespace

// The type has to be readied already, since its tp_dict is looked to for storage. The walk stops
// at the first failure.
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
    // This also moves a past the entries of this method, which is what carries the loop to the
    // table's end.
    Ref annotations = Ref::steal(AnnotationsOf(a));
    if (!annotations) return -1;
    Ref m = Ref::steal(NewAnnotatedMethod(type, def, annotations.get()));
    // Setting the attribute in the usual way is refused for an immutable class, while a write to
    // its dict is not.
    if (!m || PyDict_SetItemString(type->tp_dict, method, m.get()) < 0) return -1;
  }
  // A direct write to tp_dict goes past the attribute cache; without this call a look-up could
  // still find the old method.
  PyType_Modified(type);
  return 0;
}

// module_name becomes the __module__ of the functions, where pickling looks them up, so it has to
// be a name they can be imported from.
int AnnotateFunctions(PyObject* module, PyMethodDef* defs, const char* module_name, const Annotation* table,
                      const FunctionParameters* params) {
  Ref modname = Ref::steal(PyUnicode_FromString(module_name));
  if (!modname) return -1;
  const Annotation* a = table;
  while (a->method) {
    const char* function = a->method;
    PyMethodDef* def = defs;
    while (def->ml_name && strcmp(def->ml_name, function) != 0) ++def;
    const FunctionParameters* p = params;
    while (p->function && strcmp(p->function, function) != 0) ++p;
    // An annotated function needs a row in params as well, even if its parameter list is empty.
    if (!def->ml_name || def->ml_flags != (METH_FASTCALL | METH_KEYWORDS) || !p->function) {
      PyErr_Format(PyExc_SystemError, "%s.%s: no function of the vectorcall convention to annotate", module_name,
                   function);
      return -1;
    }
    Ref annotations = Ref::steal(AnnotationsOf(a));
    if (!annotations) return -1;
    Ref f = Ref::steal(NewAnnotatedFunction(def, p->params, modname.get(), annotations.get()));
    if (!f || PyObject_SetAttrString(module, function, f.get()) < 0) return -1;
  }
  return 0;
}

}  // namespace zelvo
