// Pointer, reference and pointer-to-member declarators: each derives its
// type from the operand the outer declarators built and hands it inwards.
#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// The operand of a derivation: int when there is none (3051); a reference
// operand is replaced by the type it refers to (3067 with `what`). The
// typedef name survives only when the operand stands.
Type* operandOf(Declarator* d, Type* type, TypeName*& tn, const char* what, PgmObject* scope,
                bool refuseVoid)
{
    // The error does not end the declaration: callers get a usable type and go on deriving from
    // int.
    if (!type) {
        error(M_DeclaratorNoTypeApply, d->file, d->line, nullptr, nullptr, nullptr);
        tn = nullptr;
        return globStruct.intType;
    }
    Type* u = Unqualified(type);
    // A pointer to int& is reported and becomes a pointer to int; a reference to void becomes a
    // reference to int.
    if (u->IsRefType() || (refuseVoid && IsVoid(u))) {
        error(M_CannotUsedType, d->file, d->line, what, OperandText(type, tn, scope), nullptr);
        tn = nullptr;
        return u->IsRefType() ? SubTypeOf(u) : globStruct.intType;
    }
    return type;
}

} // namespace

// Wraps the type received so far and passes the result to the inner declarator: for int *p, int
// comes in and p is declared with int*. A void operand is allowed here.
void PtrDeclarator::Semantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                             TokenValues access, int xrefKind, PgmObject* scope,
                             uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    TypeName* tn = TakeTypedefName(spec);
    Type* operand = operandOf(this, type, tn, Spelling(OPmul), scope, false);
    type = CreatePtrType(operand, tn, (kindFlags & DF_Seg16) != 0);
    // Applied after the pointer is made, because the qualifiers belong to the pointer and not to
    // its target, as in int *const p.
    type = QualifyByDeclarator(type, kindFlags);
    // A calling convention is refused on a pointer and then cleared, so the declaration goes on
    // without it.
    if (callingConvention) {
        error(M_CannotApplied, file, line, Spelling(callingConvention), Printed(type), nullptr);
        callingConvention = 0;
    }
    HandOn(this, inner, flags, result, type, spec, access, xrefKind, scope, isDefinition,
           isFunctionDefinition);
}

// Works like the pointer case, but void is refused as well. A reference to a reference is reported
// and becomes a single reference to the inner type.
void RefDeclarator::Semantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                             TokenValues access, int xrefKind, PgmObject* scope,
                             uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    TypeName* tn = TakeTypedefName(spec);
    Type* operand = operandOf(this, type, tn, Spelling(OPand), scope, true);
    type = CreateRefType(operand, tn);
    type = QualifyByDeclarator(type, kindFlags);
    HandOn(this, inner, flags, result, type, spec, access, xrefKind, scope, isDefinition,
           isFunctionDefinition);
}

// Needs ofClass to be set and to have a type. The class is also recorded as referenced at this
// place when it has a cross-reference record.
void MemPtrDeclarator::Semantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                                TokenValues access, int xrefKind, PgmObject* scope,
                                uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    FE_ASSERT(ofClass != nullptr);
    if (ofClass->xref)
        ofClass->xref->AddReference(XR_Reference, file, line, column, 0);
    if (ambigType)
        ReportAmbiguousType(ambigType, file, line, scope);
    TypeName* tn = TakeTypedefName(spec);
    Type* operand = operandOf(this, type, tn, Text(T_MemberPointer), scope, false);
    FE_ASSERT(ofClass->type != nullptr);
    Type* classType = ofClass->type;
    ClassType* cls = GetClassType(classType);
    Type* u = Unqualified(operand);
    // A function operand becomes a member function type with one hidden argument for the object.
    // This must happen before the member pointer type is built on it, and it changes the FuncType
    // in place.
    if (u->IsFuncType()) {
        FuncType* f = static_cast<FuncType*>(u);
        f->funcFlags |= FT_MemberFunc;
        f->hiddenCount = 1;
        f->Scope(cls ? static_cast<PgmObject*>(cls) : nullptr);
    }
    type = CreateMemPtrType(operand, tn, classType, ofClass);
    // An undefined class is reported only after the type exists, because the message prints it.
    // The inner declarator still receives that type.
    if (!cls || !cls->IsDefined())
        error(M_ClassNotDefinedUsedAll, file, line, ofClass->Print(nullptr, scope), Printed(type), nullptr);
    type = QualifyByDeclarator(type, kindFlags);
    HandOn(this, inner, flags, result, type, spec, access, xrefKind, scope, isDefinition,
           isFunctionDefinition);
}
