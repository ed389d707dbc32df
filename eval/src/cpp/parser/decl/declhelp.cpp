// Helpers of the declarator semantics.
#include "declhelp.hpp"

#include "../base/browse.hpp"
#include "../base/diag.hpp"
#include "../base/xref.hpp"
#include "../cxxcurs.hpp"

namespace decl {

const char* OperandText(Type* type, TypeName* typedefName, PgmObject* scope)
{
    return Type::Print(type, typedefName, nullptr, scope);
}

// The name is handed out once: a second call on the same specifier answers null.
TypeName* TakeTypedefName(SpecifierHandle& spec)
{
    if (!spec)
        return nullptr;
    TypeName* tn = spec->writtenThrough;
    spec->writtenThrough = nullptr;
    return tn;
}

// Without either flag, or without a type, the argument itself comes back and no new node is made.
Type* QualifyByDeclarator(Type* type, uint32_t declaratorFlags)
{
    uint32_t q = (declaratorFlags & DF_Const ? T_Const : 0u) |
                 (declaratorFlags & DF_Volatile ? T_Volatile : 0u);
    return q && type ? CreateQualType(type, q, nullptr) : type;
}

uint8_t LinkageOfKeyword(uint8_t keyword)
{
    // The cases are keyword token numbers. Tokens 102 and 104 share one linkage, and a number not
    // listed, such as 103, gives LK_None.
    switch (keyword) {
    case 99: return LK_Optlink;
    case 100: return LK_System;
    case 101: return LK_Builtin;
    case 102: return LK_Far16Cdecl;
    case 104: return LK_Far16Cdecl;
    case 105: return LK_Pascal;
    case 106: return LK_Far16Pascal;
    case 107: return LK_Far32Pascal;
    case 108: return LK_Far16Fastcall;
    default: return LK_None;
    }
}

const char* Spelling(int token) { return TokString(token); }

void HandOn(Declarator* self, DeclaratorHandle& inner, int flags, VarName*& result, Type*& type,
            SpecifierHandle& spec, TokenValues access, int xrefKind, PgmObject* scope,
            uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    if (inner) {
        // The keyword is copied only when this declarator has one, so that an inner declarator's
        // own keyword is not erased by 0.
        if (self->exportByte)
            inner->exportByte = self->exportByte;
        if (self->kindFlags & DF_Parameter)
            inner->kindFlags |= DF_Parameter;
        // The inner declarator may be the last holder of nothing else; keep
        // it alive while it runs.
        DeclaratorHandle hold = inner;
        hold->Semantic(flags, result, type, spec, access, xrefKind, scope, isDefinition,
                       isFunctionDefinition);
        return;
    }
    if (self->exportByte)
        error(M_CannotApplied, self->file, self->line, Spelling(self->exportByte), Printed(type), nullptr);
    // The innermost declarator was reached without anything to name, so the caller must be ready
    // for a null result; type keeps what was derived so far.
    result = nullptr;
}

Type* Seg16IfPlainPointer(Type* t)
{
    // Only the unqualified type can be asked whether it is a pointer. One that is already _Seg16
    // comes back unchanged, as does a null type.
    Type* u = Unqualified(t);
    if (!u || !u->IsPtr() || (u->kind & T_Seg16))
        return t;
    Type* seg = CreatePtrType(SubTypeOf(u), static_cast<TypeWithSubType*>(u)->typeName, true);
    // The new pointer is built from the unqualified one, so the qualifiers are read from the
    // original and put on again; without this a const pointer would lose its const.
    uint32_t q = t->IsQualType() ? (t->kind & T_QualFlags) : 0u;
    return q ? CreateQualType(seg, q, nullptr) : seg;
}

void CheckNameAccess(Symbol* name, Type* qualifier, PgmObject* base)
{
    if (!name || !IsClassScope(name->scope) || !name->access)
        return;
    // A qualifier that is not a class is passed on as null, leaving the choice of the reference
    // scope to the name and the base scope.
    Type* q = qualifier && qualifier->IsClassType() ? qualifier : nullptr;
    ChkAccess(name, SelectRefscope(q, name, base));
}

void RecordFriend(VarName* fn, PgmObject* declScope, const Declarator& d)
{
    // The order of the tests matters: the scope must be known to be a class before TheClass is
    // asked for, and the function's record must exist before its browse object is read.
    if (!fn || !fn->xref || !fn->xref->browseObject || !IsClassScope(declScope) ||
        !BrowseHasClassObject(declScope->TheClass()))
        return;
    BrowseFriendRef(declScope->TheClass(), fn->xref, d.file, d.line, d.column);
}

} // namespace decl
