// Placeholders: the match/case parser, the parser driver and the analyzer.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {


// CPGenParserImpl



}  // namespace pysource::nodelore
