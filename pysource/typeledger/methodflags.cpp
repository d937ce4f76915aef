// The store's method flags of a callable defined in a class, and the sort key
// that puts a scope's definitions from stub files first.
#include "basesupport.h"

namespace pysource::typeledger {

using namespace bases;

namespace {

zelvo::CachedName gModule{"pysource.typeledger"};
zelvo::CachedName gMethodFlag{"kIsMethodFlag"};
zelvo::CachedName gClassMethodFlag{"kIsClassMethodFlag"};
zelvo::CachedName gStaticMethodFlag{"kIsStaticMethodFlag"};

// flags | the module constant `name`, as it stands now.
int OrFlag(Ref& flags, zelvo::CachedName& name) {
  Ref bit = Ref::steal(zelvo::ModuleGlobal(gModule, name));
  if (!bit) return -1;
  if (!flags) {
    flags = std::move(bit);
    return 0;
  }
  flags = Ref::steal(PyNumber_Or(flags.get(), bit.get()));
  return flags ? 0 : -1;
}

}  // namespace

Py_ssize_t _CDetailsStoreImpl__FindMethodFlags(_CDetailsStoreImpl* self, PyObject* all_singles,
                                               ic::CInferContext* ctx) {
  Ref flags;
  if (OrFlag(flags, gMethodFlag) < 0) return -1;
  if (ListLen(all_singles) < 0) return -1;
  cs::CCallableSupport* calls = nullptr;
  // (the list may change under the calls: each step reads it afresh)
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(all_singles); ++i) {
    Ref single = Ref::borrow(PyList_GET_ITEM(all_singles, i));
    if (!calls && !(calls = EngineCallableSupport(self, "GetBuiltinMethodDecorator"))) return -1;
    Ref decorator = Ref::steal(calls->vtab->GetBuiltinMethodDecorator(calls, single.get(), zelvo::Obj(ctx), 0));
    if (!decorator) return -1;
    int is_class = EqualsText(decorator.get(), "classmethod");
    if (is_class < 0) return -1;
    if (is_class) {
      if (OrFlag(flags, gClassMethodFlag) < 0) return -1;
      continue;
    }
    int is_static = EqualsText(decorator.get(), "staticmethod");
    if (is_static < 0) return -1;
    if (is_static && OrFlag(flags, gStaticMethodFlag) < 0) return -1;
  }
  Py_ssize_t r = PyNumber_AsSsize_t(flags.get(), PyExc_OverflowError);
  if (r == -1 && PyErr_Occurred()) return -1;
  return r;
}

PyObject* _CDetailsStoreImpl__PreferPyiKeyFunc(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single) {
  PyObject* single_obj = zelvo::Obj(single);
  Ref scope = Ref::steal(Attr(single_obj, "scope"));
  if (!scope) return nullptr;
  auto* s = zelvo::FieldAs<si::CScope>(scope.get(), si::gSymbolinfoClasses.CScopeType, "loc");
  if (!s) return nullptr;
  lc::CLocationCache* cache = StoreLocCache(self, "IsPyiLocation");
  if (!cache) return nullptr;
  int is_stub = IsPyiLocation(cache, s->loc);
  if (is_stub < 0) return nullptr;
  return Py_BuildValue("(iO)", is_stub ? 0 : 1, single_obj);
}

}  // namespace pysource::typeledger
