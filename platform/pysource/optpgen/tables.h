// The token tables of the analysis package's own numbering, for native users
// of the engine (tests, benchmarks, fuzz targets): token names from
// tokens.def, operator texts from opmap.def. The Python module gets the same
// tables from its caller.
#pragma once

#include "pgen.h"

namespace optpgen {

enum SharedToken : int32_t {
#define X(name, value) kTok_##name = value,
#include "_quickbits/tokens.def"
#undef X
};

inline TokenTables SharedTokenTables() {
  TokenTables t;
#define X(name, value) t.number2name.emplace_back(value, #name);
#include "_quickbits/tokens.def"
#undef X
#define X(text, name) t.op2number.emplace_back(text, kTok_##name);
#include "opmap.def"
#undef X
  return t;
}

}  // namespace optpgen
