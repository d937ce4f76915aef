// What the type-comment walker records for a definition: the inline
// annotations of its parameters and return value, a type comment right after
// one parameter, and a signature comment "(types) -> type", read after the
// def line's colon or as the first line of the body.
//
// A signature is no expression: it is rewritten into the tokens of a dummy
// definition, def function ( a : T1 , a : T2 ) -> R :, parsed with the hint
// parser, and its parameters are paired by position with the names the name
// walker recorded for the def line. Each rewritten token carries the UTF-8
// offset within the hint at which an error at that token is shown.
#include "typehints.h"
#include "namespaces.h"

namespace pysource::nodelore {

using namespace hints;
using ll::CLogicalLine;

namespace {

// A parameter entry's fields, checked as the records of a parameter list.
CArgInfo* ArgInfoEntry(PyObject* entry) {
  if (Is(entry, gNodeloreClasses.CArgInfoType)) return reinterpret_cast<CArgInfo*>(entry);
  CannotConvert(entry, gNodeloreClasses.CArgInfoType);
  return nullptr;
}

// The entries of a def line's parameters: annotations recorded, the others
// looking for a comment of their own. A Python 2 tuple parameter is a nested
// list of entries, walked the same way.
bool ProcessParameterEntries(CTypeHintWalker* self, PyObject* entries) {
  if (!PyList_Check(entries)) {
    CannotConvert(entries, &PyList_Type);
    return false;
  }
  if (Py_EnterRecursiveCall(" in _VisitFuncdefStmt")) return false;
  bool ok = [&]() {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries); ++i) {
      Ref entry = Ref::borrow(PyList_GET_ITEM(entries, i));
      if (PyList_Check(entry.get())) {
        if (!ProcessParameterEntries(self, entry.get())) return false;
        continue;
      }
      CArgInfo* arg = ArgInfoEntry(entry.get());
      if (!arg) return false;
      Ref done;
      if (arg->type_expr != Py_None) {
        if (!ExpressionOrNone(arg->name) || !ExpressionOrNone(arg->type_expr)) return false;
        done = Ref::steal(self->vtab->_ProcessNameAndHintNodes(self, reinterpret_cast<CExpression*>(arg->name),
                                                               reinterpret_cast<CExpression*>(arg->type_expr), 1));
      } else if (arg->name != Py_None) {
        done = Ref::steal(self->vtab->_ProcessArgSpecificComment(self, entry.get()));
      } else {
        continue;
      }
      if (!done) return false;
    }
    return true;
  }();
  Py_LeaveRecursiveCall();
  return ok;
}

// Records `node`'s hint text under `name` when the converter gives one.
bool RecordHint(CTypeHintWalker* self, PyObject* name, PyObject* node, int is_arg) {
  Ref info = Ref::steal(self->vtab->_GetHintInfoStr(self, reinterpret_cast<CNode*>(node)));
  if (!info) return false;
  if (info.get() == Py_None) return true;
  Ref done = Ref::steal(self->vtab->_AddSymInfo(self, name, info.get(), is_arg));
  return static_cast<bool>(done);
}

// The parameter names the name walker recorded for a def line: the names of
// its argument records whose info is the set prefix alone, in order.
PyObject* RecordedParameterNames(CLogicalLine* line) {
  Ref names = Ref::steal(PyList_New(0));
  if (!names) return nullptr;
  PyObject* records = line->fArgTypeEquivs;
  if (!PyList_Check(records)) return names.release();
  Ref hold = Ref::borrow(records);
  PyObject* set_prefix = *si::gSymbolinfo.kSetPrefix;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records); ++i) {
    Ref pair = Ref::borrow(PyList_GET_ITEM(records, i));
    if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2) continue;
    int is_set = PyObject_RichCompareBool(PyTuple_GET_ITEM(pair.get(), 1), set_prefix, Py_EQ);
    if (is_set < 0) return nullptr;
    if (is_set && PyList_Append(names.get(), PyTuple_GET_ITEM(pair.get(), 0)) < 0) return nullptr;
  }
  return names.release();
}

// Whether a recorded name is the implicit first parameter of a method.
bool IsSelfOrCls(PyObject* name) {
  if (!PyBytes_Check(name)) return false;
  const char* s = PyBytes_AS_STRING(name);
  Py_ssize_t n = PyBytes_GET_SIZE(name);
  return (n == 4 && memcmp(s, "self", 4) == 0) || (n == 3 && memcmp(s, "cls", 3) == 0);
}

// The records of a parsed signature (a dummy definition).
PyObject* RecordSignature(CTypeHintWalker* self, CFuncdefStmt* tree, PyObject* funcdef_logical, int is_arg) {
  Ref params = Ref::steal(tree->vtab->GetParameters(tree));
  if (!params) return nullptr;
  Ref kept = Ref::steal(PyList_New(0));
  if (!kept) return nullptr;
  if (params.get() != Py_None) {
    if (!IsNode(params.get())) return CannotConvert(params.get(), gNodeloreClasses.CNodeType);
    Ref entries = Ref::steal(GetDefiningArgInfoList(reinterpret_cast<CNode*>(params.get())));
    if (!entries) return nullptr;
    if (!PyList_Check(entries.get())) return CannotConvert(entries.get(), &PyList_Type);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
      PyObject* e = PyList_GET_ITEM(entries.get(), i);
      if (Is(e, gNodeloreClasses.CArgInfoType) && PyList_Append(kept.get(), e) < 0) return nullptr;
    }
  }
  Ref names;
  Py_ssize_t first_name = 0;
  if (funcdef_logical != Py_None) {
    CLogicalLine* line = LineOf(funcdef_logical, "fArgTypeEquivs");
    if (!line) return nullptr;
    names = Ref::steal(RecordedParameterNames(line));
    if (!names) return nullptr;
    // A method's comment may leave out self (or cls): one type fewer than
    // the names, and the types belong to the names after it.
    Py_ssize_t nn = PyList_GET_SIZE(names.get());
    if (nn == PyList_GET_SIZE(kept.get()) + 1 && IsSelfOrCls(PyList_GET_ITEM(names.get(), 0))) first_name = 1;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(kept.get()); ++i) {
    auto* arg = reinterpret_cast<CArgInfo*>(PyList_GET_ITEM(kept.get(), i));
    Ref type_expr = Ref::borrow(arg->type_expr);
    if (type_expr.get() == Py_None) continue;
    if (!WalkWithGeneralWalker(self, type_expr.get())) return nullptr;
    Ref name;
    if (names && first_name + i < PyList_GET_SIZE(names.get())) {
      name = Ref::borrow(PyList_GET_ITEM(names.get(), first_name + i));
    } else {
      name = Ref::steal(si::gSymbolinfo.BuildArgInfo(i, Py_None, 0));
      if (!name) return nullptr;
    }
    if (!RecordHint(self, name.get(), type_expr.get(), is_arg)) return nullptr;
  }
  Ref ret = Ref::steal(tree->vtab->GetReturnType(tree));
  if (!ret) return nullptr;
  if (ret.get() != Py_None) {
    if (!WalkWithGeneralWalker(self, ret.get())) return nullptr;
    static CachedName return_name{"return"};
    if (!return_name.Get() || !RecordHint(self, return_name.obj, ret.get(), is_arg)) return nullptr;
  }
  Py_RETURN_NONE;
}

// One token of the rewritten signature.
bool AppendToken(PyObject* tokens, PyObject* offsets, PyObject* token, Py_ssize_t offset) {
  Ref o = Ref::steal(PyLong_FromSsize_t(offset));
  return o && PyList_Append(tokens, token) == 0 && PyList_Append(offsets, o.get()) == 0;
}

// "a" and ":", the dummy name and its colon, before a parameter's type.
bool AppendDummyName(PyObject* tokens, PyObject* offsets, Py_ssize_t offset) {
  static CachedName a{"a"}, colon{":"};
  return a.Get() && colon.Get() && AppendToken(tokens, offsets, a.obj, offset) &&
         AppendToken(tokens, offsets, colon.obj, offset);
}

}  // namespace

PyObject* CTypeHintWalker__VisitFuncdefStmt(CTypeHintWalker* self, CFuncdefStmt* node) {
  if (Obj(node) == Py_None) return zelvo::NoAttribute(Py_None, "GetParameters");
  Ref params = Ref::steal(node->vtab->GetParameters(node));
  if (!params) return nullptr;
  if (params.get() != Py_None) {
    Ref entries = Ref::steal(GetDefiningArgInfoList(reinterpret_cast<CNode*>(params.get())));
    if (!entries || !ProcessParameterEntries(self, entries.get())) return nullptr;
  }
  Ref ret = Ref::steal(node->vtab->GetReturnType(node));
  if (!ret) return nullptr;
  static CachedName return_name{"return"};
  if (!return_name.Get() || !RecordHint(self, return_name.obj, ret.get(), 1)) return nullptr;

  if (self->_fCommentHintCount == 0) Py_RETURN_NONE;
  Ref hint;
  Py_ssize_t tok_i;
  if (!FindEndingComment(self, reinterpret_cast<CNode*>(node), &hint, &tok_i)) return nullptr;
  if (hint.get() == Py_None) Py_RETURN_NONE;
  // A comment after a statement of the def's row (def f(): x = 1  # type: int)
  // is that statement's: visit the body.
  int header = FollowsHeaderColon(self, tok_i);
  if (header < 0) return nullptr;
  if (!header) Py_RETURN_TRUE;
  CLogicalLine* line = WalkedLine(self, "fArgTypeEquivs");
  if (!line) return nullptr;
  Ref done = Ref::steal(self->vtab->_ProcessFuncdefComment(self, hint.get(), tok_i, line, 1));
  if (!done) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CTypeHintWalker__ProcessArgSpecificComment(CTypeHintWalker* self, PyObject* arg) {
  Ref name = Ref::steal(PyObject_GetAttrString(arg, "name"));
  if (!name) return nullptr;
  if (name.get() == Py_None || self->_fCommentHintCount == 0) Py_RETURN_NONE;
  Ref value = Ref::steal(PyObject_GetAttrString(arg, "value"));
  if (!value) return nullptr;
  Ref type_expr = Ref::steal(PyObject_GetAttrString(arg, "type_expr"));
  if (!type_expr) return nullptr;
  PyObject* last = value.get() != Py_None ? value.get() : type_expr.get() != Py_None ? type_expr.get() : name.get();
  if (!IsNode(last)) return CannotConvert(last, gNodeloreClasses.CNodeType);
  Py_ssize_t e = GetTokenEndIndex(reinterpret_cast<CNode*>(last));
  if (e == -2 && PyErr_Occurred()) return nullptr;
  CLogicalLine* line = WalkedLine(self, "fToks");
  if (!line) return nullptr;
  Ref hold = Ref::borrow(Obj(line));
  if (e < 0) return PyErr_Format(PyExc_IndexError, "token index %zd is out of range", e);
  Py_ssize_t n = TokenCount(line);
  auto type_at = [&](Py_ssize_t i, long* type) {
    Ref t = Ref::steal(line->vtab->GetTokenType(line, i));
    if (!t) return false;
    *type = PyLong_Check(t.get()) ? PyLong_AsLong(t.get()) : -1;
    return !(*type == -1 && PyErr_Occurred());
  };
  if (e >= n) Py_RETURN_NONE;
  long type;
  if (!type_at(e, &type)) return nullptr;
  if (type == qb::kTok_COMMA) {
    if (++e >= n) Py_RETURN_NONE;
    if (!type_at(e, &type)) return nullptr;
  }
  if (type != qb::kTok_COMMENT) Py_RETURN_NONE;
  PyObject* text = TokenText(line, e);
  if (!text) Py_RETURN_NONE;
  Ref hint = Ref::steal(self->vtab->_GetHintFromComment(self, text));
  if (!hint) return nullptr;
  if (hint.get() == Py_None) Py_RETURN_NONE;
  Ref tree = Ref::steal(ExpressionHintTree(self, hint.get(), e));
  if (!tree) return nullptr;
  if (tree.get() == Py_None) Py_RETURN_NONE;
  PyObject* r = nullptr;
  if (ExpressionOrNone(name.get())) {
    r = self->vtab->_ProcessNameAndHintNodes(self, reinterpret_cast<CExpression*>(name.get()),
                                             reinterpret_cast<CExpression*>(tree.get()), 1);
  }
  return HandBack(self, tree.get(), r);
}

PyObject* CTypeHintWalker__ProcessFuncdefComment(CTypeHintWalker* self, PyObject* hint, Py_ssize_t tok_i,
                                                 CLogicalLine* funcdef_logical, int is_arg) {
  Ref tree = Ref::steal(self->vtab->_ParseFuncdefCommentHint(self, hint, tok_i));
  if (!tree) return nullptr;
  if (tree.get() == Py_None) Py_RETURN_NONE;
  if (!IsNode(tree.get())) return CannotConvert(tree.get(), gNodeloreClasses.CNodeType);
  PyObject* r = Is(tree.get(), gNodeloreClasses.CFuncdefStmtType)
                    ? RecordSignature(self, reinterpret_cast<CFuncdefStmt*>(tree.get()),
                                      funcdef_logical ? Obj(funcdef_logical) : Py_None, is_arg)
                    : Py_NewRef(Py_None);
  return HandBack(self, tree.get(), r);
}

PyObject* CTypeHintWalker__ParseFuncdefCommentHint(CTypeHintWalker* self, PyObject* hint, Py_ssize_t tok_i) {
  Ref rewritten = Ref::steal(self->vtab->_RewriteFuncdefCommentHint(self, hint));
  if (!rewritten) return nullptr;
  if (!PyTuple_Check(rewritten.get()) || PyTuple_GET_SIZE(rewritten.get()) != 2 ||
      !PyList_Check(PyTuple_GET_ITEM(rewritten.get(), 0)) || !PyList_Check(PyTuple_GET_ITEM(rewritten.get(), 1))) {
    PyErr_SetString(PyExc_TypeError, "_RewriteFuncdefCommentHint gave no (tokens, offsets) pair of lists");
    return nullptr;
  }
  PyObject* tokens = PyTuple_GET_ITEM(rewritten.get(), 0);
  PyObject* offsets = PyTuple_GET_ITEM(rewritten.get(), 1);
  CPGenParserImpl* parser = HintParser(self);
  if (!parser) return nullptr;
  PyObject* tree = parser->vtab->ParseTokenListToNode(parser, tokens, 0);
  if (tree) return tree;
  if (!PendingParseError()) return nullptr;
  Ref context = Ref::steal(TakeParseErrorContext());
  Py_ssize_t n = PyList_GET_SIZE(offsets);
  Py_ssize_t k = n - 1;
  if (PyLong_Check(context.get())) {
    Py_ssize_t at;
    if (zelvo::ToSsize(context.get(), &at)) {
      if (at < k) k = at;
    } else {
      PyErr_Clear();
    }
  }
  if (k < 0) k = 0;
  Py_ssize_t offset = 0;
  if (k < n && !zelvo::ToSsize(PyList_GET_ITEM(offsets, k), &offset)) return nullptr;
  return self->vtab->_RaiseHintSyntaxError(self, tok_i, offset);
}

PyObject* CTypeHintWalker__RewriteFuncdefCommentHint(CTypeHintWalker*, PyObject* hint) {
  if (!PyUnicode_Check(hint)) {
    PyErr_Format(PyExc_TypeError, "can only concatenate str (not \"%.200s\") to str", Py_TYPE(hint)->tp_name);
    return nullptr;
  }
  Ref text = Ref::steal(PyUnicode_FromFormat("def function %U:", hint));
  Ref utf8 = Ref::steal(text ? su::gStrutils.AsUtf8(text.get(), 0, nullptr) : nullptr);
  if (!utf8) return nullptr;
  Ref head = Ref::steal(PyUnicode_FromString("def function "));
  if (!head) return nullptr;
  const Py_ssize_t head_len = su::gStrutils.Utf8Len(head.get(), 0, nullptr);
  if (head_len < 0) return nullptr;
  Ref tok_obj = Ref::steal(PyObject_CallOneArg(Obj(qb::gQuickbitsClasses.CStringTokenizerType), utf8.get()));
  if (!tok_obj) return nullptr;
  if (!Is(tok_obj.get(), qb::gQuickbitsClasses.CStringTokenizerType))
    return CannotConvert(tok_obj.get(), qb::gQuickbitsClasses.CStringTokenizerType);
  auto* tok = reinterpret_cast<qb::CStringTokenizer*>(tok_obj.get());

  Ref tokens = Ref::steal(PyList_New(0));
  Ref offsets = Ref::steal(PyList_New(0));
  if (!tokens || !offsets) return nullptr;
  Py_ssize_t depth = 0;  // parentheses only
  Ref prev;
  bool after_star = false;  // a parameter's "*" or "**": its dummy name follows it
  // The tokenizer always moves on; the bound only guards against a text it cannot leave.
  const Py_ssize_t max_tokens = PyBytes_GET_SIZE(utf8.get()) + 16;
  for (Py_ssize_t n = 0; !tok->fDone && n < max_tokens; ++n) {
    Ref t = Ref::steal(tok->vtab->CurrTokAsStr(tok));
    if (!t) return nullptr;
    const Py_ssize_t offset = tok->fStartPos - head_len;
    const bool open = TokIs(t.get(), "("), close = TokIs(t.get(), ")");
    bool drop = false;
    // Directly inside the outermost parentheses and inside no other bracket.
    if (depth == 1 && tok->fPriorNestingCount == 1 && !close) {
      const bool starts_parameter = TokIs(prev.get(), "(") || TokIs(prev.get(), ",");
      if (TokIs(t.get(), "...") && TokIs(prev.get(), "(") && n == 3) {
        drop = true;  // (...) -> R: no parameter types at all
      } else if (after_star) {
        after_star = false;
        if (!AppendDummyName(tokens.get(), offsets.get(), offset)) return nullptr;
      } else if (starts_parameter) {
        if (TokIs(t.get(), "*") || TokIs(t.get(), "**")) {
          after_star = true;
        } else if (!AppendDummyName(tokens.get(), offsets.get(), offset)) {
          return nullptr;
        }
      }
    }
    if (open) ++depth;
    if (close) --depth;
    if (!drop && !AppendToken(tokens.get(), offsets.get(), t.get(), offset)) return nullptr;
    prev = t;
    Ref moved = Ref::steal(tok->vtab->Next(tok));
    if (!moved) return nullptr;
  }
  return PyTuple_Pack(2, tokens.get(), offsets.get());
}

}  // namespace pysource::nodelore
