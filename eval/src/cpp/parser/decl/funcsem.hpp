// The steps of declaring a function, shared by the function declaration
// files.
#ifndef DECL_FUNCSEM_HPP
#define DECL_FUNCSEM_HPP

#include "iddecl.hpp"

#include <cstdint>

// Symbol kind bits of the function semantics.
constexpr uint32_t kMadeHere = 0x4000000;
constexpr uint32_t kFriendDefined = 0x800000;

namespace decl {

// The declaration link of the function's name in its qualifier, or null.
ScopeChain* FindFuncName(IdDeclarator& id, PgmObject* declScope);
// The variant of `base` the new type redeclares, or null.
FuncName* FindFunction(IdDeclarator& id, FuncType* f, int linkage, VarName* base,
                       PgmObject* declScope, uint8_t onlyExisting);
// The exception specifications of a redeclaration against the old ones.
void MatchExceptionSpecs(IdDeclarator& id, FuncName* old, FuncType* f);
// Accepts a redeclaration into `old`; false when refused.
bool OldFunc(IdDeclarator& id, FuncName* old, FuncType* f, uint8_t storage,
             uint8_t isFunctionDefinition, uint8_t isInline, uint8_t isFriend,
             PgmObject* declScope, uint8_t onlyExisting);
// A new function symbol, entered under `base` (set to its link).
FuncName* NewFunc(IdDeclarator& id, ScopeChain*& base, FuncType* f, uint8_t storage,
                  uint8_t isVirtual, uint8_t isFriend, uint8_t isFunctionDefinition,
                  PgmObject* declScope);
// The base-class virtual functions the new member function `fn` matches
// are overridden (`fn` may be replaced by a virtual copy); each leaves the
// link's list of candidates.
void OverrideBaseVirtuals(IdDeclarator& id, VarChain* link, FuncName*& fn, PgmObject* declScope);
// A virtual function whose final overriders adjust its result may not
// return a class with several bases or virtual bases.
void CheckOverriderReturns(IdDeclarator& id, FuncName* fn, PgmObject* declScope);
// Ties a block-scope function to the file-scope function it denotes.
void LocalGlobalFunc(IdDeclarator& id, LocalGlobalFuncName* local, uint8_t isFriend,
                     uint8_t isFunctionDefinition, PgmObject* declScope);
// The checks of an operator function's declaration: 0 when acceptable,
// nonzero after its messages.
int CheckOperatorFunction(IdDeclarator& id, Type* type, SpecifierHandle& spec, uint8_t& storage,
                          PgmObject* memberOf, uint8_t lenient, PgmObject* scope, long file,
                          long line);

} // namespace decl

// Marks a symbol first named in a friend declaration; in a class scope the
// name may be reported (information group 0).
void FriendIntroducesName(const char* name, Symbol* symbol, PgmObject* scope, long file,
                          long line);

#endif
