// Interface of pysource.scopeinfo: the information of one scope (its names
// and their compound info bytes), its key and two caches, bound by type with
// their tables (scopeinfo.decl; structs in the generated scopeinfo_classes.h),
// and the published variable kEmptyFrozenset.
//
// CScopeInfo's table, in slot order (later slots are appended):
//   0 GetInfoBytes(name, default_value, inst)   1 _SetInfoBytes(name, ibytes)
//   2 _SetInstInfoBytes(name, ibytes)           3 FinishedBuilding()
//   4 _IsNameFilteredOut(name)                  5 Copy(inst_only, keep_key, from_import_star, import_all_set)
//   6 GetDomainSeq(name)                        7 GetInstDomainSeq(name)
// Slot 0 for default_value None and inst false: the name (str or UTF-8
// bytes, through strutils' AsStr) looked up in fInfoBytesDict; bytes, or None
// when absent. A finished information refuses _Set*InfoBytes (RuntimeError).
#pragma once

#include <Python.h>

#include "runtime.h"
#include "scopeinfo_classes.h"

namespace pysource::scopeinfo {

inline constexpr const char kModuleName[] = "pysource.scopeinfo";

}  // namespace pysource::scopeinfo
