// ParserGenerator and Grammar: reading a grammar file with the caller's
// token tables.
#include <cstdio>
#include <string>

#include "optpgen_classes_impl.h"
#include "optpgen_impl.h"

namespace pysource::optpgen {

using zelvo::Ref;

namespace {

// PyCapsule compares this name on every access, so creation, lookup and destructor must all use
// it. The capsule keeps the pointer and not a copy, so the string needs static storage.
const char kCoreCapsule[] = "pysource.optpgen.Grammar._fCore";

// Drops one share of the tables: the CoreGrammar itself goes only when the last shared_ptr to it
// does.
void DeleteCore(PyObject* capsule) {
  delete static_cast<std::shared_ptr<const CoreGrammar>*>(PyCapsule_GetPointer(capsule, kCoreCapsule));
}

// Returns a new Grammar, or null with an exception set. The dicts and the capsule are complete
// before the object is made, so a failure leaves no half-filled Grammar behind.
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
  Ref keywords = Ref::steal(PyDict_New());
  if (!keywords) return nullptr;
  // The value is the label's index, counted with the skipped empty texts: texts "", "if", "", "in"
  // give {"if": 1, "in": 3}. If a text occurs twice, the later index stays.
  for (size_t label = 0; label < core->labels.size(); ++label) {
    const std::string& text = core->labels[label].text;
    if (text.empty()) continue;
    Ref key = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    Ref number = Ref::steal(PyLong_FromSize_t(label));
    if (!key || !number || PyDict_SetItem(keywords.get(), key.get(), number.get()) < 0) return nullptr;
  }
  // Read before the move below, which leaves core null.
  int32_t start = core->start;
  // A capsule carries one raw pointer, so the shared_ptr itself lives on the heap. Until
  // PyCapsule_New succeeds no destructor is attached, hence the delete by hand on failure.
  auto* held = new std::shared_ptr<const CoreGrammar>(std::move(core));
  Ref capsule = Ref::steal(PyCapsule_New(held, kCoreCapsule, DeleteCore));
  if (!capsule) {
    delete held;
    return nullptr;
  }
  Ref g = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(gOptpgenClasses.GrammarType)));
  if (!g) return nullptr;
  auto* self = reinterpret_cast<Grammar*>(g.get());
  // release() hands each reference over to the field, and Py_SETREF drops what the class call had
  // put there.
  Py_SETREF(self->symbol2number, s2n.release());
  Py_SETREF(self->number2symbol, n2s.release());
  Py_SETREF(self->keywords, keywords.release());
  Py_SETREF(self->_fCore, capsule.release());
  self->start = start;
  return g.release();
}

// False means not an int or outside 32 bits, with no exception set: the caller raises it.
// 2147483647 passes, 2147483648 does not.
bool Int32Of(PyObject* o, int32_t* out) {
  if (!PyLong_Check(o)) return false;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Unlike Int32Of, a failure here leaves an exception set, as for a lone surrogate. The UTF-8
// buffer belongs to the str, so it is copied out.
bool Utf8Of(PyObject* o, std::string* out) {
  Py_ssize_t len;
  const char* p = PyUnicode_AsUTF8AndSize(o, &len);
  if (!p) return false;
  out->assign(p, static_cast<size_t>(len));
  return true;
}

// The caller's two tables, checked.
bool ReadTables(ParserGenerator* self, ::optpgen::TokenTables* t) {
  // PyDict_Next lends its references, so nothing here is released. Entries are appended in dict
  // order, and a failure may leave t partly filled.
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
  // PyDict_Next starts a new walk only from position 0.
  pos = 0;
  while (PyDict_Next(self->op_text2number, &pos, &key, &value)) {
    int32_t number;
    std::string text;
    if (!PyUnicode_Check(key) || !Int32Of(value, &number)) {
      PyErr_Format(PyExc_TypeError,
                   "op_text2number must map operator texts (str) to token numbers (int), not %.200s to %.200s",
                   Py_TYPE(key)->tp_name, Py_TYPE(value)->tp_name);
      return false;
    }
    if (!Utf8Of(key, &text)) return false;
    t->op2number.emplace_back(std::move(text), number);
  }
  return true;
}

// Appends the raw bytes to text; binary mode keeps line ends as they are in the file.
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
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  bool failed = ferror(f);
  fclose(f);
  if (failed) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return false;
  }
  return true;
}

}  // namespace

// The result points into the grammar's capsule and is not owned by the caller: copy the shared_ptr
// to keep the tables beyond the grammar. The cast is unchecked, so the argument must be a Grammar.
std::shared_ptr<const CoreGrammar>* CoreOf(PyObject* grammar) {
  PyObject* capsule = reinterpret_cast<Grammar*>(grammar)->_fCore;
  if (!PyCapsule_IsValid(capsule, kCoreCapsule)) {
    PyErr_SetString(PyExc_TypeError, "the grammar has no tables (ParserGenerator.make_grammar() makes one)");
    return nullptr;
  }
  return static_cast<std::shared_ptr<const CoreGrammar>*>(PyCapsule_GetPointer(capsule, kCoreCapsule));
}

// Only the kind of the path is checked here; the file is first opened in make_grammar.
int ParserGenerator_New(ParserGenerator* self, PyObject* path, PyObject* tok_number2name, PyObject* op_text2number) {
  if (!PyUnicode_Check(path) && !PyBytes_Check(path) && !PyObject_HasAttrString(path, "__fspath__")) {
    PyErr_Format(PyExc_TypeError, "Argument 'path' has incorrect type (expected str, bytes or os.PathLike, got %.200s)",
                 Py_TYPE(path)->tp_name);
    return -1;
  }
  if (tok_number2name == Py_None || op_text2number == Py_None) {
    PyErr_SetString(PyExc_TypeError, "ParserGenerator() needs the dicts tok_number2name and op_text2number");
    return -1;
  }
  zelvo::SetRef(self->path, path);
  zelvo::SetRef(self->tok_number2name, tok_number2name);
  zelvo::SetRef(self->op_text2number, op_text2number);
  return 0;
}

// File and dicts are read anew on each call, so changes made between calls take effect.
PyObject* ParserGenerator_make_grammar(ParserGenerator* self) {
  if (!PyDict_Check(self->tok_number2name) || !PyDict_Check(self->op_text2number)) {
    PyErr_SetString(PyExc_TypeError, "the generator has no token tables");
    return nullptr;
  }
  ::optpgen::TokenTables tables;
  std::string text, name, error;
  // The str form only names the grammar for BuildGrammar; the file is opened through the path
  // object itself.
  Ref shown = Ref::steal(PyObject_Str(self->path));
  if (!shown || !Utf8Of(shown.get(), &name) || !ReadTables(self, &tables) || !ReadFile(self->path, &text))
    return nullptr;
  auto core = std::make_shared<CoreGrammar>();
  // BuildGrammar reports failure as text, which becomes the ValueError here.
  if (!::optpgen::BuildGrammar(text, name, tables, core.get(), &error)) {
    PyErr_SetString(PyExc_ValueError, error.c_str());
    return nullptr;
  }
  return NewGrammar(std::move(core));
}

}  // namespace pysource::optpgen
