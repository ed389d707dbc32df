// Function types with their parameter entries and default arguments, and
// the single overloaded-function type.
#include "../cxxtype.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/festore.hpp"
#include "../base/msgtext.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

#include <algorithm>
#include <vector>

namespace {
OverloadedFuncType* overloaded;

// Every parameter entry that can carry a default argument, with the name
// table of the expression it was made in. The default's tree refers to that
// expression's names and scope objects, while the function type may live
// on in its return type's derived types.
struct HeldDefault {
    ArgTypeWithInit* entry;
    HashEntry** names;
};
std::vector<HeldDefault> heldDefaults;

void holdDefault(ArgTypeWithInit* entry)
{
    heldDefaults.push_back({entry, nameTable.Buckets()});
}
} // namespace

FuncType* CreateFuncType(Type* result, TypeName* tn)
{
    if (!result) {
        FE_ASSERT(tn != nullptr);
        result = tn->type;
    }
    FE_ASSERT(result != nullptr);
    FuncType* f = new FuncType;
    f->Attach(result, tn);
    f->kind = T_FuncType;
    f->SetGenReturnType();
    return f;
}

void FuncType::SetGenReturnType()
{
    genReturnType = subtype->IsRefType()
                        ? static_cast<Type*>(CreatePtrType(static_cast<RefType*>(subtype)->subtype))
                        : subtype;
}

FuncType::~FuncType()
{
    while (args) {
        ArgType* a = args;
        args = a->next;
        delete a;
    }
    if (block)
        block->Destroy();
    block = nullptr;
    scope = nullptr;
    ReleaseExceptionSpec(exceptionSpec);
    exceptionSpec = nullptr;
}

ArgTypeWithInit::ArgTypeWithInit()
{
    holdDefault(this);
}

ArgTypeWithInit::ArgTypeWithInit(const ArgType& from)
{
    holdDefault(this);
    next = from.next;
    qualifier = from.qualifier;
    specifierName = from.specifierName;
    type = from.type;
    typeName = from.typeName;
    number = from.number;
    position = from.position;
}

ArgTypeWithInit::~ArgTypeWithInit()
{
    auto held = std::find_if(heldDefaults.begin(), heldDefaults.end(),
                             [this](const HeldDefault& h) { return h.entry == this; });
    if (held != heldDefaults.end())
        heldDefaults.erase(held);
    if (tokens)
        Cursor.consumeStream(tokens);
    tokens = nullptr;
}

void ReleaseDefaultArguments(HashEntry** names)
{
    for (;;) {
        auto held = std::find_if(heldDefaults.begin(), heldDefaults.end(),
                                 [names](const HeldDefault& h) { return h.names == names; });
        if (held == heldDefaults.end())
            return;
        ArgTypeWithInit* entry = held->entry;
        heldDefaults.erase(held);
        // The tree may end scope objects and, through them, other entries
        // (which leave the list themselves): it goes after the entry lets go.
        eExprHandle tree = entry->init;
        entry->init.clear();
        tree.clear();
    }
}

void FuncType::AddArg(ArgType* a)
{
    ArgType** p = &args;
    while (*p)
        p = &(*p)->next;
    *p = a;
    a->next = nullptr;
    a->number = static_cast<int16_t>(++argCount);
    if (!a->HasDefault() && requiredCount == argCount - 1)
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

void FuncType::SetEllipsis()
{
    ellipsis = 1;
    maxCount = -1;
}

void FuncType::SetReturnType(Type* result, TypeName* tn)
{
    FE_ASSERT(HasSubType());
    ChangeSubType(result, tn);
    SetGenReturnType();
}

void FuncType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    Type* parts[] = {subtype, genReturnType};
    for (Type* t : parts)
        if (t && !t->IsMapped() && !(t->kind & T_Void))
            t->DoMap();
    for (ArgType* a = args; a; a = a->next)
        if (a->type && !a->type->IsMapped())
            a->type->DoMap();
}

// A class result that may not be returned as plain bytes is returned
// through a hidden argument: the generated code returns nothing.
void FuncType::ImplClassReturn()
{
    if (!subtype || genReturnType != subtype)
        return;
    Type* r = subtype->IsQualType() ? static_cast<QualType*>(subtype)->subtype : subtype;
    r = r->Representation();
    if (!r->IsClassType())
        return;
    ClassType* c = static_cast<ClassType*>(r);
    if (!c->IsDefined() || (c->classFlags & CF_BodyBeingRead))
        return;
    if (!c->IsMapped())
        c->DoMap();
    if (c->MayPassByValue())
        return;
    funcFlags |= FF_HiddenClassReturn;
    ++hiddenCount;
    genReturnType = globStruct.voidType;
}

void FuncType::MergeInitializers(VarName* var, long file, long line, uint8_t flag)
{
    FE_ASSERT(var == nullptr || var->IsFuncName());
    bool failed = false;
    // A first declaration, or the file-scope function a block's declaration
    // made (still marked for its pending report).
    if (!var || static_cast<FuncName*>(var)->PendingReport()) {
        if (var)
            var->type = this;
        bool seen = false;
        for (ArgType* a = args; a; a = a->next) {
            if (a->HasDefault())
                seen = true;
            else if (seen)
                failed = true;
        }
    } else {
        FE_ASSERT(var->type && var->type->IsFuncType());
        FuncType* prev = static_cast<FuncType*>(var->type);
        bool supplied = false, present = false;
        ArgType** slot = &prev->args;
        for (ArgType* n = args; n && *slot; n = n->next) {
            ArgType* p = *slot;
            if (n->Init()) {
                if (p->Init()) {
                    if (!(flag && (var->kind & SK_DeclaratorBusy)))
                        error(M_DefaultArgumentGivenAgain, n->Init()->file, n->Init()->line, Text(T_Block), nullptr,
                              nullptr);
                    present = true;
                } else {
                    ArgTypeWithInit* moved = new ArgTypeWithInit(*p);
                    ArgTypeWithInit* src = static_cast<ArgTypeWithInit*>(n);
                    moved->init = src->init;
                    moved->text = src->text;
                    src->init.clear();
                    src->text = nullptr;
                    --prev->requiredCount;
                    *slot = moved;
                    p->next = nullptr;
                    delete p;
                    p = moved;
                }
                supplied = true;
            } else {
                if (supplied && !present && !p->Init())
                    failed = true;
                if (p->Init())
                    present = true;
            }
            slot = &p->next;
        }
    }
    if (failed)
        error(M_ParameterFollowsOneDefaultArgument, file, line, nullptr, nullptr, nullptr);
}

OverloadedFuncType* TheOverloadedFuncType()
{
    if (!overloaded) {
        overloaded = new OverloadedFuncType;
        overloaded->outlives = 1;
        overloaded->kind = T_OverloadedFunc;
    }
    return overloaded;
}
