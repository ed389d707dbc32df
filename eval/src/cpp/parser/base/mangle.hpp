// Mangled names of functions and members.
#ifndef MANGLE_HPP
#define MANGLE_HPP

class BuildString;
class ClassType;
class FuncType;
class PgmObject;
class Type;

// The mangled name in the "name" arena; scope, type and result may be null.
const char* MangleName(const char* name, PgmObject* scope, FuncType* type, int global,
                       int checked, Type* resultType);
// Appends "L", the class's identity in hexadecimal and "_".
void AddBlockQualifier(BuildString& b, ClassType* cls);

#endif
