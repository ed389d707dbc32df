// Member-pointer conversions between a class and its base: the value is
// rebuilt for the target class, in the form the target gives its member
// pointers.
#include "memptrbuild.hpp"

#include "../cxxsymb.hpp"
#include "../check/check.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

#include <string>

using namespace memptrbuild;

namespace {

bool hasVirtualBases(ClassType* c)
{
    return !c->vBases.Empty();
}

// The function that converts a "__pdisp" value from one class to another:
// declared once at file scope (in a local class's scope for a local class)
// and called with the value and the address of the flag it sets.
eExpr* vbpcfCall(ClassType* from, ClassType* to, ClassType* scope, eExpr* pdisp, eTemp* flag)
{
    std::string text = std::string("__vbpcf") + from->Mangle() + to->Mangle();
    NameTableEntry* name = nameTable.Find(text.c_str(), -1, 1);
    PgmObject* in = scope->IsLocal() ? static_cast<PgmObject*>(scope) : nullptr;
    VarChain* link = FindVar(name, in);
    VarName* fn = link ? link->var : nullptr;
    if (!fn) {
        FE_ASSERT(!scope->IsLocal());
        NonVirtualFuncName* f = new NonVirtualFuncName(name, nullptr);
        f->kind |= SK_Generated | SK_Inline;
        f->storageToken = ST_Static;
        Type* i = CreateBaseType('i', 0);
        FuncType* type = CreateFuncType(i);
        type->AddArg(i);
        type->AddArg(CreatePtrType(i));
        f->type = type;
        AddVar(f, nullptr);
        fn = f;
    }
    FE_ASSERT(from->IsMapped());
    FE_ASSERT(hasVirtualBases(from));
    Pos p = at(pdisp);
    ExprList args;
    args.append(pdisp);
    args.append(flag ? static_cast<eExpr*>(CreateAddressExpr(p.owner, p.file, p.line, flag, 0))
                     : integer(p, 0));
    eIdentifier* callee = CreateIdentifier(p.owner, p.file, p.line, nullptr, nullptr, fn);
    return CreateCallExpr(p.owner, p.file, p.line, callee, &args, 0);
}

} // namespace

void MemPtrType::ConvertMemPtr(eExprHandle& expr, ClassType* first, ClassType* second,
                               uint8_t isAdd)
{
    FE_ASSERT(expr.get() != nullptr);
    if (!first->IsMapped())
        first->DoMap();
    int32_t vb = 0, off = 0;
    uint8_t found = 0, viaVirtual = 0;
    CalcOffsetToBase(vb, off, first, second, found, viaVirtual);
    if (!found)
        return;
    if (!viaVirtual)
        vb = 0;
    ClassType* to = isAdd ? first : second;
    const bool toVirtual = hasVirtualBases(to);
    if (form == MP_Func1 && !toVirtual && !to->HasMI())
        return;
    Pos p = at(expr.get());
    const bool side = expr->flags & EF_HasSideEffects;
    Lifted lifted;
    lifted.cut(expr);
    eExpr* s = expr.get();
    ClassType* rep = static_cast<ClassType*>(Representation());
    MemPtrType* target = CreateMemPtrType(subtype, nullptr, to, nullptr);
    auto sel = [&](const char* f) { return select(p, s, rep, f); };
    // The displacement counted from the target class.
    auto moved = [&](const char* f) -> eExpr* {
        eExpr* offset = integer(p, off);
        if (isAdd)
            return CreateAddExpr(p.owner, p.file, p.line, sel(f), offset, 0);
        return CreateSubExpr(p.owner, p.file, p.line, sel(f), offset, 0);
    };
    // Reached through the class's own pointer when no virtual-base pointer
    // led to the base.
    auto selfRule = [&]() -> long {
        if (viaVirtual)
            return vb;
        FE_ASSERT(vb == 0);
        FE_ASSERT(to->selfptr != nullptr);
        return to->selfptr->Offset();
    };
    // Through the conversion function: P = vbpcf(S.__pdisp, &E) runs
    // first; the displacement is the moved one only when E is set.
    eTemp* pdispTemp = nullptr;
    eExpr* setP = nullptr;
    auto converted = [&](const char* f) -> eExpr* {
        eTemp* e = CreateTemp(p.owner, p.file, p.line, CreateBaseType('i', 0), 0);
        pdispTemp = CreateTemp(p.owner, p.file, p.line, CreateBaseType('i', 0), 0);
        setP = CreateCopyExpr(p.owner, p.file, p.line, pdispTemp,
                              vbpcfCall(ofClass, to, first, sel("__pdisp"), e), 0);
        return CreateConditionalExpr(p.owner, p.file, p.line, e, moved(f), sel(f), 0);
    };
    eExpr* value = nullptr;
    switch (form) {
    case MP_Simple:
        FE_ASSERT(!toVirtual || isAdd);
        value = dataValue(p, target, moved("__mdisp"), integer(p, toVirtual ? selfRule() : -1));
        break;
    case MP_VirtualData:
        if (toVirtual) {
            eExpr* mdisp = converted("__mdisp");
            value = dataValue(p, target, mdisp, pdispTemp);
        } else {
            FE_ASSERT(!isAdd);
            value = dataValue(p, target, moved("__mdisp"), integer(p, -1));
        }
        break;
    case MP_Func1:
        FE_ASSERT(isAdd);
        FE_ASSERT(toVirtual || to->HasMI());
        value = funcValue(p, target, sel("__fdisp"), sel("__faddr"), integer(p, off),
                          integer(p, toVirtual ? selfRule() : off));
        break;
    case MP_Func2:
        if (toVirtual) {
            FE_ASSERT(isAdd);
            value = funcValue(p, target, sel("__fdisp"), sel("__faddr"), moved("__tdisp"),
                              integer(p, selfRule()));
        } else if (to->HasMI()) {
            value = funcValue(p, target, sel("__fdisp"), sel("__faddr"), moved("__tdisp"),
                              integer(p, -1));
        } else {
            FE_ASSERT(!isAdd);
            value = funcValue(p, target, sel("__fdisp"), sel("__faddr"), integer(p, -1),
                              integer(p, -1));
        }
        break;
    case MP_Func3:
        if (toVirtual) {
            eExpr* tdisp = converted("__tdisp");
            value = funcValue(p, target, sel("__fdisp"), sel("__faddr"), tdisp, pdispTemp);
        } else {
            FE_ASSERT(!isAdd);
            value = funcValue(p, target, sel("__fdisp"), sel("__faddr"),
                              to->HasMI() ? moved("__tdisp") : integer(p, -1), integer(p, -1));
        }
        break;
    }
    if (setP) {
        eTemp* keep = static_cast<eTemp*>(value->ResultTempNode());
        value = CreateCommaExpr(p.owner, p.file, p.line, setP, value, 0);
        value->ResultTempNode(keep);
    }
    eExprHandle result(value);
    result->Semantic(0, result);
    if (result)
        result->type = target;
    if (nullCheck && result) {
        // A null source stays null: the target's null value, so that both
        // arms have the target's type.
        eExpr* isNull = CreateEQEqualityExpr(p.owner, p.file, p.line,
                                             sel(IsFuncMember() ? "__fdisp" : "__mdisp"),
                                             integer(p, -1), 0);
        eExprHandle null(nullValue(p, target));
        finishValue(null, target, false);
        result = CreateConditionalExpr(p.owner, p.file, p.line, isNull, null.get(), result.get(), 0);
    }
    expr = result.get();
    lifted.paste(expr);
    finishValue(expr, target, side);
}
