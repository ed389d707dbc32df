// The type-descriptor text a thrown value is matched against.
#ifndef DECL_THROWDESC_HPP
#define DECL_THROWDESC_HPP

#include <string>

class Type;

// The entries for the thrown type (and the public, unambiguous bases of a
// thrown class), separated by ","; count receives their number.
std::string ThrowDescriptor(Type* thrown, int& count);

#endif
