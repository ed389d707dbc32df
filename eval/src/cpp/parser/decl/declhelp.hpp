// What the declarator semantics share: the operand forms, the texts the
// messages insert, the linkage keywords and handing a type on to the
// inner declarator.
#ifndef DECL_DECLHELP_HPP
#define DECL_DECLHELP_HPP

#include "../cxxcurs.hpp"
#include "../cxxdecl1.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/msgtext.hpp"

#include <cstdint>

// Function-type flags set by the declarators.
enum : uint32_t {
    FT_AbstractReturn = 0x100,
    FT_DefaultedReturn = 0x200
};

// Linkages.
enum : uint8_t {
    LK_None = 0,
    LK_Cpp = 1,
    LK_C = 2,
    LK_Builtin = 3,
    LK_System = 4,
    LK_Far16Cdecl = 10,
    LK_Pascal = 11,
    LK_Far16Pascal = 12,
    LK_Far32Pascal = 13,
    LK_Far16Fastcall = 14,
    LK_Optlink = 15
};

namespace decl {

// The type with one level of const/volatile qualification looked through.
inline Type* Unqualified(Type* t)
{
    return t && t->IsQualType() ? static_cast<TypeWithSubType*>(t)->SubType() : t;
}
inline Type* SubTypeOf(Type* t) { return static_cast<TypeWithSubType*>(t)->SubType(); }
inline bool IsVoid(Type* t) { return t && (t->kind & T_Void); }
inline bool IsClassScope(PgmObject* s) { return s && s->IsClassObject(); }
inline bool IsBlockScope(PgmObject* s) { return s && s->IsBlockObject(); }
inline bool Is16BitLinkage(uint8_t l)
{
    return l == LK_Far16Cdecl || l == LK_Far16Pascal || l == LK_Far16Fastcall;
}

// The text of an operand type: through its typedef name when there is one.
const char* OperandText(Type* type, TypeName* typedefName, PgmObject* scope);
inline const char* Printed(Type* type) { return Type::Print(type, nullptr, nullptr); }

// The specifiers' typedef name, taken out of them (null when none).
TypeName* TakeTypedefName(SpecifierHandle& spec);

// The const/volatile of a declarator applied to a type.
Type* QualifyByDeclarator(Type* type, uint32_t declaratorFlags);

// The linkage a linkage keyword stands for; 0 for none and for _Far32 alone.
uint8_t LinkageOfKeyword(uint8_t keyword);

// The spelling of a keyword token.
const char* Spelling(int token);

// Hands the derived type to the inner declarator: the export keyword and
// the parameter mark move inwards; without an inner declarator an export
// keyword is refused and nothing is declared.
void HandOn(Declarator* self, DeclaratorHandle& inner, int flags, VarName*& result, Type*& type,
            SpecifierHandle& spec, TokenValues access, int xrefKind, PgmObject* scope,
            uint8_t isDefinition, uint8_t isFunctionDefinition);

// The plain pointer of a 16-bit linkage becomes a _Seg16 pointer with the
// same qualifiers; anything else stays.
Type* Seg16IfPlainPointer(Type* t);

// The access check of a type name a declaration was written through, from
// the base scope: a name declared outside classes or without a recorded
// access is not checked.
void CheckNameAccess(Symbol* name, Type* qualifier, PgmObject* base);

// The browse record of a friend function declared in a class: only when
// both the function's record and the class have browse objects.
void RecordFriend(VarName* fn, PgmObject* declScope, const Declarator& d);

} // namespace decl

#endif
