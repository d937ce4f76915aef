// Which node class the parser driver gives each grammar state: the rule
// texts each node class stands for (kSupportedRules), the driver's table from
// state name to node class (kClsForState), and the state list built from both
// for one grammar.
#include "nodelore_impl.h"

#include <initializer_list>
#include <iterator>

namespace pysource::nodelore {
namespace {

using zelvo::Ref;

// The classes with a rule list of their own, in the order the module body
// makes them; every other node class reads its nearest base's list.
struct tRules {
  // A pointer to member, not a class pointer: the table can be built before any class exists, and
  // AddClassTables reads the real type out of gNodeloreClasses when it runs.
  PyTypeObject* NodeloreClasses::*type;
  std::initializer_list<const char*> texts;
};
// Pastes the Type suffix, so T(CPower) becomes &NodeloreClasses::CPowerType. Both tables below
// rely on it.
#define T(Class) &NodeloreClasses::Class##Type
// An empty list is still stored on its class, so attribute lookup stops there instead of reaching
// a base's rules. Two texts with the same rule name, as for yield_expr, are variants of one rule
// and lead to the same class.
const tRules kSupportedRules[] = {
    {T(CNode), {}},
    {T(CExpression), {}},
    {T(CIfElseExpression), {"test: or_test ['if' or_test 'else' test] | lambdef"}},
    {T(COperatorExpression),
     {"or_test: and_test ('or' and_test)*", "and_test: not_test ('and' not_test)*",
      "not_test: 'not' not_test | comparison", "comparison: expr (comp_op expr)*", "expr: xor_expr ('|' xor_expr)*",
      "xor_expr: and_expr ('^' and_expr)*", "and_expr: shift_expr ('&' shift_expr)*",
      "shift_expr: arith_expr (('<<'|'>>') arith_expr)*", "arith_expr: term (('+'|'-') term)*",
      "term: factor (('*'|'/'|'%'|'//') factor)*"}},
    {T(CStarExpression), {"star_expr: '*' expr"}},
    {T(CFunctionParameterDef), {"fpdef: NAME | '(' fplist ')'", "tfpdef: NAME [':' test]"}},
    {T(CDefiningArglistNode), {"fplist: fpdef (',' fpdef)* [',']"}},
    {T(CIfStmt), {"if_stmt: 'if' test ':' suite ('elif' test ':' suite)* ['else' ':' suite]"}},
    {T(CDelStmt), {"del_stmt: 'del' exprlist"}},
    {T(CSingleDecorator), {"decorator: '@' dotted_name [ '(' [arglist] ')' ] NEWLINE"}},
    {T(CDottedName), {"dotted_name: NAME ('.' NAME)*"}},
    {T(CMultipleDecorators), {"decorators: decorator+"}},
    {T(CExceptClause),
     {"except_clause: 'except' [test [('as' | ',') test]]", "except_clause: 'except' [test ['as' NAME]]"}},
    {T(CAnnotatedAssignNode), {"annassign: ':' test ['=' test]"}},
    {T(CYieldExpr), {"yield_expr: 'yield' [testlist]", "yield_expr: 'yield' [yield_arg]"}},
    {T(CYieldArg), {"yield_arg: 'from' test | testlist"}},
    {T(CTestListStarExpr),
     {"exprlist: expr (',' expr)* [',']", "testlist: test (',' test)* [',']",
      "testlist_star_expr: (test|star_expr) (',' (test|star_expr))* [',']",
      "testlist_comp: test ( comp_for | (',' test)* [','] )",
      "testlist_comp: (namedexpr_test|star_expr) ( comp_for | (',' (namedexpr_test|star_expr))* [','] )"}},
    {T(CListmakerNode), {"listmaker: test ( list_for | (',' test)* [','] )"}},
    {T(CAtomWithTrailers), {}},
    {T(CAtomExpr), {"atom_expr: [AWAIT] atom trailer*"}},
    {T(CPower), {"power: atom trailer* ['**' factor]", "power: atom_expr ['**' factor]"}},
    {T(CNamedExpr), {"namedexpr_test: test [':=' test]"}},
};

// kClsForState at import, in insertion order.
const struct {
  // Must match a symbol name of the grammar or a token name exactly, since BuildClsForStateList
  // looks it up by that string.
  const char* state;
  PyTypeObject* NodeloreClasses::*type;
} kClsForStateAtImport[] = {
    {"NAME", T(CNameLiteral)},
    {"STRING", T(CStringLiteral)},
    {"NUMBER", T(CNumberLiteral)},
    {"ELLIPSIS", T(CExpression)},
    {"with_stmt", T(CWithStmt)},
    {"with_item", T(CWithItem)},
    {"pass_stmt", T(CPassStmt)},
    {"expr_stmt", T(CExprStmt)},
    {"return_stmt", T(CReturnStmt)},
    {"power", T(CPower)},
    {"trailer", T(CTrailer)},
    {"atom", T(CAtom)},
    {"funcdef", T(CFuncdefStmt)},
    {"global_stmt", T(CGlobalStmt)},
    {"nonlocal_stmt", T(CNonlocalStmt)},
    {"lambdef", T(CLambdaExpr)},
    {"lambdef_nocond", T(CLambdaExpr)},
    {"parameters", T(CParametersNode)},
    {"typedargslist", T(CDefiningArglistNode)},
    {"varargslist", T(CDefiningArglistNode)},
    {"arglist", T(CUsedArglistNode)},
    {"argument", T(CSingleUsedArgumentNode)},
    {"classdef", T(CClassdefStmt)},
    {"for_stmt", T(CForStmt)},
    {"import_name", T(CImportNamesStmt)},
    {"import_from", T(CFromImportStmt)},
    {"comp_for", T(CCompForNode)},
    {"sync_comp_for", T(CCompForNode)},
    {"list_for", T(CCompForNode)},
    {"factor", T(CFactorExpr)},
};
#undef T

// Stores `value` in the class's dictionary and makes the interpreter see it.
int SetClassAttr(PyTypeObject* type, const char* name, PyObject* value) {
  // The dictionary takes its own reference, so the caller keeps and releases its own. Writing to
  // tp_dict goes around normal attribute setting, which is why PyType_Modified has to follow:
  // without it, cached lookups on the class or its subclasses could go on giving the old value.
  if (!value || PyDict_SetItemString(type->tp_dict, name, value) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

PyObject* ModuleAttr(PyObject* module, const char* name) { return PyObject_GetAttrString(module, name); }

// The rule name of a rule text: before the first ":", blanks stripped.
PyObject* RuleName(PyObject* text) {
  // Splits at most once, because rule texts may hold further colons: "if_stmt: 'if' test ':'
  // suite" must give "if_stmt". A text with no colon comes back whole, stripped. The result is a
  // new reference, or null with an exception set.
  Ref colon = Ref::steal(PyUnicode_FromString(":"));
  Ref parts = Ref::steal(colon ? PyUnicode_Split(text, colon.get(), 1) : nullptr);
  if (!parts) return nullptr;
  return PyObject_CallMethod(PyList_GET_ITEM(parts.get(), 0), "strip", nullptr);
}

}  // namespace

// Module body: each node class's rule list, then the parser driver's table and
// the constructor defaults read from the module (once for the driver, twice
// for the analyzer).
int AddClassTables(PyObject* module) {
  // The node classes and the parser class must already be in gNodeloreClasses, and
  // kPy3DefaultGrammar in the module, before this runs. Each class gets a fresh list, so changing
  // one from Python does not touch another. Returns -1 with an exception set on the first failure.
  for (const auto& r : kSupportedRules) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return -1;
    for (const char* t : r.texts) {
      Ref s = Ref::steal(PyUnicode_FromString(t));
      if (!s || PyList_Append(list.get(), s.get()) < 0) return -1;
    }
    if (SetClassAttr(gNodeloreClasses.*r.type, "kSupportedRules", list.get()) < 0) return -1;
  }
  Ref table = Ref::steal(PyDict_New());
  if (!table) return -1;
  for (const auto& e : kClsForStateAtImport)
    if (PyDict_SetItemString(table.get(), e.state, reinterpret_cast<PyObject*>(gNodeloreClasses.*e.type)) < 0)
      return -1;
  if (SetClassAttr(gNodeloreClasses.CPGenParserImplType, "kClsForState", table.get()) < 0) return -1;
  // A failed lookup passes null on to SetRef, and the test of the global just after turns that
  // into the error return.
  zelvo::SetRef(gParserGrammarDefault, Ref::steal(ModuleAttr(module, "kPy3DefaultGrammar")).get());
  if (!gParserGrammarDefault) return -1;
  zelvo::SetRef(gAnalyzerGrammarDefault, Ref::steal(ModuleAttr(module, "kPy3DefaultGrammar")).get());
  if (!gAnalyzerGrammarDefault) return -1;
  zelvo::SetRef(gAnalyzerHintGrammarDefault, Ref::steal(ModuleAttr(module, "kPy3DefaultGrammar")).get());
  return gAnalyzerHintGrammarDefault ? 0 : -1;
}

// Returns a new list indexed by state number, or null with an exception set. It works in two
// passes: first it adds the rule names of the module's node classes to the parser class's table,
// then it resolves each number to a name and the name to a class. The table is the shared class
// attribute, not a copy, so the added entries remain for later calls.
PyObject* BuildClsForStateList(PyObject* grammar) {
  PyTypeObject* node_type = gNodeloreClasses.CNodeType;
  Ref module = Ref::steal(PyImport_ImportModule(kModuleName));
  if (!module) return nullptr;
  Ref table = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(gNodeloreClasses.CPGenParserImplType),
                                                "kClsForState"));
  if (!table) return nullptr;
  // Extension: every node class of the module namespace, in namespace order.
  Ref items = Ref::steal(PyDict_Items(PyModule_GetDict(module.get())));
  if (!items) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* value = PyTuple_GET_ITEM(PyList_GET_ITEM(items.get(), i), 1);
    // PyType_Check comes first because the cast for PyType_IsSubtype is valid only for a type
    // object. The metaclass must be exactly that of CNode. CNode itself passes too, but its empty
    // list adds nothing.
    if (!PyType_Check(value) || Py_TYPE(value) != Py_TYPE(reinterpret_cast<PyObject*>(node_type)) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(value), node_type))
      continue;
    // Ordinary attribute lookup, so a class without its own list offers its base's rules and
    // claims the same names. The class later in namespace order then wins, and it also replaces an
    // entry set at import.
    Ref rules = Ref::steal(PyObject_GetAttrString(value, "kSupportedRules"));
    Ref iter = Ref::steal(rules ? PyObject_GetIter(rules.get()) : nullptr);
    if (!iter) return nullptr;
    while (Ref text = Ref::steal(PyIter_Next(iter.get()))) {
      Ref name = Ref::steal(RuleName(text.get()));
      if (!name || PyObject_SetItem(table.get(), name.get(), value) < 0) return nullptr;
    }
    // PyIter_Next returns null both at the end and on error; only this check tells them apart.
    if (PyErr_Occurred()) return nullptr;
  }
  // Lookup: one entry per number from 0 to the highest symbol number.
  Ref number2symbol = Ref::steal(PyObject_GetAttrString(grammar, "number2symbol"));
  Ref token = Ref::steal(number2symbol ? PyImport_ImportModule("token") : nullptr);
  Ref tok_name = Ref::steal(token ? PyObject_GetAttrString(token.get(), "tok_name") : nullptr);
  Ref keys = Ref::steal(tok_name ? PyMapping_Keys(number2symbol.get()) : nullptr);
  if (!keys) return nullptr;
  // Starting at -1 makes an empty number2symbol give a list of length 0. With keys 256 and 300 the
  // list has 301 entries, and the gaps are filled as well.
  long highest = -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
    long k = PyLong_AsLong(PyList_GET_ITEM(keys.get(), i));
    // -1 is also a legal value of PyLong_AsLong, so it counts as a failure only when an exception
    // is set.
    if (k == -1 && PyErr_Occurred()) return nullptr;
    if (k > highest) highest = k;
  }
  Ref out = Ref::steal(PyList_New(highest + 1));
  if (!out) return nullptr;
  for (long n = 0; n <= highest; ++n) {
    Ref number = Ref::steal(PyLong_FromLong(n));
    if (!number) return nullptr;
    // The grammar's symbols take precedence over token names. If number 1 is not a symbol,
    // tok_name gives "NAME", which the import table maps to CNameLiteral. Only KeyError means "not
    // here"; any other exception ends the build.
    Ref name = Ref::steal(PyObject_GetItem(number2symbol.get(), number.get()));
    if (!name) {
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
      PyErr_Clear();
      name = Ref::steal(PyObject_GetItem(tok_name.get(), number.get()));
      if (!name) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
        PyErr_Clear();
      }
    }
    // The fallback for a number without a name and for a name without a table entry.
    PyObject* cls = reinterpret_cast<PyObject*>(node_type);
    // Declared outside the branch because cls may borrow from it until the new reference is taken
    // below.
    Ref found;
    if (name) {
      found = Ref::steal(PyObject_GetItem(table.get(), name.get()));
      if (found) {
        // An entry of None selects CExpression, unlike a missing entry, which leaves CNode.
        cls = found.get() == Py_None ? reinterpret_cast<PyObject*>(gNodeloreClasses.CExpressionType) : found.get();
      } else {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
        PyErr_Clear();
      }
    }
    // PyList_SET_ITEM steals a reference, and cls is only borrowed, hence Py_NewRef. Each slot is
    // still empty at this point, so no old item needs releasing.
    PyList_SET_ITEM(out.get(), n, Py_NewRef(cls));
  }
  return out.release();
}

PyObject* CPGenParserImpl__BuildClsForStateList(CPGenParserImpl* self) {
  return BuildClsForStateList(self->_fGrammar);
}

}  // namespace pysource::nodelore
