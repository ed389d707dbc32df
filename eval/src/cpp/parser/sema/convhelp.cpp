// Helpers shared by the conversions of the type classes.
#include "../base/msgno.hpp"
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// The qualifier bits are read only from a qualified type node; for other types the result is 0, so
// int gives 0 and const int gives T_Const.
uint32_t Qualifiers(Type* t) { return t->IsQualType() ? t->kind & T_QualFlags : 0; }
Type* Pointee(Type* t) { return static_cast<TypeWithSubType*>(t)->subtype; }

} // namespace

namespace conv {

// True when q has at least the qualifiers of p. From int to const int, pq is 0 and qq is T_Const,
// so addsCv becomes 1 and the result is true; the other way round the mark is untouched and the
// result false. The mark can also be set on a false result, as from volatile int to const int, so
// it means something only once the conversion is accepted.
bool IncludesQualifiers(Type* q, Type* p, int& addsCv)
{
    // Once set, the mark stays: a qualifier added at any level of a
    // multi-level conversion ranks it below the identity.
    uint32_t pq = Qualifiers(p), qq = Qualifiers(q);
    if (qq & ~pq)
        addsCv = 1;
    return (qq & pq) == pq;
}

// p and q are the types pointed to, not the pointers themselves. Both are walked down in step
// while they stay pointers, and what is left must match apart from qualifiers. From int** to const
// int* const* the first round sees int* and const int* const, the next int and const int, and the
// result is true.
bool MultiLevelQualification(Type* p, Type* q, int& addsCv)
{
    for (;;) {
        Type* pu = p->Unqualify();
        Type* qu = q->Unqualify();
        if (!pu->IsPtrType() || !qu->IsPtrType())
            break;
        if (qu->IsArray()) {
            // An array level matches an array of an unknown or equal bound.
            if (!pu->IsArray())
                break;
            int32_t qn = static_cast<ArrayType*>(qu)->dimension;
            // A negative dimension is an unknown bound and matches every size. On a mismatch such
            // as 3 against 4 the walk stops at this level, and the comparison after the loop
            // decides on the array types themselves.
            if (qn >= 0 && qn != static_cast<ArrayType*>(pu)->dimension)
                break;
        }
        // From int** to const int** the target level const int* is not const itself, so the
        // conversion fails here. If it passed, the address of a const int could be stored through
        // the result and then written through the original pointer.
        if (!(Qualifiers(q) & T_Const) && !qu->IsArray())
            return false;
        if (!IncludesQualifiers(q, p, addsCv))
            return false;
        p = Pointee(pu);
        q = Pointee(qu);
    }
    if (!(Qualifiers(q) & T_Const) || !IncludesQualifiers(q, p, addsCv))
        return false;
    return EqualType(p->Unqualify(), q->Unqualify(), 0) == C_EXACT_MATCH;
}

// Disguises a node for a trial conversion. The old type and name are saved by the initializers
// before the body overwrites them, and the node is retained so that it outlives a change of the
// handle it came from. The node must not be null, since its type is read at once.
SeenAs::SeenAs(eExpr* node, Type* type, TypeName* name)
    : node_(node), type_(node->type), name_(node->typeName)
{
    RetainNode(node_);
    node->type = type;
    node->typeName = name;
}

// Leaving the scope puts the type and name back unless keep_ is set; the reference taken by the
// constructor is given up in both cases.
SeenAs::~SeenAs()
{
    if (!node_)
        return;
    if (!keep_) {
        node_->type = type_;
        node_->typeName = name_;
    }
    ReleaseNode(node_);
}

uint32_t ObjectQualifiers(short flags)
{
    return ((flags & CV_ObjectConst) ? uint32_t(T_Const) : 0u) |
           ((flags & CV_ObjectVolatile) ? uint32_t(T_Volatile) : 0u);
}

uint32_t TargetQualifiers(short flags)
{
    return ((flags & CV_TargetConst) ? uint32_t(T_Const) : 0u) |
           ((flags & CV_TargetVolatile) ? uint32_t(T_Volatile) : 0u);
}

// The new node takes its owner and position from the expression it wraps. No other flags are
// carried over, so a caller that needs EF_IsAddressConst must read it before the call.
void WrapInGenConv(short flags, eExprHandle& expr, Type* target, TypeName* targetName)
{
    eExpr* node = expr.get();
    eGenConv* c = new eGenConv(node->owner.get(), node->file, node->line, 0);
    c->expr = node;
    c->type = target;
    c->typeName = targetName;
    // A conversion the user wrote must not look generated, whether it arrives as explicit or as
    // part of a written cast.
    if (flags & (CV_Explicit | CV_UserWrittenCast))
        c->ClearFlag(EF_IsGenerated);
    else
        c->SetFlag(EF_IsGenerated);
    expr = c;
}

// An empty handle or an untyped node is left alone: a failed step clears the type, and setting one
// here would hide the failure.
void Retype(short flags, eExprHandle& expr, Type* target, TypeName* targetName)
{
    if (!expr || !expr->type)
        return;
    expr->type = target;
    expr->typeName = targetName;
    if (flags & CV_Explicit)
        expr->ClearFlag(EF_IsLvalue | EF_IsModifiable);
}

// In rank-only mode no node is built: the function is shown to the target as a pointer to it, and
// errors go to a dummy. When rewriting, a real address node is built and Semantic gives it its
// type before the target converts it. Either way the target's ConvertTo is entered again with a
// pointer source, so it does not come back here.
int FunctionAsAddress(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                      uint8_t doIt, int& errNo, FuncName*& convFunc)
{
    Type* source = expr->type;
    if (!doIt) {
        SeenAs seen(expr.get(), CreatePtrType(source), nullptr);
        int ignored = 0;
        return target->ConvertTo(flags, expr, targetName, 0, ignored, convFunc);
    }
    eExpr* node = expr.get();
    eExprHandle address = new eAddressExpr(node->owner.get(), node->file, node->line, 0);
    static_cast<eAddressExpr*>(address.get())->expr = node;
    address->Semantic(0, address);
    int rank = target->ConvertTo(flags, address, targetName, 1, errNo, convFunc);
    expr = address;
    return rank;
}

// Ranking and failed conversions leave the tree untouched. Semantic may compute a type of its own,
// so with retypeFirst false the target type is set last and wins; with true, Semantic already sees
// the target type.
int Finish(short flags, eExprHandle& expr, Type* target, TypeName* targetName, uint8_t doIt,
           int rank, bool replaced, bool retypeFirst)
{
    if (!doIt || rank == C_NO_MATCH)
        return rank;
    if (retypeFirst)
        Retype(flags, expr, target, targetName);
    if (replaced && expr)
        expr->Semantic(0, expr);
    if (!retypeFirst)
        Retype(flags, expr, target, targetName);
    return rank;
}

// The result tells whether the case is settled, not whether it succeeded: a pointer cast to a
// 2-byte integer returns true with rank C_NO_MATCH and errNo set. On false, rank is not written
// and the caller goes on with its other cases.
bool PointerToIntegral(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                       uint8_t doIt, int& errNo, FuncName*& convFunc, int& rank, bool& replaced)
{
    Type* source = expr->type;
    if (!(flags & CV_Explicit))
        return false;
    if (source->IsPtrType()) {
        if (target->Size() < 4) {
            errNo = M_PointerTypeCannotConvertedSmaller;
            rank = C_NO_MATCH;
            return true;
        }
        rank = C_STANDARD_CONV;
        if (doIt) {
            // Read before wrapping, because expr refers to the new node afterwards.
            bool addressConst = expr->TestFlag(EF_IsAddressConst);
            WrapInGenConv(flags, expr, target, targetName);
            if (addressConst)
                expr->SetFlag(EF_IsAddressConst);
            replaced = true;
        }
        return true;
    }
    // A function name is cast by way of its address; functions with flag 0x4, the member
    // functions, are left out.
    if (source->IsFuncType() && !(static_cast<FuncType*>(source)->funcFlags & 0x4)) {
        rank = FunctionAsAddress(flags, expr, target, targetName, doIt, errNo, convFunc);
        return true;
    }
    return false;
}

} // namespace conv
