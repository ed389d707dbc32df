// Calls of virtual member functions through the object's table: the entry
// of the function in the table its introducing class owns gives the
// function's address and the displacement `this` takes on the way.
#include "calls.hpp"

#include "declhelp.hpp"

#include "../cxxgen.hpp"
#include "../cxxobj.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../check/check.hpp"
#include "../sema/operand.hpp"
#include "../sym/overrides.hpp"

namespace {

constexpr uint32_t kSlotMask = 0xFFFFF;
constexpr uint32_t kPureVirtual = 0x500000;
constexpr long kFillsTemp = 0x1000000;

// The class of a member function, or null.
ClassType* classOf(FuncName* f)
{
    return f && f->scope && f->scope->IsClassObject() ? f->scope->TheClass() : nullptr;
}

// Whether the expression is the `this` of the class.
bool isThisOf(eExpr* e, ClassType* cls)
{
    return cls && e->WhatAmI() == thisPtrExpr && GetTheClass(e->type) == cls;
}

// The function's index in its virtual-function table.
uint32_t slotOf(FuncName* f)
{
    return f->IsVirtual() ? static_cast<VirtualFuncName*>(f)->slot & kSlotMask : 0;
}

// pointer->member, for a member the pointed-to class declares.
eExpr* member(eExpr* pointer, NameTableEntry* name)
{
    return CreatePtrQualExpr(pointer, CreateIdentifier(pointer->owner.get(), pointer->file,
                                                       pointer->line, name),
                             0);
}

} // namespace

void eCallExpr::VirtualSemantic(long flags, eExprHandle& result)
{
    if (!objectExpr || !objectExpr->type)
        return;
    FE_ASSERT(func != nullptr && func->IsFuncName());
    FE_ASSERT(func->type != nullptr);
    FE_ASSERT(func->type->IsFuncType());
    auto* called = static_cast<FuncName*>(func);
    FuncName* within = ILScopeFunction(owner.get());
    ClassType* withinClass = classOf(within);
    bool thisOfWithin = isThisOf(objectExpr.get(), withinClass);
    bool ctorOrDtor = within && (within->IsConstructorFunc() ||
                                 within->name == globStruct.specialNames[SN_dtor]);
    if (ctorOrDtor && thisOfWithin && (called->kind & kPureVirtual) == kPureVirtual)
        error(M_PureVirtualFunctionCalledConstructor, nullptr, nullptr, nullptr);
    if ((flags & 0x1) && thisOfWithin) {
        error(M_VirtualFunctionCannotCalledThrough, nullptr, nullptr, nullptr);
        return;
    }
    PgmObject* o = owner.get();
    eExprHandle keep = this;
    eExprHandle comma;
    if (objectExpr->TestFlag(EF_HasSideEffects)) {
        // The object pointer is evaluated once, into a temporary.
        eExprHandle temp = CreateTemp(o, file, line, objectExpr->type, 0);
        temp->Semantic(flags, temp);
        eExpr* fill = CreateAssignExpr(o, file, line, temp.get(), objectExpr.get(), kFillsTemp);
        objectExpr = temp.get();
        comma = CreateCommaExpr(o, file, line, fill, this, 0);
        result = comma.get();
    }
    ClassType* objClass = GetTheClass(objectExpr->type);
    FE_ASSERT(objClass != nullptr);
    IsDefinedType(objectExpr.get(), objClass, nullptr);
    if (!objClass->IsMapped())
        objClass->DoMap();
    FuncName* introducing = called;
    auto* vf = called->IsVirtual() ? static_cast<VirtualFuncName*>(called) : nullptr;
    if (vf && vf->overrides && vf->overrides->head)
        introducing = vf->overrides->First();
    ClassType* introClass = classOf(introducing);
    uint32_t index = slotOf(called);
    eExpr* self = objectExpr.get();
    // With several bases the table is the one of the introducing class's
    // part of the object.
    if (objClass->HasMI() || !objClass->vBases.Empty()) {
        index = slotOf(introducing);
        ClassType* lastVirtual = nullptr;
        if (introClass && introClass != objClass &&
            FindBaseClass(objClass, introClass, file, line, &lastVirtual, nullptr))
            self = CreatePtrDtoB(introClass, self, lastVirtual ? 0x8000 : 0);
    }
    eExpr* entry = CreateAddExpr(member(self, globStruct.specialNames[SN_vfp]),
                                 CreateInteger(o, file, line, index, globStruct.intType, 0), 0);
    eExpr* displacement = member(entry, globStruct.specialNames[SN_tdisp]);
    objectExpr = CreateAddExpr(self, displacement, EF_OffsetInBytes);
    objectExpr->Semantic(flags, objectExpr);
    expr = CreateCastExpr(CreatePtrType(called->type, nullptr, false),
                          member(entry, globStruct.specialNames[SN_faddr]), 0);
    expr->Semantic(flags, expr);
    if (comma)
        comma->Semantic(flags, result);
}

void eCallExpr::InlineCall(eExprHandle&, FuncName*) {}
