// Shared steps of the expression checks: operand checks, replacement of
// the running node, message inserts and type helpers.
#ifndef CHECK_CHECKUTIL_HPP
#define CHECK_CHECKUTIL_HPP

#include "check.hpp"
#include "../cxxtype.hpp"
#include "../sema/fold.hpp"

#include <cstdint>

namespace check {

inline bool Begin(eExpr* e) { return e->BeginCheck(); }
inline bool Operand(eExprHandle& h, long flags) { return CheckOperand(h, flags); }

// Side effects and the construction mark of an operand pass to the node.
inline void Inherit(eExpr* node, eExpr* operand)
{
    if (operand->TestFlag(EF_HasSideEffects))
        node->SetFlag(EF_HasSideEffects);
    if (!operand->TestFlag(EF_AllOperandsMark))
        node->ClearFlag(EF_AllOperandsMark);
}

// Offers a class operand to user-defined operator functions: true when the
// node in `result` was replaced by a call of one (or an operand lost its
// type on the way); `second` is the other operand, if any.
bool OperatorFunction(eExprHandle& result, eExprHandle& first, eExpr* second = nullptr);
inline bool IsClass(eExpr* e) { return e->type && e->type->Unqualify()->IsClassType(); }

// Puts `with` in the result handle. The running node may be deleted by
// it: callers touch nothing of it afterwards.
inline void Replace(eExprHandle& result, eExpr* with) { result = with; }
// The same, then checks the replacement.
inline void ReplaceAndCheck(eExprHandle& result, eExpr* with, long flags)
{
    result = with;
    result->Semantic(flags, result);
}

inline Type* Unqual(Type* t) { return t ? t->Unqualify() : nullptr; }
inline Type* Sub(Type* t) { return static_cast<TypeWithSubType*>(t)->SubType(); }
inline TypeName* SubName(Type* t) { return static_cast<TypeWithSubType*>(t)->typeName; }
using fold::IsIntegralConst;
using fold::IsFloatingConst;

// Reports a message at the node's position.
inline void Report(eExpr* at, int number, const char* i1 = nullptr, const char* i2 = nullptr,
                   const char* i3 = nullptr)
{
    at->error(number, i1, i2, i3);
}
// The node's type as messages print it.
inline const char* PrintType(eExpr* e) { return e->PrintType(); }
const char* PrintType(Type* t, PgmObject* scope);
// Text n, a blank and the spelling, each cut at 128 characters.
const char* WithPrefix(int n, const char* spelling);

} // namespace check

// The flat pointer in place of a checked operand of `_Seg16` pointer type;
// answers the new operand's unqualified type.
Type* FlattenSeg16(eExprHandle& operand);

#endif
