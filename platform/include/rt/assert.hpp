// The compiler runtime's assertion routine: prints the check that failed, the
// source name and the line to standard error, then ends the program (abort).
//
//   Assertion failed: index >= 0, file CULLIST, line 42
#pragma once

[[noreturn]] void rt_assert_fail(const char* check, const char* source, unsigned line);

// TARN_ASSERT(check, "SOURCE"): ends the program when check is false.
#define TARN_ASSERT(check, source) \
  ((check) ? (void)0 : rt_assert_fail(#check, (source), __LINE__))

// TARN_ASSERT_MSG("text", "SOURCE"): a check that always fails, printed as
// "text" == 0 (the form of a message asserted against zero).
#define TARN_ASSERT_MSG(text, source) rt_assert_fail("\"" text "\" == 0", (source), __LINE__)
