// The const and volatile marks of a cast typed in a C expression.
#pragma once

#include <string>

// The marks of a cast that is the whole expression ("(const char * const)p",
// "((volatile int *)&x)", through indirections "*(const int *)p") in the
// mangled form cppdecl::with_qualifiers reads:
// each pointer level outermost first, then the base as a placeholder letter
// ("PCPCi" for "const int * const *"); empty when the expression is no such
// cast or its type has no marks.
std::string cast_marks(const char *expr);
