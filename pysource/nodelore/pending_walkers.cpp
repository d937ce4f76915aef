// Placeholders: the node-to-text converter and the three tree walkers (with the dispatch callables of the type-comment walker).
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {








}  // namespace pysource::nodelore
