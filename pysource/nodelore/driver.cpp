// The analyzer base and the parser driver object: construction (grammar,
// token-name and operator tables, keywords, engine parser, class list, node
// factory, match/case parser), the engine's conversion callback and handing
// a parsed tree back.
#include "parserdriver.h"

namespace pysource::nodelore {

using zelvo::Ref;

namespace {

using zelvo::Obj;

using zelvo::ImportAttr;

// The grammar path: a name that os.path.isabs calls relative is looked up
// under the installation's grammar directory.
PyObject* GrammarPath(PyObject* grammar_file) {
  Ref isabs = Ref::steal(ImportAttr("os.path", "isabs"));
  Ref abs = Ref::steal(isabs ? PyObject_CallOneArg(isabs.get(), grammar_file) : nullptr);
  if (!abs) return nullptr;
  int is_abs = PyObject_IsTrue(abs.get());
  if (is_abs < 0) return nullptr;
  if (is_abs) return Py_NewRef(grammar_file);
  Ref prefix = Ref::steal(PyUnicode_FromString("resources/pgen-grammars/"));
  Ref relative = Ref::steal(prefix ? PyNumber_Add(prefix.get(), grammar_file) : nullptr);
  Ref lookup = Ref::steal(relative ? ImportAttr("config", "GetZelvoFilename") : nullptr);
  return lookup ? PyObject_CallOneArg(lookup.get(), relative.get()) : nullptr;
}

// Token number -> token name, from the kTokenId_ globals of _quickbits.
PyObject* TokenNames() {
  Ref module = Ref::steal(PyImport_ImportModule("pysource._quickbits"));
  if (!module) return nullptr;
  Ref items = Ref::steal(PyDict_Items(PyModule_GetDict(module.get())));
  Ref out = Ref::steal(items ? PyDict_New() : nullptr);
  if (!out) return nullptr;
  static const char kPrefix[] = "kTokenId_";
  const Py_ssize_t prefix_len = sizeof(kPrefix) - 1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyObject* name = PyTuple_GET_ITEM(item, 0);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    if (!PyUnicode_Check(name) || !PyLong_Check(value)) continue;
    Ref prefix = Ref::steal(PyUnicode_FromString(kPrefix));
    if (!prefix) return nullptr;
    Py_ssize_t starts = PyUnicode_Tailmatch(name, prefix.get(), 0, PY_SSIZE_T_MAX, -1);
    if (starts < 0) return nullptr;
    if (!starts) continue;
    Ref cut = Ref::steal(PyUnicode_Substring(name, prefix_len, PyUnicode_GET_LENGTH(name)));
    if (!cut || PyDict_SetItem(out.get(), value, cut.get()) < 0) return nullptr;
  }
  return out.release();
}

// Operator text -> token number: lib2to3's operator map, then the grammar
// engine's map of the same operators in the shared numbering over it (lib2to3
// numbers "@=" as its own ATEQUAL, which is RARROW here: "x @= y" would not
// parse and "->" would pass for an augmented assignment), then the three the
// shared numbering places differently.
PyObject* OperatorTable() {
  Ref pgen = Ref::steal(ImportAttr("pysource.nodelore", "pgen"));
  Ref grammar = Ref::steal(pgen ? PyObject_GetAttrString(pgen.get(), "grammar") : nullptr);
  Ref opmap = Ref::steal(grammar ? PyObject_GetAttrString(grammar.get(), "opmap") : nullptr);
  Ref out = Ref::steal(opmap ? PyObject_CallOneArg(Obj(&PyDict_Type), opmap.get()) : nullptr);
  Ref engine = Ref::steal(out ? ImportAttr("pysource.optpgen", "opmap") : nullptr);
  if (!engine || PyDict_Update(out.get(), engine.get()) < 0) return nullptr;
  static const struct {
    const char* text;
    long number;
  } kShared[] = {{"...", 52}, {"->", 51}, {":=", 53}};
  for (const auto& e : kShared) {
    Ref number = Ref::steal(PyLong_FromLong(e.number));
    if (!number || PyDict_SetItemString(out.get(), e.text, number.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject* KeywordDict(PyObject* keyword_seq) {
  Ref seq = Ref::borrow(keyword_seq);
  if (keyword_seq == Py_None) {
    seq = Ref::steal(ImportAttr("keyword", "kwlist"));
    if (!seq) return nullptr;
  }
  Ref out = Ref::steal(PyDict_New());
  Ref iter = Ref::steal(out ? PyObject_GetIter(seq.get()) : nullptr);
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    Ref text = Ref::steal(su::gStrutils.AsStr(item.get(), 0, nullptr));
    if (!text || PyDict_SetItem(out.get(), text.get(), Py_None) < 0) return nullptr;
  }
  return PyErr_Occurred() ? nullptr : out.release();
}

}  // namespace

int CPGenAnalyzer_Init(CPGenAnalyzer* self, PyObject* py3) {
  int flag = PyObject_IsTrue(py3);
  if (flag < 0) return -1;
  self->fPy3 = flag;
  return 0;
}

PyObject* CPGenAnalyzer_AnalyzeSingleLogical(CPGenAnalyzer*, PyObject*, int, int) {
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

int CPGenParserImpl_Init(CPGenParserImpl* self, PyObject* version_triple, PyObject* grammar_file,
                         PyObject* keyword_seq, PyObject* py3_grammar) {
  // 1. the base
  if (CPGenAnalyzer_Init(reinterpret_cast<CPGenAnalyzer*>(self), py3_grammar ? py3_grammar : Py_True) < 0) return -1;
  // 2. the grammar file
  if (!grammar_file) grammar_file = gParserGrammarDefault;
  if (!grammar_file) {
    PyErr_SetString(PyExc_RuntimeError, "pysource.nodelore has not been initialised");
    return -1;
  }
  Ref path = Ref::steal(GrammarPath(grammar_file));
  if (!path) return -1;
  // 3.-5. keywords, token names, operators
  Ref keywords_seq = Ref::borrow(keyword_seq ? keyword_seq : Py_None);
  Ref tok_names = Ref::steal(TokenNames());
  Ref ops = Ref::steal(tok_names ? OperatorTable() : nullptr);
  if (!ops) return -1;
  // 6. the grammar
  Ref generator_cls = Ref::steal(ImportAttr("pysource.optpgen", "ParserGenerator"));
  Ref args = Ref::steal(generator_cls ? PyTuple_Pack(1, path.get()) : nullptr);
  Ref kw = Ref::steal(args ? Py_BuildValue("{sOsO}", "tok_number2name", tok_names.get(), "op_text2number",
                                           ops.get())
                           : nullptr);
  Ref generator = Ref::steal(kw ? PyObject_Call(generator_cls.get(), args.get(), kw.get()) : nullptr);
  Ref grammar = Ref::steal(generator ? PyObject_CallMethod(generator.get(), "make_grammar", nullptr) : nullptr);
  if (!grammar) return -1;
  zelvo::SetRef(self->_fGrammar, grammar.get());
  // 7. 8. the version
  if (version_triple != Py_None && !PyTuple_Check(version_triple)) {
    zelvo::Expected("tuple", version_triple);
    return -1;
  }
  zelvo::SetRef(self->_fVersionTriple, version_triple);
  Ref v37 = Ref::steal(Py_BuildValue("(ii)", 3, 7));
  int always = v37 ? PyObject_RichCompareBool(version_triple, v37.get(), Py_GE) : -1;
  if (always < 0) return -1;
  self->_fAsyncAlwaysKeyword = always;
  // 9. the keyword set; without a keyword sequence a driver of the 2.7
  // grammar takes that grammar's own keywords (print and exec among them,
  // None and nonlocal not), not those of the interpreter it runs in
  if (keywords_seq.get() == Py_None && !self->fPy3) {
    Ref own = Ref::steal(PyObject_GetAttrString(grammar.get(), "keywords"));
    if (!own) return -1;
    keywords_seq = std::move(own);
  }
  Ref keywords = Ref::steal(KeywordDict(keywords_seq.get()));
  if (!keywords) return -1;
  zelvo::SetRef(self->_fKeywords, keywords.get());
  // 10. the engine parser, with this driver as its converter
  Ref create = Ref::steal(ImportAttr("pysource.optpgen", "CreateParser"));
  Ref pargs = Ref::steal(create ? PyTuple_Pack(2, grammar.get(), Obj(self)) : nullptr);
  Ref pkw = Ref::steal(pargs ? Py_BuildValue("{sO}", "promotesinglechild", Py_True) : nullptr);
  Ref parser = Ref::steal(pkw ? PyObject_Call(create.get(), pargs.get(), pkw.get()) : nullptr);
  if (!parser) return -1;
  if (parser.get() != Py_None && !PyObject_TypeCheck(parser.get(), optpgen::gOptpgenClasses.ParserType)) {
    zelvo::CannotConvert(parser.get(), "pysource.optpgen.Parser");
    return -1;
  }
  zelvo::SetRef(self->_fParser, parser.get());
  // 11. the start symbol
  Ref symbol2number = Ref::steal(PyObject_GetAttrString(grammar.get(), "symbol2number"));
  Ref number = Ref::steal(symbol2number ? PyMapping_GetItemString(symbol2number.get(), "file_input") : nullptr);
  int file_input;
  if (!number || !zelvo::ToInt(number.get(), &file_input)) return -1;
  self->_fFileInputNumber = file_input;
  // 12. the class list
  Ref cls_list = Ref::steal(self->vtab->_BuildClsForStateList(self));
  if (!cls_list) return -1;
  zelvo::SetRef(self->_fClsForStateList, cls_list.get());
  // 13. the node factory
  Ref factory = Ref::steal(PyObject_CallFunctionObjArgs(Obj(gNodeloreClasses.CNodeFactoryType), grammar.get(),
                                                        cls_list.get(), keywords.get(), tok_names.get(), ops.get(),
                                                        nullptr));
  if (!factory) return -1;
  zelvo::SetRef(self->_fNodeFactory, factory.get());
  // 14. the match/case parser, which holds this driver
  Ref match_parser = Ref::steal(PyObject_CallOneArg(Obj(gNodeloreClasses.CMatchCaseStatementParserType), Obj(self)));
  if (!match_parser) return -1;
  zelvo::SetRef(self->_fMatchCaseStatementParser, match_parser.get());
  return 0;
}

PyObject* CPGenParserImpl_convert(CPGenParserImpl* self, int type, PyObject* value, PyObject* context,
                                  PyObject* children) {
  PyObject* factory = self->_fNodeFactory;
  if (!PyObject_TypeCheck(factory, gNodeloreClasses.CNodeFactoryType)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'ConvertSingleNode'",
                 Py_TYPE(factory)->tp_name);
    return nullptr;
  }
  auto* f = reinterpret_cast<CNodeFactory*>(factory);
  return f->vtab->ConvertSingleNode(f, type, value, context, children);
}

PyObject* CPGenParserImpl_DiscardNode(CPGenParserImpl* self, CNode* node) {
  PyObject* factory = self->_fNodeFactory;
  if (!PyObject_TypeCheck(factory, gNodeloreClasses.CNodeFactoryType)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'DiscardNodes'", Py_TYPE(factory)->tp_name);
    return nullptr;
  }
  auto* f = reinterpret_cast<CNodeFactory*>(factory);
  return f->vtab->DiscardNodes(f, node);
}

}  // namespace pysource::nodelore
