// Member-pointer values: the null value, the address of a member, the
// comparison of two values and the selection of a data member through one,
// each built as a tree of ordinary nodes over the value's structure.
#include "memptrbuild.hpp"

#include "../cxxsymb.hpp"
#include "../check/check.hpp"
#include "../base/driver.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

using namespace memptrbuild;

namespace {

int32_t vftEntrySize()
{
    Type* entry = ClassType::VftEntry();
    // Without the table-entry type no slot offset can be given.
    FE_ASSERT(entry != nullptr);
    if (!entry->IsMapped())
        entry->DoMap();
    return entry->size;
}

} // namespace


void MemPtrType::ConvertFromZeroExpr(eExprHandle& expr, PgmObject* owner, long file, long line)
{
    FE_ASSERT(expr.get() != nullptr);
    bool side = expr->flags & EF_HasSideEffects;
    Lifted lifted;
    lifted.cut(expr);
    Pos p{owner, file, line};
    expr = nullValue(p, this);
    lifted.paste(expr);
    finishValue(expr, this, side);
    if (expr)
        expr->flags |= EF_IsZeroConst;
}

void MemPtrType::ConvertFromAddressExpr(eExprHandle& operand, eExprHandle& result,
                                        PgmObject* owner, long file, long line)
{
    FE_ASSERT(operand.get() != nullptr);
    if (form != MP_VirtualData)
        FE_ASSERT(operand->WhatAmI() == identifierExpr);
    VarName* member = operand->WhatAmI() == identifierExpr
                          ? static_cast<eIdentifier*>(operand.get())->var
                          : nullptr;
    FE_ASSERT(member != nullptr);
    if (!IsFuncMember()) {
        Pos p = at(operand.get());
        long pdisp = -1;
        if (form == MP_VirtualData) {
            FE_ASSERT(ofClass->selfptr != nullptr);
            pdisp = ofClass->selfptr->Offset();
        }
        result = dataValue(p, this, integer(p, member->Offset()), integer(p, pdisp));
        finishValue(result, this, false);
        return;
    }
    Pos p{owner, file, line};
    Type* faddrType = memberOf(static_cast<ClassType*>(Representation()), "__faddr")->type;
    bool isVirtual = member->kind & SK_Virtual;
    eExpr* faddr;
    long fdisp = 0;
    if (isVirtual) {
        faddr = CreateCastExpr(p.owner, p.file, p.line, faddrType, integer(p, 0), 0);
        fdisp = static_cast<long>(static_cast<VirtualFuncName*>(member)->slot) * vftEntrySize();
    } else {
        faddr = CreateCastExpr(p.owner, p.file, p.line, faddrType,
                               CreateAddressExpr(p.owner, p.file, p.line, operand.get(), 0), 0);
    }
    long tdisp = -1, pdisp = -1;
    // The class that introduced the function (no overridden set is kept
    // for imported functions: its own class).
    ClassType* introducing =
        member->scope && member->scope->IsClassObject() ? member->scope->TheClass() : ofClass;
    if (form == MP_Func2) {
        tdisp = 0;
        if (isVirtual && introducing != ofClass) {
            int32_t off = 0;
            uint8_t found = 0;
            CalcOffsetToNonvirtualBase(off, ofClass, introducing, found);
            FE_ASSERT(found);
            tdisp = off;
        }
    } else if (form == MP_Func3) {
        int32_t vbp = 0, off = 0;
        uint8_t found = 0, viaVirtual = 0;
        if (isVirtual && introducing != ofClass)
            CalcOffsetToBase(vbp, off, ofClass, introducing, found, viaVirtual);
        tdisp = off;
        if (found && viaVirtual) {
            pdisp = vbp;
        } else {
            FE_ASSERT(ofClass->selfptr != nullptr);
            pdisp = ofClass->selfptr->Offset();
        }
    }
    result = funcValue(p, this, integer(p, fdisp), faddr, integer(p, tdisp), integer(p, pdisp));
    finishValue(result, this, false);
}

void MemPtrType::CreateEqualityExpr(uint8_t isEqual, int connective, eExprHandle& left,
                                    eExprHandle& right, eExprHandle& result, PgmObject* owner,
                                    long file, long line)
{
    FE_ASSERT(left.get() != nullptr && right.get() != nullptr);
    Lifted cutLeft, cutRight;
    cutLeft.cut(left);
    cutRight.cut(right);
    Pos p{owner, file, line};
    ClassType* rep = static_cast<ClassType*>(Representation());
    eExpr* l = left.get();
    eExpr* r = right.get();
    auto cmp = [&](const char* f) -> eExpr* {
        eExpr* a = select(p, l, rep, f);
        eExpr* b = select(p, r, rep, f);
        return isEqual ? static_cast<eExpr*>(CreateEQEqualityExpr(p.owner, p.file, p.line, a, b, 0))
                       : CreateNEEqualityExpr(p.owner, p.file, p.line, a, b, 0);
    };
    auto conn = [&](eExpr* a, eExpr* b) -> eExpr* {
        return connective == 138
                   ? static_cast<eExpr*>(CreateLogicalAndExpr(p.owner, p.file, p.line, a, b, 0))
                   : CreateLogicalOrExpr(p.owner, p.file, p.line, a, b, 0);
    };
    eExpr* tree;
    if (!IsFuncMember()) {
        tree = cmp("__mdisp");
        if (form == MP_VirtualData)
            tree = conn(tree, cmp("__pdisp"));
    } else {
        // Addresses are compared only for non-virtual functions; otherwise
        // the address part is neutral.
        eExpr* isAddress = CreateEQEqualityExpr(p.owner, p.file, p.line,
                                                select(p, l, rep, "__fdisp"), integer(p, 0), 0);
        eExpr* address = CreateConditionalExpr(p.owner, p.file, p.line, isAddress,
                                               cmp("__faddr"), integer(p, isEqual), 0);
        tree = address;
        if (form == MP_Func3)
            tree = conn(cmp("__pdisp"), tree);
        if (form != MP_Func1)
            tree = conn(cmp("__tdisp"), tree);
        tree = conn(cmp("__fdisp"), tree);
    }
    result = tree;
    cutLeft.paste(result);
    cutRight.paste(result);
    result->Semantic(0, result);
}

void MemPtrType::CreateMemberExpr(eExprHandle& result, eExpr* objectAddress, eExprHandle& memPtr,
                                  PgmObject* owner, long file, long line)
{
    if (IsFuncMember())
        return;
    FE_ASSERT(objectAddress != nullptr && memPtr.get() != nullptr);
    Pos p{owner, file, line};
    ClassType* rep = static_cast<ClassType*>(Representation());
    Type* member = subtype;
    eExprHandle object(objectAddress);
    auto indirectAdd = [&](eExpr* base, eExpr* offset, Type* pointee) {
        eExpr* sum = CreateAddExpr(p.owner, p.file, p.line, base, offset, EF_OffsetInBytes);
        result = CreateIndirectExpr(p.owner, p.file, p.line, sum, 0);
        result->Semantic(0, result);
        FE_ASSERT(result && result->WhatAmI() == indirectExpr);
        // The selection reads a value of the member's type at that place.
        result->ExprOperand()->type = CreatePtrType(pointee);
        result->type = pointee;
    };
    if (form == MP_Simple) {
        indirectAdd(object.get(), select(p, memPtr.get(), rep, "__mdisp"), member);
        return;
    }
    // A class whose layout is not known cannot tell where its virtual
    // bases lie.
    FE_ASSERT(ofClass->IsDefined());
    Lifted lifted;
    lifted.cut(memPtr);
    Type* charPtr = globStruct.charPtrType;
    indirectAdd(object.get(), select(p, memPtr.get(), rep, "__pdisp"), charPtr);
    eExprHandle base(result.get());
    indirectAdd(base.get(), select(p, memPtr.get(), rep, "__mdisp"), member);
    lifted.paste(result);
    result->Semantic(0, result);
}
