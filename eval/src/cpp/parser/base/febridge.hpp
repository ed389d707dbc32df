// What the front end asks of the C++ evaluation engine: its scope and
// symbol bridge to the debuggee, its option queries and its message sink.
// Scope records and symbol items belong to the engine; the front end only
// holds pointers to them.
#ifndef FEBRIDGE_HPP
#define FEBRIDGE_HPP

#include <cstdint>

struct ScopeRecord;
struct StackItem;

// {size, offset within the class (0 outside classes), flags bit 0 static,
// bit 1 bit field; a bit field's first bit in the byte at offset and its
// length in bits}.
struct SymInfo {
    uint32_t size;
    int32_t offset;
    uint8_t flags;
    uint8_t bitOffset;
    uint8_t bitWidth;
};

// A base of a class record: {next, base class scope, offset, virtual}.
struct ClassBaseInfo {
    ClassBaseInfo* next;
    ScopeRecord* base;
    int32_t offset;
    uint8_t isVirtual;
};

// Class kind flags: 1 struct, 4 class, 0x10 object-model class.
struct ClassInfo {
    uint32_t size;
    uint32_t kind;
    ClassBaseInfo* bases;
};

// {length of the enumeration's type, flags 1 signed, 2 defined}.
struct EnumInfo {
    uint16_t length;
    uint16_t flags;
};

ScopeRecord* scopeFilescope();
int scopeIsFile(ScopeRecord* scope);
int scopeIsBlock(ScopeRecord* scope);
int scopeIsClass(ScopeRecord* scope);
int scopeIsMemberFunc(ScopeRecord* scope);
ScopeRecord* scopeContainer(ScopeRecord* scope);
ScopeRecord* scopeClass(StackItem* classSymbol);
char* scopeClassName(ScopeRecord* classScope, int, int);

StackItem* symFindVar(const char* name, ScopeRecord* scope);
StackItem* symFindType(const char* name, ScopeRecord* scope);
char* symName(StackItem* item);
ScopeRecord* symScope(StackItem* item);
char* symType(StackItem* item);
SymInfo* symInfo(StackItem* item);
ClassInfo* typeClassInfo(ScopeRecord* classScope);
EnumInfo* typeEnumInfo(StackItem* enumSymbol);

int optMbcs();
int optSignedChar();
int optCompat();

// Receives every reported message line: a malloc'ed copy that the engine
// owns and releases with free.
void errHandler(char* line, int severity, int column);

// Mangled type strings of the debugged program's size_t and ptrdiff_t.
const char* typeSizeT();
const char* typePtrdiffT();

#endif
