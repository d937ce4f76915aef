// The Python forms of the shared inline primitives that every inference
// module compiles in (the fast primitives, the node model's, the scope
// information's and the context's), placed by one installer: as module
// attributes (OrdAt, ..., FinishedWithNode) and as methods set on their
// classes (CLogger.Log1, CScope.ExprIn, CKindFilter.KindMatches, ...). The
// forms of the module imported last are the ones in place.
//
// Included by the one unit of a module that places them (its module.cpp),
// which has the exporters' generated forms headers on its include path.
#pragma once

#include <Python.h>

#include "inferencectx_forms.h"
#include "locationcache_forms.h"
#include "nodelore_forms.h"
#include "quickbits_forms.h"
#include "scopeinfo_forms.h"
#include "strutils_forms.h"
#include "symbolinfo_forms.h"

namespace zelvo {

// 0, or -1 with the error of the first installer that failed.
inline int InstallInferenceForms(PyObject* module) {
  return ::pysource::strutils::InstallStrutilsForms(module) < 0 ||
                 ::pysource::quickbits::InstallQuickbitsForms(module) < 0 ||
                 ::pysource::symbolinfo::InstallSymbolinfoForms(module) < 0 ||
                 ::pysource::locationcache::InstallLocationcacheForms(module) < 0 ||
                 ::pysource::scopeinfo::InstallScopeinfoForms(module) < 0 ||
                 ::pysource::inferencectx::InstallInferencectxForms(module) < 0 ||
                 ::pysource::nodelore::InstallNodeloreForms(module) < 0
             ? -1
             : 0;
}

}  // namespace zelvo
