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
class Symbol;
class VarName;
class ClassType;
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

// The node flag word. Bits 0x1000000 and up (and 0x800000) mean different
// things on different node classes; each class names its own.
enum : uint32_t {
    EF_IsArithmeticConst = 0x1,
    EF_NotConstantExpr = 0x2,
    EF_OrigThisTypeForgotten = 0x4,
    EF_IsZeroConst = 0x8,
    EF_IsAddressConst = 0x10,
    EF_IsModifiable = 0x20,
    EF_IsLvalue = 0x40,
    EF_HasStorage = 0x80,
    EF_ParserMark = 0x100,      // set and read by the parser alone
    EF_HasSideEffects = 0x200,
    EF_IsAddressCalc = 0x400,
    EF_HasBeenChecked = 0x800,
    EF_IsGenerated = 0x1000,
    EF_UsedBeforeSetPending = 0x2000,
    EF_NoAccessCheck = 0x4000,
    EF_DtorCallsBuilt = 0x20000,
    EF_ValueDiscarded = 0x80000,
    // Kept only while every operand carries it too.
    EF_AllOperandsMark = 0x100000,
    EF_AddressTaken = 0x200000,
    EF_ForceOperatorLookup = 0x400000,
    // Identifiers.
    EF_IsLocalOfCurrentFunction = 0x800000,
    EF_ExactScopeLookup = 0x1000000,
    EF_IsExplicitlyQualified = 0x2000000,
    EF_IsMemberDesignator = 0x4000000,
    EF_ViaVirtualBase = 0x8000000,
    EF_IsDestructorName = 0x10000000,
    EF_Marked = 0x20000000,     // the parser's member mark of the name's token
    EF_NamesMain = 0x40000000,
    EF_HasPresetType = 0x80000000,
    // A member identifier of `.` or `->` whose object's type is known: a
    // member function is then called without virtual dispatch.
    EF_ObjectTypeKnown = 0x2000000,
    // Other classes.
    EF_ImplicitAddress = 0x1000000,   // address-of: taken implicitly of a function
    EF_OffsetInBytes = 0x1000000,     // + and -: the offset is already in bytes
    EF_IsInitAssign = 0x1000000,      // assignment: an initialisation
    EF_NoNullTest = 0x1000000,        // pointer adjustments: the pointer is not null
    EF_Global = 0x1000000,            // ::new and ::delete
    EF_ArrayDelete = 0x2000000,       // delete[]
    EF_IsRealTemp = 0x4000000,        // a temporary with storage of its own
    EF_BindsReference = 0x4000000,    // assignment: binds a reference member
    EF_StateRequest = 0x8000,         // state change: asked for by a flag byte
    EF_ThroughVirtualBase = 0x8000,   // derived to base: reached through a virtual base
    EF_StateVar = 0x40000000          // state change: names its object
};

// Context bits: what a parent tells an operand about how its value is used.
enum : long {
    CX_DefaultArgument = 0x2,
    CX_MemberSelection = 0x8,
    CX_KeepReference = 0x10,
    CX_NoValueLoad = 0x20,
    CX_AssignTarget = 0x40,
    CX_UpdateTarget = 0x80,
    CX_AddressOfOperand = 0x100,
    CX_ConditionContext = 0x200,
    CX_AddressWanted = 0x400,
    CX_DeadOperand = 0x800,
    CX_CalleeName = 0x1000,
    CX_TargetRead = 0x2000,
    CX_ArrowOperand = 0x8000,
    CX_SizeofOperand = 0x10000,
    CX_OperandValue = 0x40000,
    PassThroughMask = 0x38807,
    // The contexts in which a function name stays a name and does not
    // decay to its address.
    CX_KeepsFunctionName = CX_ArrowOperand | CX_CalleeName | CX_AddressOfOperand | CX_MemberSelection
};

// Node kinds answered by WhatAmI.
enum ExprKind : int {
    commaExpr, assignExpr, conditionalExpr, logicalAndExpr, logicalOrExpr, bitwiseAndExpr,
    bitwiseOrExpr, bitwiseXorExpr, notEqualExpr, equalExpr, lessExpr, lessEqualExpr,
    greaterExpr, greaterEqualExpr, leftShiftExpr, rightShiftExpr, addExpr, subExpr, multExpr,
    divExpr, modExpr, memPtrExpr, memRefExpr, castExpr, typeCastExpr, unaryPlusExpr,
    unaryMinusExpr, logNotExpr, onesCompExpr, throwExpr, indirectExpr, addressExpr, preIncExpr,
    preDecExpr, postIncExpr, postDecExpr, indexExpr, callExpr, typeSizeExpr, exprSizeExpr,
    allocExpr, deallocExpr, identifierExpr, arrowExpr, dotExpr, stringExpr, wideStringExpr,
    integerExpr, realExpr, thisPtrExpr, resolvedSymbolExpr, zeroResolvedSymbolExpr, tempExpr,
    lhsTempExpr, genConvExpr, ptrDtoBExpr, ptrBtoDExpr, copyExpr = 59, stateChangeExpr,
    killTempExpr, assignAddExpr, assignSubExpr, assignMultExpr, assignDivExpr, assignModExpr,
    assignAndExpr, assignOrExpr, assignXorExpr, assignLSExpr, assignRSExpr,
    staticCtorOrDtorExpr, offsetExpr, labelAddressExpr, offsetOfExpr, vaStartExpr, colonExpr
};

// Address information of a node, prepared before generation; counted.
#include "gen/ilinfo.hpp"
typedef CountedHandle<ILAddrInfo> ILAddrInfoHandle;

// The side record: made on the first non-empty store.
struct ExprSideRecord : FeObject {
    eExprHandle resultTemp, constructedTemp, stateChange, destructorCall;
};

class eExpr {
public:
    FE_CLASS_ALLOC(eExpr)
    eExpr(PgmObject* owner, long file, long line, long column);
    eExpr(const eExpr&) = delete;
    // Member-wise assignment of duplication: handles share their nodes, a
    // side record is copied into a record of the node's own.
    eExpr& operator=(const eExpr& other);

    virtual eExpr* FuncId();
    virtual eExpr* FuncPtr();
    virtual int FindPtrToMemFunc(class ExprList& args, eExprHandle& result);
    virtual void TakeAddress();
    virtual int CheckAddressOfLocal(uint8_t addressTaken);
    virtual void BeingSet();
    virtual void SetAddressCalc();
    virtual void ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&);
    virtual void ForgetOrigThisType();
    virtual Type* ExtractOrigThisType();
    virtual void ExtractThis(eExprHandle& h);
    virtual ClassType* ExtractThisQualifier();
    virtual VarName* GetBitField();
    virtual void Semantic(long flags, eExprHandle& result) = 0;
    // True exactly when no rank array is given (the built-in candidates).
    virtual int ConvertClassOperands(int* ranks, FuncName** funcs);
    virtual NameTableEntry* OperatorFuncName();
    virtual uint8_t HasTwoOperatorForms();
    virtual int OperatorToken();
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
    virtual Symbol* ExprTemplateArg();
    virtual int HasConstructedTemp(eTemp* temp, eExpr*& holder);
    virtual int TypeOfObjectIsKnown();
    // Whether the node's address is that of an automatic or register variable.
    int IsAddressOfAutomatic();
    virtual eExprHandle& ExprOperand();
    virtual eExprHandle& LhsOperand();
    virtual eExprHandle& RhsOperand();
    virtual int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t);
    virtual void DontCheckForNull(uint8_t);
    virtual int WhatAmI() = 0;
    virtual uint8_t IsMarkedAddress();
    virtual ~eExpr();

    // Reports message n at the node's file and line.
    void error(int n, const char* ins1 = nullptr, const char* ins2 = nullptr,
               const char* ins3 = nullptr);
    // The used-before-set check of an identifier operand whose value is read.
    void CheckUsedBeforeSet();
    // "%s %s" of message text n and the operator's spelling.
    const char* PrintOpWithPrefix(int n);
    // The node's type for messages, through its typedef name.
    const char* PrintType();

    void SetFlag(uint32_t f) { flags |= f; }
    void ClearFlag(uint32_t f) { flags &= ~f; }
    bool TestFlag(uint32_t f) const { return (flags & f) != 0; }
    bool IsArithmeticConst() const { return TestFlag(EF_IsArithmeticConst); }
    bool IsZeroConst() const { return TestFlag(EF_IsZeroConst); }
    bool IsAddressConst() const { return TestFlag(EF_IsAddressConst); }
    bool IsModifiable() const { return TestFlag(EF_IsModifiable); }
    bool IsLvalue() const { return TestFlag(EF_IsLvalue); }
    bool HasStorage() const { return TestFlag(EF_HasStorage); }
    bool HasSideEffects() const { return TestFlag(EF_HasSideEffects); }
    bool HasBeenChecked() const { return TestFlag(EF_HasBeenChecked); }
    bool IsGenerated() const { return TestFlag(EF_IsGenerated); }
    // Steps 1 and 2 of every check: false when the node was checked before.
    bool BeginCheck()
    {
        if (HasBeenChecked())
            return false;
        SetFlag(EF_HasBeenChecked);
        return true;
    }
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
    // Generates the node when generation is enabled (trees the front end
    // builds and checks itself).
    void Gen(GenKind kind, long label1, long label2);
    // Generates the state-change node and destructor calls for effect.
    void GenDestructorCalls();
    // Generates the node through a temporary so that its destructor calls
    // run before the value is used.
    void GenWithDtorCall(GenKind kind, long label1, long label2);
    // The alias object of the node's address, and its number.
    ILObject* FindILObject();
    long ILObjNumber();

    int32_t useCount;
    uint32_t flags;
    Type* type;
    TypeName* typeName;
    PgmObjectHandle owner;
    int32_t line;
    uint16_t file;
    uint16_t column;
    eExprHandle latestDup;
    ILAddrInfoHandle ILAddrExpr;
    ExprSideRecord* sideRecord;

private:
    void SetSide(int which, eExpr* n);
};

// The existing duplicate of a node since the last ClearExpr, else a new one.
eExpr* DupOnce(eExpr* node, PgmObject* owner, long file, long line);
// A complete new copy of a tree at the owner and position.
eExpr* DupTree(eExpr* node, PgmObject* owner, long file, long line);

// Checks the operand in its own handle with the given context; false when
// it has no type afterwards (its check failed and was reported).
bool CheckOperand(eExprHandle& h, long flags);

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
    // Empties the list, then appends a link for every element of the
    // source holding the same node (nodes are shared, not copied).
    ExprList& operator=(const ExprList& source);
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
    int CheckAddressOfLocal(uint8_t addressTaken) override;
    void SetAddressCalc() override;
    void ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&) override;
    void BldDestructorCalls(eExprHandle& result) override;
    void SetPosition(long file, long line, long column) override;
    void ClearExpr() override;
    void ResetSemanticFlag() override;
    Symbol* ExprTemplateArg() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& holder) override;
    int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) override;
    eExprHandle& ExprOperand() override { return expr; }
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
    int HasConstructedTemp(eTemp* temp, eExpr*& holder) override;
    int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) override;
    eExprHandle& ExprOperand() override { return expr; }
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
    Symbol* ExprTemplateArg() override;
    int HasConstructedTemp(eTemp* temp, eExpr*& holder) override;
    int Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) override;
    eExprHandle& LhsOperand() override { return lhs; }
    eExprHandle& RhsOperand() override { return rhs; }
    // Release order: rhs, then lhs.
    eExprHandle lhs, rhs;
};

class eExprWith3Operands : public eExpr {
public:
    using eExpr::eExpr;
};

// The expression grammar's entry points used by the driver.
void ParseAssignExpr(eExprHandle& result);
void ParseCommaExpr(eExprHandle& result);

#endif
