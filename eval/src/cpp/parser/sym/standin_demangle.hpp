// Stand-in reader of mangled type texts until the debug-type-string reader
// exists: base types, qualifiers, pointers, references, arrays, member
// pointers, classes and enumerations by name.
#ifndef STANDIN_DEMANGLE_HPP
#define STANDIN_DEMANGLE_HPP

class Type;
class PgmObject;

// The front-end type of a mangled type text, or null when the text is not
// one the reader knows.
Type* StandInDemangleType(const char* text, PgmObject* scope);

#endif
