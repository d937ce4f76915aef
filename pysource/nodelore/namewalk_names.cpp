// The name walker's visits of names and their contexts (read, stored, stored
// inside an expression that binds its own names), imports, global and
// nonlocal declarations, def and lambda headers, comprehension clauses, and
// the routing of expression statements and with items.
#include "module.h"
#include "namewalker.h"

namespace pysource::nodelore {

using namespace namewalk;
using access::TextIs;

namespace {

// The Python-only accessor `name` of a node, called by its name (a new reference).
PyObject* CallAccessor(const void* node, const char* name) { return PyObject_CallMethod(Obj(node), name, nullptr); }

// The CAsName records of an import statement, each checked.
PyObject* AsNameList(const void* node) {
  Ref list = Ref::steal(CallAccessor(node, "GetAsNameList"));
  if (!list) return nullptr;
  if (!PyList_Check(list.get())) {
    zelvo::Expected("list", list.get());
    return nullptr;
  }
  return list.release();
}

CAsName* AsNameAt(PyObject* list, Py_ssize_t i) {
  PyObject* r = PyList_GET_ITEM(list, i);
  if (IsA(r, Cls().CAsNameType)) return reinterpret_cast<CAsName*>(r);
  CannotConvert(r, Cls().CAsNameType);
  return nullptr;
}

// Calls `each(module_name, as_name, bound)` for every record of an import
// statement's GetAsNameList, in order: the record's texts (None where one is
// missing) and the UTF-8 name that the line binds (the alias, else the
// module name), which `each` may replace. `each` gives 0, or -1 with an
// exception set.
template <class Each>
PyObject* EachImportedName(const void* node, Each each) {
  Ref list = Ref::steal(AsNameList(node));
  if (!list) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    CAsName* rec = AsNameAt(list.get(), i);
    if (!rec) return nullptr;
    Ref keep = Ref::borrow(Obj(rec));
    PyObject* as_name = rec->as_name ? rec->as_name : Py_None;
    PyObject* module_name = rec->module_name ? rec->module_name : Py_None;
    // `import a.b as c` gives bound c; `import a.b` gives a.b, which _VisitImportNames then cuts
    // to a. bound is passed by reference, and that is how `each` replaces it.
    Ref bound = Ref::steal(Utf8(as_name != Py_None ? as_name : module_name));
    if (!bound || each(module_name, as_name, bound) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

// The records of one imported name: `bound` defined, with `info` (null
// passes a failure on), and for an alias (`as_name` not None) the alias's own
// info as well. 0, or -1 with an exception set.
int RecordImported(CNodeWalker* self, PyObject* bound, PyObject* info, PyObject* as_name) {
  // The name is defined first, then its info is added, and a failure stops the chain. In this file
  // Done and Visit give a number below 0 on failure; in namewalk_match.cpp Done is tested as true
  // or false and Visit gives an object.
  if (!info || Done(self->vtab->_AddNameDefined(self, bound)) < 0 ||
      Done(self->vtab->_AddTypeEquiv(self, bound, info)) < 0)
    return -1;
  if (as_name == Py_None) return 0;
  Ref alias = Ref::steal(Utf8(as_name));
  // For `import m as k`, k gets two infos: the import info naming m, and kImportAsNamePrefix
  // followed by k.
  Ref as_info = Ref::steal(alias ? Cat({SiVar(si::gSymbolinfo.kImportAsNamePrefix), alias.get()}) : nullptr);
  return as_info && Done(self->vtab->_AddTypeEquiv(self, bound, as_info.get())) >= 0 ? 0 : -1;
}

// Records every name of a global or nonlocal declaration with `prefix`.
PyObject* DeclaredNames(CNodeWalker* self, PyObject* names, PyObject* prefix) {
  // Takes over the reference to names and passes a null on as a failure, so the callers can hand
  // an accessor's result straight in.
  if (!names) return nullptr;
  Ref keep = Ref::steal(names);
  Ref it = Ref::steal(PyObject_GetIter(names));
  if (!it) return nullptr;
  while (PyObject* item = PyIter_Next(it.get())) {
    Ref name = Ref::steal(item);
    // The prefix is the whole info, and no definition is recorded: `global x` says where x lives
    // and binds nothing.
    if (Done(self->vtab->_AddTypeEquiv(self, name.get(), prefix)) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

// --- contexts -----------------------------------------------------------------------------

PyObject* CNodeWalker__VisitStoreContextNode(CNodeWalker* self, CNode* node, int within_sub_expr) {
  // Sets the two flags that _VisitNameLiteral reads; the guards put the old values back on both
  // ways out, so nested contexts do not leak into each other. within_sub_expr is 1 from
  // comprehension targets and lambda parameters, whose names are recorded as bound within the
  // expression, and 0 from assignments, annotations and for targets, whose records _ProcessTargets
  // makes.
  SavedFlag load(self->_fLoadNameContext), within(self->_fStoreWithinSubExpr);
  self->_fLoadNameContext = 0;
  self->_fStoreWithinSubExpr = within_sub_expr ? 1 : 0;
  if (Visit(self, node) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CNodeWalker__VisitLoadContextNode(CNodeWalker* self, CNode* node) {
  SavedFlag load(self->_fLoadNameContext);
  self->_fLoadNameContext = 1;
  if (Visit(self, node) < 0) return nullptr;
  Py_RETURN_NONE;
}

// The target goes first, as a store within the expression, then the iterable, then the clause that
// follows. The records thus keep the order of the source: for `for x in xs for y in x` they are x,
// xs, y and x.
PyObject* CNodeWalker__VisitCompForNode(CNodeWalker* self, CCompForNode* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetTargetNode");
  Ref target = Ref::steal(node->vtab->GetTargetNode(node, 0));
  CNode* t = NodeArg(target.get());
  if (!t || Done(self->vtab->_VisitStoreContextNode(self, t, 1)) < 0) return nullptr;
  if (VisitResult(self, node->vtab->GetInNode(node, 0)) < 0 ||
      VisitResult(self, node->vtab->GetCompIterNode(node, 0), true) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

// --- names --------------------------------------------------------------------------------

PyObject* CNodeWalker__VisitNameLiteral(CNodeWalker* self, CNameLiteral* node, CNode* atom_node, PyObject* all_trailers,
                                        Py_ssize_t trailer_i) {
  // Notes one name as a read, as a store within an expression, or not at all. The name is the
  // node's own text if trailer_i is negative, else the atom with its trailers up to trailer_i: for
  // a.b.c, -1 means a, 0 means a.b and 1 means a.b.c. all_trailers must be a list or None, since
  // its size is read without a check.
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "fText");
  Ref name = Ref::borrow(reinterpret_cast<CNode*>(o)->fText);
  if (TextIs(name.get(), "None") || TextIs(name.get(), "True") || TextIs(name.get(), "False")) Py_RETURN_NONE;
  bool not_last = false;
  PyObject* trailers = all_trailers ? all_trailers : Py_None;
  if (trailers != Py_None) {
    Ref keep = Ref::borrow(trailers);
    Py_ssize_t n = PyList_GET_SIZE(trailers);
    if (trailer_i >= 0) {
      // The dotted text up to this trailer. A position past the list names
      // no trailer of it.
      if (trailer_i >= n) {
        PyErr_Format(PyExc_IndexError, "trailer_i %zd is past the %zd trailers", trailer_i, n);
        return nullptr;
      }
      // PyList_GetSlice would quietly clip a position past the end and the text would be that of a
      // shorter name; hence the test above.
      Ref head = Ref::steal(PyList_GetSlice(trailers, 0, trailer_i + 1));
      if (!head) return nullptr;
      Ref conv = Ref::steal(Obj(ToText(self, "BytesForAtomPlusTrailers")));
      if (!conv) return nullptr;
      auto* c = reinterpret_cast<CNodeToTextConverter*>(conv.get());
      Ref text = Ref::steal(
          c->vtab->BytesForAtomPlusTrailers(c, reinterpret_cast<CNode*>(NodeOrNone(atom_node)), head.get(), 0, 1, 0, 0));
      if (!text) return nullptr;
      name = Ref::steal(su::gStrutils.AsStr(text.get(), 0, nullptr));
      if (!name) return nullptr;
      if (name.get() == Py_None) Py_RETURN_NONE;
    }
    // What comes before the last trailer is read even when the whole is stored to. In a.b.c = 1
    // there are two trailers, so positions -1 and 0 (a and a.b) are reads, and position 1 depends
    // on the context.
    not_last = trailer_i < n - 1;
  }
  if (self->_fLoadNameContext || not_last) return self->vtab->_ProcessLoadName(self, name.get());
  // A plain store leaves no record here: the assignment visits make it through _ProcessTargets,
  // and one from here would be a second.
  if (!self->_fStoreWithinSubExpr) Py_RETURN_NONE;
  Py_ssize_t token = PyNumber_AsSsize_t(reinterpret_cast<CNode*>(o)->fContext, PyExc_OverflowError);
  if (token == -1 && PyErr_Occurred()) return nullptr;
  auto* ops = PackedOps();
  if (!ops) return nullptr;
  Ref info = Ref::steal(ops->vtab->PackWithinExpr(ops, token));
  if (!info) return nullptr;
  return self->vtab->_AddTypeEquiv(self, name.get(), info.get());
}

// Notes the prefixes of a dotted name as reads: for a.b.c the parts give a, a.b and a.b.c at
// positions 0, 2 and 4, the dots being at 1 and 3. Unlike ReadDottedValue it checks the children
// as it goes, so the reads noted before a bad child remain.
PyObject* CNodeWalker__VisitDottedName(CNodeWalker* self, CDottedName* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "fChildren");
  Ref children = Ref::borrow(reinterpret_cast<CNode*>(o)->fChildren);
  Ref it = Ref::steal(PyObject_GetIter(children.get()));
  if (!it) return nullptr;
  Ref text = Ref::steal(PyUnicode_FromString(""));
  if (!text) return nullptr;
  for (Py_ssize_t i = 0;; ++i) {
    Ref child = Ref::steal(PyIter_Next(it.get()));
    if (!child) {
      if (PyErr_Occurred()) return nullptr;
      break;
    }
    if (!IsA(child.get(), Cls().CNodeType)) return NoAttribute(child.get(), "fText");
    PyObject* part = reinterpret_cast<CNode*>(child.get())->fText;
    if (!part || !PyUnicode_Check(part)) {
      PyErr_Format(PyExc_TypeError, "can only concatenate str (not \"%.200s\") to str",
                   Py_TYPE(part ? part : Py_None)->tp_name);
      return nullptr;
    }
    text = Ref::steal(PyUnicode_Concat(text.get(), part));
    if (!text) return nullptr;
    if (i % 2 == 0 && Done(self->vtab->_ProcessLoadName(self, text.get())) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

// --- imports ------------------------------------------------------------------------------

PyObject* CNodeWalker__VisitImportNames(CNodeWalker* self, CImportNamesStmt* node) {
  // `import a.b` binds a, the package, so bound is cut at the first dot and the info is
  // kImportPrefix with a. For `import a.b as c` bound is c, which has no dot, and the info keeps
  // the full a.b.
  PyObject* set = SiVar(si::gSymbolinfo.kImportPrefix);
  return EachImportedName(NodeOrNone(node), [&](PyObject* module_name, PyObject* as_name, Ref& bound) {
    Ref info;
    const char* b = PyBytes_AS_STRING(bound.get());
    if (const char* dot =
            static_cast<const char*>(memchr(b, '.', static_cast<size_t>(PyBytes_GET_SIZE(bound.get()))))) {
      // The new bytes are copied before the assignment lets go of the old ones, into which b and
      // dot point; neither may be used after this line.
      bound = Ref::steal(PyBytes_FromStringAndSize(b, dot - b));
      if (!bound) return -1;
      info = Ref::steal(Cat({set, bound.get()}));
    } else {
      Ref module = Ref::steal(Utf8(module_name));
      if (!module) return -1;
      info = Ref::steal(Cat({set, module.get()}));
    }
    return RecordImported(self, bound.get(), info.get(), as_name);
  });
}

PyObject* CNodeWalker__VisitFromImport(CNodeWalker* self, CFromImportStmt* node) {
  PyObject* o = NodeOrNone(node);
  Ref from_string = Ref::steal(CallAccessor(o, "GetFromString"));
  if (!from_string) return nullptr;
  Ref from = Ref::steal(Utf8(from_string.get()));
  if (!from) return nullptr;
  PyObject* prefix = SiVar(si::gSymbolinfo.kFromImportPrefix);
  Ref star = Ref::steal(CallAccessor(o, "GetImportStar"));
  if (!star) return nullptr;
  int is_star = PyObject_IsTrue(star.get());
  if (is_star < 0) return nullptr;
  // `from m import *` is recorded under the name * with the prefix, m and " *" as its info. No
  // name is defined, since the line does not tell which ones it binds.
  if (is_star) {
    Ref tail = Ref::steal(PyBytes_FromString(" *"));
    Ref info = Ref::steal(tail ? Cat({prefix, from.get(), tail.get()}) : nullptr);
    Ref name = Ref::steal(PyUnicode_FromString("*"));
    if (!info || !name) return nullptr;
    return self->vtab->_AddTypeEquiv(self, name.get(), info.get());
  }
  Ref space = Ref::steal(PyBytes_FromString(" "));
  if (!space) return nullptr;
  return EachImportedName(o, [&](PyObject* module_name, PyObject* as_name, Ref& bound) {
    // For `from m import x as y` the info is the prefix and "m x", recorded on y. A null info goes
    // to RecordImported, which turns it into -1.
    Ref imported = Ref::steal(Utf8(module_name));
    Ref info = Ref::steal(imported ? Cat({prefix, from.get(), space.get(), imported.get()}) : nullptr);
    return RecordImported(self, bound.get(), info.get(), as_name);
  });
}

// --- statements ---------------------------------------------------------------------------

PyObject* CNodeWalker__VisitExprStmt(CNodeWalker* self, CExprStmt* node) {
  // Sends the statement to one of four visits. The annotation is tested first, so `x: int = 1` is
  // handled as a declaration whatever its equal count; then comes plain =, then operators such as
  // +=. What is left, a call or a lone name, has its children visited.
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetAnnotatedAssignNode");
  Ref ann = Ref::steal(node->vtab->GetAnnotatedAssignNode(node, 0));
  if (!ann) return nullptr;
  if (ann.get() != Py_None) return self->vtab->_VisitAnnotatedAssign(self, node);
  int equals = node->vtab->GetEqualCount(node, 0);
  if (equals == -2 && PyErr_Occurred()) return nullptr;
  if (equals != 0) return self->vtab->_VisitAssignment(self, node);
  Ref aug = Ref::steal(node->vtab->GetAugAssignOp(node, 0));
  if (!aug) return nullptr;
  if (aug.get() != Py_None) return self->vtab->_VisitAugAssign(self, node);
  return self->vtab->_VisitChildren(self, AsNode(node));
}

// For `with f() as x:` x is recorded with f() as its value, then f() is visited for its reads. No
// trailer is passed, so x stands for the expression itself in the records.
PyObject* CNodeWalker__VisitWithItem(CNodeWalker* self, CWithItem* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetExpression");
  Ref expr = Ref::steal(node->vtab->GetExpression(node));
  if (!expr) return nullptr;
  Ref target = Ref::steal(node->vtab->GetTarget(node));
  if (!target) return nullptr;
  CNode* e = NodeArg(expr.get());
  if (!e) return nullptr;
  // An item without "as" binds nothing.
  if (target.get() != Py_None) {
    CNode* t = NodeArg(target.get());
    if (!t || Done(self->vtab->_ProcessTargets(self, t, e, Py_None)) < 0) return nullptr;
  }
  if (Visit(self, e) < 0) return nullptr;
  Py_RETURN_NONE;
}

// Records the header: the name, the parameters with their defaults and annotations, then the
// return annotation. The body is not visited from here.
PyObject* CNodeWalker__VisitFuncdef(CNodeWalker* self, CFuncdefStmt* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetFunctionName");
  Ref name = Ref::steal(node->vtab->GetFunctionName(node));
  if (!name) return nullptr;
  if (name.get() != Py_None && Done(self->vtab->_AddNameDefined(self, name.get())) < 0) return nullptr;
  Ref params = Ref::steal(node->vtab->GetParameters(node));
  if (!params) return nullptr;
  if (params.get() == Py_None) Py_RETURN_NONE;
  if (Done(self->vtab->_VisitParameters(self, reinterpret_cast<CParametersNode*>(params.get()))) < 0) return nullptr;
  Ref returns = Ref::steal(node->vtab->GetReturnType(node));
  if (!returns) return nullptr;
  if (returns.get() != Py_None && Visit(self, returns.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CNodeWalker__VisitLambdaExpr(CNodeWalker* self, CLambdaExpr* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetArgumentsNode");
  Ref args = Ref::steal(node->vtab->GetArgumentsNode(node));
  if (!args) return nullptr;
  if (args.get() != Py_None) {
    Ref list = Ref::steal(GetDefiningArgInfoList(reinterpret_cast<CNode*>(args.get())));
    if (!list || Done(self->vtab->_ProcessLambdaDefiningArgList(self, list.get())) < 0) return nullptr;
  }
  if (VisitResult(self, node->vtab->GetBodyExpr(node)) < 0) return nullptr;
  Py_RETURN_NONE;
}

// Each name is visited as a store with within_sub_expr 1, so _VisitNameLiteral records it as bound
// within the expression, while a def's parameters go through _AddArgNameDefined. For `lambda x=y:
// x` x is recorded, then the default y is visited. A nested list comes back here through the
// method table.
PyObject* CNodeWalker__ProcessLambdaDefiningArgList(CNodeWalker* self, PyObject* arg_list) {
  auto nested = [self](PyObject* inner) { return Done(self->vtab->_ProcessLambdaDefiningArgList(self, inner)); };
  return EachArgInfo(arg_list, " in _ProcessLambdaDefiningArgList", nested, [self](CArgInfo* arg) {
    Ref name = Ref::borrow(arg->name ? arg->name : Py_None);
    Ref value = Ref::borrow(arg->value ? arg->value : Py_None);
    if (name.get() != Py_None &&
        Done(self->vtab->_VisitStoreContextNode(self, reinterpret_cast<CNode*>(name.get()), 1)) < 0)
      return -1;
    if (value.get() != Py_None && Visit(self, value.get()) < 0) return -1;
    return 0;
  });
}

PyObject* CNodeWalker__VisitGlobalStmt(CNodeWalker* self, CGlobalStmt* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetUtf8NameList");
  return DeclaredNames(self, node->vtab->GetUtf8NameList(node, 0), SiVar(si::gSymbolinfo.kGlobalPrefix));
}

// Does what _VisitGlobalStmt does, with the nonlocal prefix as the info; the list of names passes
// to DeclaredNames, which releases it.
PyObject* CNodeWalker__VisitNonlocalStmt(CNodeWalker* self, CNonlocalStmt* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetUtf8NameList");
  return DeclaredNames(self, node->vtab->GetUtf8NameList(node, 0), SiVar(si::gSymbolinfo.kNonlocalPrefix));
}

}  // namespace pysource::nodelore
