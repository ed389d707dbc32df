// Forms of C and C++ that the evaluators do not have, said in words a user
// can act on: their integers are 32 bits, so there is no long long type and
// no LL suffix, the C evaluator has no _Bool and the C++ evaluator no bool, true or
// false, and no named casts (static_cast<TYPE>(...) and the others).
#pragma once

#include <string>

namespace absentforms {

// "error: ..." for the first such form in the text, for the evaluator named
// ("C" or "C++"; bool, true and false only for C++); empty when it has none.
std::string absent_form(const std::string& text, const std::string& evaluator);

}  // namespace absentforms
