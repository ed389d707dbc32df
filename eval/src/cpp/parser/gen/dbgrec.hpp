// Debug records of types and symbols for a debugger of the compiled
// program: type records in header list 5, symbol records on a stream.
#ifndef GEN_DBGREC_HPP
#define GEN_DBGREC_HPP

#include "ilinfo.hpp"

class ClassType;

// The type's debug number, writing its records (components first) once.
int32_t DebugTypeNumber(Type* who);
// The number given so far, or 0.
int32_t DebugNumberOf(Type* t);
// Writes a type's records under the number it has.
void GenDebug(Type* t);
void GenClassDebug(ClassType* c, int32_t number);
// Header record operation of a class key, or 0.
uint8_t DebugClassOp(uint8_t key);
// Drops a dying type from the table of shared numbers.
void ForgetDebugType(Type* t);
// The symbol record of a variable on that stream.
void GenTEST(VarName* var, int stream);

#endif
