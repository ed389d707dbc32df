// The runtime's assertion routine.
#include <rt/assert.hpp>

#include <cstdio>
#include <cstdlib>

// Prints the failed check with its source position to stderr, then aborts without returning.
void rt_assert_fail(const char* check, const char* source, unsigned line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", check, source, line);
  std::fflush(stderr);
  std::abort();
}
