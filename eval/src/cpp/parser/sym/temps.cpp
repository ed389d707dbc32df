// Compiler temporaries and the exception states of a block.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../cxxcurs.hpp"
#include "../base/diag.hpp"
#include "../base/hashtab.hpp"
#include "../base/msgtext.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"

#include <cstdio>

namespace {
int32_t temporaries;
}

VarChain* GenerateTempVar(Type* type, PgmObject* scope, long line, long column)
{
    error(M_ExpressionNeedsTemporaryVariable, 0, line, column, nullptr, nullptr, nullptr);
    FE_ASSERT(type != nullptr);
    bool abstractReported = false;
    Type* plain = type->Unqualify();
    if (plain->IsClassType() && static_cast<ClassType*>(plain)->IsAbstract()) {
        ClassType* c = static_cast<ClassType*>(plain);
        error(M_TemporaryTypeCannotMadeClass, 0, line, column, Type::Print(type, nullptr, nullptr),
              Type::Print(c, nullptr, nullptr), nullptr);
        c->ListPureVirtualFuncs();
        c->flagBytes[0] &= ~0x1;
        abstractReported = true;
    } else if (type->IsArray()) {
        type = CreatePtrType(static_cast<ArrayType*>(type)->subtype);
    }
    char text[24];
    std::snprintf(text, sizeof text, "__temp%ld", static_cast<long>(++temporaries));
    NameTableEntry* name = nameTable.Find(text, -1, 1);
    VarName* v;
    if (scope && scope->IsClassObject()) {
        v = new MemberName(name, scope);
        v->access = AC_Public;
    } else {
        v = new VarName(name, scope);
        v->storageToken = scope ? ST_Auto : ST_Static;
    }
    v->type = type;
    v->kind |= SK_Generated | SK_Defined | SK_Set;
    VarChain* link = AddVar(v, nullptr, scope, 0, V_LOCAL);
    v->MakeIsUsed();
    v->SetReallyReferenced(scope);
    if (column > 0 && Options.optInfo && Options.optInfo->category[13] && !abstractReported)
        error(M_TemporaryTypeMade, 0, line, column, v->storageToken ? TokString(v->storageToken) : "",
              Type::Print(type, nullptr, nullptr), nullptr);
    return link;
}

ExceptionState::~ExceptionState()
{
    while (head) {
        OneState* s = head;
        head = s->next;
        delete s;
    }
    tail = nullptr;
}

void ExceptionState::AddState(uint16_t state, VarName* var, uint32_t a, FuncName* func,
                              uint32_t c, uint32_t d, uint16_t s1, uint16_t s2)
{
    if (s1 & 1)
        flag = 1;
    InsertState(new OneState{{}, nullptr, a, var, func, 0, c, d, s1, s2, state});
}

void ExceptionState::AddState(uint16_t state, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                              uint16_t s1, uint16_t s2)
{
    InsertState(new OneState{{}, nullptr, a, nullptr, nullptr, b, c, d, s1, s2, state});
}

void ExceptionState::InsertState(OneState* s)
{
    OneState** at = &head;
    if (head && s->state > tail->state)
        at = &tail->next;
    else
        while (*at && (*at)->state < s->state)
            at = &(*at)->next;
    if (*at && (*at)->state == s->state) {
        delete s;
        FE_ASSERT(false);   // one record per state number
    }
    s->next = *at;
    *at = s;
    if (!s->next)
        tail = s;
    ++count;
}
