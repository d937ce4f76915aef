// Fuzz target for the non-nested search: arbitrary text and searched-for
// bytes. The text is copied into a heap buffer of exactly its size, so that a
// read past it is an AddressSanitizer report. Checks: matches come in order,
// never overlap, lie inside the text and are the searched-for bytes; the
// search ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quickbits_impl.h"
#include "namespaces.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "search invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Consistency checks that need the interpreter are off; the search itself
  // needs none.
  zelvo::gAssertionsEnabled = false;
  qb::gQuickbits.FindStringEndNonNested = qb::_FindStringEndNonNested;

  size_t find_len = data[0] % 4;  // 0 to 3 searched-for bytes
  if (size < 1 + find_len) return 0;
  const char* to_find = reinterpret_cast<const char*>(data + 1);
  size_t text_len = size - 1 - find_len;
  std::unique_ptr<char[]> text(new char[text_len ? text_len : 1]);
  if (text_len) std::memcpy(text.get(), data + 1 + find_len, text_len);

  qb::tNonNestedStruct s;
  auto n = static_cast<Py_ssize_t>(text_len);
  Check(qb::InitNonNestedStruct(&s, text.get(), to_find, static_cast<Py_ssize_t>(find_len), 0, n) == 0, "init");
  Py_ssize_t last_end = 0;
  for (Py_ssize_t steps = 0;; ++steps) {
    Check(steps <= n + 1, "the search ends");
    Py_ssize_t r = qb::FindNextNonNestedStruct(&s);
    Check(r != -2, "no failure without the interpreter");
    if (r == -1) break;
    Check(r >= last_end, "matches in order, without overlap");
    Check(r + static_cast<Py_ssize_t>(find_len) <= n, "match inside the text");
    Check(std::memcmp(text.get() + r, to_find, find_len) == 0, "match is the searched-for bytes");
    last_end = r + static_cast<Py_ssize_t>(find_len);
  }
  Check(find_len != 0 || last_end == 0, "nothing to find matches nothing");
  return 0;
}
