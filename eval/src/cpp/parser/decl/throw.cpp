// throw expressions: refused while code is generated; once a severe error
// has turned generation off, lowered into the runtime's protocol: the
// exception block, the thrown value (or a copy of it) and the type
// descriptor the handlers match.
#include "sidefx.hpp"
#include "throwdesc.hpp"

#include "declhelp.hpp"

#include "../base/browse.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../check/built.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"
#include "../sema/binops.hpp"
#include "../sema/operand.hpp"

#include <cstring>

using namespace decl;

namespace {

// Checks a throw expression once and rewrites its operand in place. Semantic validates the
// operand, has ThrowDescriptor build the match text from its type, and then replaces expr with a
// list that fills a descriptor variable and ends with the thrown value. The pieces are left on the
// node: handle2 holds the exception block, handle1 the copy if one was needed, and pointer the
// descriptor. A throw without an operand gets just the exception block. BldDestructorCalls works
// on the rewritten operand, so it has to run after Semantic.
constexpr long kRealTemp = 0x4000000;
constexpr long kCopyTemp = 0x5000000;
constexpr long kFillsTemp = 0x1000000;

// A structure of the runtime's predefined declarations. It is looked up
// for each throw: a type kept across expressions would outlive them.
Type* runtimeStruct(const char* name)
{
    TypeChain* link = FindType(nameTable.Find(name, -1, 1), nullptr);
    Type* t = link && link->TName() ? link->TName()->type : nullptr;
    FE_ASSERT(t != nullptr);
    return t;
}

// Whether the thrown value can be used where it is: a variable of the
// throwing function's own blocks that no destructor or copy needs.
bool usableInPlace(eExpr* operand)
{
    // Anything but a plain lvalue name, such as a call result or a member access, is copied.
    if (operand->WhatAmI() != identifierExpr || !(operand->flags & EF_IsLvalue))
        return false;
    VarName* v = static_cast<eIdentifier*>(operand)->var;
    if (!v || !v->type || v->type->IsRefType())
        return false;
    if (ClassType* c = GetClassType(v->type)) {
        uint32_t f = c->classFlags;
        // A class with a destructor is copied, and so is one with bit 0x100000 set unless 0x200000
        // is set as well.
        if ((f & CF_HasDestructor) || ((f & 0x100000) && !(f & 0x200000)))
            return false;
    }
    // Climbs from the block holding the throw towards the function. The variable's scope is tested
    // before the 0x2000 mark, so a variable declared directly in a marked block still qualifies,
    // while one outside it does not. A variable whose scope is not among these blocks, such as a
    // global, ends the loop and is copied.
    for (PgmObject* s = operand->owner.get(); s && s->IsBlockObject(); s = s->container) {
        if (s == v->scope)
            return true;
        if (static_cast<CompoundStatement*>(s)->stmtFlags & 0x2000)
            return false;
    }
    return false;
}

// descriptor.member = value
eExpr* setMember(eThrowExpr* n, VarName* descriptor, const char* member, eExpr* value)
{
    PgmObject* o = n->owner.get();
    // The object identifier is bound to the descriptor variable directly, but the member is given
    // by name alone. Nothing is checked here; Semantic checks the finished list in one go.
    eExpr* object = CreateIdentifier(o, n->file, n->line, nullptr, descriptor->name, descriptor);
    eExpr* field = CreateIdentifier(o, n->file, n->line, nameTable.Find(member, -1, 1));
    eExpr* target = CreateDotQualExpr(o, n->file, n->line, object, field, 0);
    return CreateAssignExpr(o, n->file, n->line, target, value, 0);
}

} // namespace

void eThrowExpr::Semantic(long, eExprHandle&)
{
    if (HasBeenChecked())
        return;
    // Marked before any work, so an early return after an error also counts as checked and the
    // message is not repeated.
    flags |= EF_HasBeenChecked | 0x200;
    ClearFlag(EF_AllOperandsMark);
    if (globStruct.generateCode) {
        error(M_NotAllowedDebuggerExpressionWould, TokString(KWthrow), nullptr, nullptr);
        return;
    }
    PgmObject* o = owner.get();
    if (expr) {
        // The handle is passed as the result too, so checking may replace the operand or leave it
        // empty; hence the new null test.
        expr->Semantic(0, expr);
        if (!expr || !expr->type)
            return;
        Type* t = expr->type;
        if ((t->kind & T_OverloadedFunc) || IsVoid(Unqualified(t))) {
            error(M_ObjectTypeCannotThrown, Printed(t), nullptr, nullptr);
            return;
        }
        // A function is thrown as a pointer to it. The new address node needs its own check before
        // its type can be read.
        if (t->IsFuncType()) {
            expr = CreateAddressExpr(expr.get(), 0);
            expr->Semantic(0, expr);
            if (!expr || !expr->type)
                return;
        }
        if (!IsDefinedType(expr.get(), nullptr, nullptr))
            return;
    }
    // Type and type name are saved now because expr is overwritten with the list below, while
    // BrowseThrow still needs the original ones.
    Type* thrown = expr ? expr->type : nullptr;
    TypeName* thrownName = expr ? expr->typeName : nullptr;
    int count = 0;
    std::string text = thrown ? ThrowDescriptor(thrown, count) : std::string();
    handle2 = CreateTemp(o, file, line, runtimeStruct("__E"), kRealTemp);
    // A rethrow has no value to describe, so it is finished once the exception block exists.
    if (!expr) {
        type = globStruct.voidType;
        return;
    }
    eExpr* value = expr.get();
    bool copied = !usableInPlace(value);
    if (copied) {
        // From here on value is the assignment that fills the copy, so the copy is made when the
        // list's last element is evaluated.
        eTemp* copy = CreateTemp(o, file, line, thrown, kCopyTemp);
        handle1 = copy;
        value = CreateAssignExpr(o, file, line, copy, value, kFillsTemp);
    }
    VarChain* link = GenerateTempVar(runtimeStruct("__td"), o, line, column);
    VarName* descriptor = link->Var();
    descriptor->storage = 'G';
    pointer = descriptor;
    eExpr* dtor = nullptr;
    ClassType* cls = GetClassType(thrown);
    if (copied && cls && (cls->classFlags & CF_HasDestructor)) {
        FE_ASSERT(cls->dtorEntry != nullptr);
        FE_ASSERT(static_cast<VarChain*>(cls->dtorEntry)->Var() != nullptr);
        // The destructor is checked for access from the throwing scope, since the throw refers to
        // it even though the source does not name it.
        ChkAccess(static_cast<VarChain*>(cls->dtorEntry)->Var(), o);
        dtor = CreateAddressExpr(CreateIdentifier(o, file, line, cls->dtorEntry,
                                                  cls->dtorEntry->Name(), nullptr),
                                 0);
    } else {
        // An integer 0 in __d stands for having no destructor to run.
        dtor = CreateInteger(o, file, line, 0, globStruct.intType, 0);
    }
    LiteralTableEntry* literal =
        EncodeLiteral(text.c_str(), static_cast<int32_t>(text.size()), 1);
    eExpr* list = setMember(this, descriptor, "__c",
                            CreateInteger(o, file, line, static_cast<unsigned long>(count),
                                          globStruct.intType, 0));
    list = AddExprToList(list, setMember(this, descriptor, "__d", dtor));
    list = AddExprToList(list, setMember(this, descriptor, "__o",
                                         CreateString(o, file, line, literal, 0)));
    // The value goes last, behind the three descriptor assignments, so it is the final operand of
    // the list.
    expr = AddExprToList(list, value);
    expr->Semantic(0, expr);
    descriptor->kind |= SK_Set;
    BrowseThrow(thrown, thrownName, file, line, column - 1);
    type = globStruct.voidType;
}

void eThrowExpr::BldDestructorCalls(eExprHandle& result)
{
    // The flag is set before the operand is visited, so a second call, even a nested one, does not
    // attach the destructor calls again.
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    if (expr)
        binop::AttachToOperand(expr);
    CompleteDestructorCalls(result);
}

int InitSemantic(InitList*, VarName*, long, eExprHandle*, uint8_t*, uint8_t*, PgmObject*, long,
                 long)
{
    // Initialiser lists belong to full declarations, which expressions
    // never build.
    FE_ASSERT(!"initialiser lists are not checked");
    return 0;
}
