#include "classes.h"

#include "args.h"
#include "dispatch.h"
#include "helpers.h"
#include "ref.h"
#include "traceback.h"

#include <cstring>
#include <utility>

namespace zelvo {
namespace {

template <class T>
T& At(PyObject* o, Py_ssize_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(o) + offset);
}

bool HoldsObject(FieldKind k) { return k == FieldKind::kObject || k == FieldKind::kText || k == FieldKind::kTyped; }
// A field the collector visits and clears: one that can hold other objects.
// Exactly str or bytes hold none, so such a field is passed over like text.
bool Visited(const FieldDesc& f) {
  if (f.kind == FieldKind::kObject) return true;
  if (f.kind != FieldKind::kTyped) return false;
  PyTypeObject* t = f.exact && f.type ? *f.type : nullptr;
  return !(t == &PyBytes_Type || t == &PyUnicode_Type);
}

// The in-module class at the top of d's chain: its foreign base, if any,
// constructs and frees the instance.
const ClassDesc* Top(const ClassDesc* d) {
  while (d->base) d = d->base;
  return d;
}

// Releases deeper than kMaxReleaseDepth wait here (the objects are dead:
// no reference remains, so nothing else can reach them).
struct Deferred {
  PyObject* o;
  const ClassDesc* d;
};
int gReleaseDepth = 0;
Deferred* gDeferred = nullptr;
size_t gDeferredCount = 0, gDeferredCapacity = 0;

bool Defer(PyObject* o, const ClassDesc* d) {
  if (gDeferredCount == gDeferredCapacity) {
    size_t cap = gDeferredCapacity ? gDeferredCapacity * 2 : 64;
    auto* grown = static_cast<Deferred*>(PyMem_RawRealloc(gDeferred, cap * sizeof(Deferred)));
    if (!grown) return false;  // released at once instead
    gDeferred = grown;
    gDeferredCapacity = cap;
  }
  gDeferred[gDeferredCount++] = {o, d};
  return true;
}

// Parks an object of a class whose pool parks ready, its fields set to None
// (the table slot and the class kept), when there is room: false, the
// object as it was or with its fields None, otherwise.
inline bool ParkedReady(PyObject* o, const ClassDesc* d) {
  ObjectPool* pool = d->pool;
  if (!pool || !pool->filled() || !pool->HasRoom(o)) return false;
  const Py_ssize_t* offsets = pool->offsets();
  for (int i = 0, n = pool->planned(); i < n; ++i) {
    PyObject*& field = At<PyObject*>(o, offsets[i]);
    if (field != Py_None) Py_SETREF(field, Py_NewRef(Py_None));
  }
  // What the fields' release ran may have filled the pool meanwhile.
  if (!pool->HasRoom(o)) return false;
  pool->ParkReady(o);
  return true;
}

void Release(PyObject* o, const ClassDesc* d) {
  PyTypeObject* type = Py_TYPE(o);
  if (ObjectPool* pool = d->pool; pool && pool->planned() != ObjectPool::kNoPlan) {
    const Py_ssize_t* offsets = pool->offsets();
    for (int i = 0, n = pool->planned(); i < n; ++i) Py_CLEAR(At<PyObject*>(o, offsets[i]));
    if (pool->Park(o)) return;
    type->tp_free(o);
    if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_DECREF(type);
    return;
  }
  for (const ClassDesc* c = d; c; c = c->base)
    if (c->release) c->release(o);
  for (const ClassDesc* c = d; c; c = c->base)
    for (int i = 0; i < c->nfields; ++i)
      if (HoldsObject(c->fields[i].kind)) Py_CLEAR(At<PyObject*>(o, c->fields[i].offset));
  const ClassDesc* top = Top(d);
  if (top->foreign_base) {
    // The base's deallocation expects the object as its own was: collected
    // again where the base is (it leaves collection first thing).
    if (PyType_IS_GC(*top->foreign_base)) PyObject_GC_Track(o);
    (*top->foreign_base)->tp_dealloc(o);
    return;
  }
  if (d->pool && d->pool->Park(o)) return;
  type->tp_free(o);
  // Instances of heap types own a reference to their type.
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_DECREF(type);
}

// The declared classes this module created, for ConstructDeclared: a few
// per module, the last one found kept first in line.
struct Made {
  PyTypeObject* type;
  const ClassDesc* d;
};
Made* gMade = nullptr;
size_t gMadeCount = 0, gMadeCapacity = 0;
size_t gMadeLast = 0;

int RememberMade(PyTypeObject* type, const ClassDesc* d) {
  for (size_t i = 0; i < gMadeCount; ++i)
    if (gMade[i].d == d) {
      gMade[i].type = type;
      return 0;
    }
  if (gMadeCount == gMadeCapacity) {
    size_t cap = gMadeCapacity ? gMadeCapacity * 2 : 16;
    auto* grown = static_cast<Made*>(PyMem_RawRealloc(gMade, cap * sizeof(Made)));
    if (!grown) {
      PyErr_NoMemory();
      return -1;
    }
    gMade = grown;
    gMadeCapacity = cap;
  }
  gMade[gMadeCount++] = {type, d};
  return 0;
}

const ClassDesc* MadeDesc(PyTypeObject* type) {
  if (gMadeLast < gMadeCount && gMade[gMadeLast].type == type) return gMade[gMadeLast].d;
  for (size_t i = 0; i < gMadeCount; ++i)
    if (gMade[i].type == type) {
      gMadeLast = i;
      return gMade[i].d;
    }
  return nullptr;
}

}  // namespace

PyObject* NewInstance(PyTypeObject* type, const ClassDesc* d, PyObject* args, PyObject* kwds) {
  if (ObjectPool* pool = d->pool; pool && pool->planned() != ObjectPool::kNoPlan) {
    if (PyObject* o = pool->TakeReady(type)) {
      if (PyType_IS_GC(type)) PyObject_GC_Track(o);
      return o;
    }
  }
  const ClassDesc* top = Top(d);
  PyObject* o = nullptr;
  bool from_pool = false;
  if (top->foreign_base) {
    o = (*top->foreign_base)->tp_new(type, args, kwds);
  } else {
    if (d->pool && (o = d->pool->Take(type))) from_pool = true;
    if (!o) o = type->tp_alloc(type, 0);
  }
  if (!o) return nullptr;
  if (d->vtable) At<void*>(o, sizeof(PyObject)) = d->vtable;
  for (const ClassDesc* c = d; c; c = c->base)
    for (int i = 0; i < c->nfields; ++i)
      if (HoldsObject(c->fields[i].kind)) At<PyObject*>(o, c->fields[i].offset) = Py_NewRef(Py_None);
  if (from_pool && PyType_IS_GC(type)) PyObject_GC_Track(o);
  return o;
}

PyObject* ConstructDeclared(PyTypeObject* type) {
  const ClassDesc* d = type ? MadeDesc(type) : nullptr;
  if (!d) {
    PyErr_Format(PyExc_TypeError, "%.200s is not a class this module declared", type ? type->tp_name : "NULL");
    return nullptr;
  }
  if (!Top(d)->foreign_base) return NewInstance(type, d, nullptr, nullptr);
  Ref no_args = Ref::steal(PyTuple_New(0));
  return no_args ? NewInstance(type, d, no_args.get(), nullptr) : nullptr;
}

void DeallocInstance(PyObject* o, const ClassDesc* d) {
  // The class's finaliser first, once, in the object's own deallocation (a
  // Python subclass's ran it already); an object it resurrects stays.
  PyTypeObject* t = Py_TYPE(o);
  if (t->tp_finalize && t == *d->type && !(PyType_IS_GC(t) && PyObject_GC_IsFinalized(o)) &&
      PyObject_CallFinalizerFromDealloc(o) < 0)
    return;
  if (PyType_IS_GC(Py_TYPE(o))) PyObject_GC_UnTrack(o);
  if (gReleaseDepth >= kMaxReleaseDepth && Defer(o, d)) return;
  ++gReleaseDepth;
  if (!ParkedReady(o, d)) Release(o, d);
  if (gReleaseDepth == 1) {
    while (gDeferredCount) {
      Deferred next = gDeferred[--gDeferredCount];
      if (!ParkedReady(next.o, next.d)) Release(next.o, next.d);
    }
  }
  --gReleaseDepth;
}

namespace {

// The in-module chain of d, root first: bases are visited and cleared before
// the fields a subclass adds. Returns the count (chains are short).
int ChainOf(const ClassDesc* d, const ClassDesc** out, int cap) {
  int n = 0;
  for (const ClassDesc* c = d; c && n < cap; c = c->base) out[n++] = c;
  for (int i = 0; i < n / 2; ++i) std::swap(out[i], out[n - 1 - i]);
  return n;
}
constexpr int kMaxChain = 64;

}  // namespace

int TraverseInstance(PyObject* o, visitproc visit, void* arg, const ClassDesc* d) {
  if (int r = TraverseForeignBase(o, visit, arg, d)) return r;
  return TraverseOwnFields(o, visit, arg, d);
}

int TraverseForeignBase(PyObject* o, visitproc visit, void* arg, const ClassDesc* d) {
  PyTypeObject* base = Top(d)->foreign_base ? *Top(d)->foreign_base : nullptr;
  return base && base->tp_traverse ? base->tp_traverse(o, visit, arg) : 0;
}

int TraverseOwnFields(PyObject* o, visitproc visit, void* arg, const ClassDesc* d) {
  // An instance holds one reference to its type: a foreign base that is a
  // heap type and traverses has visited it already (as every heap type's
  // traversal does), and a second visit would count that reference twice.
  PyTypeObject* base = Top(d)->foreign_base ? *Top(d)->foreign_base : nullptr;
  if (!(base && base->tp_traverse && (base->tp_flags & Py_TPFLAGS_HEAPTYPE))) Py_VISIT(Py_TYPE(o));
  const ClassDesc* chain[kMaxChain];
  for (int k = 0, n = ChainOf(d, chain, kMaxChain); k < n; ++k)
    for (int i = 0; i < chain[k]->nfields; ++i)
      if (Visited(chain[k]->fields[i])) Py_VISIT(At<PyObject*>(o, chain[k]->fields[i].offset));
  return 0;
}

int ClearInstance(PyObject* o, const ClassDesc* d) {
  ClearForeignBase(o, d);
  return ClearOwnFields(o, d);
}

void ClearForeignBase(PyObject* o, const ClassDesc* d) {
  PyTypeObject* base = Top(d)->foreign_base ? *Top(d)->foreign_base : nullptr;
  if (base && base->tp_clear) base->tp_clear(o);
}

int ClearOwnFields(PyObject* o, const ClassDesc* d) {
  const ClassDesc* chain[kMaxChain];
  for (int k = 0, n = ChainOf(d, chain, kMaxChain); k < n; ++k)
    for (int i = 0; i < chain[k]->nfields; ++i)
      if (Visited(chain[k]->fields[i])) {
        PyObject*& slot = At<PyObject*>(o, chain[k]->fields[i].offset);
        Py_SETREF(slot, Py_NewRef(Py_None));
      }
  return 0;
}

int InitForeignBase(PyObject* self, const ClassDesc* d) {
  PyTypeObject* base = Top(d)->foreign_base ? *Top(d)->foreign_base : nullptr;
  if (!base) return 0;
  // The base's own __init__, looked up on the base: the instance's type
  // would find the class's own initializer first.
  static CachedName name{"__init__"};
  if (!name.Get()) return -1;
  Ref init = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(base), name.Get()));
  Ref done = Ref::steal(init ? PyObject_CallOneArg(init.get(), self) : nullptr);
  return done ? 0 : -1;
}

PyObject* GetField(PyObject* o, void* closure) {
  const auto* f = static_cast<const FieldDesc*>(closure);
  switch (f->kind) {
    case FieldKind::kObject:
    case FieldKind::kText:
    case FieldKind::kTyped:
      return NewRefOrNone(At<PyObject*>(o, f->offset));
    case FieldKind::kFlag:
      return PyBool_FromLong(At<int>(o, f->offset));
    case FieldKind::kInt:
      return PyLong_FromLong(At<int32_t>(o, f->offset));
    case FieldKind::kSize:
      return PyLong_FromSsize_t(At<Py_ssize_t>(o, f->offset));
    case FieldKind::kDouble:
      return PyFloat_FromDouble(At<double>(o, f->offset));
    case FieldKind::kChar:
      return PyLong_FromLong(At<char>(o, f->offset));
    case FieldKind::kInt64:
      return PyLong_FromLongLong(At<int64_t>(o, f->offset));
    case FieldKind::kNative:
      break;
  }
  PyErr_Format(PyExc_AttributeError, "'%.100s' object has no readable attribute '%.100s'", Py_TYPE(o)->tp_name,
               f->name);
  AddTraceback(f->get_qualname);
  return nullptr;
}

bool ConvertField(const FieldDesc* f, PyObject* value, FieldValue* out) {
  out->object = value;
  switch (f->kind) {
    case FieldKind::kObject:
      return true;
    case FieldKind::kText:
      return OverrideResultExact(value, &PyUnicode_Type, "str");
    case FieldKind::kTyped:
      return f->exact ? OverrideResultExact(value, *f->type, f->type_text) : OverrideResultOfType(value, *f->type);
    case FieldKind::kFlag: {
      int v = PyObject_IsTrue(value);
      out->flag = v;
      return v >= 0;
    }
    case FieldKind::kInt:
      return ToInt(value, &out->flag);
    case FieldKind::kSize:
      return ToSsize(value, &out->size);
    case FieldKind::kDouble:
      return ToDouble(value, &out->real);
    case FieldKind::kChar:
      return ToChar(value, &out->ch);
    case FieldKind::kInt64:
      return ToInt64(value, &out->i64);
    case FieldKind::kNative:
      break;
  }
  PyErr_Format(PyExc_AttributeError, "attribute '%.100s' cannot be set", f->name);
  return false;
}

void StoreField(PyObject* o, const FieldDesc* f, const FieldValue& v) {
  switch (f->kind) {
    case FieldKind::kObject:
    case FieldKind::kText:
    case FieldKind::kTyped:
      SetRef(At<PyObject*>(o, f->offset), v.object);
      break;
    case FieldKind::kFlag:
      At<int>(o, f->offset) = v.flag;
      break;
    case FieldKind::kInt:
      At<int32_t>(o, f->offset) = v.flag;
      break;
    case FieldKind::kSize:
      At<Py_ssize_t>(o, f->offset) = v.size;
      break;
    case FieldKind::kDouble:
      At<double>(o, f->offset) = v.real;
      break;
    case FieldKind::kChar:
      At<char>(o, f->offset) = v.ch;
      break;
    case FieldKind::kInt64:
      At<int64_t>(o, f->offset) = v.i64;
      break;
    case FieldKind::kNative:
      break;
  }
}

int SetField(PyObject* o, PyObject* value, void* closure) {
  const auto* f = static_cast<const FieldDesc*>(closure);
  if (!value) {
    if (HoldsObject(f->kind)) {
      Py_SETREF(At<PyObject*>(o, f->offset), Py_NewRef(Py_None));
      return 0;
    }
    PyErr_SetString(PyExc_NotImplementedError, "__del__");
    AddTraceback(f->set_qualname);
    return -1;
  }
  FieldValue v;
  if (!ConvertField(f, value, &v)) {
    AddTraceback(f->set_qualname);
    return -1;
  }
  StoreField(o, f, v);
  return 0;
}

namespace {

// The release order of the object and text fields of d's chain, kept in its
// pool when the chain has no foreign base, no release hook and not too many.
void PlanPool(const ClassDesc* d) {
  if (Top(d)->foreign_base) return;
  Py_ssize_t offsets[ObjectPool::kMaxPlanned];
  int n = 0;
  for (const ClassDesc* c = d; c; c = c->base) {
    if (c->release) return;
    for (int i = 0; i < c->nfields; ++i)
      if (HoldsObject(c->fields[i].kind)) {
        if (n == ObjectPool::kMaxPlanned) return;
        offsets[n++] = c->fields[i].offset;
      }
  }
  // Every field is a distinct pointer-sized slot past the header (and the
  // table slot): they fill the instance when their count covers its size.
  Py_ssize_t start = static_cast<Py_ssize_t>(sizeof(PyObject)) + (d->vtable ? Py_ssize_t(sizeof(void*)) : 0);
  Py_ssize_t size = d->pool->type() ? d->pool->type()->tp_basicsize : 0;
  bool inside = true;
  for (int i = 0; i < n; ++i)
    inside = inside && offsets[i] >= start && offsets[i] + Py_ssize_t(sizeof(PyObject*)) <= size;
  d->pool->SetPlan(offsets, n, inside && size == start + n * Py_ssize_t(sizeof(PyObject*)));
}

}  // namespace

int CreateDeclaredClass(PyObject* module, PyType_Spec* spec, PyTypeObject* base, const ClassDesc* d,
                        PyTypeObject** type, bool publish) {
  // Classes without operations carry an empty table: it marks them as made
  // by the runtime for the dispatch check (dispatch.h).
  static void* no_operations[1] = {nullptr};
  PyTypeObject* t =
      CreateClass(module, spec, base, d->vtable ? d->vtable : static_cast<void*>(no_operations), publish);
  if (!t) return -1;
  *type = t;
  // A docstring that holds only the text signature of calling the class
  // leaves __doc__ empty: the class has none, as one declared without a text.
  PyObject* doc = PyDict_GetItemString(t->tp_dict, "__doc__");
  if (doc && PyUnicode_Check(doc) && PyUnicode_GET_LENGTH(doc) == 0) {
    if (PyDict_SetItemString(t->tp_dict, "__doc__", Py_None) < 0) return -1;
    PyType_Modified(t);
  }
  if (d->pool) {
    d->pool->SetType(t);
    PlanPool(d);
  }
  return RememberMade(t, d);
}

namespace {

// The value of the row at *row (a tuple with its items), leaving *row past it.
PyObject* ConstantValue(const ConstantDesc** row) {
  const ConstantDesc* c = (*row)++;
  switch (c->kind) {
    case ConstantKind::kNone:
      return Py_NewRef(Py_None);
    case ConstantKind::kTrue:
      return Py_NewRef(Py_True);
    case ConstantKind::kFalse:
      return Py_NewRef(Py_False);
    case ConstantKind::kInt:
      return PyLong_FromString(c->text, nullptr, 10);
    case ConstantKind::kFloat: {
      double d = PyOS_string_to_double(c->text, nullptr, nullptr);
      return d == -1.0 && PyErr_Occurred() ? nullptr : PyFloat_FromDouble(d);
    }
    case ConstantKind::kStr: {
      PyObject* s = PyUnicode_DecodeUTF8(c->text, c->len, "strict");
      if (s) PyUnicode_InternInPlace(&s);
      return s;
    }
    case ConstantKind::kBytes:
      return PyBytes_FromStringAndSize(c->text, c->len);
    case ConstantKind::kTuple: {
      Ref t = Ref::steal(PyTuple_New(c->len));
      for (Py_ssize_t i = 0; t && i < c->len; ++i) {
        PyObject* item = ConstantValue(row);
        if (!item) return nullptr;
        PyTuple_SET_ITEM(t.get(), i, item);
      }
      return t.release();
    }
  }
  PyErr_SetString(PyExc_SystemError, "a class constant of no known kind");
  return nullptr;
}

}  // namespace

int SetClassConstants(PyTypeObject* type, const ConstantDesc* rows, int n, PyObject** out) {
  const ConstantDesc* row = rows;
  for (int i = 0; i < n; ++i) {
    const char* name = row->name;
    Ref value = Ref::steal(ConstantValue(&row));
    if (!value || PyDict_SetItemString(type->tp_dict, name, value.get()) < 0) return -1;
    Py_XSETREF(out[i], value.release());
  }
  PyType_Modified(type);
  return 0;
}

void ErrorWithoutException(const char* qualname) {
  if (!PyErr_Occurred())
    PyErr_Format(PyExc_SystemError, "%s returned its error value without setting an exception", qualname);
}

}  // namespace zelvo
