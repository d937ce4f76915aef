// The lines the any-breakpoint walk tests in a code object's line-number
// table (co_lnotab, interpreters before 3.11): the first line, then the line
// after each (address, line) delta pair. Line deltas are signed from 3.6 on, as
// the interpreter's own dis reads them. A line split across pairs is tested at
// each step, so a step's line can be one no instruction starts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracer {

// Calls visit(line) for each line in order until it gives non-zero, and
// gives that value (0 when the walk ends). Lines outside 32 bits are skipped.
template <class Visit>
int walk_lnotab_lines(const unsigned char* bytes, size_t size, long long first_line, bool is_signed, Visit&& visit) {
    long long line = first_line;
    for (size_t i = 0;; i += 2) {
        if (line >= INT32_MIN && line <= INT32_MAX) {
            int found = visit(static_cast<int>(line));
            if (found != 0) return found;
        }
        if (i + 1 >= size) break;
        line += is_signed ? static_cast<signed char>(bytes[i + 1]) : bytes[i + 1];
    }
    return 0;
}

}  // namespace tracer
