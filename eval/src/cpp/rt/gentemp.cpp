// Generation of temporaries, the colon expression, the marker nodes and
// throw, which becomes a call of the runtime's throw routine that the call
// checks refuse: nothing of these reaches the debuggee.
#include "gencommon.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "check/check.hpp"
#include "decl/buildtree.hpp"
#include "sema/temps.hpp"

using namespace cppeval;

void eTemp::Generate(GenKind kind, long label1, long label2) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    if (!expr) {
        // A real temporary: its storage exists only in the front end, so any
        // load of it stops at the variable's missing symbol item.
        MakeStorage();
        FE_ASSERT(tempVar != nullptr);
        if (TestFlag(0x200000)) tempVar->MakeAddressHasBeenTaken();
        GenIdReference(tempVar, type, this, kind);
        return;
    }
    if (kind == LOAD_CONDITION && SideGet(3)) {
        expr->Generate(LOAD_VALUE, 0, 0);
        addr_share(this, expr.get());
        GenDestructorCalls();
        gen_branch(kind);
        return;
    }
    expr->Generate(kind, label1, label2);
    addr_share(this, expr.get());
    GenDestructorCalls();
}

// A segment and offset outside the conditional operator: not supported.
void eColonExpr::Generate(GenKind, long, long) {
    lhs->Generate(LOAD_VALUE, 0, 0);
    rhs->Generate(LOAD_VALUE, 0, 0);
    if (gen_live()) genColon();
}

void eStateChangeExpr::Generate(GenKind, long, long) {}
void eStaticCtorOrDtor::Generate(GenKind, long, long) {}
void eKillTemp::Generate(GenKind, long, long) { FE_ASSERT(var != nullptr); }

namespace {

NameTableEntry *name_of(const char *text) { return nameTable.Find(text, -1, 1); }

}  // namespace

void eThrowExpr::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(kind == NO_LOAD);
    PgmObject *where = owner.get();
    eExprHandle call;
    eExprHandle &throwExceptionBlock = handle2;
    VarName *throwArgVar = static_cast<VarName *>(pointer);
    if (expr) {
        FE_ASSERT(throwArgVar != nullptr);
        FE_ASSERT(throwExceptionBlock.get() != nullptr);
        VarChain *block = FindVar(name_of("__exception_block"), where);
        if (!block) block = GenerateTempVar(throwExceptionBlock->type, where, 0, 0);
        FE_ASSERT(throwExceptionBlock->WhatAmI() == tempExpr);
        eTemp *temp = static_cast<eTemp *>(throwExceptionBlock.get());
        temp->ClearFlag(0x4000000);
        temp->SetExpr(CreateIdentifier(where, file, line, block, nullptr, nullptr));
        ExprList args;
        args.append(CreateAddressExpr(where, file, line, temp, 0));
        args.append(
            CreateAddressExpr(where, file, line, CreateIdentifier(where, file, line, nullptr, nullptr, throwArgVar), 0));
        args.append(CreateCastExpr(where, file, line, CreatePtrType(CreateBaseType('v', 0)),
                                   CreateAddressExpr(where, file, line, expr.get(), 0), 0));
        call = CreateCallExpr(where, file, line, CreateIdentifier(where, file, line, name_of("__Throw")), &args, 0);
    } else {
        ExprList args;
        args.append(CreateInteger(where, file, line, 0, CreateBaseType('i', 0), 0));
        call = CreateCallExpr(where, file, line, CreateIdentifier(where, file, line, name_of("__ReThrow")), &args, 0);
    }
    ShakeAndBake(call, 0, NO_LOAD);
    call.clear();
    GenDestructorCalls();
}
