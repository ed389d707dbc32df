// The types listing file "zub_vond_types.out" in the current directory.
#pragma once

#include <cstdio>

namespace izub {

// Opens the listing for appending ("a") or emptied ("w"). A link or anything
// but a regular file in its place is refused, so a link planted there cannot
// redirect the write to another file. Null when it cannot be opened.
std::FILE* open_types_file(const char* mode);
// Empties the listing (open for writing, then close).
void empty_types_file();

}  // namespace izub
