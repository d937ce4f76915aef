// The plain records of pysource.symbolinfo's interface (symbolinfo.h
// includes this).
#pragma once

#include <Python.h>

#include "signature.h"

namespace pysource::symbolinfo {

// One flag per kind code 0 to 127.
struct tKindFlags {
  unsigned char flags[128];
};

// Optional arguments of the published functions: the count given, then the values.
struct tParentScopeNameOptionals {
  int n;
  Py_ssize_t levels;  // how many levels up; 1 when not given
};
struct tFullyScopedNameOptionals {
  int n;
  int type_hint;  // the expression is read as a type hint; false when not given
};
struct tUnpackDefInfoOptionals {
  int n;
  int with_type_hints;  // the arguments carry their annotations; true when not given
  int is_stub;          // the info comes from a stub file; false when not given
};

}  // namespace pysource::symbolinfo

ZELVO_SIGNATURE_NAME(pysource::symbolinfo::tParentScopeNameOptionals)
ZELVO_SIGNATURE_NAME(pysource::symbolinfo::tFullyScopedNameOptionals)
ZELVO_SIGNATURE_NAME(pysource::symbolinfo::tUnpackDefInfoOptionals)
