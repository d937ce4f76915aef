// The shared binding runtime of the analysis modules: every module of the
// package compiles this in (each has its own copy) and follows one protocol:
//
//   ref.h        Ref, the owning handle for interpreter objects
//   signature.h  signature texts of published entries, derived from C++ types
//   capi.h       publishing and binding native functions, variables and classes
//                (module attribute "__zelvo_capi__", class key "__zelvo_vtable__")
//   dispatch.h   native calls that reach Python overrides
//   args.h       argument parsing and conversion with the interpreter's texts
//   methods.h    methods whose parameters carry annotations
//   pickling.h   pickling of declared classes from their field lists
//   helpers.h    checked casts and their error texts, module-level names,
//                printing, private builtin layouts: what bodies share
//   traceback.h  traceback entries with qualified names
//   pool.h       pools of idle objects, one per exact class
//   classes.h    what the generated code of declared classes runs on (README.md)
//   module.h     module create/exec steps and the re-initialisation refusal
#pragma once

#include "args.h"
#include "capi.h"
#include "classes.h"
#include "dispatch.h"
#include "helpers.h"
#include "methods.h"
#include "module.h"
#include "pickling.h"
#include "pool.h"
#include "ref.h"
#include "signature.h"
#include "traceback.h"
