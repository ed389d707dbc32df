// The checks of the binary operator nodes: type categories of operands,
// the usual arithmetic conversions and the rule of each operator family.
#ifndef SEMA_BINOPS_HPP
#define SEMA_BINOPS_HPP

#include "cxxexpr.hpp"

class Type;
class TypeName;
class eBinExpr;

namespace binop {

// Categories, tested on the type with one level of qualification removed.
Type* Unqual(Type* t);
bool IsIntegral(Type* t);
bool IsArithmetic(Type* t);
bool IsFloating(Type* t);
bool IsScalar(Type* t);
bool IsComparable(Type* t);
bool IsPointer(Type* t);
bool IsMemberPointer(Type* t);

// The operand a handle must hold (an assertion when it is empty).
inline eExpr* Required(eExprHandle& h)
{
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

// Node tests.
bool IsIntegralConst(eExpr* e);
bool IsIntegralConstExpr(eExpr* e);

// The type an integral type promotes to (others unchanged), and the type
// two operands meet in.
Type* Promote(Type* t);
Type* Common(Type* a, Type* b);

// Converts the handle's operand to t (performing; the node may be
// replaced).
void Convert(eExprHandle& operand, Type* t, TypeName* name);
// The operand's destructor calls, checked and attached to the operand (an
// operand evaluated on some paths only destroys its own temporaries).
void AttachToOperand(eExprHandle& operand);
// The rank of converting the operand to t, with the operand seen as being
// of its own promoted type meanwhile; nothing changes.
int RankAsPromoted(eExprHandle& operand, Type* t);

// Checks the left operands of a left-deep chain of binary operators and
// commas from the bottom up, each with the context its parent gives it, so
// that a long chain does not nest one check per operator.
void CheckLeftChain(eExprHandle& first, long flags);

// Message 3054 at the node: its operator and the two operand types.
void ReportOperands(eExpr* node);

// The family rules: each types the node in `out` (which holds it when
// called), converts or rewrites its operands, or leaves it untyped.
void CheckLogical(eBinExpr* node, eExprHandle& out, Type* l, Type* r);
void CheckBitwise(eBinExpr* node, eExprHandle& out, Type* l, Type* r);
void CheckComparison(eBinExpr* node, eExprHandle& out, Type* l, Type* r, bool equality);
void CheckShift(eBinExpr* node, eExprHandle& out, Type* l, Type* r);
void CheckMultiplicative(eBinExpr* node, eExprHandle& out, Type* l, Type* r);
void CheckAdd(eBinExpr* node, eExprHandle& out, Type* l, Type* r);
void CheckSub(eBinExpr* node, eExprHandle& out, Type* l, Type* r);

} // namespace binop

#endif
