// Function types with their parameter entries, and the single
// overloaded-function type.
#include "../cxxtype.hpp"
#include "../base/festore.hpp"
#include "../base/sysserv.hpp"

namespace {
OverloadedFuncType* overloaded;
}

FuncType* CreateFuncType(Type* result, TypeName* tn)
{
    FE_ASSERT(result != nullptr);
    FuncType* f = new FuncType;
    f->Attach(result, tn);
    f->kind = T_FuncType;
    return f;
}

FuncType::~FuncType()
{
    while (args) {
        ArgType* a = args;
        args = a->next;
        delete a;
    }
}

ArgTypeWithInit::~ArgTypeWithInit()
{
    feDelete(initText);
}

void FuncType::AddArg(ArgType* a)
{
    ArgType** p = &args;
    while (*p)
        p = &(*p)->next;
    *p = a;
    a->next = nullptr;
    a->number = static_cast<int16_t>(++argCount);
    if (!a->HasInit() && requiredCount == argCount - 1)
        requiredCount = argCount;
    if (maxCount >= 0)
        maxCount = argCount;
}

void FuncType::AddArg(Type* t, TypeName* tn)
{
    ArgType* a = new ArgType;
    a->type = t;
    a->typeName = tn;
    AddArg(a);
}

void FuncType::SetReturnType(Type* result, TypeName* tn)
{
    ChangeSubType(result, tn);
}

void FuncType::DoMap()
{
    kind |= T_Mapped;
    size = alignment = 4;
}

OverloadedFuncType* TheOverloadedFuncType()
{
    if (!overloaded) {
        overloaded = new OverloadedFuncType;
        overloaded->kind = T_OverloadedFunc;
    }
    return overloaded;
}
