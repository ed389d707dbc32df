// The C evaluator's benchmark loop over its own debuggee, shared with the
// C++ engine's benchmark, which compares the two on the expressions both
// languages have. Kept apart from the C++ engine's headers.
#pragma once

#include <cstddef>

namespace cside {

struct Rate {
    unsigned long done = 0, failed = 0;
    double elapsed = 0;
};

// The benchmark's expressions: those that are also C++ come first, the
// common ones, then those only the C evaluator's debuggee can answer (a
// character array, a string, an enumeration, a bit-field, a register).
extern const char *const kExpressions[];
extern const std::size_t kCount;
extern const char *const *const kCommon;
extern const std::size_t kCommonCount;

// Starts the C evaluator over its debuggee; false when its libraries are
// not found.
bool start();
// The formatted value of one text, valid until the next call; null on any
// failure.
const char *shown(const char *text);
// Build + validate + evaluate + format of each text, round after round,
// for at least `seconds`.
Rate run(const char *const *texts, std::size_t count, double seconds);

}  // namespace cside
