// Helpers shared by the conversions of the type classes.
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace conv {

SeenAs::SeenAs(eExpr* node, Type* type, TypeName* name)
    : node_(node), type_(node->type), name_(node->typeName)
{
    RetainNode(node_);
    node->type = type;
    node->typeName = name;
}

SeenAs::~SeenAs()
{
    if (!node_)
        return;
    node_->type = type_;
    node_->typeName = name_;
    ReleaseNode(node_);
}

void WrapInGenConv(short flags, eExprHandle& expr, Type* target, TypeName* targetName)
{
    eExpr* node = expr.get();
    eGenConv* c = new eGenConv(node->owner.get(), node->file, node->line, 0);
    c->expr = node;
    c->type = target;
    c->typeName = targetName;
    if (flags & (CV_Explicit | CV_UserWrittenCast))
        c->ClearFlag(EF_IsGenerated);
    else
        c->SetFlag(EF_IsGenerated);
    expr = c;
}

void Retype(short flags, eExprHandle& expr, Type* target, TypeName* targetName)
{
    if (!expr || !expr->type)
        return;
    expr->type = target;
    expr->typeName = targetName;
    if (flags & CV_Explicit)
        expr->ClearFlag(EF_IsLvalue | EF_IsModifiable);
}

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

bool PointerToIntegral(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                       uint8_t doIt, int& errNo, FuncName*& convFunc, int& rank, bool& replaced)
{
    Type* source = expr->type;
    if (!(flags & CV_Explicit))
        return false;
    if (source->IsPtrType()) {
        if (target->Size() < 4) {
            errNo = 3225;
            rank = C_NO_MATCH;
            return true;
        }
        rank = C_STANDARD_CONV;
        if (doIt) {
            bool addressConst = expr->TestFlag(EF_IsAddressConst);
            WrapInGenConv(flags, expr, target, targetName);
            if (addressConst)
                expr->SetFlag(EF_IsAddressConst);
            replaced = true;
        }
        return true;
    }
    if (source->IsFuncType() && !(static_cast<FuncType*>(source)->funcFlags & 0x4)) {
        rank = FunctionAsAddress(flags, expr, target, targetName, doIt, errNo, convFunc);
        return true;
    }
    return false;
}

} // namespace conv
