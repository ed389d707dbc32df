// The member lookup and result of . and ->: the member is found in the
// object's class, the object converted to the base that holds it (through
// virtual bases where needed), the member's offset made the offset within
// the object, and the result typed as the member.
#include "member.hpp"

#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"

using namespace memberaccess;

namespace {

ClassType* classOf(PgmObject* scope)
{
    return scope && scope->IsClassObject() ? scope->TheClass() : nullptr;
}

bool isStatic(VarName* v)
{
    return v->storageToken == ST_Static || v->storage == 'G';
}

const char* printed(Type* t, eExpr* at) { return Type::Print(t, nullptr, at->owner.get()); }

// A checked node of reference type becomes an indirection of it, the node
// itself typed as the pointer.
void refToIndirect(long flags, eExprHandle& h)
{
    eExprHandle node(h.get());
    Type* ref = node->type->Unqualify();
    FE_ASSERT(ref->IsRefType());
    eIndirectExpr* ind = NewNode<eIndirectExpr>(node.get());
    ind->flags &= ~kGenerated;
    ind->flags |= node->flags & kGenerated;
    ind->expr = node.get();
    node->type = CreatePtrType(static_cast<TypeWithSubType*>(ref)->SubType(),
                               static_cast<TypeWithSubType*>(ref)->typeName);
    h = ind;
    h->Semantic(flags, h);
}

} // namespace

namespace memberaccess {

eAddressExpr* NewAddressOf(eExpr* operand)
{
    eAddressExpr* a = NewNode<eAddressExpr>(operand);
    a->expr = operand;
    return a;
}

ePtrDtoB* NewPtrDtoB(eExpr* ptr, ClassType* base, uint32_t flag)
{
    ePtrDtoB* c = NewNode<ePtrDtoB>(ptr);
    c->expr = ptr;
    c->type = base;
    c->flags |= flag;
    return c;
}

} // namespace memberaccess

void eClassMemExpr::QualCheck(long flags, eExprHandle& result, Type*& objType)
{
    FE_ASSERT(right.get() != nullptr);
    FE_ASSERT(right->WhatAmI() == identifierExpr);
    eIdentifier* member = Member();
    const bool isDot = WhatAmI() == dotExpr;
    uint32_t cv = 0;
    if (objType->IsQualType()) {
        cv = objType->kind & T_QualFlags;
        objType = static_cast<TypeWithSubType*>(objType)->SubType();
    }
    const bool objLvalue = !isDot || left->TestFlag(kLvalue);
    const bool objStorage = !isDot || left->TestFlag(kStorage);
    const bool dtorName = member->flags & (kPresetType | kDestructorName);
    auto notAClass = [&] {
        error(3060, file, line, printed(left->type, this), OperatorSpelling(), nullptr);
    };
    if (!dtorName && !objType->IsClassType()) {
        notAClass();
        return;
    }
    ClassType* cls = objType->IsClassType() ? static_cast<ClassType*>(objType) : nullptr;
    if (cls && !cls->IsDefined()) {
        error(3292, file, line, OperatorSpelling(), printed(cls, this), nullptr);
        return;
    }
    this->flags |= left->flags & kSideEffects;
    if (!left->TestFlag(kConstructed))
        this->flags &= ~kConstructed;
    if (!(member->flags & kExactScope) && cls) {
        member->flags |= kExactScope;
        member->scope = cls;
    }
    right->Semantic(flags | kCtxMemberName, right);
    if (right->WhatAmI() != identifierExpr) {
        // The member's check put a constant's value in its place.
        if (right->type) {
            eExprHandle keep(this);
            result = right.get();
        }
        return;
    }
    member = Member();
    eExprHandle keep(this);
    const bool genThis = left->TestFlag(kGenerated) && left->WhatAmI() == thisPtrExpr;

    // A destructor name stands for itself when it names the object's class.
    if (member->flags & kPresetType) {
        if (cls && member->type && EqualType(member->type, cls) == 18) {
            if (left->TestFlag(kSideEffects)) {
                eCommaExpr* c = NewNode<eCommaExpr>(this);
                c->left = left.get();
                c->right = member;
                result = c;
                result->Semantic(0, result);
            } else {
                result = member;
            }
        } else if (cls) {
            error(3079, file, line, "__dt", printed(cls, this), nullptr);
        }
        return;
    }
    if (!cls) {
        notAClass();
        return;
    }
    VarName* sym = member->symbol;
    if (!member->type || !sym || !sym->type)
        return;

    // The class the member was found in must be the object's or a base.
    ClassType* idClass = classOf(member->scope.get());
    ClassType* vbase = nullptr;
    if (idClass != cls) {
        uint8_t ambiguous = 0;
        BaseClass* found =
            idClass ? FindBaseClass(cls, idClass, file, line, &vbase, &ambiguous) : nullptr;
        if (!found || (ambiguous && !(member->flags & kViaVirtualBase))) {
            if (genThis)
                error(3267, file, line, member->name ? member->name->text : nullptr, nullptr,
                      nullptr);
            if (ambiguous)
                return;
            if (left->TestFlag(kGenerated) || !idClass)
                error(3079, file, line, sym->Print(1, owner.get()), printed(cls, this), nullptr);
            else
                error(3037, file, line, printed(idClass, this), printed(cls, this), nullptr);
            return;
        }
    }
    // The declaring class: anonymous unions count as their enclosing class.
    PgmObject* declaring = sym->scope;
    while (declaring && declaring->IsClassObject() &&
           (declaring->TheClass()->classFlags & CF_AnonUnion))
        declaring = declaring->container;

    Type* memberType = sym->type->Unqualify();
    if ((member->flags & EF_Constant) && (memberType->IsEnumeratorType() || sym->enumerator)) {
        result = member;
        return;
    }
    const bool isFunction = memberType->IsFunc();
    if (!(memberType->kind & T_OverloadedFunc) && isStatic(sym)) {
        // The object is not evaluated: a static member is its own storage.
        eExprHandle res(member);
        if (isFunction && !(flags & kCtxStaticFuncName)) {
            res = NewAddressOf(member);
            res->Semantic(flags, res);
        }
        if (res->type && res->type->Unqualify()->IsRefType() && !(flags & kCtxKeepReference))
            refToIndirect(flags, res);
        result = res.get();
        return;
    }
    if (isFunction) {
        if (!(flags & kCtxCallee)) {
            if (genThis)
                error(3267, file, line, nullptr, nullptr, nullptr);
            error(3248, file, line, member->name ? member->name->text : nullptr, nullptr, nullptr);
            return;
        }
        if (TypeOfObjectIsKnown())
            member->flags |= kObjectKnown;
    }

    // Replaces a . access by the -> access through the converted pointer.
    auto toArrow = [&](eExprHandle& ptr) {
        ePtrQualExpr* arrow = NewNode<ePtrQualExpr>(this);
        arrow->flags &= ~kGenerated;
        arrow->flags |= this->flags & (kGenerated | kNoAccessCheck);
        arrow->left = ptr.get();
        arrow->right = member;
        eExprHandle res(arrow);
        res->Semantic(flags, res);
        if (res->WhatAmI() == ptrQualExpr) {
            if (cv & T_Const)
                res->flags &= ~kWritable;
            if (!objLvalue)
                res->flags &= ~kLvalue;
            if (!objStorage)
                res->flags &= ~kStorage;
        }
        result = res.get();
    };
    // The object as a pointer converted to a virtual base.
    auto throughVirtual = [&](ClassType* to, ClassType* first) -> bool {
        eExprHandle ptr(PtrExpr(left.get()));
        if (first) {
            ptr = NewPtrDtoB(ptr.get(), first, 0);
            ptr->Semantic(flags, ptr);
            if (!ptr->type)
                return false;
        }
        ptr = NewPtrDtoB(ptr.get(), to, kThroughVirtualBase);
        ptr->Semantic(flags, ptr);
        if (!ptr->type)
            return false;
        if (isDot) {
            toArrow(ptr);
            return false;
        }
        left = ptr.get();
        cls = to;
        objType = to;
        return true;
    };
    if (vbase) {
        if (!throughVirtual(vbase, nullptr))
            return;
    } else if (declaring != member->scope.get() && (member->flags & kViaVirtualBase)) {
        ClassType* declClass = classOf(declaring);
        FE_ASSERT(declClass != nullptr && idClass != nullptr);
        ClassType* virtualBaseClass = nullptr;
        FindBaseClass(idClass, declClass, file, 0, &virtualBaseClass, nullptr);
        FE_ASSERT(virtualBaseClass != nullptr);
        member->scope = virtualBaseClass;
        member->flags &= ~kViaVirtualBase;
        if (!throughVirtual(virtualBaseClass, idClass != cls ? idClass : nullptr))
            return;
        idClass = virtualBaseClass;
    }

    if (!cls->IsMapped())
        cls->DoMap();
    if (idClass != cls) {
        int32_t offset = 0;
        uint8_t found = 0;
        CalcOffsetToNonvirtualBase(offset, cls, idClass, found);
        FE_ASSERT(found == 1);
        member->extra += offset;
    }

    type = member->type;
    typeName = member->typeName;
    if (isFunction) {
        origThisType = left->ExtractOrigThisType();
    } else {
        origThisType = type;
        left->DontCheckForNull(1);
    }
    this->flags |= member->flags & (kWritable | kLvalue | kStorage);
    if (cv & T_Const)
        this->flags &= ~kWritable;
    if (isDot && !objLvalue)
        this->flags &= ~kLvalue;
    if (isDot && !objStorage)
        this->flags &= ~kStorage;
    if (type->Unqualify()->IsRefType() && !(flags & kCtxKeepReference)) {
        type = type->Unqualify();
        refToIndirect(flags, result);
        return;
    }
    if (cv && !isFunction && (~type->kind & cv & T_QualFlags)) {
        uint32_t have = type->IsQualType() ? type->kind & T_QualFlags : 0;
        type = CreateQualType(type->Unqualify(), have | cv, typeName);
    }
}
