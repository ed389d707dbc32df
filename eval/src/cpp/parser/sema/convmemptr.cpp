// Conversions to member-pointer types: a member of a base class becomes a
// member of the derived class (the other way only in a cast), a member
// function's name becomes a pointer to it, and the null pointer constant
// becomes the null member pointer.
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using conv::IncludesQualifiers;

namespace {

constexpr uint32_t kMemberFunction = 0x4;

Type* Member(Type* t) { return static_cast<TypeWithSubType*>(t)->subtype; }

uint32_t Qualifiers(Type* t) { return t->IsQualType() ? t->kind & T_QualFlags : 0; }

// Whether a member pointer whose member is p may become one whose member
// is q by adding qualifiers at several member-pointer levels; each
// intermediate target level must be const. As for pointers, a qualifier
// added at any level marks the conversion.
bool MultiLevelQualification(Type* p, Type* q, int& addsCv)
{
    for (;;) {
        Type* pu = p->Unqualify();
        Type* qu = q->Unqualify();
        if (!pu->IsMemPtrType() || !qu->IsMemPtrType())
            break;
        if (!(Qualifiers(q) & T_Const))
            return false;
        if (!IncludesQualifiers(q, p, addsCv))
            return false;
        if (EqualType(static_cast<MemPtrType*>(pu)->ofClass,
                      static_cast<MemPtrType*>(qu)->ofClass, 0) != C_EXACT_MATCH)
            return false;
        p = Member(pu);
        q = Member(qu);
    }
    if (!(Qualifiers(q) & T_Const) || !IncludesQualifiers(q, p, addsCv))
        return false;
    return EqualType(p->Unqualify(), q->Unqualify(), 0) == C_EXACT_MATCH;
}

bool IsNullPointerConstant(eExpr* node)
{
    return node->TestFlag(EF_IsZeroConst) && !node->TestFlag(EF_NotConstantExpr) &&
           node->type->Unqualify()->IsIntegral();
}

// The source's value rebuilt for a member of `first` (isAdd) or of its
// base `second`; an ambiguous base leaves the node without a type.
int AlongHierarchy(MemPtrType* source, eExprHandle& expr, ClassType* first, ClassType* second,
                   uint8_t isAdd, uint8_t doIt, int rank)
{
    eExpr* node = expr.get();
    uint8_t ambiguous = 0;
    BaseClass* found = FindBaseClass(first, second, node->file, doIt ? node->line : 0, nullptr,
                                     &ambiguous);
    if (!found && !ambiguous)
        return C_NO_MATCH;
    if (ambiguous) {
        if (doIt)
            node->type = nullptr;
        return doIt ? C_NO_MATCH : rank;
    }
    if (doIt) {
        if (!node->TestFlag(EF_NoAccessCheck))
            ChkPtrAccess(node->owner.get(), first, second, node->file, node->line);
        source->ConvertMemPtr(expr, first, second, isAdd);
    }
    return rank;
}

} // namespace

int MemPtrType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                          int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(isValidHandle(expr));
    Type* s = expr->type;
    if (!s)
        return C_NO_MATCH;
    const bool explicitConv = flags & CV_Explicit;
    int rank = C_NO_MATCH;
    if (EqualType(s, this, 0, expr->typeName, targetName) == C_EXACT_MATCH) {
        rank = C_EXACT_MATCH;
    } else if (s->IsMemPtrType()) {
        MemPtrType* source = static_cast<MemPtrType*>(s);
        ClassType* c = ofClass;
        ClassType* d = source->ofClass;
        Type* p = source->subtype;
        Type* q = subtype;
        int addsCv = 0;
        if (IncludesQualifiers(q, p, addsCv) || explicitConv) {
            p = p->Unqualify();
            q = q->Unqualify();
        }
        const bool sameClass = EqualType(c, d, 0, classTypeName, source->classTypeName) ==
                               C_EXACT_MATCH;
        if (EqualType(p, q, 0, source->typeName, typeName) == C_EXACT_MATCH ||
            MultiLevelQualification(source->subtype, subtype, addsCv)) {
            rank = sameClass ? C_EXACT_MATCH
                             : AlongHierarchy(source, expr, c, d, 1, doIt, C_CLASS_CONV);
        }
        if (rank > C_PROMOTION && rank % 2 == 0)
            rank -= addsCv;
        if (rank == C_NO_MATCH && explicitConv && expr->type) {
            if (sameClass)
                rank = C_TRIVIAL_CONV;
            else
                rank = AlongHierarchy(source, expr, c, d, 1, doIt, C_TRIVIAL_CONV);
            if (rank == C_NO_MATCH && expr->type)
                rank = AlongHierarchy(source, expr, d, c, 0, doIt, C_TRIVIAL_CONV);
        }
    } else if (s->IsFuncType() && (static_cast<FuncType*>(s)->funcFlags & kMemberFunction) &&
               s->Scope() == ofClass &&
               EqualType(subtype, s, 0, typeName, expr->typeName) == C_EXACT_MATCH) {
        rank = C_EXACT_MATCH;
        if (doIt) {
            eExpr* node = expr.get();
            eAddressExpr* address = new eAddressExpr(node->owner.get(), node->file, node->line, 0);
            address->ClearFlag(EF_IsGenerated);
            address->SetFlag(node->flags & EF_IsGenerated);
            address->expr = node;
            expr = address;
            expr->Semantic(0, expr);
        }
    }
    if (rank == C_NO_MATCH && expr && expr->type) {
        eExpr* node = expr.get();
        if (IsNullPointerConstant(node)) {
            rank = C_STANDARD_CONV;
            if (doIt)
                ConvertFromZeroExpr(expr, node->owner.get(), node->file, node->line);
        } else {
            uint8_t ambiguous = 0;
            rank = s->ConvertFrom(flags, expr, this, targetName, doIt, convFunc, errNo,
                                  ambiguous);
        }
    }
    if (doIt && rank != C_NO_MATCH)
        conv::Retype(flags, expr, this, targetName);
    return rank;
}
