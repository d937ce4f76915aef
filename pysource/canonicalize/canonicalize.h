// Interface of pysource.canonicalize for the modules that bind it: the
// abstract reducer CResolvedReducer with its one-slot table (instance layout
// and table from the generated canonicalize_classes.h), and the published
// factory ResolvedReducer. An importer binds the class with a
// binds("pysource.canonicalize", classes=["CResolvedReducer"]) line and the
// factory with funcs=["ResolvedReducer"].
//
// CResolvedReducer's table:
//    0 ReduceResolved(resolved, ctx)   the reduced set (a set of singles), or None from an override
// Called natively on an object of a Python-defined class, it runs the
// class's ReduceResolved; the abstract body raises NotImplementedError.
//
// ResolvedReducer(engine, keep_hints, keep_any, unused): a new reducer
// (CResolvedReducerImpl) for the engine, initialised with the two flags; the
// fourth integer is not read.
#pragma once

#include <Python.h>

#include "canonicalize_classes.h"
#include "runtime.h"

namespace pysource::canonicalize {

inline constexpr const char kModuleName[] = "pysource.canonicalize";

}  // namespace pysource::canonicalize
