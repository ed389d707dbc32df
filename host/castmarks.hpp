// The const and volatile marks of a cast typed in a C expression.
#pragma once

#include <string>

// The marks of the type of a C expression that a cast with marks decides, in
// the mangled form cppdecl::with_qualifiers reads: each pointer level
// outermost first, then the base as a placeholder letter ("PCPCi" for
// "const int * const *"). The cast may be the whole expression
// ("(const char * const)p", "((volatile int *)&x)"), under indirections and
// address-of ("*(const int *)p", "&*(const int *)p"), subscripted
// ("((const int *)p)[1]"), a structure whose member is taken, or the one
// pointer of a sum or difference with numbers ("(const int *)p + 1"). Empty
// when no such cast decides the type or its type has no marks; the marks
// name a pointer even where the result turns out to be a number, so the
// caller keeps them only for a type of as many pointer levels.
std::string cast_marks(const char *expr);
