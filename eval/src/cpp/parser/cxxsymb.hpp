// Symbols and the declaration links that chain them to their names and
// scopes.
#ifndef CXXSYMB_HPP
#define CXXSYMB_HPP

#include "base/festore.hpp"

#include <cstdint>

struct NameTableEntry;
struct StackItem;
class Type;
class PgmObject;
class ScopeChain;
class XrefInfo;

// Symbol kind bits used by the base layer.
enum : uint32_t {
    SK_TypedefAlias = 0x4000,
    SK_OwnsType = 0x40000,
    SK_TemplateArg = 0x10000,
    SK_NoQualify = 0x800000
};

class Symbol : public FeObject {
public:
    virtual ~Symbol() {}
    NameTableEntry* name = nullptr;
    uint32_t kind = 0;
    PgmObject* scope = nullptr;
    Type* type = nullptr;
    StackItem* debugItem = nullptr;
    int32_t declLine = 0;
    int32_t declFile = 0;
    XrefInfo* xref = nullptr;
    uint8_t access = 0;           // 1 private, 2 protected, 3 public
};


class VarName : public Symbol {
public:
    const char* Print(int flag, PgmObject* scope);
    const char* PrintType(const char* declarator, PgmObject* scope);
    bool IsConstructorFunc() const { return constructor; }
    uint8_t constructor = 0;
    int32_t bitWidth = -1;
    int32_t bitOffset = -1;
    int32_t offset = 0;
    char storage = 0;             // storage letter
    uint8_t storageToken = 0;     // the storage-class keyword written, or 0
    uint8_t enumerator = 0;       // an enumeration constant
};

class Label : public Symbol {};

class TypeName : public Symbol {
public:
    const char* Print(const char* declarator, PgmObject* scope);
    bool IsTypedefAlias() const { return (kind & SK_TypedefAlias) && !(kind & SK_OwnsType); }
    const char* printedText = nullptr;
};

// A declaration link: chains a symbol to its name (and to the per-expression
// global lists while the expression lives).
class ScopeChain : public FeObject {
public:
    virtual ~ScopeChain() {}
    virtual const char* DoPrint(PgmObject* scope) = 0;
    ScopeChain* nameNext = nullptr;     // next declaration of the same name
    ScopeChain* globalNext = nullptr;   // next link of a per-expression list
    PgmObject* declScope = nullptr;
    int32_t usage = 0;
};

class VarChain : public ScopeChain {
public:
    const char* DoPrint(PgmObject* scope) override;
    VarName* Var() const { return var; }
    VarName* var = nullptr;
};

class TypeChain : public ScopeChain {
public:
    const char* DoPrint(PgmObject* scope) override;
    TypeName* TName() const { return tname; }
    TypeName* tname = nullptr;
};

class DummyScopeChain : public ScopeChain {
public:
    const char* DoPrint(PgmObject* scope) override;
};

// Declares symbols into a scope (null: file scope) and onto the global lists.
VarChain* AddVar(VarName* var, PgmObject* scope);
TypeChain* AddType(TypeName* tname, PgmObject* scope);
void RemoveVar(VarChain* link, int flag);
void RemoveType(TypeChain* link);
// A type declared in the scope (no search outward), importing from the
// debugger on a miss.
TypeChain* FindType(NameTableEntry* name, PgmObject* scope);
VarChain* FindVar(NameTableEntry* name, PgmObject* scope);
// Deletes a type name and the type it owns.
void DeleteTypeName(TypeName* tname);
// Deletes the members a class imported for an expression.
class ClassType;
void DestroyMembers(ClassType* cls);

// The last link of a per-expression list.
ScopeChain* LastLink(ScopeChain* head);

#endif
