// Expression nodes: the counted node base, its handle, the expression
// list and the operand-count bases.
#ifndef CXXEXPR_HPP
#define CXXEXPR_HPP

#include "base/festore.hpp"
#include "cxxhandl.hpp"
#include "cxxobj.hpp"

#include <cstdint>

class Type;
struct NameTableEntry;
class TypeName;
class PgmObject;
class FuncName;
class eExpr;
class eTemp;
class eCallExpr;
typedef CountedHandle<eExpr> eExprHandle;

// What a node's Generate leaves on the engine's value stack.
enum GenKind {
    NO_LOAD = 0,
    LOAD_VALUE = 1,
    LOAD_ADDRESS = 2,
    LOAD_OBJECT_ADDRESS = 3,
    LOAD_CONDITION = 4,
    STORE_VALUE = 5,
    LOAD_BASE_ADDRESS = 6
};

// The flag word of a node.
enum : uint32_t {
    EF_Constant = 0x1,
    EF_NotFolded = 0x2,
    EF_Zero = 0x8,
    EF_TemplateAddr = 0x10,
    EF_Modifiable = 0x20,
    EF_Lvalue = 0x40,
    EF_Bound = 0x80,
    EF_Assignable = 0x100,
    EF_HasSideEffects = 0x200,
    EF_Scaled = 0x400,
    EF_Checked = 0x800,
    EF_Generated = 0x1000,
    EF_NoAccessCheck = 0x4000,
    EF_StateRequest = 0x8000,
    EF_DtorsBuilt = 0x20000,
    EF_Constructed = 0x100000,
    EF_AddressTaken = 0x200000,
    EF_Global = 0x1000000,
    EF_ArrayDelete = 0x2000000,
    EF_Qualified = 0x3000000,
    EF_RealTemp = 0x4000000,
    EF_Destructor = 0x10000000,
    EF_Marked = 0x20000000,
    EF_StateVar = 0x40000000,
    EF_TypeName = 0x80000000
};

// Node kinds answered by WhatAmI.
enum ExprKind : int {
    commaExpr, assignExpr, conditionalExpr, logicalAndExpr, logicalOrExpr, bitAndExpr,
    bitOrExpr, bitXorExpr, neExpr, eqExpr, ltExpr, leExpr, gtExpr, geExpr, lshiftExpr,
    rshiftExpr, addExpr, subExpr, multExpr, divExpr, modExpr, memPtrExpr, memRefExpr, castExpr,
    typeCastExpr, unaryPlusExpr, unaryMinusExpr, logNotExpr, onesCompExpr, throwExpr,
    indirectExpr, addressExpr, preIncExpr, preDecExpr, postIncExpr, postDecExpr, indexExpr,
    callExpr, typeSizeExpr, exprSizeExpr, allocExpr, deallocExpr, identifierExpr, ptrQualExpr,
    dotExpr, stringExpr, wideStringExpr, integerExpr, realExpr, thisPtrExpr, resolvedSymbolExpr,
    zeroResolvedSymbolExpr, tempExpr, lhsTempExpr, genConvExpr, ptrDtoBExpr, ptrBtoDExpr,
    copyExpr = 59, stateChangeExpr, killTempExpr, assignAddExpr, assignSubExpr, assignMultExpr,
    assignDivExpr, assignModExpr, assignAndExpr, assignOrExpr, assignXorExpr, assignLSExpr,
    assignRSExpr, staticCtorDtorExpr, offsetExpr, labelAddressExpr, offsetOfExpr, vaStartExpr,
    colonExpr
};

// Address information of a node, prepared before generation; counted.
#include "gen/ilinfo.hpp"
typedef CountedHandle<ILAddrInfo> ILAddrInfoHandle;

// The side record: made on the first non-empty store.
struct ExprSideInfo : FeObject {
    eExprHandle resultTemp, constructedTemp, stateChange, destructorCall;
};

class eExpr {
public:
    FE_CLASS_ALLOC(eExpr)
    eExpr(PgmObject* owner, long file, long line, long column);

    // The 44 operations, in their fixed order.
    virtual long FuncId();
    virtual eExpr* FuncPtr();
    virtual int FindPtrToMemFunc(class ExprList& args, eExprHandle& result);
    virtual void TakeAddress();
    virtual int CheckAddressOfLocal(uint8_t);
    virtual void BeingSet();
    virtual void SetAddressCalc();
    virtual void ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&);
    virtual void ForgetOrigThisType();
    virtual Type* ExtractOrigThisType();
    virtual void ExtractThis(eExprHandle&);
    virtual long ExtractThisQualifier();
    virtual long GetBitField();
    virtual void Semantic(long flags, eExprHandle& result) = 0;
    virtual int ConvertClassOperands(long, int flag, long);
    virtual NameTableEntry* OperatorName();
    virtual int HasUnaryAndBinaryForm();
    virtual int OperatorCode();
    virtual const char* OperatorSpelling();
    virtual void BldDestructorCalls(eExprHandle& result);
    virtual void Generate(GenKind kind, long, long);
    virtual void SetILInfoForConstantAddrFolding();
    virtual long EvalLong();
    virtual long double EvalLongDouble();
    virtual long CalcOffsetOf();
    virtual void SetPosition(long file, long line, long column);
    virtual void BitwiseWarning(long, long, long);
    virtual eExpr* DupExpr(PgmObject* owner, long file, long line);
    virtual void ClearExpr();
    virtual void ResetSemanticFlag();
    virtual long ExprTemplateArg();
    virtual int HasConstructedTemp(eTemp* temp, eExpr*& node);
    virtual int TypeOfObjectIsKnown();
    virtual eExprHandle* OperandHandle();
    virtual eExprHandle* LeftHandle();
    virtual eExprHandle* RightHandle();
    virtual int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t);
    virtual void DontCheckForNull(uint8_t);
    virtual int WhatAmI() = 0;
    virtual uint32_t FlagQuery();
    virtual void Unused1();
    virtual void Unused2();
    virtual void Unused3();
    virtual ~eExpr();

    void SetFlag(uint32_t f) { flags |= f; }
    void ClearFlag(uint32_t f) { flags &= ~f; }
    bool TestFlag(uint32_t f) const { return (flags & f) != 0; }
    bool HasBeenChecked() const { return TestFlag(EF_Checked); }
    // Side-record handles.
    eExprHandle& Side(int which);
    eExpr* SideGet(int which) const;
    // The side record's nodes: NULL when the node has no record or the
    // field is empty. Storing NULL into a node without a record makes none.
    eExpr* ResultTempNode() const { return SideGet(0); }
    eExpr* ConstructedTemp() const { return SideGet(1); }
    eExpr* StateChange() const { return SideGet(2); }
    eExpr* DestructorCall() const { return SideGet(3); }
    void ResultTempNode(eExpr* n) { SetSide(0, n); }
    void ConstructedTemp(eExpr* n) { SetSide(1, n); }
    void StateChange(eExpr* n) { SetSide(2, n); }
    void DestructorCall(eExpr* n) { SetSide(3, n); }
    // The temporary that receives this node's value, or NULL.
    eTemp* ResultTemp();
    // Folds this node's own side records into the destructor-call list.
    void CompleteDestructorCalls(eExprHandle& list);

    int32_t useCount;
    uint32_t flags;
    Type* type;
    TypeName* typeName;
    PgmObjectHandle owner;
    int32_t line;
    int16_t file;
    int16_t column;
    eExprHandle latestDup;
    ILAddrInfoHandle ILAddrExpr;
    ExprSideInfo* sideInfo;

private:
    void SetSide(int which, eExpr* n);
};

// True when h holds a node whose use count lies in 0..999999.
bool isValidHandle(const eExprHandle& h);

// Adds or drops one use held through a plain pointer.
inline void RetainNode(eExpr* e)
{
    if (e) {
        FE_ASSERT(e->useCount >= 0);
        ++e->useCount;
    }
}
inline void ReleaseNode(eExpr* e)
{
    if (!e)
        return;
    FE_ASSERT(e->useCount > 0);
    if (--e->useCount == 0) {
        e->useCount = -1;
        delete e;
    }
}

// An ordered list of expression handles.
class ExprList {
public:
    struct Link {
        FE_CLASS_ALLOC(Link)
        Link* next;
        eExprHandle expr;
    };
    ExprList() = default;
    ExprList(const ExprList&) = delete;
    ExprList& operator=(const ExprList&) = delete;
    ~ExprList() { clear(); }
    void append(eExpr* e);
    void prepend(eExpr* e);
    eExpr* first();
    eExpr* next();
    void clear();
    void move(ExprList& source);
    bool empty() const { return head == nullptr; }
    int count() const;

    Link* head = nullptr;
    Link* cursor = nullptr;
};

class eExprWith0Operands : public eExpr {
public:
    using eExpr::eExpr;
};

class eExprWith1Operand : public eExpr {
public:
    using eExpr::eExpr;
    int CheckAddressOfLocal(uint8_t b) override;
    void SetAddressCalc() override;
    void ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&) override;
    void BldDestructorCalls(eExprHandle& result) override;
    void SetPosition(long file, long line, long column) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    long ExprTemplateArg() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& node) override;
    int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) override;
    eExprHandle* OperandHandle() override { return &expr; }
    eExprHandle expr;
};

class eExprWith1OptionalOperand : public eExpr {
public:
    using eExpr::eExpr;
    void SetAddressCalc() override;
    void ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&) override;
    void BldDestructorCalls(eExprHandle& result) override;
    void SetPosition(long file, long line, long column) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& node) override;
    int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) override;
    eExprHandle* OperandHandle() override { return &expr; }
    eExprHandle expr;
};

class eExprWith2Operands : public eExpr {
public:
    using eExpr::eExpr;
    void SetAddressCalc() override;
    void ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&) override;
    void BldDestructorCalls(eExprHandle& result) override;
    void SetPosition(long file, long line, long column) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    long ExprTemplateArg() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& node) override;
    int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) override;
    eExprHandle* LeftHandle() override { return &left; }
    eExprHandle* RightHandle() override { return &right; }
    eExprHandle left, right;
};

class eExprWith3Operands : public eExpr {
public:
    using eExpr::eExpr;
};

// The expression grammar's entry points used by the driver.
void ParseAssignExpr(eExprHandle& result);
void ParseCommaExpr(eExprHandle& result);

#endif
