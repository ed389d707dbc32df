// Node factories of the operator, cast, list and literal nodes.
#include "factory.hpp"

using factory::Make;
using factory::Make1;
using factory::Make2;
using factory::MakeTyped1;

// Builds operator, cast, list and literal nodes for callers that put trees together themselves.
// Each function gets its node from the Make templates, which set the caller's flags and the
// generated mark, and then fills in the fields of its class. The macros stamp out the regular
// shapes, and the functions after them handle nodes with other fields. Nothing here runs Semantic,
// so checking the new node is left to the caller.
#define POS PgmObject *o, long f, long l
// `a` becomes lhs and `b` becomes rhs, so the class N needs both members. The body uses o, f and
// l, the parameter names that POS brings in.
#define TWO(C, N)                                                                 \
    N* C(POS, eExpr* a, eExpr* b, long flags) { return Make2<N>(o, f, l, a, b, flags); }
// For classes that keep their only operand in `expr`.
#define ONE(C, N)                                                                 \
    N* C(POS, eExpr* e, long flags) { return Make1<N>(o, f, l, e, flags); }
// Unlike the other two shapes, this one also sets the node's type, from the argument t.
#define TYPED(C, N)                                                               \
    N* C(POS, Type* t, eExpr* e, long flags) { return MakeTyped1<N>(o, f, l, t, e, flags); }

// Each of these lines is a whole function definition, so it takes no semicolon. The order of the
// operands is that of the source: for a - b, `a` is the left one.
TWO(CreateCommaExpr, eCommaExpr)
TWO(CreateAssignExpr, eAssignExpr)
TWO(CreateAssignAddExpr, eAssignAddExpr)
TWO(CreateAssignSubExpr, eAssignSubExpr)
TWO(CreateAssignMultExpr, eAssignMultExpr)
TWO(CreateAssignDivExpr, eAssignDivExpr)
TWO(CreateAssignModExpr, eAssignModExpr)
TWO(CreateAssignAndExpr, eAssignAndExpr)
TWO(CreateAssignOrExpr, eAssignOrExpr)
TWO(CreateAssignXorExpr, eAssignXorExpr)
TWO(CreateAssignLSExpr, eAssignLSExpr)
TWO(CreateAssignRSExpr, eAssignRSExpr)
TWO(CreateCopyExpr, eCopyExpr)
TWO(CreateAddExpr, eAddExpr)
TWO(CreateSubExpr, eSubExpr)
TWO(CreateMultExpr, eMultExpr)
TWO(CreateDivExpr, eDivExpr)
TWO(CreateModExpr, eModExpr)
TWO(CreateBitwiseAndExpr, eBitwiseAndExpr)
TWO(CreateBitwiseOrExpr, eBitwiseOrExpr)
TWO(CreateBitwiseXorExpr, eBitwiseXorExpr)
TWO(CreateEQEqualityExpr, eEQEqualityExpr)
TWO(CreateNEEqualityExpr, eNEEqualityExpr)
TWO(CreateLogicalAndExpr, eLogicalAndExpr)
TWO(CreateLogicalOrExpr, eLogicalOrExpr)
TWO(CreateIndexExpr, eIndexExpr)
TWO(CreatePtrQualExpr, ePtrQualExpr)
TWO(CreateDotQualExpr, eDotQualExpr)

ONE(CreateUnaryPlusExpr, eUnaryPlusExpr)
ONE(CreateUnaryMinusExpr, eUnaryMinusExpr)
ONE(CreateLogNotExpr, eLogNotExpr)
ONE(CreateOnesCompExpr, eOnesCompExpr)
ONE(CreateIndirectExpr, eIndirectExpr)
ONE(CreateAddressExpr, eAddressExpr)
ONE(CreatePreIncExpr, ePreIncExpr)
ONE(CreatePreDecExpr, ePreDecExpr)
ONE(CreatePostIncExpr, ePostIncExpr)
ONE(CreatePostDecExpr, ePostDecExpr)
ONE(CreateExprSizeExpr, eExprSizeExpr)
ONE(CreateDeallocExpr, eDeallocExpr)
ONE(CreateVaStartExpr, eVaStartExpr)

TYPED(CreateLhsTemp, eLhsTemp)
TYPED(CreateGenConv, eGenConv)
TYPED(CreatePtrDtoB, ePtrDtoB)
TYPED(CreatePtrBtoD, ePtrBtoD)

eConditionalExpr* CreateConditionalExpr(POS, eExpr* c, eExpr* t, eExpr* e, long flags)
{
    // The three operands have fields of their own, so the node starts from the bare Make.
    eConditionalExpr* n = Make<eConditionalExpr>(o, f, l, flags);
    n->condition = c;
    n->trueExpr = t;
    n->falseExpr = e;
    return n;
}

eCastExpr* CreateCastExpr(POS, Type* t, eExpr* e, long flags)
{
    eCastExpr* n = Make1<eCastExpr>(o, f, l, e, flags);
    // The target type goes into `cast`, not into `type`; this function does not set the type of
    // the result.
    n->cast = t;
    return n;
}

eTypeCastExpr* CreateTypeCastExpr(POS, Type* t, eExpr* e, long flags)
{
    // The operand is held twice, as `expr` and as the first element of `args`. Replacing it in one
    // place leaves the old node in the other.
    eTypeCastExpr* n = Make1<eTypeCastExpr>(o, f, l, e, flags);
    n->cast = t;
    n->args.append(e);
    return n;
}

eCallExpr* CreateCallExpr(POS, eExpr* callee, ExprList* args, long flags)
{
    eCallExpr* n = Make1<eCallExpr>(o, f, l, callee, flags);
    // A null list means a call without arguments. Otherwise the elements are moved out, so the
    // caller should not count on its list afterwards.
    if (args)
        n->args.move(*args);
    return n;
}

eAllocExpr* CreateAllocExpr(POS, ExprList* placement, Type* t, eExpr* init, long flags)
{
    // `allocType` is the type to allocate, and `type` is not set here. A null `placement` or
    // `init` adds nothing to the matching list.
    eAllocExpr* n = Make<eAllocExpr>(o, f, l, flags);
    if (placement)
        n->placement.move(*placement);
    n->allocType = t;
    if (init)
        n->init.append(init);
    return n;
}

eTypeSizeExpr* CreateTypeSizeExpr(POS, Type* t, long flags)
{
    eTypeSizeExpr* n = Make<eTypeSizeExpr>(o, f, l, flags);
    // This is the type being measured, whose Size() the folding entries return; it is not the type
    // of the sizeof expression.
    n->theType = t;
    return n;
}

eString* CreateString(POS, LiteralTableEntry* literal, long flags)
{
    eString* n = Make<eString>(o, f, l, flags);
    n->literal = literal;
    return n;
}

eWideString* CreateWideString(POS, LiteralTableEntry* literal, long flags)
{
    eWideString* n = Make<eWideString>(o, f, l, flags);
    n->literal = literal;
    return n;
}

eInteger* CreateInteger(POS, unsigned long value, Type* t, long flags)
{
    eInteger* n = Make<eInteger>(o, f, l, flags);
    // The value is kept as a signed 32-bit word: 4294967295 is stored as -1, and only the type `t`
    // tells that it is to be read as unsigned.
    n->value = static_cast<int32_t>(static_cast<uint32_t>(value));
    n->type = t;
    return n;
}

eReal* CreateReal(POS, long double value, long flags)
{
    // No type is passed in or set here, in contrast to CreateInteger.
    eReal* n = Make<eReal>(o, f, l, flags);
    n->value = value;
    return n;
}

eThis* CreateThis(POS, long flags) { return Make<eThis>(o, f, l, flags); }

eTemp* CreateTemp(POS, Type* t, long flags)
{
    eTemp* n = Make<eTemp>(o, f, l, flags);
    n->type = t;
    return n;
}
