// Shared steps of the expression checks: operand checks, replacement of
// the running node, message inserts and type helpers.
#ifndef CHECK_CHECKUTIL_HPP
#define CHECK_CHECKUTIL_HPP

#include "check.hpp"
#include "../cxxtype.hpp"
#include "../sema/fold.hpp"

#include <cstdint>

namespace check {

// Node flags the checks read and set.
enum : uint32_t {
    NF_Constant = 0x1,
    NF_NotIntegral = 0x2,
    NF_Zero = 0x8,
    NF_Writable = 0x20,
    NF_Lvalue = 0x40,
    NF_Storage = 0x80,
    NF_SideEffect = 0x200,
    NF_AddressCalc = 0x400,
    NF_Checked = 0x800,
    NF_Generated = 0x1000,
    NF_Constructed = 0x100000,
    NF_MemberDesignator = 0x4000000,
    NF_NamesMain = 0x40000000
};

// Context bits passed to operands.
enum : long {
    CF_KeepReference = 0x10,
    CF_AddressTaken = 0x100,
    CF_Condition = 0x200,
    CF_Unevaluated = 0x800,
    CF_Callee = 0x1000,
    CF_OperandMask = 0x38807,
    CF_Operand = 0x40000
};

// Sets the checked flag; false when the node was checked already.
inline bool Begin(eExpr* e)
{
    if (e->HasBeenChecked())
        return false;
    e->SetFlag(NF_Checked);
    return true;
}

// Checks an operand in place; true when it has a type afterwards.
inline bool Operand(eExprHandle& h, long flags)
{
    FE_ASSERT(isValidHandle(h));
    h->Semantic(flags, h);
    return h && h->type;
}

// Side effects and the construction mark of an operand pass to the node.
inline void Inherit(eExpr* node, eExpr* operand)
{
    if (operand->TestFlag(NF_SideEffect))
        node->SetFlag(NF_SideEffect);
    if (!operand->TestFlag(NF_Constructed))
        node->ClearFlag(NF_Constructed);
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
void Report(eExpr* at, int number, const char* i1 = nullptr, const char* i2 = nullptr,
            const char* i3 = nullptr);
// The node's type as messages print it.
const char* PrintType(eExpr* e);
const char* PrintType(Type* t, PgmObject* scope);
// Text n, a blank and the spelling, each cut at 128 characters.
const char* WithPrefix(int n, const char* spelling);

} // namespace check

// The flat pointer in place of a checked operand of `_Seg16` pointer type;
// answers the new operand's unqualified type.
Type* FlattenSeg16(eExprHandle& operand);

#endif
