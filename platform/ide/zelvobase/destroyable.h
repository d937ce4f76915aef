// Interface of zelvobase.destroyable: CDestroyable (bound by type with its
// table), the two type-only records and the nine published variables.
//
// Table of CDestroyable, in slot order (later slots appended):
//   0 destroy()               runs the object's destroy step once: the
//                             `_destroy_impl` entry of its class's table
//                             (zelvo::FindDestroyStep), else the Python method
//                             `_destroy_impl` if the class has one; then drops
//                             the connections and sets _fDestroyed
//   1 connect(signal, handler)
//   2 emit(signal, args)      handlers in connection order; nothing once destroyed
// Every slot follows the dispatch convention.
//
// Variables (in binding order; "int" ones are C ints, the others objects):
//   _gEmissionStack (list of _CEmissionStackItem), _gClassSignalHandlers (dict),
//   _gSignalsForCls (dict), _kEmptyFrozenset, _gLogAllEmissions (int),
//   _gQObjectClass, _gTriedToImportQObject (int), _gQtMainloopMod,
//   _gTriedToImportQtMainloopMod (int)
#pragma once

#include <Python.h>

#include "destroyable_classes.h"
#include "runtime.h"

namespace zelvobase::destroyable {

inline constexpr const char kModuleName[] = "zelvobase.destroyable";

}  // namespace zelvobase::destroyable
