// Import statements: the texts and CAsName records of `import` and `from`
// lines, and the module functions that make them.
//
// The import nodes' methods are Python methods only: where one method needs
// another it looks it up by name, so a subclass's method answers.
#include <algorithm>
#include <utility>
#include <vector>

#include "accessors.h"

namespace pysource::nodelore {

using namespace access;
using zelvo::Ref;

namespace {

// The sequences being walked, innermost last: the first few kept inline
// (the usual depth of a dotted name), the rest in a vector.
struct Frame {
  Ref seq;  // a list or tuple, walked by index; or an iterator
  Py_ssize_t next = 0;
  bool iterator = false;
};

class FrameStack {
 public:
  Py_ssize_t size() const { return size_; }
  Frame& top() { return size_ <= kInline ? inline_[size_ - 1] : more_[size_ - kInline - 1]; }
  void push(Frame f) {
    if (size_ < kInline)
      inline_[size_] = std::move(f);
    else
      more_.push_back(std::move(f));
    ++size_;
  }
  void pop() {
    if (size_ > kInline)
      more_.pop_back();
    else
      inline_[size_ - 1] = Frame();
    --size_;
  }

 private:
  static constexpr Py_ssize_t kInline = 8;
  Frame inline_[kInline];
  std::vector<Frame> more_;
  Py_ssize_t size_ = 0;
};

// The texts of the leaves under the entries of `node_list`, in order (new
// references), without recursion: the bottom sequence is `node_list` itself
// (walked by index when it is a list or a tuple, through its iterator
// otherwise), the others child lists.
int CollectLeafTexts(PyObject* node_list, ListBuilder& parts) {
  FrameStack stack;
  if (PyList_Check(node_list) || PyTuple_Check(node_list)) {
    stack.push({Ref::borrow(node_list), 0, false});
  } else {
    Ref it = Ref::steal(PyObject_GetIter(node_list));
    if (!it) return -1;
    stack.push({std::move(it), 0, true});
  }
  while (stack.size()) {
    Frame& f = stack.top();
    Ref entry;
    if (f.iterator) {
      entry = Ref::steal(PyIter_Next(f.seq.get()));
      if (!entry) {
        if (PyErr_Occurred()) return -1;
        stack.pop();
        continue;
      }
    } else {
      PyObject* s = f.seq.get();
      bool list = PyList_Check(s);
      if (f.next >= (list ? PyList_GET_SIZE(s) : PyTuple_GET_SIZE(s))) {
        stack.pop();
        continue;
      }
      entry = Ref::borrow(list ? PyList_GET_ITEM(s, f.next) : PyTuple_GET_ITEM(s, f.next));
      ++f.next;
    }
    if (entry.get() == Py_None) return NoAttribute(Py_None, "fText"), -1;
    CNode* n = NodeEntry(entry.get());
    if (!n) return -1;
    if (n->fText != Py_None) {
      if (!parts.AddRef(n->fText)) return -1;
    } else if (n->fChildren != Py_None) {
      if (!PyList_Check(n->fChildren)) {
        PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
        return -1;
      }
      if (stack.size() >= kMaxWalkDepth) {
        PyErr_SetString(PyExc_RecursionError, "maximum nesting depth exceeded in _TextForImportName");
        return -1;
      }
      stack.push({Ref::borrow(n->fChildren), 0, false});
    }
  }
  return 0;
}

// The texts joined with nothing between them, as str.join joins them (its
// TypeError for an entry that is not a str): exactly-str texts are copied
// into the result without a list.
PyObject* JoinTexts(ListBuilder& parts) {
  Py_ssize_t n = parts.size();
  PyObject* const* items = parts.items();
  if (n == 0) return PyUnicode_New(0, 0);
  if (n == 1) return Py_NewRef(items[0]);
  Py_ssize_t length = 0;
  Py_UCS4 maxchar = 0;
  bool plain = true;
  for (Py_ssize_t i = 0; i < n && plain; ++i) {
    plain = PyUnicode_CheckExact(items[i]) && PyUnicode_GET_LENGTH(items[i]) <= PY_SSIZE_T_MAX - length;
    if (!plain) break;
    length += PyUnicode_GET_LENGTH(items[i]);
    maxchar = std::max(maxchar, PyUnicode_MAX_CHAR_VALUE(items[i]));
  }
  if (!plain) {
    Ref list = Ref::steal(parts.Finish());
    Ref empty = Ref::steal(list ? PyUnicode_New(0, 0) : nullptr);
    return empty ? PyUnicode_Join(empty.get(), list.get()) : nullptr;
  }
  PyObject* out = PyUnicode_New(length, maxchar);
  if (!out) return nullptr;
  Py_ssize_t at = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t k = PyUnicode_GET_LENGTH(items[i]);
    if (PyUnicode_CopyCharacters(out, at, items[i], 0, k) < 0) {
      Py_DECREF(out);
      return nullptr;
    }
    at += k;
  }
  return out;
}

// _TextForImportName of a one-element list holding `node`. Most names are a
// single token, whose text it is: no list is made for them.
PyObject* TextForOne(PyObject* node) {
  if (IsNode(node) && reinterpret_cast<CNode*>(node)->fText != Py_None)
    return Py_NewRef(reinterpret_cast<CNode*>(node)->fText);
  if (IsNode(node) && PyList_Check(reinterpret_cast<CNode*>(node)->fChildren)) {
    // A dotted name: the texts under its children.
    ListBuilder parts;
    if (CollectLeafTexts(reinterpret_cast<CNode*>(node)->fChildren, parts) < 0) return nullptr;
    return JoinTexts(parts);
  }
  Ref one = Ref::steal(PyList_New(1));
  if (!one) return nullptr;
  PyList_SET_ITEM(one.get(), 0, Py_NewRef(node));
  return _TextForImportName(one.get());
}

// The node's GetChildCount through its table; AttributeError for None.
Py_ssize_t ChildCountOf(CNode* node) {
  if (Obj(node) == Py_None) return NoAttribute(Py_None, "GetChildCount"), -2;
  return node->vtab->GetChildCount(node, 0);
}

// For a node of a class the runtime made (no Python subclass, so its child
// count and texts are its own), read in place: whether `name as alias` is
// what it holds, with the alias's text into `alias`. False when the node or
// its children are not the plain nodes of a parse; the general road then
// asks through the table and fails as it does.
bool PlainAlias(CNode* node, Ref& alias) {
  PyObject* o = Obj(node);
  if (!(Py_TYPE(o)->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) || !IsNode(o)) return false;
  PyObject* children = node->fChildren;
  if (children == Py_None) return true;
  if (!PyList_CheckExact(children)) return false;
  if (PyList_GET_SIZE(children) != 3) return true;
  PyObject* as = PyList_GET_ITEM(children, 1);
  PyObject* name = PyList_GET_ITEM(children, 2);
  if (!IsNode(as) || !IsNode(name)) return false;
  if (ShortText(reinterpret_cast<CNode*>(as)->fText) == Short("as"))
    alias = Ref::borrow(reinterpret_cast<CNode*>(name)->fText);
  return true;
}

// self._GetImportIndex(), looked up by name, as an index. The class itself
// cannot be changed and its instances have no dictionary, so on an instance
// of exactly the class the look-up finds the class's own method.
bool ImportIndex(CFromImportStmt* self, Py_ssize_t* out) {
  if (Py_TYPE(self) == gNodeloreClasses.CFromImportStmtType) {
    int i = CFromImportStmt__GetImportIndex(self);
    *out = i;
    return i != -2;
  }
  static PyObject* name = PyUnicode_InternFromString("_GetImportIndex");
  if (!name) return false;
  Ref r = Ref::steal(PyObject_CallMethodNoArgs(Obj(self), name));
  return r && zelvo::ToSsize(r.get(), out);
}

}  // namespace

// --- CAsName --------------------------------------------------------------------------------

int CAsName_Init(CAsName* self) {
  zelvo::SetRef(self->module_name, Py_None);
  zelvo::SetRef(self->as_name, Py_None);
  return 0;
}

// --- module functions -----------------------------------------------------------------------

PyObject* _TextForImportName(PyObject* node_list) {
  ListBuilder parts;
  if (CollectLeafTexts(node_list, parts) < 0) return nullptr;
  return JoinTexts(parts);
}

PyObject* _ProcessSingleModuleNameAs(CNode* node) {
  Ref rec = Ref::steal(Obj(NewAsName()));
  if (!rec) return nullptr;
  auto* as = reinterpret_cast<CAsName*>(rec.get());
  Ref alias;  // the alias's text when the name is aliased
  if (!PlainAlias(node, alias)) {
    Py_ssize_t count = ChildCountOf(node);
    if (count == -2) return nullptr;
    int aliased = 0;
    if (count == 3) {
      aliased = ChildTextIs(node, 1, "as");
      if (aliased == -2) return nullptr;
    }
    if (aliased) {
      alias = Ref::steal(node->vtab->GetChildText(node, 2, 0));
      if (!alias) return nullptr;
    }
  }
  if (alias) {
    PyObject* name = DirectChild(node, 0);
    if (!name) return nullptr;
    PyObject* text = TextForOne(name);
    if (!text) return nullptr;
    Py_SETREF(as->module_name, text);
    zelvo::SetRef(as->as_name, alias.get());
  } else {
    PyObject* text = TextForOne(Obj(node));
    if (!text) return nullptr;
    Py_SETREF(as->module_name, text);
  }
  return rec.release();
}

PyObject* _ProcessAsNamesList(CNode* node) {
  Py_ssize_t count = ChildCountOf(node);
  if (count == -2) return nullptr;
  int is_list = 0;
  if (count >= 2) {
    PyObject* second = DirectChild(node, 1);
    if (!second) return nullptr;
    is_list = EntryTextIs(second, ",");
    if (is_list == -2) return nullptr;
  }
  ListBuilder out;
  if (!is_list) return out.Add(_ProcessSingleModuleNameAs(node)) ? out.Finish() : nullptr;
  Ref children = Ref::borrow(ChildList(node));
  if (!children) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* child = PyList_GET_ITEM(children.get(), i);
    int comma = EntryTextIs(child, ",");
    if (comma == -2) return nullptr;
    if (comma) continue;
    Ref hold = Ref::borrow(child);
    CNode* name = NodeEntry(child);
    if (!name) return nullptr;
    if (!out.Add(_ProcessSingleModuleNameAs(name))) return nullptr;
  }
  return out.Finish();
}

int _GetMatchingChildToken(CNode* node, PyObject* text) {
  if (Obj(node) == Py_None) return NoAttribute(Py_None, "fChildren"), -2;
  if (node->fChildren == Py_None) return -1;
  Ref children = Ref::borrow(ChildList(node));
  if (!children) return -2;
  if (!text) text = Py_None;
  // Texts that are exactly str (or None) compare without running any code,
  // so a node's text is then read in place.
  bool plain = text == Py_None || PyUnicode_CheckExact(text);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* child = PyList_GET_ITEM(children.get(), i);
    PyObject* own = plain && IsNode(child) ? reinterpret_cast<CNode*>(child)->fText : nullptr;
    int eq;
    if (own && (own == Py_None || PyUnicode_CheckExact(own))) {
      eq = TextsEqual(own, text);
    } else {
      Ref t = Ref::steal(TextOf(child));
      if (!t) return -2;
      eq = TextsEqual(t.get(), text);
    }
    if (eq < 0) return -2;
    if (eq) {
      if (i > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "child position does not fit a 32-bit int");
        return -2;
      }
      return static_cast<int>(i);
    }
  }
  return -1;
}

// --- CImportNamesStmt -----------------------------------------------------------------------

PyObject* CImportNamesStmt_GetAsNameList(CImportNamesStmt* self) {
  PyObject* names = DirectChild(AsNode(self), 1);
  if (!names) return nullptr;
  Ref hold = Ref::borrow(names);
  if (names != Py_None && !NodeEntry(names)) return nullptr;
  return _ProcessAsNamesList(reinterpret_cast<CNode*>(names));
}

// --- CFromImportStmt ------------------------------------------------------------------------

int CFromImportStmt__GetImportIndex(CFromImportStmt* self) {
  static PyObject* text = PyUnicode_InternFromString("import");
  return text ? _GetMatchingChildToken(AsNode(self), text) : -2;
}

PyObject* CFromImportStmt_GetFromString(CFromImportStmt* self) {
  Py_ssize_t i;
  if (!ImportIndex(self, &i)) return nullptr;
  if (i < 2) Py_RETURN_NONE;
  PyObject* children = ChildList(AsNode(self));
  if (!children) return nullptr;
  Ref between = Ref::steal(PyList_GetSlice(children, 1, i));
  return between ? _TextForImportName(between.get()) : nullptr;
}

int CFromImportStmt_GetImportStar(CFromImportStmt* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = n->vtab->GetChildCount(n, 0);
  if (count == -2) return -2;
  if (count < 3) return 0;
  PyObject* last = DirectChild(n, -1);
  return last ? EntryTextIs(last, "*") : -2;
}

PyObject* CFromImportStmt_GetAsNameList(CFromImportStmt* self) {
  Py_ssize_t i;
  if (!ImportIndex(self, &i)) return nullptr;
  CNode* n = AsNode(self);
  if (i > PY_SSIZE_T_MAX - 2) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  PyObject* names = DirectChild(n, i + 1);
  if (!names) return nullptr;
  int paren = EntryTextIs(names, "(");
  if (paren == -2) return nullptr;
  if (paren) {
    names = DirectChild(n, i + 2);
    if (!names) return nullptr;
  }
  Ref hold = Ref::borrow(names);
  if (names != Py_None && !NodeEntry(names)) return nullptr;
  return _ProcessAsNamesList(reinterpret_cast<CNode*>(names));
}

}  // namespace pysource::nodelore
