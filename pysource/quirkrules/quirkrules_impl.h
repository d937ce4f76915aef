// What the units of the quirkrules module share among themselves (not part of
// the module's interface).
#pragma once

#include "destroyable.h"
#include "helpers.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "infertyping.h"
#include "locationcache.h"
#include "nodelore.h"
#include "quickbits.h"
#include "scopeinfo.h"
#include "quirkrules.h"
#include "quirkrules_classes_impl.h"
#include "strutils.h"
#include "suggestforge_classes.h"
#include "symbolinfo.h"

namespace pysource::quirkrules {

// The two private kind filters the module body builds (new references; None
// from the start of the execute step until then).
extern PyObject* kTypeHintKindFilter;
// The module's logger of argument texts that do not parse (a CLogger, off
// until given an output file).
extern PyObject* kArgTextLogger;
extern PyObject* kDefClassImportKindFilter;

}  // namespace pysource::quirkrules
