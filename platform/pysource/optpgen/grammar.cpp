// ParserGenerator and Grammar: reading a grammar file with the caller's
// token tables.
#include <cstdio>
#include <string>

#include "optpgen_impl.h"

namespace pysource::optpgen {

using zelvo::AddTraceback;
using zelvo::Ref;

PyTypeObject* gGrammarType = nullptr;

namespace {

PyTypeObject* gGeneratorType = nullptr;

// --- Grammar -----------------------------------------------------------------------------

GrammarObject* AsGrammar(PyObject* o) { return reinterpret_cast<GrammarObject*>(o); }

void GrammarDealloc(PyObject* o) {
  GrammarObject* self = AsGrammar(o);
  PyTypeObject* type = Py_TYPE(o);
  delete self->core;
  self->core = nullptr;
  Py_CLEAR(self->symbol2number);
  Py_CLEAR(self->number2symbol);
  type->tp_free(o);
  Py_DECREF(type);
}

PyObject* NewGrammar(std::shared_ptr<const CoreGrammar> core) {
  Ref s2n = Ref::steal(PyDict_New()), n2s = Ref::steal(PyDict_New());
  if (!s2n || !n2s) return nullptr;
  for (const ::optpgen::Dfa& dfa : core->dfas) {
    Ref name = Ref::steal(PyUnicode_FromStringAndSize(dfa.name.data(), static_cast<Py_ssize_t>(dfa.name.size())));
    Ref number = Ref::steal(PyLong_FromLong(dfa.symbol));
    if (!name || !number || PyDict_SetItem(s2n.get(), name.get(), number.get()) < 0 ||
        PyDict_SetItem(n2s.get(), number.get(), name.get()) < 0)
      return nullptr;
  }
  auto* self = reinterpret_cast<GrammarObject*>(gGrammarType->tp_alloc(gGrammarType, 0));
  if (!self) return nullptr;
  self->core = new std::shared_ptr<const CoreGrammar>(std::move(core));
  self->symbol2number = s2n.release();
  self->number2symbol = n2s.release();
  return reinterpret_cast<PyObject*>(self);
}

PyObject* GrammarGetStart(PyObject* o, void*) { return PyLong_FromLong((*AsGrammar(o)->core)->start); }

PyMemberDef gGrammarMembers[] = {
    {"symbol2number", Py_T_OBJECT_EX, offsetof(GrammarObject, symbol2number), Py_READONLY,
     "dict from symbol name to symbol number"},
    {"number2symbol", Py_T_OBJECT_EX, offsetof(GrammarObject, number2symbol), Py_READONLY,
     "dict from symbol number to symbol name"},
    {nullptr, 0, 0, 0, nullptr}};
PyGetSetDef gGrammarGetSet[] = {{"start", GrammarGetStart, nullptr, "the symbol of the first rule", nullptr},
                                {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyType_Slot gGrammarSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(GrammarDealloc)},
                               {Py_tp_members, gGrammarMembers},
                               {Py_tp_getset, gGrammarGetSet},
                               {Py_tp_doc, const_cast<char*>("The tables of a grammar, made by "
                                                             "ParserGenerator.make_grammar().")},
                               {0, nullptr}};
PyType_Spec gGrammarSpec = {"pysource.optpgen.Grammar", sizeof(GrammarObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                            gGrammarSlots};

// --- ParserGenerator ---------------------------------------------------------------------------

struct Generator {
  PyObject_HEAD
  PyObject* path;             // as given
  PyObject* tok_number2name;  // dict: token number -> token name
  PyObject* op_text2number;   // dict: operator text -> token number
};

Generator* AsGenerator(PyObject* o) { return reinterpret_cast<Generator*>(o); }

bool Int32Of(PyObject* o, int32_t* out) {
  if (!PyLong_Check(o)) return false;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool Utf8Of(PyObject* o, std::string* out) {
  Py_ssize_t len;
  const char* p = PyUnicode_AsUTF8AndSize(o, &len);
  if (!p) return false;
  out->assign(p, static_cast<size_t>(len));
  return true;
}

// The caller's two tables, checked.
bool ReadTables(Generator* self, ::optpgen::TokenTables* t) {
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(self->tok_number2name, &pos, &key, &value)) {
    int32_t number;
    std::string name;
    if (!Int32Of(key, &number) || !PyUnicode_Check(value)) {
      PyErr_Format(PyExc_TypeError, "tok_number2name must map token numbers (int) to names (str), not %.200s to %.200s",
                   Py_TYPE(key)->tp_name, Py_TYPE(value)->tp_name);
      return false;
    }
    if (!Utf8Of(value, &name)) return false;
    t->number2name.emplace_back(number, std::move(name));
  }
  pos = 0;
  while (PyDict_Next(self->op_text2number, &pos, &key, &value)) {
    int32_t number;
    std::string text;
    if (!PyUnicode_Check(key) || !Int32Of(value, &number)) {
      PyErr_Format(PyExc_TypeError, "op_text2number must map operator texts (str) to token numbers (int), not %.200s to %.200s",
                   Py_TYPE(key)->tp_name, Py_TYPE(value)->tp_name);
      return false;
    }
    if (!Utf8Of(key, &text)) return false;
    t->op2number.emplace_back(std::move(text), number);
  }
  return true;
}

bool ReadFile(PyObject* path, std::string* text) {
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(path, &encoded)) return false;
  Ref fs = Ref::steal(encoded);
  FILE* f = fopen(PyBytes_AS_STRING(encoded), "rb");
  if (!f) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  bool failed = ferror(f);
  fclose(f);
  if (failed) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return false;
  }
  return true;
}

PyObject* MakeGrammar(PyObject* o, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("make_grammar", nargs, kw)) return nullptr;
  Generator* self = AsGenerator(o);
  ::optpgen::TokenTables tables;
  std::string text, name, error;
  Ref shown = Ref::steal(PyObject_Str(self->path));
  auto core = std::make_shared<CoreGrammar>();
  if (!shown || !Utf8Of(shown.get(), &name) || !ReadTables(self, &tables) || !ReadFile(self->path, &text)) goto failed;
  if (!::optpgen::BuildGrammar(text, name, tables, core.get(), &error)) {
    PyErr_SetString(PyExc_ValueError, error.c_str());
    goto failed;
  }
  {
    PyObject* g = NewGrammar(std::move(core));
    if (g) return g;
  }
failed:
  AddTraceback("pysource.optpgen.ParserGenerator.make_grammar");
  return nullptr;
}

PyObject* GeneratorNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  ZELVO_ARGSPEC(spec, "ParserGenerator", 3, "path", "tok_number2name", "op_text2number");
  PyObject* a[3];
  if (!zelvo::ParseArgsTuple(spec, args, kwds, a)) return nullptr;
  if (!PyUnicode_Check(a[0]) && !PyBytes_Check(a[0]) && !PyObject_HasAttrString(a[0], "__fspath__"))
    return PyErr_Format(PyExc_TypeError, "Argument 'path' has incorrect type (expected str, bytes or os.PathLike, got %.200s)",
                        Py_TYPE(a[0])->tp_name);
  if (!zelvo::CheckArgType(a[1], &PyDict_Type, "tok_number2name", false, false) ||
      !zelvo::CheckArgType(a[2], &PyDict_Type, "op_text2number", false, false))
    return nullptr;
  Generator* self = AsGenerator(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  self->path = Ref::borrow(a[0]).release();
  self->tok_number2name = Ref::borrow(a[1]).release();
  self->op_text2number = Ref::borrow(a[2]).release();
  return reinterpret_cast<PyObject*>(self);
}

int GeneratorTraverse(PyObject* o, visitproc visit, void* arg) {
  Generator* self = AsGenerator(o);
  Py_VISIT(self->path);
  Py_VISIT(self->tok_number2name);
  Py_VISIT(self->op_text2number);
  Py_VISIT(Py_TYPE(o));
  return 0;
}

int GeneratorClear(PyObject* o) {
  Generator* self = AsGenerator(o);
  Py_CLEAR(self->path);
  Py_CLEAR(self->tok_number2name);
  Py_CLEAR(self->op_text2number);
  return 0;
}

void GeneratorDealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  PyObject_GC_UnTrack(o);
  GeneratorClear(o);
  type->tp_free(o);
  Py_DECREF(type);
}

PyMethodDef gGeneratorMethods[] = {
    ZELVO_FASTCALL_DEF("make_grammar", MakeGrammar,
                       "Reads the grammar file into a Grammar; ValueError naming file, line and item for a fault."),
    {nullptr, nullptr, 0, nullptr}};
PyMemberDef gGeneratorMembers[] = {
    {"path", Py_T_OBJECT_EX, offsetof(Generator, path), Py_READONLY, nullptr},
    {"tok_number2name", Py_T_OBJECT_EX, offsetof(Generator, tok_number2name), Py_READONLY, nullptr},
    {"op_text2number", Py_T_OBJECT_EX, offsetof(Generator, op_text2number), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};
PyType_Slot gGeneratorSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(GeneratorNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(GeneratorDealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(GeneratorTraverse)},
    {Py_tp_clear, reinterpret_cast<void*>(GeneratorClear)},
    {Py_tp_methods, gGeneratorMethods},
    {Py_tp_members, gGeneratorMembers},
    {Py_tp_doc, const_cast<char*>("ParserGenerator(path, tok_number2name, op_text2number)\n\n"
                                  "Reads a grammar in pgen notation with the caller's token numbering.")},
    {0, nullptr}};
PyType_Spec gGeneratorSpec = {"pysource.optpgen.ParserGenerator", sizeof(Generator), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC, gGeneratorSlots};

}  // namespace

int AddGrammarClasses(PyObject* module) {
  gGrammarType = zelvo::CreateClass(module, &gGrammarSpec, nullptr, nullptr);
  if (!gGrammarType) return -1;
  gGeneratorType = zelvo::CreateClass(module, &gGeneratorSpec, nullptr, nullptr);
  return gGeneratorType ? 0 : -1;
}

}  // namespace pysource::optpgen
