// The node factory: turns the grammar engine's output into nodes, taking
// them from the free lists of its class infos before it creates any, and hands
// nodes back.
#include "nodelore_impl.h"
#include "namespaces.h"

namespace pysource::nodelore {

// Raw tuples go into RecursiveConvert, which converts children before their parent and passes the
// result through ConvertSingleNode to NewNode, where a node is taken or created and then filled.
// Init has to run first: it builds the class-info list, whose index is the node type, and the
// keyword and operator tables used to choose a class info. These steps call one another through
// the vtable. A failing level hands back the children it had converted, while a NodeRecord alive
// at the time notes new nodes of its factory so that they can be reclaimed together.
extern PyObject* gFreeListEnd;

namespace {

using zelvo::Ref;

constexpr int kNameToken = qb::kTok_NAME;
constexpr int kNewlineToken = qb::kTok_NEWLINE;
constexpr int kAwaitToken = qb::kTok_AWAIT;
constexpr int kAsyncToken = qb::kTok_ASYNC;

using zelvo::NoAttribute;
using zelvo::Obj;
using zelvo::PrintLine;

bool IsClassInfo(PyObject* o) { return PyObject_TypeCheck(o, gNodeloreClasses.CNodeClassInfoType); }

// Entry `type` of the class-info list (borrowed), or null: a type outside the
// list (a negative one too) is an IndexError.
CNodeClassInfo* InfoForType(CNodeFactory* self, int type) {
  PyObject* list = self->_fClassInfoList;
  if (!PyList_Check(list)) {
    PyErr_SetString(PyExc_TypeError, "the factory has no class-info list");
    return nullptr;
  }
  if (type < 0 || type >= PyList_GET_SIZE(list)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  PyObject* info = PyList_GET_ITEM(list, type);
  // The cast below reads fields at fixed offsets, so an entry of another type has to be refused
  // here.
  if (!IsClassInfo(info)) {
    zelvo::CannotConvert(info, "pysource.nodelore.CNodeClassInfo");
    return nullptr;
  }
  return reinterpret_cast<CNodeClassInfo*>(info);
}

// Hands back a node, or each node of a list (failures here are dropped: the
// caller reports its own).
void DiscardOne(PyObject* node) {
  if (!IsNode(node)) return;
  PyObject *type, *value, *tb;
  // Callers may be unwinding with an error set; it is put aside during the hand-back so that a
  // second error cannot replace it.
  PyErr_Fetch(&type, &value, &tb);
  Ref r = Ref::steal(FinishedWithNode(reinterpret_cast<CNode*>(node)));
  if (!r) PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

// Accepts null and non-lists, since RecursiveConvert passes None here when a node without children
// fails. The list is held so that it outlives whatever the hand-backs release.
void DiscardAll(PyObject* list) {
  if (!list || !PyList_Check(list)) return;
  Ref hold = Ref::borrow(list);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) DiscardOne(PyList_GET_ITEM(list, i));
}

NodeRecord* gRecord = nullptr;  // the innermost record alive

}  // namespace

// Becomes the innermost record and remembers the one outside it. An object that is not a factory
// leaves factory_ null, and such a record matches no node.
NodeRecord::NodeRecord(PyObject* factory)
    : factory_(factory && PyObject_TypeCheck(factory, gNodeloreClasses.CNodeFactoryType)
                   ? reinterpret_cast<CNodeFactory*>(factory)
                   : nullptr),
      outer_(gRecord) {
  gRecord = this;
}

// Restoring outer_ is right only if records end in the reverse order of their creation. This drops
// the references but hands no node back; that takes a call to Reclaim.
NodeRecord::~NodeRecord() {
  gRecord = outer_;
  for (PyObject* node : made_) Py_DECREF(node);
}

// The nearest record of the same factory gets the node, and no other. With a record for factory A
// outside one for factory B, a node of A skips the inner record and lands in the outer one.
void NodeRecord::Made(CNodeFactory* factory, PyObject* node) {
  for (NodeRecord* r = gRecord; r; r = r->outer_) {
    if (r->factory_ != factory) continue;
    r->made_.push_back(Py_NewRef(node));
    return;
  }
}

// The record keeps its references afterwards, so the nodes stay alive until the destructor runs.
void NodeRecord::Reclaim() {
  // In the order made: a node's children come before it, so each hand-back
  // parks one node (its children are idle already) however deep the tree.
  for (PyObject* node : made_) DiscardOne(node);
}

// Walks cls_for_nodetype in order, making one class info per class, with its position as the node
// type: the third class gets type 2. Returns -1 with an error set on failure.
int CNodeFactory_Init(CNodeFactory* self, PyObject* gram, PyObject* cls_for_nodetype, PyObject* keywords,
                      PyObject* tok_number2name, PyObject* op_text2number) {
  Ref infos = Ref::steal(PyList_New(0));
  Ref kw = Ref::steal(PyDict_New());
  Ref ops = Ref::steal(PyObject_CallOneArg(Obj(&PyDict_Type), op_text2number));
  if (!infos || !kw || !ops) return -1;
  // The fields are filled before the steps below that can fail. The stored list is the same object
  // the loop appends to, so a failure there leaves a shorter list, not an unset field.
  zelvo::SetRef(self->_fClassInfoList, infos.get());
  zelvo::SetRef(self->_fKeywordClassInfo, Py_None);
  zelvo::SetRef(self->_fKeywords, kw.get());
  zelvo::SetRef(self->_fOperatorStrToNumber, ops.get());
  self->_fMaxDepth = kMaxDepth;
  Ref number2symbol = Ref::steal(PyObject_GetAttrString(gram, "number2symbol"));
  Ref iter = Ref::steal(number2symbol ? PyObject_GetIter(cls_for_nodetype) : nullptr);
  if (!iter) return -1;
  PyObject* info_type = Obj(gNodeloreClasses.CNodeClassInfoType);
  long i = 0;
  while (Ref cls = Ref::steal(PyIter_Next(iter.get()))) {
    Ref number = Ref::steal(PyLong_FromLong(i));
    Ref name = Ref::steal(number ? PyObject_CallMethod(number2symbol.get(), "get", "O", number.get()) : nullptr);
    // Grammar symbols and tokens share one numbering; a number that is no symbol is looked up
    // among the token names.
    if (name && name.get() == Py_None)
      name = Ref::steal(PyObject_CallMethod(tok_number2name, "get", "O", number.get()));
    Ref info = Ref::steal(name ? PyObject_CallFunction(info_type, "OlO", cls.get(), i, name.get()) : nullptr);
    if (!info || PyList_Append(infos.get(), info.get()) < 0) return -1;
    if (++i > INT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "too many node classes");
      return -1;
    }
  }
  // PyIter_Next returns null both at the end and on an error, so only this check tells them apart.
  if (PyErr_Occurred()) return -1;
  int want = PyObject_IsTrue(keywords);
  if (want < 0) return -1;
  if (want) {
    // Keyword nodes share this one info, which carries the NAME type and so differs from a plain
    // name by class, not by number.
    Ref info = Ref::steal(
        PyObject_CallFunction(info_type, "Ois", Obj(gNodeloreClasses.CKeywordLiteralType), kNameToken, "KEYWORD"));
    if (!info) return -1;
    zelvo::SetRef(self->_fKeywordClassInfo, info.get());
    if (!zelvo::CheckExact(keywords, &PyDict_Type, "dict")) return -1;
    // The caller's dict itself is kept, so later changes to it affect which names count as
    // keywords; the operator table above is a copy.
    zelvo::SetRef(self->_fKeywords, keywords);
  }
  return 0;
}

// Chooses the class info, then builds the node. A NAME whose text is in _fKeywords gets the
// keyword info, as do await and async tokens whatever the text; the rest use the entry for their
// type.
PyObject* CNodeFactory_ConvertSingleNode(CNodeFactory* self, int type, PyObject* text, PyObject* context,
                                         PyObject* children) {
  if (children != Py_None && !PyList_Check(children)) {
    zelvo::Expected("list", children);
    return nullptr;
  }
  if (zelvo::AssertionsEnabled() && children != Py_None && PyList_GET_SIZE(children) < 2) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  PyObject* info = nullptr;
  if (type == kNameToken && PyDict_Check(self->_fKeywords)) {
    int is_keyword = PyDict_Contains(self->_fKeywords, text);
    if (is_keyword < 0) return nullptr;
    if (is_keyword) info = self->_fKeywordClassInfo;
  }
  if (!info && (type == kAwaitToken || type == kAsyncToken)) info = self->_fKeywordClassInfo;
  if (!info) {
    info = Obj(InfoForType(self, type));
    if (!info) return nullptr;
  }
  // A simple statement and its NEWLINE become the statement's own node.
  if (text == Py_None && children != Py_None && PyList_GET_SIZE(children) == 2) {
    // The parent's type and context are dropped in this case, though its type has already had to
    // pass the class-info lookup.
    PyObject* second = PyList_GET_ITEM(children, 1);
    if (!IsNode(second)) return NoAttribute(second, "fClsInfo");
    PyObject* second_info = reinterpret_cast<CNode*>(second)->fClsInfo;
    if (second_info != Py_None && reinterpret_cast<CNodeClassInfo*>(second_info)->fNodeType == kNewlineToken) {
      // Takes its own reference to the statement before the NEWLINE node is handed back, as this
      // is what the caller receives.
      Ref first = Ref::borrow(PyList_GET_ITEM(children, 0));
      Ref r = Ref::steal(self->vtab->DiscardNodes(self, reinterpret_cast<CNode*>(second)));
      if (!r) return nullptr;
      return first.release();
    }
  }
  return self->vtab->NewNode(self, reinterpret_cast<CNodeClassInfo*>(info), type, text, context, children);
}

// The unnamed int is the node type, which is not read here: the class info decides which free list
// and class are used.
PyObject* CNodeFactory_NewNode(CNodeFactory* self, CNodeClassInfo* cls_info, int, PyObject* text, PyObject* context,
                               PyObject* children) {
  // None arrives here when a keyword node is asked of a factory set up without keywords.
  if (Obj(cls_info) == Py_None || !cls_info) return NoAttribute(Py_None, "fFirstFree");
  if (!IsClassInfo(Obj(cls_info))) return NoAttribute(Obj(cls_info), "fFirstFree");
  if (zelvo::AssertionsEnabled() && text != Py_None && !PyUnicode_Check(text)) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  // Everything is checked before a node leaves its free list, so that a
  // failure loses none.
  if (text != Py_None && !zelvo::CheckExact(text, &PyUnicode_Type, "str")) return nullptr;
  if (children != Py_None && !PyList_Check(children)) {
    zelvo::Expected("list", children);
    return nullptr;
  }
  Ref node;
  if (cls_info->fFirstFree != Py_None) {
    // Unlinks the head by moving references, not copying them. With A linked to B, the info's
    // reference to A goes to `node` and A's reference to B becomes the info's.
    node = Ref::steal(cls_info->fFirstFree);  // the info's reference
    CNode* n = reinterpret_cast<CNode*>(node.get());
    PyObject* next = n->fNextFree;
    // The last idle node links to gFreeListEnd, whereas an empty list is None in the info. Taking
    // the last node therefore stores a new None and releases the marker's reference.
    cls_info->fFirstFree = next == gFreeListEnd ? Py_NewRef(Py_None) : next;  // the link's reference
    if (next == gFreeListEnd) Py_DECREF(next);
    n->fNextFree = Py_NewRef(Py_None);
  } else {
    node = Ref::steal(PyObject_CallOneArg(cls_info->fCls, Obj(cls_info)));
    if (!node) return nullptr;
    if (node.get() == Py_None) return NoAttribute(Py_None, "fText");
    if (!IsNode(node.get())) {
      zelvo::CannotConvert(node.get(), "pysource.nodelore.CNode");
      return nullptr;
    }
  }
  CNode* n = reinterpret_cast<CNode*>(node.get());
  // A reused node still has whatever its fields held while idle, so all three are overwritten,
  // None included.
  zelvo::SetRef(n->fText, text);
  zelvo::SetRef(n->fContext, context);
  zelvo::SetRef(n->fChildren, children);
  if (gRecord) NodeRecord::Made(self, node.get());
  return node.release();
}

// The text is not looked up in _fKeywords; the caller decides that it is a keyword.
PyObject* CNodeFactory_NewKeywordNode(CNodeFactory* self, PyObject* text, PyObject* context) {
  return self->vtab->NewNode(self, reinterpret_cast<CNodeClassInfo*>(self->_fKeywordClassInfo), kNameToken, text,
                             context, Py_None);
}

// Skips the keyword lookup of ConvertSingleNode, so a text that is also a keyword still becomes a
// plain name node.
PyObject* CNodeFactory_NewNameNode(CNodeFactory* self, PyObject* text, PyObject* context) {
  CNodeClassInfo* info = InfoForType(self, kNameToken);
  if (!info) return nullptr;
  return self->vtab->NewNode(self, info, kNameToken, text, context, Py_None);
}

// A text missing from the table, or mapped to something other than an int, gives None without an
// error. A failed lookup, such as an unhashable text, gives null.
PyObject* CNodeFactory_CreateOperatorNode(CNodeFactory* self, PyObject* text, PyObject* context) {
  if (!PyDict_Check(self->_fOperatorStrToNumber)) return NoAttribute(self->_fOperatorStrToNumber, "get");
  PyObject* number = PyDict_GetItemWithError(self->_fOperatorStrToNumber, text);
  if (!number) {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  }
  if (!PyLong_Check(number)) Py_RETURN_NONE;
  int type;
  if (!zelvo::ToInt(number, &type)) return nullptr;
  CNodeClassInfo* info = InfoForType(self, type);
  if (!info) return nullptr;
  return self->vtab->NewNode(self, info, type, text, context, Py_None);
}

PyObject* CNodeFactory_DiscardNodes(CNodeFactory*, CNode* node) { return FinishedWithNode(node); }

// Three outcomes: a node, null with an error set, or None when the tree is too deep. A depth equal
// to _fMaxDepth is still converted; one more is not.
PyObject* CNodeFactory_RecursiveConvert(CNodeFactory* self, PyObject* raw_node, Py_ssize_t depth) {
  if (depth > self->_fMaxDepth) {
    if (PrintLine("Exceeded max depth in RecursiveConvert()") < 0) return nullptr;
    Py_RETURN_NONE;
  }
  if (!PyTuple_Check(raw_node)) {
    PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(raw_node)->tp_name);
    return nullptr;
  }
  Py_ssize_t size = PyTuple_GET_SIZE(raw_node);
  if (size > 4) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 4)");
    return nullptr;
  }
  if (size < 4) {
    PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 4, got %zd)", size);
    return nullptr;
  }
  int type;
  if (!zelvo::ToInt(PyTuple_GET_ITEM(raw_node, 0), &type)) return nullptr;
  PyObject* text = PyTuple_GET_ITEM(raw_node, 1);
  PyObject* context = PyTuple_GET_ITEM(raw_node, 2);
  PyObject* raw_children = PyTuple_GET_ITEM(raw_node, 3);
  Ref children = Ref::borrow(Py_None);
  if (raw_children != Py_None) {
    if (!PyList_Check(raw_children)) {
      zelvo::Expected("list", raw_children);
      return nullptr;
    }
    Ref raw = Ref::borrow(raw_children);
    children = Ref::steal(PyList_New(0));
    if (!children) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(raw.get()); ++i) {
      PyObject* raw_child = PyList_GET_ITEM(raw.get(), i);
      // None is let through so that the recursive call reports it, with its own unpacking error.
      if (raw_child != Py_None && !PyTuple_Check(raw_child)) {
        zelvo::Expected("tuple", raw_child);
        DiscardAll(children.get());
        return nullptr;
      }
      Ref child = Ref::steal(self->vtab->RecursiveConvert(self, raw_child, depth + 1));
      // Abandoned levels hand back what they had converted.
      if (child && child.get() != Py_None && PyList_Append(children.get(), child.get()) == 0) continue;
      // This child never got into the list because the append failed, so DiscardAll would miss it.
      if (child && child.get() != Py_None) DiscardOne(child.get());
      DiscardAll(children.get());
      // None from a level that is too deep is passed up unchanged, so the whole conversion ends in
      // None; the other cases here return null with the error set.
      return child && child.get() == Py_None ? child.release() : nullptr;
    }
  }
  PyObject* r = self->vtab->ConvertSingleNode(self, type, text, context, children.get());
  // On failure no parent took the children over, so they are handed back here.
  if (!r) DiscardAll(children.get());
  return r;
}

}  // namespace pysource::nodelore
