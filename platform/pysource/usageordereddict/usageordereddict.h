// Interface of pysource.usageordereddict: CUsageOrderedDict, a dict that
// keeps its entries in the order of their last use (the least recently used
// first), bound by type with its table (usageordereddict.decl; structs in the
// generated usageordereddict_classes.h).
//
// Table of CUsageOrderedDict, in slot order (later slots are appended):
//   0 get(key, default)   1 Store(key, value)   2 pop(key, default)
//   3 popitem(last)       4 clear()             5 keys()  6 values()  7 items()
//   8 Iter(what)          an iterator over keys (0), values (1) or pairs (2)
//
// A look-up (d[k], get) and a store (d[k] = v, Store) make the key the most
// recently used; `in`, len and the walks do not. Every change of the order
// changes fState, and an iterator made before it fails with RuntimeError
// "CUsageOrderedDict mutated during iteration". The dict maps each key to its
// entry; the entries form one chain from fFirst, each owning the next, so
// an entry stays alive while either holds it even when a key's __eq__ or
// __hash__ changes the dict during a look-up.
#pragma once

#include <Python.h>

#include "runtime.h"
#include "usageordereddict_classes.h"

namespace pysource::usageordereddict {

inline constexpr const char kModuleName[] = "pysource.usageordereddict";

}  // namespace pysource::usageordereddict
