// Debug records of types and symbols for a debugger of the compiled
// program: type records in header list 5, symbol records on a stream.
#ifndef GEN_DBGREC_HPP
#define GEN_DBGREC_HPP

#include "ilinfo.hpp"

#include <cstddef>

class ClassType;
class FuncName;
class TypeName;

// A type's kind bit while its records are being written.
constexpr uint32_t kBeingWritten = 0x40000;
// A class's flag: its forward record is written.
constexpr uint32_t kForwardWritten = 0x80000000;

// The type's debug number, writing its records (components first) once.
int32_t DebugTypeNumber(Type* who);
// The number given so far, or 0.
int32_t DebugNumberOf(Type* t);
// The type's number, given now when it has none, without writing records.
int32_t DebugNumberWithoutRecords(Type* t);
// The next debug number of the header.
int32_t NextDebugNumber();
// Writes a type's records under the number it has.
void GenDebug(Type* t);
void GenClassDebug(ClassType* c, int32_t number);
// A class's header record in list 5.
void GenClassHeader(ClassType* c, int32_t number, uint32_t flags);
// Header record operation of a class key, or 0.
uint8_t DebugClassOp(uint8_t key);
// 0, 1 and 2 for private, protected and public.
uint32_t DebugAccessCode(uint8_t access);
// Drops a dying type from the table of shared numbers.
void ForgetDebugType(Type* t);
// The number under which a component is referred to: through its typedef
// (whose record is written) or its type; with a function, numbers are
// given without records and the function remembers the reference.
int32_t EmitSubType(TypeName* typedefName, Type* type, FuncName* function);
// The typedef's record in list 5, once; answers its number.
int32_t GenTypedefDebug(TypeName* tn);
// The symbol record of a variable on that stream.
void GenTEST(VarName* var, int stream);
// The typedef record as an instruction on stream 0.
void GenTypedefDbgSymbol(TypeName* tn);
// Copies a name (no terminating zero) into a record.
void WriteInstrName(uint8_t* destination, const char* name, size_t length);

#endif
