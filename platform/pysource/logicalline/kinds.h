// The line kinds (kinds.def) as this module's own units see them: interned
// str objects, made when the module publishes them.
#pragma once

#include <Python.h>

namespace pysource::logicalline {

#define LL_KIND(name, text) extern PyObject* name;
#include "kinds.def"
#undef LL_KIND

}  // namespace pysource::logicalline
