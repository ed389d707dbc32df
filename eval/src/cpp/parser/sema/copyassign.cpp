// How objects of a class are copied: whether they may travel as plain
// bytes, and the body of the implicit member-wise copy assignment.
#include "cxxexpr.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

#include "base/driver.hpp"
#include "base/msgtext.hpp"
#include "base/sysserv.hpp"
#include "check/built.hpp"
#include "check/check.hpp"
#include "decl/veccall.hpp"
#include "parse/enodes.hpp"

bool ClassType::MayPassByValue()
{
    if (!IsDefined())
        return true;
    uint8_t kept = (flagBytes[2] & CT_PassByValue) >> CT_PassByValueShift;
    if (kept)
        return kept == 2;
    bool writtenCopyCtor = (classFlags & CF_CopyCtor) && !(classFlags & CF_GeneratedCopyCtor);
    bool yes = !writtenCopyCtor && !(classFlags & (CF_NeedsCopy | CF_HasDestructor));
    flagBytes[2] = static_cast<uint8_t>((flagBytes[2] & ~CT_PassByValue) | ((yes ? 2 : 1) << CT_PassByValueShift));
    return yes;
}

namespace {

Type* Unqualified(Type* t) { return t->IsQualType() ? static_cast<QualType*>(t)->subtype : t; }

ClassType* AsClass(Type* t) { return t->IsClassType() ? static_cast<ClassType*>(t) : nullptr; }

// The copy of one object of a class into another, built as a left-nested
// comma chain over two pointers that are each evaluated once.
class CopyBody {
public:
    CopyBody(eExpr* target, eExpr* source)
        : target_(target), source_(source), targetType_(Unqualified(target->type)),
          sourceType_(source->type)
    {
    }

    // Every use of a pointer is a temporary that names it.
    eExpr* TL() { return Use(target_, targetType_); }
    eExpr* TR() { return Use(source_, sourceType_); }
    // p->n for a member named n; a hidden member (base object, virtual
    // base pointer, copy region) shares its name with its kind, so its
    // identifier carries the member itself.
    static eExpr* Member(eExpr* p, VarName* m, bool hidden)
    {
        eExpr* id = hidden ? CreateIdentifier(p->owner.get(), p->file, p->line, nullptr, m->name, m)
                           : CreateIdentifier(p->owner.get(), p->file, p->line, m->name);
        return CreatePtrQualExpr(p, id, EF_NoAccessCheck);
    }
    void Append(eExpr* e) { list_ = AddExprToList(list_.get(), e); }
    // Stores a pointer with a side effect into a real temporary first.
    void Once(eExprHandle& pointer, Type* type)
    {
        if (!pointer->TestFlag(EF_HasSideEffects))
            return;
        eExpr* p = pointer.get();
        eTemp* temp = CreateTemp(p->owner.get(), p->file, p->line, type, EF_IsRealTemp);
        Append(CreateCopyExpr(temp, p, 0));
        pointer = temp;
    }
    void Pointers(eExprHandle& target, eExprHandle& source)
    {
        Once(target, targetType_);
        Once(source, sourceType_);
        target_ = target.get();
        source_ = source.get();
    }
    eExprHandle& List() { return list_; }

private:
    static eExpr* Use(eExpr* pointer, Type* type)
    {
        eTemp* temp = CreateTemp(pointer->owner.get(), pointer->file, pointer->line, type, 0);
        temp->SetExpr(pointer);
        return temp;
    }
    eExpr* target_;
    eExpr* source_;
    Type* targetType_;
    Type* sourceType_;
    eExprHandle list_;
};

// The call object.__as(argument), both the access and the call unchecked
// for access.
eExpr* AssignmentCall(eExpr* object, eExpr* argument)
{
    eExpr* name = CreateIdentifier(object->owner.get(), object->file, object->line, OpName(125, nullptr));
    eExpr* callee = CreateDotQualExpr(object, name, EF_NoAccessCheck);
    ExprList args;
    args.append(argument);
    eCallExpr* call = CreateCallExpr(callee, &args, 0);
    call->SetFlag(EF_NoAccessCheck);
    return call;
}

// The copy of a base-class part: target object, source pointer.
eExpr* BaseCopy(ClassType* base, eExpr* target, eExpr* source)
{
    FE_ASSERT(base != nullptr);
    if (!(base->classFlags & CF_AssignOp))
        return CreateCopyExpr(target, CreateIndirectExpr(source, 0), 0);
    if (base->classFlags & CF_ImplicitAssignOp)
        return base->DefaultCopyAssignBody(CreateAddressExpr(target, 0), source, 0);
    return AssignmentCall(target, CreateIndirectExpr(source, 0));
}

// A data member declared in the class itself that is copied on its own.
bool CopiedMember(ScopeChain* entry, VarName*& member)
{
    if (!entry->IsVar() || entry->usage != V_LOCAL)
        return false;
    VarName* m = static_cast<VarChain*>(entry)->Var();
    if (!m || !m->type || m->type->IsFunc() || m->storageToken == ST_Static ||
        m->type->IsEnumeratorType() || (m->kind & SK_Generated))
        return false;
    member = m;
    return true;
}

// An array member's element count over all its levels (an unknown level
// counts 1) and its innermost element type.
Type* Elements(Type* array, uint32_t& count)
{
    count = 1;
    Type* t = array;
    while (t->IsArray()) {
        int32_t d = static_cast<ArrayType*>(t)->dimension;
        count *= d < 0 ? 1u : static_cast<uint32_t>(d);
        t = Unqualified(static_cast<ArrayType*>(t)->subtype);
    }
    return t;
}

} // namespace

eExpr* ClassType::DefaultCopyAssignBody(eExpr* target, eExpr* source, uint8_t mostDerived)
{
    auto bare = [&] {
        eCommaExpr* c = CreateCommaExpr(source->owner.get(), source->file, source->line, source, target, 0);
        c->SetFlag(EF_HasSideEffects);
        return c;
    };
    if (classFlags & CF_Reported)
        return bare();
    // The caller's nodes stay held until the body holds them.
    eExprHandle lhs(target);
    eExprHandle rhs(source);
    if (!lhs->HasBeenChecked())
        lhs->Semantic(0, lhs);
    if (!rhs->HasBeenChecked())
        rhs->Semantic(0, rhs);
    target = lhs.get();
    source = rhs.get();
    if (!target->type || !source->type)
        return bare();
    FE_ASSERT(Unqualified(target->type)->IsPtrType());
    FE_ASSERT(source->type->Unqualify()->IsPtr());
    CopyBody body(target, source);
    body.Pointers(lhs, rhs);
    if (mostDerived)
        for (BaseClass* v = vBases.head; v; v = v->next)
            if (!(v->flags & 0x2))
                body.Append(BaseCopy(v->base, CreateIndirectExpr(CopyBody::Member(body.TL(), v->ptrName, true), 0),
                                     CopyBody::Member(body.TR(), v->ptrName, true)));
    for (BaseClass* b = bases; b; b = b->next)
        if (!b->IsVirtual())
            body.Append(BaseCopy(b->base, CopyBody::Member(body.TL(), b->varName, true),
                                 CreateAddressExpr(CopyBody::Member(body.TR(), b->varName, true), 0)));
    for (ScopeChain* e = varScope; e; e = e->NextInScope()) {
        VarName* m = nullptr;
        if (!CopiedMember(e, m))
            continue;
        Type* t = Unqualified(m->type);
        if (ClassType* c = AsClass(t)) {
            if (!(c->classFlags & CF_AssignOp))
                continue;
            eExpr* to = CopyBody::Member(body.TL(), m, false);
            eExpr* from = CopyBody::Member(body.TR(), m, false);
            if (c->classFlags & CF_ImplicitAssignOp)
                body.Append(c->DefaultCopyAssignBody(CreateAddressExpr(to, 0), CreateAddressExpr(from, 0), 1));
            else
                body.Append(AssignmentCall(to, from));
        } else if (t->IsArray()) {
            uint32_t count = 0;
            ClassType* e = AsClass(Elements(t, count));
            if (!e || !(e->classFlags & CF_AssignOp))
                continue;
            eExpr* to = CopyBody::Member(body.TL(), m, false);
            eExprHandle call;
            BuildVecCall(call, to, CreateInteger(to->owner.get(), to->file, to->line, count, globStruct.intType, 0),
                         CreateTypeSizeExpr(to->owner.get(), to->file, to->line, e, 0), e, ASSIGN_VEC_CALL,
                         CopyBody::Member(body.TR(), m, false));
            FE_ASSERT(call.get() != nullptr);
            body.Append(call.get());
        }
    }
    if (flagBytes[0] & CL_OneCopyRegion) {
        body.Append(CreateCopyExpr(CreateIndirectExpr(body.TL(), 0), CreateIndirectExpr(body.TR(), 0), 0));
    } else {
        for (ScopeChain* r = copyRegions; r; r = r->globalNext) {
            VarName* region = static_cast<VarChain*>(r)->Var();
            body.Append(CreateCopyExpr(CopyBody::Member(body.TL(), region, true),
                                       CopyBody::Member(body.TR(), region, true), 0));
        }
    }
    if (!body.List())
        body.List() = source;
    // A new comma node over the held chain: it leaves with no use yet.
    eExpr* out = AddExprToList(body.List().get(), CreateIndirectExpr(body.TL(), 0));
    out->SetFlag(EF_HasSideEffects);
    return out;
}
