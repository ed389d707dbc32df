// The expression node base: construction, the default bodies of its
// operations, the side record, the expression list and the tree walks of
// the operand-count bases.
#include "../cxxexpr.hpp"
#include "../cxxcurs.hpp"
#include "../cxxtype.hpp"
#include "../base/msgtext.hpp"

#define NODE_FAIL(what) feAssertFail(what, __FILE__, __LINE__)

eExpr::eExpr(PgmObject* o, long f, long l, long c)
    : useCount(0), flags(EF_Constructed), type(nullptr), typeName(nullptr), owner(o),
      line(static_cast<int32_t>(l)), file(static_cast<int16_t>(f)),
      column(static_cast<int16_t>(c)), sideInfo(nullptr)
{
    if (l <= 0)
        flags |= EF_Generated;
}

eExpr::~eExpr()
{
    delete sideInfo;
    sideInfo = nullptr;
}

eExprHandle& eExpr::Side(int which)
{
    if (!sideInfo)
        sideInfo = new ExprSideInfo;
    switch (which) {
    case 0: return sideInfo->resultTemp;
    case 1: return sideInfo->constructedTemp;
    case 2: return sideInfo->stateChange;
    default: return sideInfo->destructorCall;
    }
}

eExpr* eExpr::SideGet(int which) const
{
    if (!sideInfo)
        return nullptr;
    switch (which) {
    case 0: return sideInfo->resultTemp.get();
    case 1: return sideInfo->constructedTemp.get();
    case 2: return sideInfo->stateChange.get();
    default: return sideInfo->destructorCall.get();
    }
}

long eExpr::FuncId() { return 0; }
eExpr* eExpr::FuncPtr()
{
    if (type && (type->IsFuncType() || (type->IsPtr() &&
                 static_cast<TypeWithSubType*>(type)->SubType() &&
                 static_cast<TypeWithSubType*>(type)->SubType()->IsFuncType())))
        return this;
    return nullptr;
}
int eExpr::FindPtrToMemFunc(ExprList&, eExprHandle&) { return 0; }
void eExpr::TakeAddress() {}
int eExpr::CheckAddressOfLocal(uint8_t) { return 0; }
void eExpr::BeingSet() {}
void eExpr::SetAddressCalc() {}
void eExpr::ReplaceParmsWithArgs(eCallExpr*, FuncName*, eExprHandle&) {}
void eExpr::ForgetOrigThisType() {}
Type* eExpr::ExtractOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    return type;
}
void eExpr::ExtractThis(eExprHandle&) {}
long eExpr::ExtractThisQualifier() { return 0; }
long eExpr::GetBitField() { return 0; }
int eExpr::ConvertClassOperands(long, int flag, long) { return flag == 0 ? 1 : 0; }
NameTableEntry* eExpr::OperatorName() { return OpName(OperatorCode(), nullptr); }
int eExpr::HasUnaryAndBinaryForm() { return 0; }
int eExpr::OperatorCode() { NODE_FAIL("no operator code"); }
const char* eExpr::OperatorSpelling() { return TokString(OperatorCode()); }
void eExpr::Generate(GenKind, long, long) { NODE_FAIL("no generation body"); }
void eExpr::SetILInfoForConstantAddrFolding() {}
long eExpr::EvalLong() { NODE_FAIL("no constant value"); }
long double eExpr::EvalLongDouble() { NODE_FAIL("no constant value"); }
long eExpr::CalcOffsetOf() { return -1; }
void eExpr::SetPosition(long f, long l, long c)
{
    if (f >= 0) {
        file = static_cast<int16_t>(f);
        line = static_cast<int32_t>(l);
        column = static_cast<int16_t>(c);
    }
    for (int which = 1; which <= 2; ++which)
        if (eExpr* e = SideGet(which)) {
            e->owner = owner.get();
            e->SetPosition(f, l, c);
        }
}
void eExpr::BitwiseWarning(long, long, long) {}
eExpr* eExpr::DupExpr(PgmObject*, long, long) { NODE_FAIL("no duplicate body"); }
void eExpr::ClearExpr()
{
    latestDup.clear();
    for (int which = 1; which <= 2; ++which)
        if (eExpr* e = SideGet(which))
            e->ClearExpr();
}
void eExpr::ResetSemanticFlag() { flags &= ~EF_Checked; }
long eExpr::ExprTemplateArg() { return 0; }
int eExpr::HasConstructedTemp(eTemp* temp, eExpr*& node)
{
    eExpr* c = SideGet(1);
    if (!c)
        return 0;
    if (c != reinterpret_cast<eExpr*>(temp))
        return 1;
    node = this;
    return 0;
}
int eExpr::TypeOfObjectIsKnown() { return 0; }
eExprHandle* eExpr::OperandHandle() { NODE_FAIL("no operand"); }
eExprHandle* eExpr::LeftHandle() { NODE_FAIL("no left operand"); }
eExprHandle* eExpr::RightHandle() { NODE_FAIL("no right operand"); }
int eExpr::Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t) { return 0; }
void eExpr::DontCheckForNull(uint8_t) {}
uint32_t eExpr::FlagQuery() { return 0; }
void eExpr::Unused1() { NODE_FAIL("FALSE"); }
void eExpr::Unused2() { NODE_FAIL("FALSE"); }
void eExpr::Unused3() { NODE_FAIL("FALSE"); }

bool isValidHandle(const eExprHandle& h)
{
    return h.get() && h->useCount >= 0 && h->useCount < 1000000;
}

// The expression list.

void ExprList::append(eExpr* e)
{
    Link* l = new Link;
    l->next = nullptr;
    l->expr = e;
    if (!head) {
        head = cursor = l;
        return;
    }
    Link* last = cursor ? cursor : head;
    while (last->next)
        last = last->next;
    last->next = l;
    cursor = l;
}

void ExprList::prepend(eExpr* e)
{
    Link* l = new Link;
    l->next = head;
    l->expr = e;
    head = cursor = l;
}

eExpr* ExprList::first()
{
    cursor = head;
    return head ? head->expr.get() : nullptr;
}

eExpr* ExprList::next()
{
    if (cursor)
        cursor = cursor->next;
    return cursor ? cursor->expr.get() : nullptr;
}

void ExprList::clear()
{
    while (head) {
        Link* l = head;
        head = l->next;
        delete l;
    }
    cursor = nullptr;
}

void ExprList::move(ExprList& source)
{
    if (&source == this)
        return;
    clear();
    head = source.head;
    cursor = source.cursor;
    source.head = source.cursor = nullptr;
}

int ExprList::count() const
{
    int n = 0;
    for (Link* l = head; l; l = l->next)
        ++n;
    return n;
}

// Tree walks of the operand-count bases: each passes the operation on to
// its operands besides its own effect on the node.

namespace {

eExpr* required(const eExprHandle& h)
{
    FE_ASSERT(h.get() != nullptr);
    return h.get();
}

int hasTemp(eExpr* self, eExpr* operand, eTemp* temp, eExpr*& node)
{
    if (self->eExpr::HasConstructedTemp(temp, node))
        return 1;
    return operand ? operand->HasConstructedTemp(temp, node) : 0;
}

} // namespace

int eExprWith1Operand::CheckAddressOfLocal(uint8_t b) { return required(expr)->CheckAddressOfLocal(b); }
void eExprWith1Operand::SetAddressCalc() { required(expr)->SetAddressCalc(); }
void eExprWith1Operand::ReplaceParmsWithArgs(eCallExpr* c, FuncName* f, eExprHandle&)
{
    required(expr)->ReplaceParmsWithArgs(c, f, expr);
}
void eExprWith1Operand::SetPosition(long f, long l, long c)
{
    eExpr::SetPosition(f, l, c);
    required(expr)->SetPosition(f, l, c);
}
void eExprWith1Operand::ClearExpr()
{
    eExpr::ClearExpr();
    required(expr)->ClearExpr();
}
void eExprWith1Operand::ResetSemanticFlag()
{
    eExpr::ResetSemanticFlag();
    required(expr)->ResetSemanticFlag();
}
long eExprWith1Operand::ExprTemplateArg() { return required(expr)->ExprTemplateArg(); }
int eExprWith1Operand::HasConstructedTemp(eTemp* t, eExpr*& n) { return hasTemp(this, required(expr), t, n); }
int eExprWith1Operand::Extract(eExprHandle& a, eExprHandle& b, uint8_t x, uint8_t y, uint8_t z)
{
    return required(expr)->Extract(a, b, x, y, z);
}

void eExprWith1OptionalOperand::SetAddressCalc()
{
    if (expr)
        expr->SetAddressCalc();
}
void eExprWith1OptionalOperand::ReplaceParmsWithArgs(eCallExpr* c, FuncName* f, eExprHandle&)
{
    if (expr)
        expr->ReplaceParmsWithArgs(c, f, expr);
}
void eExprWith1OptionalOperand::SetPosition(long f, long l, long c)
{
    eExpr::SetPosition(f, l, c);
    if (expr)
        expr->SetPosition(f, l, c);
}
void eExprWith1OptionalOperand::ClearExpr()
{
    eExpr::ClearExpr();
    if (expr)
        expr->ClearExpr();
}
void eExprWith1OptionalOperand::ResetSemanticFlag()
{
    eExpr::ResetSemanticFlag();
    if (expr)
        expr->ResetSemanticFlag();
}
int eExprWith1OptionalOperand::HasConstructedTemp(eTemp* t, eExpr*& n) { return hasTemp(this, expr.get(), t, n); }
int eExprWith1OptionalOperand::Extract(eExprHandle& a, eExprHandle& b, uint8_t x, uint8_t y, uint8_t z)
{
    return expr ? expr->Extract(a, b, x, y, z) : 0;
}

void eExprWith2Operands::SetAddressCalc()
{
    required(left)->SetAddressCalc();
    required(right)->SetAddressCalc();
}
void eExprWith2Operands::ReplaceParmsWithArgs(eCallExpr* c, FuncName* f, eExprHandle&)
{
    required(left)->ReplaceParmsWithArgs(c, f, left);
    required(right)->ReplaceParmsWithArgs(c, f, right);
}
void eExprWith2Operands::SetPosition(long f, long l, long c)
{
    eExpr::SetPosition(f, l, c);
    required(left)->SetPosition(f, l, c);
    required(right)->SetPosition(f, l, c);
}
void eExprWith2Operands::ClearExpr()
{
    eExpr::ClearExpr();
    required(left)->ClearExpr();
    required(right)->ClearExpr();
}
void eExprWith2Operands::ResetSemanticFlag()
{
    eExpr::ResetSemanticFlag();
    required(left)->ResetSemanticFlag();
    required(right)->ResetSemanticFlag();
}
long eExprWith2Operands::ExprTemplateArg()
{
    return required(left)->ExprTemplateArg() || required(right)->ExprTemplateArg();
}
int eExprWith2Operands::HasConstructedTemp(eTemp* t, eExpr*& n)
{
    return hasTemp(this, required(left), t, n) || required(right)->HasConstructedTemp(t, n);
}
int eExprWith2Operands::Extract(eExprHandle& a, eExprHandle& b, uint8_t x, uint8_t y, uint8_t z)
{
    return required(left)->Extract(a, b, x, y, z) || required(right)->Extract(a, b, x, y, z);
}
