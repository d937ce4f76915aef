// Interface of zelvobase._location: CLocationBase, the part of a resource
// location that hashing and equality read (location.py's CResourceLocation
// is its Python subclass). No table, nothing published.
#pragma once

#include <Python.h>

#include "location_classes.h"
#include "runtime.h"

namespace zelvobase::location {

inline constexpr const char kModuleName[] = "zelvobase._location";

}  // namespace zelvobase::location
