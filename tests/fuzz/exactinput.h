// What the native fuzz targets over a text share: the fuzzer's bytes copied
// into a heap buffer of exactly their size, so that a read past the text is
// an AddressSanitizer report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zelvo::fuzz {

inline std::unique_ptr<char[]> ExactCopy(const uint8_t* bytes, size_t size) {
  std::unique_ptr<char[]> buffer(new char[size]);
  if (size) std::memcpy(buffer.get(), bytes, size);
  return buffer;
}

}  // namespace zelvo::fuzz
