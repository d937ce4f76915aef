// What the units of the suggestforge module share among themselves (not part
// of the module's interface).
#pragma once

#include "boundprobe.h"
#include "destroyable.h"
#include "fields.h"
#include "helpers.h"
#include "inferencectx.h"
#include "infercalls_classes.h"
#include "inferenceengine.h"
#include "locationcache.h"
#include "nodelore.h"
#include "pycodeutils_classes.h"
#include "quickbits.h"
#include "quirkrules_classes.h"
#include "scopeinfo.h"
#include "scopewalk.h"
#include "strutils.h"
#include "suggestforge.h"
#include "suggestforge_classes_impl.h"
#include "symbolinfo.h"

namespace pysource::suggestforge {

// The basic type names the domain words are taken from: a set of str made
// by the module body (a new reference; None before).
extern PyObject* kBasicTypeNames;
// The int 0 that Build passes as the depth, and the key of the visible-from
// walk that reached the empty scope name: (None, b"invalid"), which matches
// no scope information with a location. Made at set-up.
extern PyObject* kDepthZero;
extern PyObject* kInvalidVisibleKey;

// Whether `ctx` is a CInferContext or None; false with "Cannot convert ...".
bool CheckContext(PyObject* ctx);

// The scope name under which the plain names of the scope `scope_name` are
// read: an instance scope's class, any other scope itself (a new reference,
// or null with the error).
PyObject* PlainNamesScope(PyObject* scope_name);

// A context's incomplete reason as a result: a new reference to the str or
// None; TypeError "Expected str, got ..." for anything else.
PyObject* ReasonOf(PyObject* reason);

// Ends the sub-context `sub` (its Done). An exception under way stays, the
// first failure winning; false when an exception is set afterwards.
bool EndContext(PyObject* sub);

using zelvo::SetChecked;

// A new CIsDefinedSupport for `engine` and the engine's location cache (its
// attribute _fLocCache), into `*field`.
int SetDefinedSupport(PyObject** field, PyObject* engine);

// The finder's GetNamesForKinds(kind, *kinds), added to the class by the
// module body (its arguments are any number of kinds).
int AddNamesForKindsMethod(PyTypeObject* type);

}  // namespace pysource::suggestforge
