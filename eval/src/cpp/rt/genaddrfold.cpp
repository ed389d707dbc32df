// Constant-address folding: a constant address expression (a variable's
// address, moved by constant offsets, through members, subscripts, base
// conversions and constant conditions) keeps its constant displacement in
// the address information of the node that forms it. Records are shared,
// so every node holding one sees the change.
#include "gencommon.hpp"

using namespace cppeval;

namespace {

// The record the operand's folding left, shared by the node.
ILAddrInfo *share_folded(eExpr *node, eExpr *operand) {
    operand->SetILInfoForConstantAddrFolding();
    addr_share(node, operand);
    ILAddrInfo *a = node->ILAddrExpr.get();
    FE_ASSERT(a != nullptr);
    return a;
}

eExpr *operand_of(const eExprHandle &h) {
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

}  // namespace

void eIdentifier::SetILInfoForConstantAddrFolding() {
    FE_ASSERT(var != nullptr);
    addr_variable(this, var);
    var->MakeAddressHasBeenTaken();
}

void eAddressExpr::SetILInfoForConstantAddrFolding() {
    operand_of(expr)->SetILInfoForConstantAddrFolding();
    addr_share(this, expr.get());
}

void eIndexExpr::SetILInfoForConstantAddrFolding() {
    operand_of(lhs)->SetILInfoForConstantAddrFolding();
    addr_indirection(this, lhs.get(), true);
}

void eDotQualExpr::SetILInfoForConstantAddrFolding() {
    operand_of(lhs)->SetILInfoForConstantAddrFolding();
    addr_member(this);
}

// A pointer moved by a constant: the operator's own folding of the old
// displacement and the constant.
void eBinExpr::SetILInfoForConstantAddrFolding() {
    eExpr *l = operand_of(lhs);
    eExpr *r = operand_of(rhs);
    FE_ASSERT(l->type->Unqualify()->IsPtrType());
    FE_ASSERT(r->type->Unqualify()->IsIntegral());
    ILAddrInfo *a = share_folded(this, l);
    addr_const_offset(a) = static_cast<int32_t>(Evaluate(static_cast<long>(addr_const_offset(a)), r->EvalLong()));
}

void eGenConv::SetILInfoForConstantAddrFolding() { share_folded(this, operand_of(expr)); }

void eConditionalExpr::SetILInfoForConstantAddrFolding() {
    eExpr *chosen = operand_of(condition)->EvalLong() ? operand_of(trueExpr) : operand_of(falseExpr);
    share_folded(this, chosen);
}

void eUnaryExpr::SetILInfoForConstantAddrFolding() { operand_of(expr)->SetILInfoForConstantAddrFolding(); }

void ePtrDtoB::SetILInfoForConstantAddrFolding() {
    FE_ASSERT(!IsVirtualBase());
    ILAddrInfo *a = share_folded(this, operand_of(expr));
    addr_const_offset(a) += offset;
}

void ePtrBtoD::SetILInfoForConstantAddrFolding() {
    ILAddrInfo *a = share_folded(this, operand_of(expr));
    addr_const_offset(a) -= offset;
}
