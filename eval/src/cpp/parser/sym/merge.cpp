// The names a class definition inherits: before the body, every member and
// member type of the direct bases enters the class's scope as an inherited
// link; after the body, the class's own functions are checked against the
// inherited virtual functions they hide, each inherited virtual function
// must have one final overrider, inherited pure virtual functions that
// nothing overrides make the class abstract, and a class with virtual
// functions is warned of a destructor that is not virtual.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/msgtext.hpp"
#include "overrides.hpp"

#include <algorithm>
#include <vector>

namespace {

const char* printed(ClassType* c) { return Type::Print(c, nullptr, nullptr); }

ClassType* classOf(Symbol* s)
{
    return s && s->scope && s->scope->IsClassObject() ? s->scope->TheClass() : nullptr;
}

bool isFunction(VarName* v)
{
    return v->IsFuncName() || (v->type && (v->type->IsFuncType() || (v->type->kind & T_OverloadedFunc)));
}

// A member that names one entity however often it is inherited: a type,
// an enumerator, a static member.
bool oneEntity(Symbol* s, bool isType)
{
    if (isType)
        return true;
    auto* v = static_cast<VarName*>(s);
    return (v->type && v->type->IsEnumeratorType()) || v->storageToken == ST_Static;
}

// The inherited link of the name already in the class, of the kind given.
ScopeChain* inheritedLink(ClassType* cls, NameTableEntry* name, bool isType)
{
    for (ScopeChain* l = isType ? name->typeChain : name->varChain; l; l = l->nameNext)
        if (l->declScope == cls && l->usage >= 2)
            return l;
    return nullptr;
}

// Constructors, destructors and the members the front end makes for a
// class (base objects, table and base pointers) are not inherited.
bool inheritable(ScopeChain* link, bool isType)
{
    Symbol* s = link->Sym();
    if (!s || (s->kind & SK_Generated))
        return false;
    if (isType)
        return true;
    NameTableEntry* n = s->name;
    return n != globStruct.specialNames[SN_ctor] && n != globStruct.specialNames[SN_dtor];
}

} // namespace

ScopeChain* ClassType::ImportOneName(BaseClass* base, ScopeChain* link, uint8_t isType)
{
    FE_ASSERT(base && base->base && link);
    if (!inheritable(link, isType))
        return nullptr;
    Symbol* s = link->Sym();
    NameTableEntry* n = s->name;
    ClassType* from = base->base;
    if (n == name) {
        int number = M_TypeInheritedThroughBaseClass;
        if (!isType) {
            auto* v = static_cast<VarName*>(s);
            number = v->type && v->type->IsEnumeratorType() ? M_EnumeratorInheritedThroughBaseClass : isFunction(v) ? M_FunctionInheritedThroughBaseClass : M_MemberInheritedThroughBaseClass;
        }
        ClassType* owner = classOf(s);
        error(number, declFile, declLine, printed(from), owner ? printed(owner) : printed(from),
              printed(this));
        return nullptr;
    }
    // The virtual base the member comes through, if any.
    ClassType* vb = base->IsVirtual() ? from : link->usage == V_VIRTUAL_INHERITED ? link->VirtualBase() : nullptr;
    if (ScopeChain* there = inheritedLink(this, n, isType)) {
        bool same = there->Sym() == s;
        bool sharedVirtual = vb && there->usage == V_VIRTUAL_INHERITED && there->VirtualBase() == vb;
        // One member reached again through the same virtual base, or a
        // member that is one entity on every path: the link stays as it is.
        if (same && (sharedVirtual || oneEntity(s, isType)))
            return there;
        // Two paths to different members, or to two subobjects' copies of
        // one member: a use of the name is ambiguous.
        if (!there->AmbigBase())
            there->AmbigBase(vb ? vb : from);
        return there;
    }
    uint8_t usage = vb ? V_VIRTUAL_INHERITED : V_INHERITED;
    ScopeChain* made;
    if (isType) {
        made = AddType(static_cast<TypeChain*>(link)->TName(), this, 0, usage);
    } else {
        made = AddVar(static_cast<VarChain*>(link)->Var(), nullptr, this, 0, usage);
        // A member of a non-virtual base lies at that base's offset; one of
        // a virtual base is reached through the base's pointer.
        int32_t offset = link->MemberOffset();
        if (!vb && base->varName)
            offset += base->varName->Offset();
        made->MemberOffset(offset);
    }
    if (vb)
        made->VirtualBase(vb);
    if (link->AmbigBase())
        made->AmbigBase(link->AmbigBase());
    return made;
}

void ClassType::MergeChainsBefore()
{
    for (BaseClass* b = bases; b; b = b->next) {
        ClassType* from = b->base;
        FE_ASSERT(from != nullptr);
        for (ScopeChain* l = from->varScope; l; l = l->NextInScope())
            ImportOneName(b, l, 0);
        for (ScopeChain* l = from->typeScope; l; l = l->NextInScope())
            ImportOneName(b, l, 1);
    }
}

namespace {

// The functions a virtual function overrides at the top of their chains,
// or the function itself when it overrides none.
void rootsOf(VarName* f, std::vector<FuncName*>& out)
{
    auto* v = static_cast<VirtualFuncName*>(f);
    if (v->overrides && v->overrides->head) {
        for (auto* n = v->overrides->head; n; n = n->next)
            out.push_back(n->func);
    } else {
        out.push_back(static_cast<FuncName*>(f));
    }
}

bool derivesFrom(ClassType* derived, ClassType* base)
{
    return derived && base && derived != base &&
           FindBaseClass(derived, base, 0, 0, nullptr, nullptr) != nullptr;
}

// How many subobjects of `target` an object of `cls` holds, counted up to
// two: those along paths of non-virtual bases, and those inside each
// distinct virtual base. Steps are bounded for hostile hierarchies.
struct SubobjectCount {
    explicit SubobjectCount(ClassType* t) : target(t) {}
    ClassType* target;
    int steps = 0;
    std::vector<ClassType*> virtualBases;
    int nonVirtualPaths(ClassType* cls)
    {
        int n = 0;
        for (BaseClass* b = cls->bases; b && n < 2 && ++steps < 10000; b = b->next)
            if (b->base && !b->IsVirtual())
                n += (b->base == target) + nonVirtualPaths(b->base);
        return steps < 10000 ? n : 2;
    }
    void collectVirtual(ClassType* cls)
    {
        for (BaseClass* b = cls->bases; b && ++steps < 10000; b = b->next) {
            if (!b->base)
                continue;
            if (b->IsVirtual() &&
                std::find(virtualBases.begin(), virtualBases.end(), b->base) == virtualBases.end())
                virtualBases.push_back(b->base);
            collectVirtual(b->base);
        }
    }
    int in(ClassType* cls)
    {
        collectVirtual(cls);
        int n = nonVirtualPaths(cls);
        for (ClassType* v : virtualBases)
            n += (v == target) + nonVirtualPaths(v);
        return steps < 10000 ? n : 2;
    }
};

// A virtual function of some base and one function that overrides it,
// along the path of one direct base.
struct Overrider {
    VarName* func;
    FuncName* root;
};

// The class's link of the name, its own or an inherited one.
ScopeChain* linkOf(ClassType* cls, NameTableEntry* name)
{
    for (ScopeChain* l = name->varChain; l; l = l->nameNext)
        if (l->declScope == cls)
            return l;
    return nullptr;
}

// The virtual functions of the name that each direct base passes on, with
// what they override.
std::vector<Overrider> inheritedOverriders(ClassType* cls, NameTableEntry* name)
{
    std::vector<Overrider> found;
    for (BaseClass* b = cls->bases; b; b = b->next) {
        ScopeChain* l = b->base ? linkOf(b->base, name) : nullptr;
        VarName* v = l ? static_cast<VarChain*>(l)->Var() : nullptr;
        if (!v || !isFunction(v))
            continue;
        for (VarName* f = v->FirstVariant(); f; f = f->NextVariant()) {
            if (!f->IsVirtual())
                continue;
            std::vector<FuncName*> roots;
            rootsOf(f, roots);
            for (FuncName* r : roots)
                found.push_back({f, r});
        }
    }
    return found;
}

bool isPure(VarName* f)
{
    return (f->kind & (SK_Virtual | SK_Pure)) == (SK_Virtual | SK_Pure);
}

// A destructor the class declares is virtual when it says so or when a
// base's is; one it does not declare is virtual when a base's is.
bool hasVirtualDestructor(ClassType* cls)
{
    if (ScopeChain* l = linkOf(cls, globStruct.specialNames[SN_dtor]))
        if (VarName* d = static_cast<VarChain*>(l)->Var(); d && d->IsVirtual())
            return true;
    for (BaseClass* b = cls->bases; b; b = b->next)
        if (b->base && hasVirtualDestructor(b->base))
            return true;
    return false;
}

} // namespace

void ClassType::MergeChainsAfter()
{
    std::vector<VarName*> pure;   // inherited pure functions that stay pure
    bool hasVirtuals = false;
    for (ScopeChain* l = varScope; l; l = l->NextInScope()) {
        VarName* v = static_cast<VarChain*>(l)->Var();
        FE_ASSERT(v != nullptr);
        if (!isFunction(v))
            continue;
        // What the class's own functions of the name override.
        std::vector<FuncName*> own;
        if (l->usage == V_LOCAL) {
            for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
                if (f->IsVirtual()) {
                    hasVirtuals = true;
                    rootsOf(f, own);
                }
            // Virtual functions of the bases that the own function's name
            // hides and none of its variants overrides.
            if (l->IsMember())
                for (ScopeChain* h = static_cast<MemberVarChain*>(l)->hiddenVirtuals; h;
                     h = h->NextInScope())
                    if (VarName* hidden = static_cast<VarChain*>(h)->Var())
                        error(M_HiddenSameName, v->declFile, v->declLine, hidden->Print(1, nullptr), Text(T_Function),
                              Text(T_VirtualFunction));
        }
        // Each inherited virtual function the class does not override has
        // one final overrider in the class: the overrider that every other
        // one of it along the paths of the bases is a base of. Where there
        // is none and the function is one subobject's, the bases conflict.
        std::vector<Overrider> found = inheritedOverriders(this, v->name);
        std::vector<FuncName*> done;
        for (const Overrider& o : found) {
            FuncName* root = o.root;
            if (std::find(own.begin(), own.end(), root) != own.end() ||
                std::find(done.begin(), done.end(), root) != done.end())
                continue;
            done.push_back(root);
            hasVirtuals = true;
            std::vector<VarName*> finals;
            for (const Overrider& p : found) {
                if (p.root != root || std::find(finals.begin(), finals.end(), p.func) != finals.end())
                    continue;
                bool dominated = false;
                for (const Overrider& q : found)
                    dominated = dominated || (q.root == root && derivesFrom(classOf(q.func), classOf(p.func)));
                if (!dominated)
                    finals.push_back(p.func);
            }
            ClassType* rootClass = classOf(root);
            bool oneSubobject = rootClass && SubobjectCount(rootClass).in(this) == 1;
            if (finals.size() > 1 && oneSubobject) {
                FE_ASSERT(l->usage == V_LOCAL || l->AmbigBase() != nullptr);
                error(M_FunctionOverridesConflictingVirtualFunctions, declFile, declLine, root->Print(1, nullptr), printed(this), nullptr);
                error(M_FunctionOverridesVirtualFunctionsDifferent, declFile, declLine, finals[0]->Print(1, nullptr), finals[1]->Print(1, nullptr),
                      nullptr);
            }
            for (VarName* f : finals)
                if (isPure(f) && std::find(pure.begin(), pure.end(), f) == pure.end())
                    pure.push_back(f);
        }
    }
    // An inherited pure virtual function that the class does not override
    // leaves the class abstract: say so, with the functions that remain pure.
    if (!pure.empty()) {
        flagBytes[0] |= 0x1;
        error(M_ClassConflictingInheritedVirtualFunctions, declFile, declLine, printed(this), nullptr, nullptr);
        for (VarName* f : pure)
            error(M_PureVirtualFunction, f->declFile, f->declLine, f->Print(1, nullptr), nullptr, nullptr);
    }
    // Objects of a class with virtual functions are deleted through
    // pointers to a base: a destructor that is not virtual leaves the
    // derived part undestroyed.
    if (hasVirtuals && !hasVirtualDestructor(this))
        error(M_ClassInheritedVirtualFunctionNot, declFile, declLine, printed(this), nullptr, nullptr);
}
