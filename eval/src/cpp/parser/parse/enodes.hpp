// The concrete and intermediate expression-node classes.
#ifndef ENODES_HPP
#define ENODES_HPP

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
    int OperatorCode() override { return O; }
#define NODE_SEMANTIC void Semantic(long flags, eExprHandle& result) override;
#define NODE_GENERATE void Generate(GenKind kind, long, long) override;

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
    long EvalLong() override;
    long double EvalLongDouble() override;
    virtual int BinCheck(eExprHandle& result, long flags, Type* l, Type* r);
    virtual long Evaluate(long a, long b);
    virtual long double Evaluate(long double a, long double b);
    virtual unsigned long Evaluate(unsigned long a, unsigned long b);
    virtual void GenerateOp(Type* l, Type* r);
};

class eLogicalExpr : public eBinExpr {
public:
    NODE_CTOR(eLogicalExpr, eBinExpr)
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
    ClassType* scopeClass = nullptr;
    TypeName* scopeTypeName = nullptr;
    Type* targetType = nullptr;
};

class eUnaryExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eUnaryExpr, eExprWith1Operand)
    NODE_SEMANTIC
    NODE_GENERATE
    long EvalLong() override;
    long double EvalLongDouble() override;
    virtual long Evaluate(long a);
    virtual long double Evaluate(long double a);
    virtual void GenerateOp(Type* t);
    virtual int UnaryCheck(long) { return 1; }
};

class eIncDecExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eIncDecExpr, eExprWith1Operand)
    virtual void GenerateOp(Type*) {}
};
class ePreIncDecExpr : public eIncDecExpr {
public:
    NODE_CTOR(ePreIncDecExpr, eIncDecExpr)
    NODE_SEMANTIC
};
class ePostIncDecExpr : public eIncDecExpr {
public:
    NODE_CTOR(ePostIncDecExpr, eIncDecExpr)
    NODE_SEMANTIC
};

// Member access through an object (.) or a pointer (->): the object on the
// left, the member identifier on the right.
class eClassMemExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eClassMemExpr, eExprWith2Operands)
    long FuncId() override;
    void TakeAddress() override;
    void BeingSet() override;
    void SetAddressCalc() override;
    void ForgetOrigThisType() override;
    Type* ExtractOrigThisType() override;
    long GetBitField() override;
    // The pointer to an object expression: the expression itself for ->,
    // a new address-of node for .
    virtual eExpr* PtrExpr(eExpr* e) = 0;
    // The member lookup and result common to both forms; the object's
    // class may be replaced on the way.
    void QualCheck(long flags, eExprHandle& result, Type*& objType);
    eIdentifier* Member() const;
    // The this type recorded for a later call.
    Type* origThisType = nullptr;
};

class eCopyExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eCopyExpr, eExprWith2Operands)
    NODE_KIND(copyExpr)
    NODE_SEMANTIC
};

// Binary operators, assignment and comma.

#define BIN_NODE(C, B, K, O)                                                      \
    class C : public B {                                                          \
    public:                                                                       \
        NODE_CTOR(C, B)                                                           \
        NODE_KIND(K)                                                              \
        NODE_OP(O)                                                                \
    };

class eCommaExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eCommaExpr, eExprWith2Operands)
    NODE_KIND(commaExpr)
    NODE_OP(129)
    NODE_SEMANTIC
    NODE_GENERATE
    long FuncId() override;
    int FindPtrToMemFunc(ExprList& args, eExprHandle& result) override;
    void TakeAddress() override;
    void BeingSet() override;
    void SetAddressCalc() override;
    long EvalLong() override;
    long double EvalLongDouble() override;
    void DontCheckForNull(uint8_t b) override
    {
        if (right)
            right->DontCheckForNull(b);
    }
};

class eAssignExpr : public eCopyExpr {
public:
    NODE_CTOR(eAssignExpr, eCopyExpr)
    NODE_KIND(assignExpr)
    NODE_OP(125)
    virtual eExpr* CreateRhsExpr(PgmObject*, long, long) { return nullptr; }
};

#define ASSIGN_NODE(C, K, O, BIN)                                                 \
    class C : public eAssignExpr {                                                \
    public:                                                                       \
        NODE_CTOR(C, eAssignExpr)                                                 \
        NODE_KIND(K)                                                              \
        NODE_OP(O)                                                                \
        eExpr* CreateRhsExpr(PgmObject* o, long f, long l) override;              \
    };

BIN_NODE(eLogicalAndExpr, eLogicalExpr, logicalAndExpr, 138)
BIN_NODE(eLogicalOrExpr, eLogicalExpr, logicalOrExpr, 139)
BIN_NODE(eBitwiseAndExpr, eBitwiseExpr, bitAndExpr, 122)
BIN_NODE(eBitwiseOrExpr, eBitwiseExpr, bitOrExpr, 124)
BIN_NODE(eBitwiseXorExpr, eBitwiseExpr, bitXorExpr, 123)
BIN_NODE(eNEEqualityExpr, eEqualityExpr, neExpr, 137)
BIN_NODE(eEQEqualityExpr, eEqualityExpr, eqExpr, 136)
BIN_NODE(eLTRelationalExpr, eRelationalExpr, ltExpr, 127)
BIN_NODE(eLERelationalExpr, eRelationalExpr, leExpr, 134)
BIN_NODE(eGTRelationalExpr, eRelationalExpr, gtExpr, 128)
BIN_NODE(eGERelationalExpr, eRelationalExpr, geExpr, 135)
BIN_NODE(eLShiftExpr, eShiftExpr, lshiftExpr, 120)
BIN_NODE(eRShiftExpr, eShiftExpr, rshiftExpr, 121)
BIN_NODE(eAddExpr, eBinExpr, addExpr, 118)
BIN_NODE(eSubExpr, eBinExpr, subExpr, 119)
BIN_NODE(eMultExpr, eBinExpr, multExpr, 115)
BIN_NODE(eDivExpr, eBinExpr, divExpr, 116)
BIN_NODE(eModExpr, eBinExpr, modExpr, 117)

class eMemPtrExpr : public eBinExpr {
public:
    NODE_CTOR(eMemPtrExpr, eBinExpr)
    NODE_KIND(memPtrExpr)
    NODE_OP(133)
    NODE_SEMANTIC
    void SetAddressCalc() override;
};
class eMemRefExpr : public eBinExpr {
public:
    NODE_CTOR(eMemRefExpr, eBinExpr)
    NODE_KIND(memRefExpr)
    NODE_OP(165)
    NODE_SEMANTIC
    void SetAddressCalc() override;
};

ASSIGN_NODE(eAssignAddExpr, assignAddExpr, 144, eAddExpr)
ASSIGN_NODE(eAssignSubExpr, assignSubExpr, 145, eSubExpr)
ASSIGN_NODE(eAssignMultExpr, assignMultExpr, 141, eMultExpr)
ASSIGN_NODE(eAssignDivExpr, assignDivExpr, 142, eDivExpr)
ASSIGN_NODE(eAssignModExpr, assignModExpr, 143, eModExpr)
ASSIGN_NODE(eAssignAndExpr, assignAndExpr, 148, eBitwiseAndExpr)
ASSIGN_NODE(eAssignOrExpr, assignOrExpr, 150, eBitwiseOrExpr)
ASSIGN_NODE(eAssignXorExpr, assignXorExpr, 149, eBitwiseXorExpr)
ASSIGN_NODE(eAssignLSExpr, assignLSExpr, 146, eLShiftExpr)
ASSIGN_NODE(eAssignRSExpr, assignRSExpr, 147, eRShiftExpr)

class eConditionalExpr : public eExprWith3Operands {
public:
    NODE_CTOR(eConditionalExpr, eExprWith3Operands)
    NODE_KIND(conditionalExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    void ResetSemanticFlag() override;
    void ClearExpr() override;
    eExprHandle condition, trueExpr, falseExpr;
    int32_t word = 0;
};

// Casts.

class eCastExpr : public eSimpleCast {
public:
    NODE_CTOR(eCastExpr, eSimpleCast)
    NODE_KIND(castExpr)
    NODE_SEMANTIC
    NODE_GENERATE
};
class eTypeCastExpr : public eSimpleCast {
public:
    NODE_CTOR(eTypeCastExpr, eSimpleCast)
    NODE_KIND(typeCastExpr)
    NODE_SEMANTIC
    ExprList args;
};

// Unary operators.

#define UNARY_NODE(C, B, K, O)                                                    \
    class C : public B {                                                          \
    public:                                                                       \
        NODE_CTOR(C, B)                                                           \
        NODE_KIND(K)                                                              \
        NODE_OP(O)                                                                \
    };

UNARY_NODE(eUnaryPlusExpr, eUnaryExpr, unaryPlusExpr, 118)
class eUnaryMinusExpr : public eUnaryExpr {
public:
    NODE_CTOR(eUnaryMinusExpr, eUnaryExpr)
    NODE_KIND(unaryMinusExpr)
    NODE_OP(119)
    NODE_SEMANTIC
};
UNARY_NODE(eLogNotExpr, eUnaryExpr, logNotExpr, 140)
UNARY_NODE(eOnesCompExpr, eUnaryExpr, onesCompExpr, 126)
UNARY_NODE(ePreIncExpr, ePreIncDecExpr, preIncExpr, 131)
UNARY_NODE(ePreDecExpr, ePreIncDecExpr, preDecExpr, 132)
UNARY_NODE(ePostIncExpr, ePostIncDecExpr, postIncExpr, 131)
UNARY_NODE(ePostDecExpr, ePostIncDecExpr, postDecExpr, 132)

class eThrowExpr : public eExprWith1OptionalOperand {
public:
    NODE_CTOR(eThrowExpr, eExprWith1OptionalOperand)
    NODE_KIND(throwExpr)
    NODE_SEMANTIC
    eExprHandle handle1, handle2;
    void* pointer = nullptr;
};

class eIndirectExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eIndirectExpr, eExprWith1Operand)
    NODE_KIND(indirectExpr)
    NODE_OP(115)
    NODE_SEMANTIC
    NODE_GENERATE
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
    void SetAddressCalc() override;
    uint32_t FlagQuery() override { return flags & EF_Global; }
};

// Postfix forms, sizeof, new and delete.

class eIndexExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eIndexExpr, eExprWith2Operands)
    NODE_KIND(indexExpr)
    NODE_OP(154)
    NODE_SEMANTIC
    NODE_GENERATE
    long CalcOffsetOf() override;
    void SetAddressCalc() override;
    void TakeAddress() override;
    void BeingSet() override;
};

class eCallExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eCallExpr, eExprWith1Operand)
    NODE_KIND(callExpr)
    NODE_OP(153)
    NODE_SEMANTIC
    ExprList args;
    int32_t word1 = 0;
    eExprHandle handle1;
    int32_t word2 = 0;
    int32_t word3 = 0;
    eExprHandle handle2;
    ExprList args2;
};

class eTypeSizeExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eTypeSizeExpr, eExprWith0Operands)
    NODE_KIND(typeSizeExpr)
    NODE_SEMANTIC
    long EvalLong() override;
    long double EvalLongDouble() override;
    Type* operandType = nullptr;
};

class eExprSizeExpr : public eExprWith1Operand {
public:
    NODE_CTOR(eExprSizeExpr, eExprWith1Operand)
    NODE_KIND(exprSizeExpr)
    NODE_SEMANTIC
};

class eAllocExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eAllocExpr, eExprWith0Operands)
    NODE_KIND(allocExpr)
    NODE_OP(155)
    NODE_SEMANTIC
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
};

// Names, members and literals.

class eIdentifier : public eExprWith0Operands {
public:
    eIdentifier(PgmObject* o, long f, long l, long c) : eExprWith0Operands(o, f, l, c), scope(o) {}
    NODE_KIND(identifierExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    long CalcOffsetOf() override;
    PgmObjectHandle scope;
    NameTableEntry* name = nullptr;
    VarName* symbol = nullptr;
    int32_t extra = 0;
    // The qualifier's declaration link.
    ScopeChain* qualifier = nullptr;
};

class ePtrQualExpr : public eClassMemExpr {
public:
    NODE_CTOR(ePtrQualExpr, eClassMemExpr)
    NODE_KIND(ptrQualExpr)
    NODE_OP(130)
    NODE_SEMANTIC
    NODE_GENERATE
    int TypeOfObjectIsKnown() override;
    eExpr* PtrExpr(eExpr* e) override { return e; }
};
class eDotQualExpr : public eClassMemExpr {
public:
    NODE_CTOR(eDotQualExpr, eClassMemExpr)
    NODE_KIND(dotExpr)
    NODE_OP(164)
    NODE_SEMANTIC
    NODE_GENERATE
    void TakeAddress() override;
    int TypeOfObjectIsKnown() override;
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
};
class eWideString : public eStringExpr {
public:
    NODE_CTOR(eWideString, eStringExpr)
    NODE_KIND(wideStringExpr)
    NODE_SEMANTIC
    NODE_GENERATE
};

class eInteger : public eExprWith0Operands {
public:
    NODE_CTOR(eInteger, eExprWith0Operands)
    NODE_KIND(integerExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    long EvalLong() override { return value; }
    long double EvalLongDouble() override { return value; }
    int32_t value = 0;
};

class eReal : public eExprWith0Operands {
public:
    NODE_CTOR(eReal, eExprWith0Operands)
    NODE_KIND(realExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    long EvalLong() override { return static_cast<long>(value); }
    long double EvalLongDouble() override { return value; }
    long double value = 0;
};

class eThis : public eExprWith0Operands {
public:
    NODE_CTOR(eThis, eExprWith0Operands)
    NODE_KIND(thisPtrExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    VarName* thisVar = nullptr;
};

// Nodes made by the semantic layer.

#define SEM_LEAF(C, K)                                                            \
    class C : public eExprWith0Operands {                                         \
    public:                                                                       \
        NODE_CTOR(C, eExprWith0Operands)                                          \
        NODE_KIND(K)                                                              \
        NODE_SEMANTIC                                                             \
        VarName* var = nullptr;                                                   \
    };
#define SEM_UNARY(C, K)                                                           \
    class C : public eExprWith1Operand {                                          \
    public:                                                                       \
        NODE_CTOR(C, eExprWith1Operand)                                           \
        NODE_KIND(K)                                                              \
        NODE_SEMANTIC                                                             \
        void* word1 = nullptr;                                                    \
        void* word2 = nullptr;                                                    \
    };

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

// Symbols resolved by the compiler itself; born checked.
class eResolvedSymbol : public eExprWith0Operands {
public:
    eResolvedSymbol(PgmObject* o, long f, long l, long c) : eExprWith0Operands(o, f, l, c)
    {
        flags |= 0x8C0;
    }
    NODE_KIND(resolvedSymbolExpr)
    NODE_SEMANTIC
    GenInfoHandle genInfo;
};
class eZeroResolvedSymbol : public eExprWith0Operands {
public:
    eZeroResolvedSymbol(PgmObject* o, long f, long l, long c) : eExprWith0Operands(o, f, l, c)
    {
        flags |= EF_Checked;
    }
    NODE_KIND(zeroResolvedSymbolExpr)
    NODE_SEMANTIC
    GenInfoHandle genInfo;
    int32_t extra = 0;
};
SEM_LEAF(eKillTemp, killTempExpr)
SEM_LEAF(eStaticCtorOrDtor, staticCtorDtorExpr)
SEM_LEAF(eOffsetExpr, offsetExpr)
class eLabelAddress : public eExprWith0Operands {
public:
    NODE_CTOR(eLabelAddress, eExprWith0Operands)
    NODE_KIND(labelAddressExpr)
    NODE_SEMANTIC
    int32_t label = 0;
};
SEM_UNARY(eLhsTemp, lhsTempExpr)
class eGenConv : public eExprWith1Operand {
public:
    NODE_CTOR(eGenConv, eExprWith1Operand)
    NODE_KIND(genConvExpr)
    NODE_SEMANTIC
    NODE_GENERATE
    void BeingSet() override;
    long EvalLong() override;
    long double EvalLongDouble() override;
    void* word1 = nullptr;
    void* word2 = nullptr;
};
// Address adjustments between a pointer to a derived class and a pointer
// to one of its bases.
class ePtrDtoB : public eExprWith1Operand {
public:
    NODE_CTOR(ePtrDtoB, eExprWith1Operand)
    NODE_KIND(ptrDtoBExpr)
    NODE_SEMANTIC
    void TakeAddress() override;
    void BeingSet() override;
    Type* ExtractOrigThisType() override;
    NODE_GENERATE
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
    NODE_KIND(ptrBtoDExpr)
    NODE_SEMANTIC
    void TakeAddress() override;
    void BeingSet() override;
    NODE_GENERATE
    void DontCheckForNull(uint8_t b) override;
    VarName* tempVar = nullptr;
    // The base's position, subtracted from the address.
    int32_t offset = 0;
};
SEM_UNARY(eVaStartExpr, vaStartExpr)

// A temporary: another name for its expression's value, or, without one,
// an object that needs storage of its own.
class eTemp : public eExprWith1OptionalOperand {
public:
    NODE_CTOR(eTemp, eExprWith1OptionalOperand)
    NODE_KIND(tempExpr)
    NODE_SEMANTIC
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
    VarName* tempVar = nullptr;
};

class eStateChangeExpr : public eExprWith0Operands {
public:
    NODE_CTOR(eStateChangeExpr, eExprWith0Operands)
    NODE_KIND(stateChangeExpr)
    NODE_SEMANTIC
    // The four state words, then the object (a variable or a temporary) and
    // the second pointer (a type or a chained state change), as made.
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
    Type* ofType = nullptr;
    TypeName* ofTypeName = nullptr;
};

class eColonExpr : public eExprWith2Operands {
public:
    NODE_CTOR(eColonExpr, eExprWith2Operands)
    NODE_KIND(colonExpr)
    NODE_SEMANTIC
};

#endif
