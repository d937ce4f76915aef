// What the accessor bodies of the node classes share: reading children the
// way the accessors' failure modes need it, texts, result checks and the
// plain records they fill.
//
// Two ways to read a child: through the table (GetChild, GetChildText:
// None past the end) or by indexing the child list directly (Python list
// indexing: IndexError past the end, TypeError for a leaf). Entries of a
// child list are nodes or None; anything else fails as it would in Python.
#pragma once

#include <cstring>
#include <string_view>

#include "nodelore_impl.h"
#include "tokentext.h"

namespace pysource::nodelore::access {

using zelvo::CannotConvert;
using zelvo::NoAttribute;
using zelvo::Obj;

template <class T>
inline CNode* AsNode(T* p) {
  return reinterpret_cast<CNode*>(p);
}

// The child list of `self` (borrowed), or null with TypeError: for a leaf
// `leaf_text`, what the interpreter says of None where the caller reads it.
inline PyObject* CheckedChildList(CNode* self, const char* leaf_text) {
  PyObject* c = self->fChildren;
  if (c == Py_None) {
    PyErr_SetString(PyExc_TypeError, leaf_text);
    return nullptr;
  }
  if (!PyList_Check(c)) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return nullptr;
  }
  return c;
}

// Whether `self` has a child: false with an exception set, ValueError
// "<kind> node with no children" when it has none.
inline bool HasChildren(CNode* self, const char* kind) {
  Py_ssize_t n = CNode__GetChildCount(self);
  if (n == -2) return false;
  if (n == 0) {
    PyErr_Format(PyExc_ValueError, "%s node with no children", kind);
    return false;
  }
  return true;
}

// self.fChildren as indexed, as iterated, and len(self.fChildren) (-1 with
// TypeError for a leaf).
inline PyObject* ChildList(CNode* self) { return CheckedChildList(self, "'NoneType' object is not subscriptable"); }
inline PyObject* IterChildList(CNode* self) { return CheckedChildList(self, "'NoneType' object is not iterable"); }
inline Py_ssize_t ChildListLen(CNode* self) {
  PyObject* c = CheckedChildList(self, "object of type 'NoneType' has no len()");
  return c ? PyList_GET_SIZE(c) : -1;
}

// self.fChildren[i] (borrowed), Python list indexing, or null with
// TypeError (leaf) or IndexError.
inline PyObject* DirectChild(CNode* self, Py_ssize_t i) {
  PyObject* c = ChildList(self);
  if (!c) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(c);
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return PyList_GET_ITEM(c, i);
}

// Calls `each` with every entry of `node`'s child list (a node or None,
// borrowed and kept alive for the call), reading the list's length again
// before each one; a leaf has none. An entry that is neither fails as a node
// argument would; a nonzero result of `each` stops the walk and is returned.
template <class Each>
int EachChild(CNode* node, Each each) {
  zelvo::Ref children = zelvo::Ref::borrow(node->fChildren);
  if (children.get() == Py_None) return 0;
  if (!PyList_Check(children.get())) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return -1;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    zelvo::Ref child = zelvo::Ref::borrow(PyList_GET_ITEM(children.get(), i));
    if (!zelvo::CheckArgType(child.get(), gNodeloreClasses.CNodeType, "node", true, false)) return -1;
    if (int r = each(child.get())) return r;
  }
  return 0;
}

// `o` (a new reference) when it is None or an instance of `type`; otherwise
// drops it and fails with "Cannot convert ..." TypeError.
inline PyObject* Checked(PyObject* o, PyTypeObject* type) {
  if (!o || o == Py_None || PyObject_TypeCheck(o, type)) return o;
  CannotConvert(o, type);
  Py_DECREF(o);
  return nullptr;
}

// A borrowed entry returned as `type`: a new reference, or null.
inline PyObject* Result(PyObject* borrowed, PyTypeObject* type) {
  return borrowed ? Checked(Py_NewRef(borrowed), type) : nullptr;
}

// A borrowed entry as a node result (None passes): a new reference, or null.
inline PyObject* NodeResult(PyObject* borrowed) { return Result(borrowed, gNodeloreClasses.CNodeType); }

// self.fChildren[i] as a node result (a new reference or null).
inline PyObject* NodeResultAt(CNode* self, Py_ssize_t i) { return NodeResult(DirectChild(self, i)); }

// The entry as a node (borrowed), or null: TypeError for anything but a node.
inline CNode* NodeEntry(PyObject* o) {
  if (IsNode(o)) return reinterpret_cast<CNode*>(o);
  CannotConvert(o, gNodeloreClasses.CNodeType);
  return nullptr;
}

// The same for an entry about to have `attr` read: None fails as reading
// the attribute from None does (AttributeError).
inline CNode* NodeEntry(PyObject* o, const char* attr) {
  if (o == Py_None) return NoAttribute(o, attr), nullptr;
  return NodeEntry(o);
}

inline bool Is(PyObject* o, PyTypeObject* type) { return o && IsInstanceOf(o, type); }

// entry.fText (a new reference): AttributeError for None and for objects
// without one.
inline PyObject* TextOf(PyObject* entry) {
  if (IsNode(entry)) return Py_NewRef(reinterpret_cast<CNode*>(entry)->fText);
  if (entry == Py_None) return NoAttribute(entry, "fText");
  return PyObject_GetAttrString(entry, "fText");
}

// Whether a text (any object, None included) is the str `s` (ASCII).
inline bool TextIs(PyObject* text, std::string_view s) { return zelvo::StrIsAscii(text, s); }

// A token text of one or two ASCII characters as one number (its length
// above its characters), for a scan that tells many such tokens apart; 0 for
// any other object. Short(",") and the like give the numbers to compare.
inline constexpr unsigned ShortCode(Py_ssize_t n, unsigned c0, unsigned c1) {
  return n == 1 ? 1u << 16 | c0 : n == 2 ? 2u << 16 | c1 << 8 | c0 : 0;
}
inline constexpr unsigned Short(std::string_view s) {
  return ShortCode(static_cast<Py_ssize_t>(s.size()), s.empty() ? 0 : static_cast<unsigned char>(s[0]),
                   s.size() < 2 ? 0 : static_cast<unsigned char>(s[1]));
}
inline unsigned ShortText(PyObject* text) {
  if (!text || !PyUnicode_Check(text) || !PyUnicode_IS_ASCII(text)) return 0;
  Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  if (n < 1 || n > 2) return 0;
  const auto* p = static_cast<const unsigned char*>(PyUnicode_DATA(text));
  return ShortCode(n, p[0], n == 2 ? p[1] : 0);
}

// Equality of two texts (str or None): None equals only None.
inline int TextsEqual(PyObject* a, PyObject* b) {
  if (a == b) return 1;
  if (a == Py_None || b == Py_None) return 0;
  if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    int kind = PyUnicode_KIND(a);
    return n == PyUnicode_GET_LENGTH(b) && kind == PyUnicode_KIND(b) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * kind) == 0;
  }
  return PyObject_RichCompareBool(a, b, Py_EQ);
}

// Whether the text of child `i`, read through the table (dispatching), is
// `s`: 1, 0, or -2 with an exception set.
inline int ChildTextIs(CNode* self, Py_ssize_t i, std::string_view s) {
  PyObject* t = self->vtab->GetChildText(self, i, 0);
  if (!t) return -2;
  int r = TextIs(t, s);
  Py_DECREF(t);
  return r;
}

// The same through the inline _GetChildText.
inline int InlineChildTextIs(CNode* self, Py_ssize_t i, std::string_view s) {
  PyObject* t = CNode__GetChildText(self, i);
  if (!t) return -2;
  int r = TextIs(t, s);
  Py_DECREF(t);
  return r;
}

// Whether entry.fText is `s` (AttributeError for None): 1, 0 or -2. The
// comparison runs no code, so a node's text is read in place.
[[gnu::noinline]] inline int EntryTextIsRead(PyObject* entry, std::string_view s) {
  PyObject* t = TextOf(entry);
  if (!t) return -2;
  int r = TextIs(t, s);
  Py_DECREF(t);
  return r;
}
inline int EntryTextIs(PyObject* entry, std::string_view s) {
  if (IsNode(entry)) return TextIs(reinterpret_cast<CNode*>(entry)->fText, s);
  return EntryTextIsRead(entry, s);
}

// New plain records, every field None: one parked in the class's pool is
// handed out as it is (tracked again when the class is collected); else
// construction sets the fields so (the initializer, which would set them
// again, is not run).
inline PyObject* NewRecord(PyTypeObject* type) {
  static PyObject* no_args = nullptr;  // held for the process
  if (!no_args && !(no_args = PyTuple_New(0))) return nullptr;
  return type->tp_new(type, no_args, nullptr);
}
inline PyObject* NewRecord(PyTypeObject* type, zelvo::ObjectPool& pool) {
  if (PyObject* o = pool.TakeReady(type)) {
    if (PyType_IS_GC(type)) PyObject_GC_Track(o);
    return o;
  }
  return NewRecord(type);
}
inline CArgInfo* NewArgInfo() {
  return reinterpret_cast<CArgInfo*>(NewRecord(gNodeloreClasses.CArgInfoType, gCArgInfoPool));
}
inline CAsName* NewAsName() {
  return reinterpret_cast<CAsName*>(NewRecord(gNodeloreClasses.CAsNameType, gCAsNamePool));
}

// The entries of a list being built (new references), made into the list
// once, at its final length, when it is done; what is not handed over goes
// with the builder.
class ListBuilder {
 public:
  ListBuilder() = default;
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;
  ~ListBuilder() {
    for (Py_ssize_t i = 0; i < n_; ++i) Py_DECREF(items_[i]);
    if (items_ != small_) PyMem_Free(items_);
  }
  // Takes `item` (stolen; null passes the failure on); false with an exception.
  bool Add(PyObject* item) {
    if (!item) return false;
    if (n_ == cap_ && !Grow()) {
      Py_DECREF(item);
      return false;
    }
    items_[n_++] = item;
    return true;
  }
  bool AddRef(PyObject* item) { return Add(Py_NewRef(item)); }
  Py_ssize_t size() const { return n_; }
  PyObject* const* items() const { return items_; }
  // The new list of the entries (they go with it), or null.
  PyObject* Finish() {
    PyObject* out = PyList_New(n_);
    if (!out) return nullptr;
    for (Py_ssize_t i = 0; i < n_; ++i) PyList_SET_ITEM(out, i, items_[i]);
    n_ = 0;
    return out;
  }

 private:
  bool Grow() {
    Py_ssize_t cap = cap_ * 2;
    auto* grown = static_cast<PyObject**>(PyMem_Malloc(static_cast<size_t>(cap) * sizeof(PyObject*)));
    if (!grown) {
      PyErr_NoMemory();
      return false;
    }
    std::memcpy(grown, items_, static_cast<size_t>(n_) * sizeof(PyObject*));
    if (items_ != small_) PyMem_Free(items_);
    items_ = grown;
    cap_ = cap;
    return true;
  }
  static constexpr Py_ssize_t kSmall = 16;
  PyObject* small_[kSmall];
  PyObject** items_ = small_;
  Py_ssize_t n_ = 0, cap_ = kSmall;
};

// AssertionError with `arg` as its single argument (stolen; null passes the
// failure that made it on).
inline void RaiseAssertion(PyObject* arg) {
  if (!arg) return;
  PyObject* e = PyObject_CallOneArg(PyExc_AssertionError, arg);  // a tuple stays one argument
  Py_DECREF(arg);
  if (!e) return;
  PyErr_SetObject(PyExc_AssertionError, e);
  Py_DECREF(e);
}

// Trees built by hand may nest without end (a node among its own
// descendants); the iterative walks stop at this depth.
inline constexpr Py_ssize_t kMaxWalkDepth = Py_ssize_t{1} << 20;

}  // namespace pysource::nodelore::access
