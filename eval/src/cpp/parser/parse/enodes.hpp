// The concrete and intermediate expression-node classes: kinds, operator
// tokens and spellings, operands and fields.
#ifndef ENODES_HPP
#define ENODES_HPP

#include "../base/msgno.hpp"
#include "../cxxexpr.hpp"

class ClassType;
class VarName;
class eIdentifier;
class ScopeChain;
struct LiteralTableEntry;

#define NODE_CTOR(C, B) \
    C(PgmObject* o, long f, long l, long c) : B(o, f, l, c) {}
#define NODE_KIND(K) \
    int WhatAmI() override { return K; }
#define NODE_OP(O) \
    int OperatorToken() override { return O; }
#define NODE_TWO_FORMS \
    uint8_t HasTwoOperatorForms() override { return 1; }
#define NODE_SEMANTIC void Semantic(long flags, eExprHandle& result) override;
#define NODE_GENERATE void Generate(GenKind kind, long, long) override;
#define NODE_DUP eExpr* DupExpr(PgmObject* owner, long file, long line) override;
#define NODE_FOLD_ADDRESS void SetILInfoForConstantAddrFolding() override;

// Families.

class eStringExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eStringExpr, eExprWith0Operands)
    LiteralTableEntry* literal = nullptr;
};

class eBinExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eBinExpr, eExprWith2Operands)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_FOLD_ADDRESS
    long EvalLong() override;
    long double EvalLongDouble() override;
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    virtual int BinCheck(eExprHandle& result, long flags, Type* l, Type* r);
    virtual long Evaluate(long a, long b);
    virtual long double Evaluate(long double a, long double b);
    virtual unsigned long Evaluate(unsigned long a, unsigned long b);
    virtual void GenerateOp(Type* l, Type* r);
};

class eLogicalExpr : public eBinExpr {
public:
    NODE_CTOR(eLogicalExpr, eBinExpr)
    void BldDestructorCalls(eExprHandle& list) override;
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    // Where a hoisted evaluation stores the value.
    VarName* resultVar = nullptr;
    void* semanticWord = nullptr;
};
class eBitwiseExpr : public eBinExpr {
public:
    NODE_CTOR(eBitwiseExpr, eBinExpr)
    virtual void BitwiseCheck() {}
};
class eEqualityExpr : public eBinExpr {
public:
    NODE_CTOR(eEqualityExpr, eBinExpr)
};
class eRelationalExpr : public eBinExpr {
public:
    NODE_CTOR(eRelationalExpr, eBinExpr)
    virtual void CheckUnsignedCompareConstant(long) {}
};
class eShiftExpr : public eBinExpr {
public:
    NODE_CTOR(eShiftExpr, eBinExpr)
};

class eSimpleCast : public eExprWith1Operand {
public:
    NODE_CTOR(eSimpleCast, eExprWith1Operand)
    virtual void _dummy_fcn() {}
    // Converts the checked operand to the target and puts the result in
    // the cast's place.
    void CastSingleExpr(long flags, eExprHandle& result);
    // The access check of the type name the target was written with.
    unsigned char CheckAccess();
    // The class in whose scope the type name was found, and that name.
    ClassType* accessClass = nullptr;
    TypeName* accessSymbol = nullptr;
    Type* cast = nullptr;
};

class eUnaryExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eUnaryExpr, eExprWith1Operand)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_FOLD_ADDRESS
    long EvalLong() override;
    long double EvalLongDouble() override;
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    virtual long Evaluate(long a);
    virtual long double Evaluate(long double a);
    virtual void GenerateOp(Type* t);
    // The type rule of each operator: nonzero when the operand is
    // acceptable, 0 after the report. Only the operator classes have one.
    virtual int UnaryCheck(long flags);
};

class eIncDecExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eIncDecExpr, eExprWith1Operand)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    virtual void GenerateOp(Type*) {}
};
class ePreIncDecExpr : public eIncDecExpr {
public:
    NODE_CTOR(ePreIncDecExpr, eIncDecExpr)
    NODE_SEMANTIC
    NODE_TWO_FORMS
    const char* OperatorSpelling() override { return PrintOpWithPrefix(T_Prefix); }
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    void SetAddressCalc() override;
    void SetAddrContext();
};
class ePostIncDecExpr : public eIncDecExpr {
public:
    NODE_CTOR(ePostIncDecExpr, eIncDecExpr)
    NODE_SEMANTIC
    NODE_TWO_FORMS
    const char* OperatorSpelling() override { return PrintOpWithPrefix(T_Postfix); }
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    void SetAddrContext();
};

// Member access through an object (.) or a pointer (->): the object on the
// left, the member identifier on the right.
class eClassMemExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eClassMemExpr, eExprWith2Operands)
    eExpr* FuncId() override;
    void TakeAddress() override;
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void BeingSet() override;
    void SetAddressCalc() override;
    void ForgetOrigThisType() override;
    Type* ExtractOrigThisType() override;
    VarName* GetBitField() override;
    // The object pointer of a member-function call through this access,
    // converted to the class that qualifies the member's name.
    void ExtractThis(eExprHandle& h) override;
    // The pointer to an object expression: the expression itself for ->,
    // a new address-of node for .
    virtual eExpr* PtrExpr(eExpr* e) = 0;
    // The member lookup and result common to both forms; the object's
    // class may be replaced on the way.
    void QualCheck(long flags, eExprHandle& result, Type*& objType);
    eIdentifier* Member() const;
    // The object type the member lookup recorded, for a later call.
    Type* origThisType = nullptr;
};

class eCopyExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eCopyExpr, eExprWith2Operands)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    NODE_KIND(copyExpr)
    NODE_SEMANTIC
    NODE_DUP
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void TakeAddress() override;
    void SetAddressCalc() override;
    VarName* GetBitField() override;
    void BldDestructorCalls(eExprHandle& list) override;
    // The copy's value, and its target.
    void SetValueAddrContext();
    void SetAddressAddrContext();
};

// Binary operators, assignment and comma.

#define BIN_NODE(C, B, K, O, EXTRA)                                               \
    class C : public B {                                                          \
    public:                                                                       \
        NODE_CTOR(C, B)                                                           \
        NODE_KIND(K)                                                              \
        NODE_OP(O)                                                                \
        NODE_DUP                                                                  \
        EXTRA                                                                     \
    };
#define ADDRESS_OF_LOCAL int CheckAddressOfLocal(uint8_t addressTaken) override;

class eCommaExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eCommaExpr, eExprWith2Operands)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    NODE_KIND(commaExpr)
    NODE_OP(129)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    eExpr* FuncId() override;
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    int FindPtrToMemFunc(ExprList& args, eExprHandle& result) override;
    void TakeAddress() override;
    void BeingSet() override;
    void SetAddressCalc() override;
    long EvalLong() override;
    long double EvalLongDouble() override;
    void DontCheckForNull(uint8_t b) override
    {
        if (rhs)
            rhs->DontCheckForNull(b);
    }
};

class eAssignExpr : public eCopyExpr {
public:
    NODE_CTOR(eAssignExpr, eCopyExpr)
    NODE_KIND(assignExpr)
    NODE_OP(125)
    NODE_SEMANTIC
    NODE_DUP
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    virtual eExpr* CreateRhsExpr(PgmObject*, long, long);
};

#define ASSIGN_NODE(C, K, O)                                                      \
    class C : public eAssignExpr {                                                \
    public:                                                                       \
        NODE_CTOR(C, eAssignExpr)                                                 \
        NODE_KIND(K)                                                              \
        NODE_OP(O)                                                                \
        NODE_DUP                                                                  \
        eExpr* CreateRhsExpr(PgmObject* o, long f, long l) override;              \
    };

BIN_NODE(eLogicalAndExpr, eLogicalExpr, logicalAndExpr, 138, )
BIN_NODE(eLogicalOrExpr, eLogicalExpr, logicalOrExpr, 139, )
BIN_NODE(eBitwiseAndExpr, eBitwiseExpr, bitwiseAndExpr, 122, NODE_TWO_FORMS)
BIN_NODE(eBitwiseOrExpr, eBitwiseExpr, bitwiseOrExpr, 124, )
BIN_NODE(eBitwiseXorExpr, eBitwiseExpr, bitwiseXorExpr, 123, )
BIN_NODE(eNEEqualityExpr, eEqualityExpr, notEqualExpr, 137, )
BIN_NODE(eEQEqualityExpr, eEqualityExpr, equalExpr, 136, )
BIN_NODE(eLTRelationalExpr, eRelationalExpr, lessExpr, 127, )
BIN_NODE(eLERelationalExpr, eRelationalExpr, lessEqualExpr, 134, )
BIN_NODE(eGTRelationalExpr, eRelationalExpr, greaterExpr, 128, )
BIN_NODE(eGERelationalExpr, eRelationalExpr, greaterEqualExpr, 135, )
BIN_NODE(eLShiftExpr, eShiftExpr, leftShiftExpr, 120, )
BIN_NODE(eRShiftExpr, eShiftExpr, rightShiftExpr, 121, )
BIN_NODE(eAddExpr, eBinExpr, addExpr, 118, NODE_TWO_FORMS ADDRESS_OF_LOCAL)
BIN_NODE(eSubExpr, eBinExpr, subExpr, 119, NODE_TWO_FORMS ADDRESS_OF_LOCAL)
BIN_NODE(eMultExpr, eBinExpr, multExpr, 115, NODE_TWO_FORMS)
BIN_NODE(eDivExpr, eBinExpr, divExpr, 116, )
BIN_NODE(eModExpr, eBinExpr, modExpr, 117, )
#define MEMBER_POINTER_CALLS                                                  \
    int FindPtrToMemFunc(ExprList& args, eExprHandle& result) override;     \
    void ExtractThis(eExprHandle& h) override;                               \
    ClassType* ExtractThisQualifier() override;
BIN_NODE(eMemPtrExpr, eBinExpr, memPtrExpr, 133,
         ADDRESS_OF_LOCAL NODE_SEMANTIC void SetAddressCalc() override;
         int ConvertClassOperands(int* ranks, FuncName** funcs) override; MEMBER_POINTER_CALLS)
BIN_NODE(eMemRefExpr, eBinExpr, memRefExpr, 165,
         ADDRESS_OF_LOCAL NODE_SEMANTIC void SetAddressCalc() override; MEMBER_POINTER_CALLS)
#undef MEMBER_POINTER_CALLS

ASSIGN_NODE(eAssignAddExpr, assignAddExpr, 144)
ASSIGN_NODE(eAssignSubExpr, assignSubExpr, 145)
ASSIGN_NODE(eAssignMultExpr, assignMultExpr, 141)
ASSIGN_NODE(eAssignDivExpr, assignDivExpr, 142)
ASSIGN_NODE(eAssignModExpr, assignModExpr, 143)
ASSIGN_NODE(eAssignAndExpr, assignAndExpr, 148)
ASSIGN_NODE(eAssignOrExpr, assignOrExpr, 150)
ASSIGN_NODE(eAssignXorExpr, assignXorExpr, 149)
ASSIGN_NODE(eAssignLSExpr, assignLSExpr, 146)
ASSIGN_NODE(eAssignRSExpr, assignRSExpr, 147)

class eConditionalExpr : public eExprWith3Operands {
public:
    NODE_CTOR(eConditionalExpr, eExprWith3Operands)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    // Where a hoisted evaluation stores the value.
    VarName* resultVar = nullptr;
    NODE_KIND(conditionalExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void SetPosition(long file, long line, long column) override;
    void TakeAddress() override;
    void BeingSet() override;
    void SetAddressCalc() override;
    long EvalLong() override;
    long double EvalLongDouble() override;
    void BldDestructorCalls(eExprHandle& list) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& holder) override;
    NODE_FOLD_ADDRESS
    // Resets the node's record to what its type says.
    void SetAddrContext();
    eExprHandle condition, trueExpr, falseExpr;
    void* extra = nullptr;
};

// Casts.

class eCastExpr : public eSimpleCast {
public:
    NODE_CTOR(eCastExpr, eSimpleCast)
    NODE_KIND(castExpr)
    NODE_SEMANTIC
    NODE_DUP
    void TakeAddress() override;
};
class eTypeCastExpr : public eSimpleCast {
public:
    NODE_CTOR(eTypeCastExpr, eSimpleCast)
    NODE_KIND(typeCastExpr)
    NODE_SEMANTIC
    NODE_DUP
    void TakeAddress() override;
    Symbol* ExprTemplateArg() override;
    // The operand may be empty; the arguments are walked as operands.
    void SetPosition(long file, long line, long column) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& holder) override;
    ExprList args;
};

// Unary operators.

#define UNARY_NODE(C, B, K, O, EXTRA)                                             \
    class C : public B {                                                          \
    public:                                                                       \
        NODE_CTOR(C, B)                                                           \
        NODE_KIND(K)                                                              \
        NODE_OP(O)                                                                \
        NODE_DUP                                                                  \
        EXTRA                                                                     \
    };
#define SPELLED_3071 \
    const char* OperatorSpelling() override { return PrintOpWithPrefix(T_Unary); }

#define UNARY_CHECK int UnaryCheck(long flags) override;
UNARY_NODE(eUnaryPlusExpr, eUnaryExpr, unaryPlusExpr, 118,
           NODE_TWO_FORMS SPELLED_3071 UNARY_CHECK)
UNARY_NODE(eUnaryMinusExpr, eUnaryExpr, unaryMinusExpr, 119,
           NODE_TWO_FORMS SPELLED_3071 NODE_SEMANTIC UNARY_CHECK)
UNARY_NODE(eLogNotExpr, eUnaryExpr, logNotExpr, 140,
           UNARY_CHECK void OptimizeNotExprs(eExprHandle& result);)
UNARY_NODE(eOnesCompExpr, eUnaryExpr, onesCompExpr, 126, UNARY_CHECK)
#undef UNARY_CHECK
UNARY_NODE(ePreIncExpr, ePreIncDecExpr, preIncExpr, 131, )
UNARY_NODE(ePreDecExpr, ePreIncDecExpr, preDecExpr, 132, )
UNARY_NODE(ePostIncExpr, ePostIncDecExpr, postIncExpr, 131, )
UNARY_NODE(ePostDecExpr, ePostIncDecExpr, postDecExpr, 132, )

class eThrowExpr : public eExprWith1OptionalOperand {
public:
    NODE_CTOR(eThrowExpr, eExprWith1OptionalOperand)
    NODE_KIND(throwExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    void BldDestructorCalls(eExprHandle& result) override;
    // The copy of the thrown value, the temporary that receives the
    // exception block, and the variable of the thrown type's descriptor.
    eExprHandle handle1, handle2;
    void* pointer = nullptr;
};

class eIndirectExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eIndirectExpr, eExprWith1Operand)
    NODE_KIND(indirectExpr)
    NODE_OP(115)
    NODE_SEMANTIC
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    NODE_GENERATE
    NODE_DUP
    SPELLED_3071
    int CheckAddressOfLocal(uint8_t) override { return 0; }
    void SetAddressCalc() override;
    eExpr* FuncPtr() override;
    void DontCheckForNull(uint8_t b) override { required()->DontCheckForNull(b); }
    eExpr* required()
    {
        FE_ASSERT(expr.get() != nullptr);
        return expr.get();
    }
};

class eAddressExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eAddressExpr, eExprWith1Operand)
    NODE_KIND(addressExpr)
    NODE_OP(122)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    NODE_TWO_FORMS
    NODE_FOLD_ADDRESS
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void SetAddressCalc() override;
    uint8_t IsMarkedAddress() override { return TestFlag(EF_ImplicitAddress); }
};

// Postfix forms, sizeof, new and delete.

class eIndexExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eIndexExpr, eExprWith2Operands)
    NODE_KIND(indexExpr)
    NODE_OP(154)
    NODE_SEMANTIC
    NODE_FOLD_ADDRESS
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    NODE_GENERATE
    NODE_DUP
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    long CalcOffsetOf() override;
    void SetAddressCalc() override;
    void TakeAddress() override;
    void BeingSet() override;
};

class eCallExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eCallExpr, eExprWith1Operand)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    NODE_KIND(callExpr)
    NODE_OP(153)
    NODE_SEMANTIC
    NODE_DUP
    int CheckAddressOfLocal(uint8_t) override { return 0; }
    void SetPosition(long file, long line, long column) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& holder) override;
    void SetAddressCalc() override;
    void ReplaceParmsWithArgs(eCallExpr* call, FuncName* function, eExprHandle& result) override;
    void BldDestructorCalls(eExprHandle& result) override;
    int ConvertClassOperands(int* ranks, FuncName** funcs) override;
    // A checked call of a virtual member function made through the
    // object's virtual-function table.
    void VirtualSemantic(long flags, eExprHandle& result);
    // Inline expansion of a call: nothing is expanded.
    void InlineCall(eExprHandle& result, FuncName* function);
    // The callee is expr.
    ExprList args;
    int32_t word1 = 0;
    eExprHandle objectExpr;   // the object of a member call
    VarName* func = nullptr;  // the called function
    int32_t word2 = 0;
    eExprHandle vftableArg;   // the hidden table argument of a destructor call
    ExprList args2;
};

class eTypeSizeExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eTypeSizeExpr, eExprWith0Operands)
    NODE_KIND(typeSizeExpr)
    NODE_SEMANTIC
    NODE_DUP
    long EvalLong() override;
    long double EvalLongDouble() override;
    Type* theType = nullptr;
};

class eExprSizeExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eExprSizeExpr, eExprWith1Operand)
    NODE_KIND(exprSizeExpr)
    NODE_SEMANTIC
    NODE_DUP
    int CheckAddressOfLocal(uint8_t) override { return 0; }
};

class eAllocExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eAllocExpr, eExprWith0Operands)
    NODE_KIND(allocExpr)
    NODE_OP(155)
    NODE_SEMANTIC
    NODE_DUP
    ExprList placement;
    Type* allocType = nullptr;
    ClassType* scopeClass = nullptr;
    TypeName* scopeTypeName = nullptr;
    ExprList init;
};

class eDeallocExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eDeallocExpr, eExprWith1Operand)
    NODE_KIND(deallocExpr)
    NODE_OP(156)
    NODE_SEMANTIC
    NODE_DUP
};

// Names, members and literals.

class eIdentifier : public eExprWith0Operands {
public:
    eIdentifier(PgmObject* o, long f, long l, long c) : eExprWith0Operands(o, f, l, c), idScope(o) {}
    NODE_KIND(identifierExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    NODE_FOLD_ADDRESS
    eExpr* FuncId() override;
    void TakeAddress() override;
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void BeingSet() override;
    void ForgetOrigThisType() override;
    Type* ExtractOrigThisType() override;
    void ExtractThis(eExprHandle& h) override;
    ClassType* ExtractThisQualifier() override;
    VarName* GetBitField() override;
    long EvalLong() override;
    long double EvalLongDouble() override;
    long CalcOffsetOf() override;
    Symbol* ExprTemplateArg() override;
    // The entry found by a second search after reporting a missing name.
    ScopeChain* IdMissing(uint8_t& isType, long flags);
    // Resolves ~X without qualifier; true when the node is finished.
    bool UnqualifiedDtor(long flags);
    // Replaces the node by a member access through the object of the
    // symbol's unnamed class.
    void ObjectMember(long flags, eExprHandle& result);
    // Types and marks the node for its resolved symbol, found in `found`.
    void ResolveSymbol(long flags, eExprHandle& result, PgmObject* found);

    // Where the lookup starts, or the only scope searched (qualified).
    PgmObjectHandle idScope;
    NameTableEntry* name = nullptr;
    VarName* var = nullptr;
    // For a member found in a base: the offset of the base part holding it.
    int32_t baseOffset = 0;
    // The type entry the parser found ambiguous as the name's qualifier;
    // kept apart from the print name so that it is never printed as one.
    ScopeChain* ambigQualifier = nullptr;
};

class ePtrQualExpr : public eClassMemExpr {
public:
    NODE_CTOR(ePtrQualExpr, eClassMemExpr)
    NODE_KIND(arrowExpr)
    NODE_OP(130)
    NODE_DUP
    NODE_SEMANTIC
    NODE_GENERATE
    int TypeOfObjectIsKnown() override;
    ClassType* ExtractThisQualifier() override;
    eExpr* PtrExpr(eExpr* e) override { return e; }
};
class eDotQualExpr : public eClassMemExpr {
public:
    NODE_CTOR(eDotQualExpr, eClassMemExpr)
    NODE_KIND(dotExpr)
    NODE_OP(164)
    NODE_DUP
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_FOLD_ADDRESS
    void TakeAddress() override;
    int TypeOfObjectIsKnown() override;
    ClassType* ExtractThisQualifier() override;
    eExpr* PtrExpr(eExpr* e) override;
    // Takes the address of the innermost object of nested . accesses.
    void TakeOwnerAddress();
    long CalcOffsetOf() override;
};

class eString : public eStringExpr {
public:
    NODE_CTOR(eString, eStringExpr)
    NODE_KIND(stringExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
};
class eWideString : public eStringExpr {
public:
    NODE_CTOR(eWideString, eStringExpr)
    NODE_KIND(wideStringExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
};

class eInteger : public eExprWith0Operands {
public:
    NODE_CTOR(eInteger, eExprWith0Operands)
    NODE_KIND(integerExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    long EvalLong() override;
    long double EvalLongDouble() override;
    int32_t value = 0;
    // Written in decimal without an unsigned suffix, so a minus before
    // 2147483648 makes the int limit rather than an unsigned value.
    bool signedDecimal = false;
};

class eReal : public eExprWith0Operands {
public:
    NODE_CTOR(eReal, eExprWith0Operands)
    NODE_KIND(realExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    long EvalLong() override;
    long double EvalLongDouble() override;
    long double value = 0;
};

class eThis : public eExprWith0Operands {
public:
    NODE_CTOR(eThis, eExprWith0Operands)
    NODE_KIND(thisPtrExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    void TakeAddress() override;
    void BeingSet() override;
    void ForgetOrigThisType() override;
    Type* ExtractOrigThisType() override;
    VarName* thisVar = nullptr;
};

// Nodes made by the semantic layer.

class ILInfo;
// Code-generation information of a resolved symbol: three words and two
// shared references. Copying shares the references.
struct GenInfo : FeObject {
    GenInfo() = default;
    GenInfo(const GenInfo&) = delete;
    GenInfo& operator=(const GenInfo& other);
    int32_t useCount = 0;
    int32_t word1 = 0;
    CountedHandle<GenInfo> next;
    int32_t word2 = 0;
    ILInfo* ilInfo = nullptr;
    int32_t word3 = 0;
};
typedef CountedHandle<GenInfo> GenInfoHandle;

// Symbols resolved by the compiler itself.
class eResolvedSymbol : public eExprWith0Operands {
public:
    // Born checked, designating an object in memory.
    eResolvedSymbol(PgmObject* o, long f, long l, long c) : eExprWith0Operands(o, f, l, c)
    {
        SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage);
    }
    NODE_KIND(resolvedSymbolExpr)
    NODE_SEMANTIC
    NODE_DUP
    void TakeAddress() override;
    GenInfoHandle symGenInfo;
};
class eZeroResolvedSymbol : public eExprWith0Operands {
public:
    eZeroResolvedSymbol(PgmObject* o, long f, long l, long c) : eExprWith0Operands(o, f, l, c)
    {
        SetFlag(EF_HasBeenChecked);
    }
    NODE_KIND(zeroResolvedSymbolExpr)
    NODE_SEMANTIC
    NODE_DUP
    void TakeAddress() override;
    GenInfoHandle symGenInfo;
    int32_t extra = 0;
};

#define SEM_LEAF(C, K, FIELD)                                                     \
    class C : public eExprWith0Operands {                                         \
    public:                                                                       \
        NODE_CTOR(C, eExprWith0Operands)                                          \
        NODE_KIND(K)                                                              \
        NODE_SEMANTIC                                                             \
        NODE_DUP                                                                  \
        FIELD;                                                                    \
    };

// The temporary whose life ends (a plain pointer: a duplicate still ends
// the source tree's temporary).
SEM_LEAF(eKillTemp, killTempExpr, VarName* var = nullptr; NODE_GENERATE)
SEM_LEAF(eStaticCtorOrDtor, staticCtorOrDtorExpr, VarName* var = nullptr; NODE_GENERATE)
SEM_LEAF(eOffsetExpr, offsetExpr, VarName* var = nullptr)
SEM_LEAF(eLabelAddress, labelAddressExpr, int32_t label = 0)

class eLhsTemp : public eExprWith1Operand {
public:
    NODE_CTOR(eLhsTemp, eExprWith1Operand)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    NODE_KIND(lhsTempExpr)
    NODE_SEMANTIC
    NODE_DUP
};
class eGenConv : public eExprWith1Operand {
public:
    NODE_CTOR(eGenConv, eExprWith1Operand)
    NODE_KIND(genConvExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    NODE_FOLD_ADDRESS
    void BeingSet() override;
    long EvalLong() override;
    long double EvalLongDouble() override;
};

// The pointer adjustments between a derived class and a base.
class ePtrDtoB : public eExprWith1Operand {
public:
    NODE_CTOR(ePtrDtoB, eExprWith1Operand)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    NODE_KIND(ptrDtoBExpr)
    NODE_SEMANTIC
    NODE_DUP
    void TakeAddress() override;
    void BeingSet() override;
    Type* ExtractOrigThisType() override;
    NODE_GENERATE
    NODE_FOLD_ADDRESS
    void DontCheckForNull(uint8_t b) override;
    bool IsVirtualBase() const { return TestFlag(0x8000); }
    // Where the derived object holds the virtual base's address (virtual
    // bases only), and the base's position added to the address.
    int32_t vbpOffset = 0;
    int32_t offset = 0;
    VarName* tempVar = nullptr;
};
class ePtrBtoD : public eExprWith1Operand {
public:
    NODE_CTOR(ePtrBtoD, eExprWith1Operand)
    int Extract(eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder, uint8_t inContext,
                uint8_t needLvalue) override;
    NODE_KIND(ptrBtoDExpr)
    NODE_SEMANTIC
    NODE_DUP
    void TakeAddress() override;
    void BeingSet() override;
    NODE_GENERATE
    NODE_FOLD_ADDRESS
    void DontCheckForNull(uint8_t b) override;
    VarName* tempVar = nullptr;
    // The base's position, subtracted from the address.
    int32_t offset = 0;
};

// va_start: its operand is emptied at construction.
class eVaStartExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eVaStartExpr, eExprWith1Operand)
    NODE_KIND(vaStartExpr)
    NODE_SEMANTIC
    NODE_DUP
};

// A temporary: another name for its expression's value, or, without one,
// an object that needs storage of its own.
class eTemp : public eExprWith1OptionalOperand {
public:
    NODE_CTOR(eTemp, eExprWith1OptionalOperand)
    NODE_KIND(tempExpr)
    NODE_SEMANTIC
    NODE_DUP
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void TakeAddress() override;
    void BeingSet() override;
    void SetAddressCalc() override;
    void BldDestructorCalls(eExprHandle& list) override;
    long EvalLong() override;
    long double EvalLongDouble() override;
    // Gives the temporary its expression (never to a real temporary).
    void SetExpr(eExpr* e);
    // Makes the storage variable once.
    void MakeStorage();
    NODE_GENERATE
    VarName* tempVar = nullptr;
};

// A change of construction state: four words (the third its kind code),
// the object (a variable or a temporary) and the second pointer (a type or
// a chained state change), as made; the temporary and the chained change
// are plain pointers.
class eStateChangeExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eStateChangeExpr, eExprWith0Operands)
    NODE_KIND(stateChangeExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
    enum : int32_t { KindOfTemp = -3, KindOfStateChange = -2 };
    int32_t KindCode() const { return state[2]; }
    int32_t state[4] = {};
    VarName* var = nullptr;
    eTemp* temp = nullptr;
    Type* stateType = nullptr;
    eStateChangeExpr* chained = nullptr;
    eExprHandle expr;
};

class eOffsetOfExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eOffsetOfExpr, eExprWith1Operand)
    NODE_KIND(offsetOfExpr)
    NODE_SEMANTIC
    NODE_DUP
    Type* ofType = nullptr;
    TypeName* ofTypeName = nullptr;
};

class eColonExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eColonExpr, eExprWith2Operands)
    NODE_KIND(colonExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    NODE_DUP
};

#endif
