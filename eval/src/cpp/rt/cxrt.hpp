// What the C++ front end and its generation pass call in the evaluation
// engine: the symbol, scope and type bridge, and the value stack machine.
// Types cross as mangled type strings; symbol items and scope records stay
// owned by the engine and are freed with the expression.
#pragma once

#include "cppevalprot.hpp"

namespace cppeval {

struct SymInfo;

// A symbol item: the stack item's layout without its last field.
struct SymbolItem {
    char *name;               // owned copy of the name
    char *type;               // owned mangled type string
    _TYPE_INDEX TI;           // type (type names: resolved through typedefs)
    _TYPE_INDEX declaredTI;   // type names: the type as named
    _TYPE_INDEX memberTI;     // data members and enumerators: the member entry
    ScopeRecord *scope;       // class-type names: the class's record; else where found
    u32 storage;              // 1 memory, 2 register, 3 immediate
    u32 regId;
    u32 address;              // memory address; member offset; immediate: value pointer
    SymInfo *info;            // made by symInfo
    u32 classWord;            // class word of the last object-model check
    u32 isType;
    SymbolItem *chain;        // next item on the scope record's chain
};
static_assert(sizeof(SymbolItem) == 64);

#pragma pack(push, 1)
struct SymInfo {
    u32 size;
    u32 offset;
    u8 flags;                 // 0x01 static member, 0x02 bit field
    u8 bitOffset;             // bit field: first bit in the byte at offset
    u8 bitWidth;              // bit field: length in bits
};
#pragma pack(pop)

struct BaseNode {
    BaseNode *next;
    ScopeRecord *scope;       // the base class's scope record
    u32 offset;               // offset of the base, or of the virtual-base pointer
    u32 isVirtual;
};

struct ClassInfo {
    BaseNode *bases;
    u32 size;
    u8 flags;                 // 0x01 structure, 0x04 class, 0x10 object-model class
    void *view;               // the front end's copy of it, once made; freed with it
};

struct EnumInfo {
    u16 length;
    u8 flags;                 // 0x01 signed, 0x02 defined
};

enum : u8 { CLASS_IS_STRUCT = 0x01, CLASS_IS_CLASS = 0x04, CLASS_IS_OBJECT_MODEL = 0x10 };

// ---- runtime status shared with the front end --------------------------
u32 &runtimeStatus();          // the engine's rc
void errHandler(const char *text, int severity, int column);
int optShowGrammar();
int optShowTree();
int optCompat();
int optSignedChar();
int optMbcs();

// ---- scope records -----------------------------------------------------
ScopeRecord *scopeFilescope();
ScopeRecord *scopeContainer(ScopeRecord *scope);
int scopeIsFile(ScopeRecord *scope);
int scopeIsBlock(ScopeRecord *scope);
int scopeIsClass(ScopeRecord *scope);
int scopeIsMemberFunc(ScopeRecord *scope);
const char *scopeClassName(ScopeRecord *scope);
ScopeRecord *scopeClass(SymbolItem *item);

// ---- symbols -----------------------------------------------------------
SymbolItem *symFindVar(const char *name, ScopeRecord *scope);
SymbolItem *symFindType(const char *name, ScopeRecord *scope);
SymInfo *symInfo(SymbolItem *item);
const char *symName(SymbolItem *item);
const char *symType(SymbolItem *item);
ScopeRecord *symScope(SymbolItem *item);

// ---- class and enumeration descriptions --------------------------------
ClassInfo *typeClassInfo(ScopeRecord *scope);
EnumInfo *typeEnumInfo(SymbolItem *item);
const char *typePtrdiffT();
const char *typeSizeT();

// ---- value stack machine -----------------------------------------------
void genLoad(SymbolItem *sym);
void genLoadAddress(SymbolItem *sym);
void genLoadMember(int offset, SymbolItem *member);
void genLoadIndirect(int offset, const char *target_type);
void genLoadIntegralConstant(u32 value, SymbolItem *sym, u8 is_signed, u16 size);
void genLoadRealConstant(long double value, u16 size);
void genLoadNULL();
void genString(const char *text);
void genWideString(const char *text, u32 units);
int genStore(SymbolItem *sym);
int genStoreIndirect();

void genAdd();
void genSubtract();
void genMult();
void genDivide();
void genModulus();
void genBitAnd();
void genBitOr();
void genBitXor();
void genLogicalShiftLeft();
void genArithmeticShiftRight();
void genLogicalShiftRight();
void genPointerAdd();
void genPointerSubtract();
void genIndex(int element_size);
void genLT();
void genGT();
void genLE();
void genGE();
void genEQ();
void genNE();
void genColon();

void genNot();
void genComplement();
void genNegate();
void genIncStack(int amount);
void genDecStack(int amount);
void genDupValue();
int ValueOnStackIsZero();
void genConvert(const char *target_type);

}  // namespace cppeval
