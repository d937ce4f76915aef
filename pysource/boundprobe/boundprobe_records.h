// The plain records that callers of the definedness support create on their
// stack and pass by pointer for one test; the support never keeps a pointer.
#pragma once

#include <cstdint>

namespace pysource::boundprobe {

// Which entries of a name count: each member 0 or 1 (any non-zero value
// counts as 1). pyi_only takes no part in choosing a filter.
struct IsDefinedFilterFlags {
  int32_t include_used;         // uses of the name (get entries)
  int32_t local_only;           // only local definitions; global and nonlocal pass to undo them
  int32_t pyi_only;             // only definitions in stub files
  int32_t include_names;        // assignments, imports, arguments
  int32_t include_type_params;  // type parameters
};

// What one walk over a name's entries learned; zeroed by the caller first.
struct IsDefinedLoopData {
  int32_t set_seen;
  int32_t set_seen_in_pyi;
  int32_t hint_set_seen;
  int32_t hint_set_seen_in_pyi;
  int32_t nonlocal_seen;
  int32_t import_seen;
  int32_t import_as_seen;
  int32_t last_was_set_in_pyi;
  int32_t pyi_file_only;
  int32_t arg_seen;
};

}  // namespace pysource::boundprobe
