// What the units of the suggestforge module share among themselves (not part
// of the module's interface).
#pragma once

#include "boundprobe.h"
#include "destroyable.h"
#include "fields.h"
#include "helpers.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "locationcache.h"
#include "nodelore.h"
#include "pending.h"
#include "quickbits.h"
#include "scopeinfo.h"
#include "strutils.h"
#include "suggestforge.h"
#include "suggestforge_classes_impl.h"
#include "symbolinfo.h"

namespace pysource::suggestforge {

// The basic type names the domain words are taken from: a set of str made
// by the module body (a new reference; None before).
extern PyObject* kBasicTypeNames;

using zelvo::SetChecked;

// A new CIsDefinedSupport for `engine` and the engine's location cache (its
// attribute _fLocCache), into `*field`.
int SetDefinedSupport(PyObject** field, PyObject* engine);

// The finder's GetNamesForKinds(kind, *kinds), added to the class by the
// module body (its arguments are any number of kinds).
int AddNamesForKindsMethod(PyTypeObject* type);

}  // namespace pysource::suggestforge
