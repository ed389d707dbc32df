// Operand helpers: reference operands as indirections, and the
// completeness of class and enumeration types.
#include "sema/operand.hpp"

#include "base/diag.hpp"
#include "check/check.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "sema/context.hpp"

// Turns reference operands into indirections and tells whether a class or enumeration type is
// complete. The reference node is retyped as a pointer and ends up beneath the new indirection,
// which is then checked in its place. The completeness test may itself define a class, and it
// reports an incomplete class only once.
void RefToIndirect(long flags, eExprHandle& h)
{
    eExpr* node = h.get();
    FE_ASSERT(node != nullptr && node->type != nullptr);
    eIndirectExpr* ind = CreateIndirectExpr(node, 0);
    Type* ref = node->type->Unqualify();
    FE_ASSERT(ref->IsRefType());
    RefType* r = static_cast<RefType*>(ref);
    node->type = CreatePtrType(r->subtype, r->typeName);
    h = ind;
    h->Semantic(flags & PassThroughMask, h);
}

unsigned char IsDefinedType(eExpr* expr, Type* type, int* msg)
{
    if (msg)
        *msg = 0;
    FE_ASSERT(expr != nullptr);
    if (!type)
        type = expr->type;
    if (!type)
        return 0;
    type = type->Unqualify();
    bool isClass = type->IsClassType();
    if (isClass) {
        ClassType* c = static_cast<ClassType*>(type);
        // A class whose body is still being read does not pass here, even when it counts as
        // defined.
        if (c->IsDefined() && !(c->classFlags & CF_BodyBeingRead))
            return 1;
        if (!c->IsDefined() && c->DefineClass(expr->owner.get()))
            return 1;
        // The mark stays on the class, so a later failing call answers 0 silently and leaves *msg
        // at 0.
        if (c->classFlags & CF_Reported)
            return 0;
        c->classFlags |= CF_Reported;
    } else if (type->IsEnumType()) {
        if (static_cast<EnumType*>(type)->flags & EF_EnumDefined)
            return 1;
    } else {
        return 1;
    }
    if (msg)
        *msg = M_NotDefined;
    else
        ::error(M_NotDefined, expr->file, expr->line, Type::Print(type, "", expr->owner.get()), nullptr,
                nullptr);
    return 0;
}
