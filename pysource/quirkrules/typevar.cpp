// The TypeVar handler: a call of typing.TypeVar answered with the single of
// the "TypeVar" special form that the typing support builds from the call's
// arguments; the TypeVar class singles leave the engine's set.
#include "ntshared.h"
#include "names.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;
using namespace calls;

namespace {

// 1 when the single is the typing module's TypeVar class. A single of the
// record class itself is asked through its table, anything else by name.
int IsTypingTypeVarClass(_CTypeVarSupport* self, PyObject* single) {
  // The test is for the exact type, so a subclass of the record class takes the by-name route,
  // where ordinary attribute lookup finds a method it overrides.
  auto* exact = Py_IS_TYPE(single, si::gSymbolinfoClasses.CSingleResolvedInfoType)
                    ? reinterpret_cast<si::CSingleResolvedInfo*>(single)
                    : nullptr;
  int r = exact ? exact->vtab->IsClass(exact) : Truth(Ref::steal(PyObject_CallMethodNoArgs(single, kIsClass.Get())));
  // Each question answers 1, 0 or -1 with an error set, so this test passes both a "no" and a
  // failure straight to the caller.
  if (r <= 0) return r;
  // Either way the location is held by its own reference, because the calls below may run Python
  // code that replaces the field it came from.
  Ref loc = exact ? Ref::borrow(exact->loc) : Ref::steal(PyObject_GetAttr(single, kLoc.Get()));
  if (!loc) return -1;
  // The location is tested as well as the name: a class called TypeVar in some other module must
  // not match.
  r = nt::IsTypingLoc(reinterpret_cast<_CSingleSpecialCasedSupport*>(self), loc.get());
  if (r <= 0) return r;
  PyObject* name = kTypeVar.Get();
  if (!name) return -1;
  return exact ? exact->vtab->ClassNameMatches(exact, name)
               : Truth(Ref::steal(PyObject_CallMethodOneArg(single, kClassNameMatches.Get(), name)));
}

// The type-variable singles of the set leave it; None.
PyObject* DropTypeVars(_CTypeVarSupport* self, PyObject* left_resolved, ::pysource::inferencectx::CInferContext* ctx) {
  Members singles;
  // Matches are gathered first and removed after the loop, so an error while asking about a later
  // single leaves the set untouched.
  if (SinglesOf(left_resolved, &singles) < 0) return nullptr;
  Ref found;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    // Slot 0 is the receiver of the method call, which is why the count passed below is 3 for two
    // real arguments. A null context goes over as None, since a vectorcall argument may not be
    // null.
    PyObject* args[] = {self->_fTypingSupport, single, zelvo::Obj(ctx) ? zelvo::Obj(ctx) : Py_None};
    int r = Truth(Ref::steal(PyObject_VectorcallMethod(kIsTypeVar.Get(), args,
                                                       3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
    if (r < 0) return nullptr;
    if (r && AppendPossiblyNone(found, single) < 0) return nullptr;
  }
  // The list stays null until the first match, so a set without type variables is not touched at
  // all.
  if (found && RemoveAll(left_resolved, found.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

// Returns None when no single is the TypeVar class, otherwise a new set holding one single, with
// the matched class singles taken out of left_resolved. Null means an error.
PyObject* _CTypeVarSupport_ResolveCall(_CTypeVarSupport* self, PyObject* left_resolved, PyObject* trailer,
                                       ::pysource::inferencectx::CInferContext* ctx) {
  Members singles;
  if (SinglesOf(left_resolved, &singles) < 0) return nullptr;
  Ref matching;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    int r = IsTypingTypeVarClass(self, single);
    if (r < 0) return nullptr;
    if (r && AppendPossiblyNone(matching, single) < 0) return nullptr;
  }
  // This comes before the trailer is read, so a call of something else costs no argument parsing
  // and cannot fail on its arguments.
  if (!matching) Py_RETURN_NONE;
  // The arguments are read once, however many singles matched.
  Ref args = Ref::steal(si::gSymbolinfo.SplitArguments(trailer, Py_None, 0));
  if (!args) return nullptr;
  // The unchecked list macros below need a real list.
  if (!PyList_Check(args.get())) return zelvo::CannotConvert(args.get(), &PyList_Type);
  // None stands for a call without arguments; CreateTypeVarSpFormInstance replaces it with an
  // expression of its own.
  Ref name = Ref::borrow(Py_None);
  if (PyList_GET_SIZE(args.get()) > 0) {
    Ref scope = ContextScope(ctx);
    if (!scope) return nullptr;
    // The first argument becomes the name and the rest stay in the list. With the texts 'T' and
    // bound=int, name is the expression for 'T' and only bound=int is passed on.
    name = ExprIn(scope.get(), PyList_GET_ITEM(args.get(), 0));
    if (!name) return nullptr;
    if (PySequence_DelItem(args.get(), 0) < 0) return nullptr;
  }
  // The call goes through the method table so that an override is respected. The cast is also
  // applied to None, so the callee has to compare with None before it treats the name as a scoped
  // name.
  Ref single = Ref::steal(self->vtab->CreateTypeVarSpFormInstance(
      self, reinterpret_cast<si::CFullyScopedName*>(name.get()), args.get(), ctx));
  if (!single) return nullptr;
  Ref result = Ref::steal(PySet_New(nullptr));
  if (!result || PySet_Add(result.get(), single.get()) < 0) return nullptr;
  // Removal comes last, so a failure above leaves the caller's set as it was.
  if (RemoveAll(left_resolved, matching.get()) < 0) return nullptr;
  return result.release();
}

// Sorts the argument texts into positional expressions and (keyword, expression) pairs, then asks
// the typing support for the single. For a name N and the texts int and bound=str, the subscripts
// are N and the expression for int, and the keywords hold one pair for bound.
PyObject* _CTypeVarSupport_CreateTypeVarSpFormInstance(_CTypeVarSupport* self, si::CFullyScopedName* scoped_name,
                                                       PyObject* sub_str_list,
                                                       ::pysource::inferencectx::CInferContext* ctx) {
  if (!PyList_Check(sub_str_list)) return zelvo::CannotConvert(sub_str_list, &PyList_Type);
  Ref scope;
  auto scope_now = [&]() -> PyObject* {
    // The scope is made on first use and then shared by all expressions. With a name given and no
    // further texts, it is not asked for at all.
    if (!scope) scope = ContextScope(ctx);
    return scope.get();
  };
  Ref name = Ref::borrow(zelvo::Obj(scoped_name));
  if (name.get() == Py_None) {
    if (!scope_now()) return nullptr;
    name = ExprIn(scope.get(), kNone.Get());
    if (!name) return nullptr;
  }
  Ref subscripts = Ref::steal(PyList_New(1));
  if (!subscripts) return nullptr;
  // The list slot takes over a reference, so it gets a new one while name keeps its own.
  PyList_SET_ITEM(subscripts.get(), 0, Py_NewRef(name.get()));
  Ref keywords;
  // A copy: the texts are read while outside code runs.
  Ref texts = Ref::steal(PyList_GetSlice(sub_str_list, 0, PY_SSIZE_T_MAX));
  if (!texts) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(texts.get()); ++i) {
    PyObject* text = PyList_GET_ITEM(texts.get(), i);
    if (!PyUnicode_Check(text)) return zelvo::CannotConvert(text, &PyUnicode_Type);
    if (!scope_now()) return nullptr;
    Py_ssize_t eq = si::gSymbolinfo.NonNestedFind(text, kEquals.Get(), Py_None, Py_None, 0);
    // Only -1 means that the sign was not found at the top level. Any lower value is an error and
    // must not go on as a split position.
    if (eq < -1) return nullptr;
    if (eq == -1) {
      Ref expr = ExprIn(scope.get(), text);
      if (!expr || PyList_Append(subscripts.get(), expr.get()) < 0) return nullptr;
      continue;
    }
    // For "bound = int" the sign is at 6, giving "bound " and " int", which the strips below turn
    // into "bound" and "int".
    Ref before = Ref::steal(PyUnicode_Substring(text, 0, eq));
    Ref after = before ? Ref::steal(PyUnicode_Substring(text, eq + 1, PY_SSIZE_T_MAX)) : Ref();
    if (!after) return nullptr;
    Ref keyword = Ref::steal(PyObject_CallMethod(before.get(), "strip", nullptr));
    Ref value_text = keyword ? Ref::steal(PyObject_CallMethod(after.get(), "strip", nullptr)) : Ref();
    if (!value_text) return nullptr;
    Ref value = ExprIn(scope.get(), value_text.get());
    if (!value) return nullptr;
    // Repeated keywords are not merged here: each one yields its own pair, in the order of the
    // texts.
    Ref pair = Ref::steal(PyTuple_Pack(2, keyword.get(), value.get()));
    if (!pair || AppendPossiblyNone(keywords, pair.get()) < 0) return nullptr;
  }
  Ref one = Ref::steal(PyLong_FromLong(1));
  if (!one) return nullptr;
  // The order is that of the method's parameters after the receiver. Without any keyword argument
  // None is passed, not an empty list.
  PyObject* args[] = {self->_fTypingSupport, kTypeVar.Get(), one.get(),
                      zelvo::Obj(ctx) ? zelvo::Obj(ctx) : Py_None, subscripts.get(),
                      keywords ? keywords.get() : Py_None};
  return PyObject_VectorcallMethod(kGetSingleForSpecialFormName.Get(), args, 6 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                   nullptr);
}

// The subscript itself is ignored. The result is None on success, so the shrunken set is the only
// effect.
PyObject* _CTypeVarSupport_disable_ResolveGetItem(_CTypeVarSupport* self, PyObject* left_resolved, PyObject*,
                                                  ::pysource::inferencectx::CInferContext* ctx) {
  return DropTypeVars(self, left_resolved, ctx);
}
// Attribute access has the same effect as a subscript: the type variables go and no result is
// offered.
PyObject* _CTypeVarSupport_disable_ResolveGetAttr(_CTypeVarSupport* self, PyObject* left_resolved, PyObject*,
                                                  ::pysource::inferencectx::CInferContext* ctx) {
  return DropTypeVars(self, left_resolved, ctx);
}

}  // namespace pysource::quirkrules
