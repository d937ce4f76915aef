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
//
// and, included only by the units that need them:
//
//   ascii.h            byte classification below 0x80, with no locale
//   utf8cursor.h       a position in UTF-8 text as character and byte offset
//   tokentext.h        the str objects of token texts, recurring ones cached
//   fields.h           object fields set from constructor arguments of one class
//   bodyimports.h      the Python-level imports of a module body
//   embeddedbody.h     the compiled-in Python part of a stand-in module
//   inference_forms.h  the one installer of the inference modules' inline forms
//
// with the tables the declarations read: annotations.def (parameter
// annotations of native types) and inference_binds.def (what the inference
// modules bind).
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
