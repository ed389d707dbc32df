// The steps of declaring an object name, shared by the identifier
// declarator's files.
#ifndef DECL_IDDECL_HPP
#define DECL_IDDECL_HPP

#include "declhelp.hpp"

namespace decl {

// One object declaration in progress.
struct ObjectDecl {
    IdDeclarator& id;
    int flags;
    SpecifierHandle& spec;
    int xrefKind;
    PgmObject* scope;           // the scope the declaration stands in
    uint8_t storage = 0;        // storage-class token, 0 none
    bool allocates = false;     // the declaration defines the object
    bool made = false;          // the symbol was made by this declaration
    ScopeChain* found = nullptr; // the link the lookup found, if any
};

inline bool IsClassTemplateScope(PgmObject* s)
{
    return IsClassScope(s) && s->TheClass()->key == 96;
}

// A refused declaration: nothing declared, no type.
inline void Refuse(VarName*& result, Type*& type)
{
    result = nullptr;
    type = nullptr;
}

// The declaration of a name in exactly that scope; in a class of a class
// template, the template's type arguments too.
ScopeChain* FindDeclared(NameTableEntry* name, PgmObject* scope, uint8_t& isType);

// Two array types of which one has an unknown bound take the other's.
void ShareBounds(Type* a, Type* b);

// Lookup, qualification, symbol, redeclaration and completion.
void DeclareObject(ObjectDecl& d, VarName*& result, Type*& type, uint8_t isDefinition,
                   bool isFriend);
// Makes (or for a block-scope extern finds) the symbol; true when made new.
bool MakeSymbol(ObjectDecl& d, VarName*& result, Type* type, uint8_t hiding);
// An existing symbol declared again; false when the declaration is refused.
bool Redeclare(ObjectDecl& d, VarName*& result, Type*& type);
// Storage class, member properties and the checks after the symbol exists.
void CompleteObject(ObjectDecl& d, VarName*& result, Type*& type, uint8_t isDefinition);

} // namespace decl

#endif
