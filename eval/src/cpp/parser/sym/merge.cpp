// The names a class definition inherits: before the body, every member and
// member type of the direct bases enters the class's scope as an inherited
// link; after the body, the class's own functions are checked against the
// inherited virtual functions they hide, and inherited pure virtual
// functions that nothing overrides make the class abstract.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/msgtext.hpp"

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
        int number = 3243;
        if (!isType) {
            auto* v = static_cast<VarName*>(s);
            number = v->type && v->type->IsEnumeratorType() ? 3244 : isFunction(v) ? 3303 : 3245;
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

void ClassType::MergeChainsAfter()
{
    for (ScopeChain* l = varScope; l; l = l->NextInScope()) {
        VarName* v = static_cast<VarChain*>(l)->Var();
        FE_ASSERT(v != nullptr);
        if (l->usage == V_LOCAL) {
            // Virtual functions of the bases that the own function's name
            // hides and none of its variants overrides.
            if (!l->IsMember())
                continue;
            for (ScopeChain* h = static_cast<MemberVarChain*>(l)->hiddenVirtuals; h; h = h->NextInScope()) {
                VarName* hidden = static_cast<VarChain*>(h)->Var();
                if (hidden)
                    error(3293, v->declFile, v->declLine, hidden->Print(1, nullptr), Text(3073),
                          Text(3043));
            }
            continue;
        }
        // An inherited pure virtual function that the class does not
        // override leaves the class abstract.
        if (!isFunction(v))
            continue;
        for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
            if ((f->kind & (SK_Virtual | SK_Pure)) == (SK_Virtual | SK_Pure))
                flagBytes[0] |= 0x1;
    }
}
