// Calls through a pointer to member function: the object address the
// function expects, and the call of the function the value names, or,
// where the value may name a virtual function, the call through the
// object's table chosen at run time.
#include "memptrbuild.hpp"

#include "../cxxsymb.hpp"
#include "../check/check.hpp"
#include "../decl/declhelp.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/sysserv.hpp"

using namespace memptrbuild;

namespace {

// base + offset, the offset counted in bytes.
eExpr* addBytes(const Pos& p, eExpr* base, eExpr* offset)
{
    return CreateAddExpr(p.owner, p.file, p.line, base, offset, EF_OffsetInBytes);
}

// The value `address` points to, read as a value of type `read`.
eExpr* readAs(const Pos& p, eExpr* address, Type* read)
{
    eExpr* pointer = CreateCastExpr(p.owner, p.file, p.line, CreatePtrType(read), address, 0);
    return CreateIndirectExpr(p.owner, p.file, p.line, pointer, 0);
}

// A call of the function at `address` (cast to the member's function type)
// on `self` with the arguments.
eCallExpr* callOf(const Pos& p, eExpr* address, FuncType* f, ExprList* args, eExpr* self)
{
    eExpr* callee = CreateCastExpr(p.owner, p.file, p.line, CreatePtrType(f), address, 0);
    eCallExpr* call = CreateCallExpr(p.owner, p.file, p.line, callee, args, 0x2000000);
    call->objectExpr = self;
    call->objectExpr->Semantic(0, call->objectExpr);
    return call;
}

} // namespace

eExpr* MemPtrType::NewThisExpr(eExpr* self, eExpr* memPtr)
{
    FE_ASSERT(IsFuncMember());
    Pos p = at(self);
    ClassType* rep = static_cast<ClassType*>(Representation());
    if (form == MP_Func1)
        return self;
    eExpr* adjusted = addBytes(p, self, select(p, memPtr, rep, "__tdisp"));
    if (form == MP_Func2)
        return adjusted;
    FE_ASSERT(ofClass != nullptr && ofClass->IsClassType());
    // The object's part is reached through the pointer stored at __pdisp.
    eExpr* stored = readAs(p, addBytes(p, self, select(p, memPtr, rep, "__pdisp")), self->type);
    eExpr* through = addBytes(p, stored, select(p, memPtr, rep, "__tdisp"));
    if (ofClass->IsDefined())
        return through;
    auto isNone = [&](const char* member) {
        return CreateEQEqualityExpr(p.owner, p.file, p.line, select(p, memPtr, rep, member),
                                    integer(Pos{nullptr, 0, 0}, -1), 0);
    };
    eExpr* inner = CreateConditionalExpr(p.owner, p.file, p.line, isNone("__pdisp"), adjusted,
                                         through, 0);
    return CreateConditionalExpr(p.owner, p.file, p.line, isNone("__tdisp"), self, inner, 0);
}

void MemPtrType::ExtractMemPtrFunc(eExprHandle& self, eExprHandle& memPtr, ExprList& args,
                                   eExprHandle& result, uint8_t alwaysVirtual)
{
    Type* t = memPtr && memPtr->type ? memPtr->type->Unqualify() : nullptr;
    FE_ASSERT(t != nullptr && t->IsMemPtrType());
    FE_ASSERT(subtype != nullptr && subtype->IsFuncType());
    FE_ASSERT(self.get() != nullptr && self->type != nullptr);
    FE_ASSERT(self->type->Unqualify()->IsPtrType());
    auto* f = static_cast<FuncType*>(subtype);
    Pos p = at(self.get());
    // A function without the object's qualifiers is called all the same.
    Type* object = static_cast<TypeWithSubType*>(self->type->Unqualify())->SubType();
    if (object->IsQualType()) {
        eExpr* where = result ? result.get() : self.get();
        if ((object->kind & T_Const) && !(f->funcFlags & FF_Const))
            error(M_ObjectCannotCallMemberFunction, where->file, where->line, decl::Spelling(KWconst),
                  Type::Print(this, nullptr, nullptr), nullptr);
        if ((object->kind & T_Volatile) && !(f->funcFlags & FF_Volatile))
            error(M_ObjectCannotCallMemberFunction, where->file, where->line, decl::Spelling(KWvolatile),
                  Type::Print(this, nullptr, nullptr), nullptr);
    }
    FE_ASSERT(ofClass != nullptr && ofClass->IsClassType());
    if (ofClass->IsDefined()) {
        if (!ofClass->IsMapped())
            ofClass->DoMap();
    } else {
        alwaysVirtual = 1;
    }
    Lifted cutPtr, cutSelf;
    cutPtr.cut(memPtr);
    if (self->flags & EF_HasSideEffects)
        cutSelf.cut(self);
    ClassType* rep = static_cast<ClassType*>(Representation());
    eExpr* a = NewThisExpr(self.get(), memPtr.get());
    ExprList copies;
    if (alwaysVirtual)
        for (ExprList::Link* l = args.head; l; l = l->next)
            if (l->expr) {
                l->expr->ClearExpr();
                copies.append(l->expr->DupExpr(l->expr->owner.get(), l->expr->file,
                                               l->expr->line));
            }
    eCallExpr* direct = callOf(p, select(p, memPtr.get(), rep, "__faddr"), f, &args, a);
    if (!alwaysVirtual) {
        result = direct;
    } else {
        Type* entryType = ClassType::VftEntry();
        FE_ASSERT(entryType != nullptr);
        Type* entryPtr = CreatePtrType(entryType);
        eExpr* entry = addBytes(p, readAs(p, a, entryPtr), select(p, memPtr.get(), rep, "__fdisp"));
        auto field = [&](NameTableEntry* name) {
            return CreatePtrQualExpr(p.owner, p.file, p.line, entry,
                                     CreateIdentifier(p.owner, p.file, p.line, name),
                                     EF_NoAccessCheck);
        };
        eExpr* self2 = addBytes(p, a, field(globStruct.specialNames[SN_tdisp]));
        eCallExpr* viaTable = callOf(p, field(globStruct.specialNames[SN_faddr]), f, &copies, self2);
        eExpr* isDirect = CreateEQEqualityExpr(p.owner, p.file, p.line,
                                               select(p, memPtr.get(), rep, "__fdisp"),
                                               integer(p, 0), 0);
        result = CreateConditionalExpr(p.owner, p.file, p.line, isDirect, direct, viaTable, 0);
    }
    cutPtr.paste(result);
    cutSelf.paste(result);
    result->Semantic(0, result);
}
