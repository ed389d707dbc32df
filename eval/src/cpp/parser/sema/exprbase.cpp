// The expression-node base: construction, assignment for duplication,
// destruction, the default bodies of the node operations, reporting at a
// node's position and the used-before-set check.
#include "cxxexpr.hpp"
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/diag.hpp"
#include "base/msgtext.hpp"
#include "base/textbuf.hpp"
#include "parse/enodes.hpp"

#include <cstring>

// Holds the state and the fallback behavior that expression nodes inherit. The fallbacks come in
// two sorts: harmless answers (null, 0, -1 or an empty body) for questions a node class may
// ignore, and NODE_FAIL for operations that make sense only where a derived class supplies them.
// The operand-count bases then pass address calculation and parameter replacement down to their
// operands, so a walk ends at nodes that keep the empty defaults. Side results such as temporaries
// and state changes live in a record that is allocated on first use and owned by one node.
#define NODE_FAIL() feAssertFail("FALSE", __FILE__, __LINE__)

eExpr::eExpr(PgmObject* o, long f, long l, long c)
    : useCount(0), flags(EF_AllOperandsMark), type(nullptr), typeName(nullptr), owner(o),
      line(static_cast<int32_t>(l)), file(static_cast<uint16_t>(f)),
      column(static_cast<uint16_t>(c)), sideRecord(nullptr)
{
    // A line of 0 or less marks the node as generated. A node made by Copy in exprdup.cpp gets
    // this flag from its source instead, because the assignment that follows construction
    // overwrites flags.
    if (l <= 0)
        flags |= EF_IsGenerated;
}

eExpr& eExpr::operator=(const eExpr& o)
{
    // Without this test, self-assignment would delete the side record and then go on using it.
    if (&o == this)
        return *this;
    owner = o.owner;
    latestDup = o.latestDup;
    ILAddrExpr = o.ILAddrExpr;
    if (o.sideRecord) {
        // The record is owned by one node, so the target gets its own; only the nodes behind the
        // four handles are shared. The new record is filled before the old one is deleted.
        ExprSideRecord* r = new ExprSideRecord;
        r->resultTemp = o.sideRecord->resultTemp;
        r->constructedTemp = o.sideRecord->constructedTemp;
        r->stateChange = o.sideRecord->stateChange;
        r->destructorCall = o.sideRecord->destructorCall;
        delete sideRecord;
        sideRecord = r;
    } else {
        delete sideRecord;
        sideRecord = nullptr;
    }
    line = o.line;
    file = o.file;
    column = o.column;
    // The use count is copied like any other field, although no handle holds the target on the
    // source's behalf. Whoever assigns to a fresh node must set it back to 0, as Copy in
    // exprdup.cpp does.
    useCount = o.useCount;
    flags = o.flags;
    type = o.type;
    typeName = o.typeName;
    return *this;
}

// The side record goes first (its handles from the last to the first),
// then the address information, the latest duplicate and the owner.
eExpr::~eExpr()
{
    delete sideRecord;
    sideRecord = nullptr;
}

// Slots are 0 result temporary, 1 constructed temporary, 2 state change, and any other number the
// destructor call. Asking creates the record, so use this to store and SideGet to test.
eExprHandle& eExpr::Side(int which)
{
    if (!sideRecord)
        sideRecord = new ExprSideRecord;
    switch (which) {
    case 0: return sideRecord->resultTemp;
    case 1: return sideRecord->constructedTemp;
    case 2: return sideRecord->stateChange;
    default: return sideRecord->destructorCall;
    }
}

// Never allocates: a node without a record answers null, just as an empty slot does.
eExpr* eExpr::SideGet(int which) const
{
    if (!sideRecord)
        return nullptr;
    switch (which) {
    case 0: return sideRecord->resultTemp.get();
    case 1: return sideRecord->constructedTemp.get();
    case 2: return sideRecord->stateChange.get();
    default: return sideRecord->destructorCall.get();
    }
}

void eExpr::error(int n, const char* ins1, const char* ins2, const char* ins3)
{
    ::error(n, file, line, ins1, ins2, ins3);
}

// The pending flag is cleared at the end, so a second call returns at once. Only an identifier may
// carry the flag, which is what makes the cast valid.
void eExpr::CheckUsedBeforeSet()
{
    if (!TestFlag(EF_UsedBeforeSetPending))
        return;
    FE_ASSERT(WhatAmI() == identifierExpr);
    if (VarName* v = static_cast<eIdentifier*>(this)->var)
        if (!(v->kind & (SK_AddressTaken | SK_Set)))
            v->kind |= SK_Set;
    ClearFlag(EF_UsedBeforeSetPending);
}

const char* eExpr::PrintOpWithPrefix(int n)
{
    const char* prefix = Text(n);
    const char* spelling = TokString(OperatorToken());
    size_t a = prefix ? std::strlen(prefix) : 0;
    size_t b = spelling ? std::strlen(spelling) : 0;
    // The 2 extra bytes are the space and the terminating zero. With a prefix of 5 and a spelling
    // of 2 characters, 9 bytes are taken: the space at 5, the spelling at 6 and 7, the zero at 8.
    // A null prefix or spelling counts as length 0, but the space stays.
    char* text = opTextBuf.Allocate(a + b + 2);
    if (a)
        std::memcpy(text, prefix, a);
    text[a] = ' ';
    if (b)
        std::memcpy(text + a + 1, spelling, b);
    text[a + 1 + b] = '\0';
    return text;
}

const char* eExpr::PrintType()
{
    FE_ASSERT(type != nullptr);
    return Type::Print(type, typeName, nullptr, owner.get());
}

bool CheckOperand(eExprHandle& h, long flags)
{
    FE_ASSERT(isValidHandle(h));
    // Semantic receives the handle as well as the node, so the outcome is read from h again and
    // not from the node it held before. An operand left without a type counts as failed.
    h->Semantic(flags, h);
    return h && h->type;
}

// Default bodies.

eExpr* eExpr::FuncId() { return nullptr; }
eExpr* eExpr::FuncPtr()
{
    if (!type)
        return nullptr;
    // One qualifier layer is removed before the test, so a const pointer still qualifies.
    Type* t = type->IsQualType() ? static_cast<TypeWithSubType*>(type)->SubType() : type;
    return t && (t->IsPtrType() || t->IsRefType()) ? this : nullptr;
}
int eExpr::FindPtrToMemFunc(ExprList&, eExprHandle&) { return 0; }
void eExpr::TakeAddress() {}
void eExpr::BeingSet() {}
void eExpr::SetAddressCalc() {}
void eExpr::ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&) {}
void eExpr::ForgetOrigThisType() {}
Type* eExpr::ExtractOrigThisType()
{
    // Before checking, type may still be null, so callers must run Semantic first.
    FE_ASSERT(HasBeenChecked());
    return type;
}
void eExpr::ExtractThis(eExprHandle&) {}
ClassType* eExpr::ExtractThisQualifier() { return nullptr; }
VarName* eExpr::GetBitField() { return nullptr; }
// Answers 1 only when the caller passes no ranks array.
int eExpr::ConvertClassOperands(int* ranks, FuncName**) { return ranks == nullptr; }
NameTableEntry* eExpr::OperatorFuncName() { return OpName(OperatorToken(), nullptr); }
uint8_t eExpr::HasTwoOperatorForms() { return 0; }
int eExpr::OperatorToken() { NODE_FAIL(); }
const char* eExpr::OperatorSpelling() { return TokString(OperatorToken()); }
void eExpr::Generate(GenKind, long, long) { NODE_FAIL(); }
void eExpr::SetILInfoForConstantAddrFolding() {}
long eExpr::EvalLong() { NODE_FAIL(); }
long double eExpr::EvalLongDouble() { NODE_FAIL(); }
long eExpr::CalcOffsetOf() { return -1; }
void eExpr::BitwiseWarning(long, long, long) {}
// Reached by a node class that has no DupExpr of its own; exprdup.cpp defines them class by class.
eExpr* eExpr::DupExpr(PgmObject*, long, long) { NODE_FAIL(); }
Symbol* eExpr::ExprTemplateArg() { return nullptr; }
int eExpr::TypeOfObjectIsKnown() { return 0; }
eExprHandle& eExpr::ExprOperand() { NODE_FAIL(); }
eExprHandle& eExpr::LhsOperand() { NODE_FAIL(); }
eExprHandle& eExpr::RhsOperand() { NODE_FAIL(); }
int eExpr::Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) { return 0; }
void eExpr::DontCheckForNull(uint8_t) {}
uint8_t eExpr::IsMarkedAddress() { return 0; }

// Operand-count bases: address calculation, the intermediate-code walk
// and parameter replacement pass on to operands.

namespace {

eExpr* required(const eExprHandle& h)
{
    FE_ASSERT(h.get() != nullptr);
    return h.get();
}

} // namespace

void eExprWith1Operand::SetAddressCalc() { required(expr)->SetAddressCalc(); }
// The unnamed handle is the one that holds this node. The operand is given its own handle, expr,
// so that it can be replaced in place.
void eExprWith1Operand::ReplaceParmsWithArgs(eCallExpr* c, FuncName* f, eExprHandle&)
{
    required(expr)->ReplaceParmsWithArgs(c, f, expr);
}

void eExprWith1OptionalOperand::SetAddressCalc() { required(expr)->SetAddressCalc(); }
void eExprWith1OptionalOperand::ReplaceParmsWithArgs(eCallExpr* c, FuncName* f, eExprHandle&)
{
    if (expr)
        expr->ReplaceParmsWithArgs(c, f, expr);
}

void eExprWith2Operands::SetAddressCalc()
{
    // Both operands are tested before either is changed.
    eExpr* l = required(lhs);
    eExpr* r = required(rhs);
    l->SetAddressCalc();
    r->SetAddressCalc();
}
void eExprWith2Operands::ReplaceParmsWithArgs(eCallExpr* c, FuncName* f, eExprHandle&)
{
    required(lhs)->ReplaceParmsWithArgs(c, f, lhs);
    required(rhs)->ReplaceParmsWithArgs(c, f, rhs);
}

// The compound assignments make their binary node; the plain assignment
// has none.
eExpr* eAssignExpr::CreateRhsExpr(PgmObject*, long, long) { NODE_FAIL(); }
