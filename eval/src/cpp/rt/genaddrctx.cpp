// The address contexts of the generation pass: each node that forms an
// address records which storage object the address lies in, at which offset
// and through which containing array or class object it was reached, made
// from its operands' records right after they are generated.
#include "gencommon.hpp"
#include "genaddrctx.hpp"
#include "base/driver.hpp"
#include "base/options.hpp"

namespace cppeval {

namespace {

ILAddrInfo *record(eExpr *node) { return node->ILAddrExpr.get(); }

// Storing the new record can free the node's old one, so a caller that still reads an operand's
// record keeps it in a handle of its own first.
ILAddrInfo *new_record(eExpr *node, Type *t, int32_t isConst, int32_t isVolatile) {
    ILAddrInfo *a = new ILAddrInfo(t, isConst, isVolatile);
    node->ILAddrExpr = a;
    return a;
}

eIdentifier *member_identifier(eClassMemExpr *node) {
    FE_ASSERT(isValidHandle(node->lhs));
    FE_ASSERT(isValidHandle(node->rhs));
    FE_ASSERT(node->rhs->WhatAmI() == identifierExpr);
    return static_cast<eIdentifier *>(node->rhs.get());
}

}  // namespace

void addr_share(eExpr *node, eExpr *from) { node->ILAddrExpr = from->ILAddrExpr.get(); }

void addr_variable(eExpr *node, VarName *var) { node->ILAddrExpr = new ILAddrInfo(var); }

void addr_of_type(eExpr *node, Type *t) { new_record(node, t, 0, 0); }

void addr_empty(eExpr *node) { node->ILAddrExpr = new ILAddrInfo(); }

void addr_indirection(eExpr *node, eExpr *operand, bool subscript) {
    Type *t = gen_unqual(operand->type);
    ILAddrInfo *from = record(operand);
    if (subscript) {
        FE_ASSERT(t->IsPtrType());
        FE_ASSERT(!t->IsArray() || from != nullptr);
    } else {
        FE_ASSERT(from != nullptr);
    }
    Type *pointee = gen_pointee(t);
    FE_ASSERT(pointee != nullptr);
    Type *rq = pointee->Representation();
    Type *r = gen_rep(pointee);
    // The operand's record may be the one replaced: it is held until done.
    ILAddrInfoHandle keep(from);
    ILAddrInfo *a = new_record(node, rq, 0, 0);
    int what = operand->WhatAmI();
    // A pointer's value, an array without an owner and a string literal name no known object, so a
    // class pointee gets the object of its type as owner and other pointees stay without one.
    bool throughPointer = t->IsPtr() || (t->IsArray() && !from->fe_owner) || what == stringExpr ||
                          what == wideStringExpr;
    if (throughPointer) {
        if (r->IsClassType()) a->fe_owner = ILIndType(rq, 0, 0);
        // Only an array's offset describes the storage reached; a pointer's own offset tells where
        // the pointer itself lies, so it is not carried over.
        if (t->IsArray() && from) a->offset = from->offset;
    } else if (t->IsArray()) {
        // The element stays in the array's owner and the index plays no part: with a at offset 8
        // in s, s.a[0] and s.a[3] both record offset 8.
        a->fe_owner = from->fe_owner;
        a->offset = from->offset;
        a->wc_owner = a->current = from->current;
        a->outer = from->outer;
        a->subOffset = 0;
    }
}

void addr_member(eClassMemExpr *node) {
    eIdentifier *id = member_identifier(node);
    ILAddrInfo *left = record(node->lhs.get());
    FE_ASSERT(left != nullptr);
    ILAddrInfoHandle keep(left);
    Type *lt = gen_rep(node->lhs->type);
    Type *mt = gen_rep(id->type);
    ILAddrInfo *a = new_record(node, mt, ILIsConst(lt), ILIsVolatile(lt));
    a->fe_owner = left->fe_owner;
    // Offsets add up from the owner's start: with b at 8 in a and c at 4 in b, a.b.c records 8 + 4
    // = 12.
    a->offset = left->offset + id->baseOffset;
    a->wc_owner = left->outer;
    a->subOffset = a->offset;
    a->var = id->var;
    if (mt->IsArray()) {
        // The search asserts an owner, matches on offset and var, and copies this record into a
        // new object when none fits, so those fields must be filled in first.
        a->current = a->FindILObject();
        a->outer = left->outer;
    } else if (mt->IsClassType()) {
        a->current = a->outer = left->outer;
    }
}

void addr_member_through_pointer(eClassMemExpr *node) {
    eIdentifier *id = member_identifier(node);
    ILAddrInfo *left = record(node->lhs.get());
    ILAddrInfoHandle keep(left);
    Type *l = gen_rep(node->lhs->type);
    Type *m = gen_rep(id->type);
    Type *pointee = gen_pointee(l);
    FE_ASSERT(pointee != nullptr);
    ILAddrInfo *a = new_record(node, id->type->Unqualify()->Representation(), ILIsConst(pointee),
                               ILIsVolatile(pointee));
    // Without a containing variable the object is known by its type only, so the offset counts
    // from the start of the class: p->m with m at 4 records 4, whatever offset p's own record
    // holds.
    if (l->IsPtr() || (l->IsArray() && (!left || !left->wc_owner || !left->wc_owner->var))) {
        a->fe_owner = ILIndType(pointee, 0, 0);
        a->offset = id->baseOffset;
        a->subOffset = a->offset;
        a->var = id->var;
        if (m->IsArray()) a->current = a->FindILObject();
    } else if (l->IsArray()) {
        FE_ASSERT(left != nullptr);
        // The array lies in known storage, so the member keeps its owner and adds to its offset:
        // an array at 16 and a member at 4 give 20.
        a->fe_owner = left->fe_owner;
        a->offset = left->offset + id->baseOffset;
        a->wc_owner = a->current = left->current;
        a->subOffset = a->offset;
        a->outer = left->outer;
    }
}

void addr_conversion(eExpr *node, eExpr *operand) {
    addr_share(node, operand);
    Type *t = gen_unqual(node->type);
    // A plain indirection asserts a record on its operand, so a pointer converted from a value
    // without one gets a bare record here.
    if (!record(node) && t->IsPtr()) new_record(node, t->Representation(), 0, 0);
}

void SetCallAddrContext(eExprHandle &returnExpr) {
    FE_ASSERT(isValidHandle(returnExpr));
    eExpr *e = returnExpr.get();
    FE_ASSERT(e->type != nullptr);
    ILAddrInfo *a = new_record(e, e->type->Representation(), 0, 0);
    Type *r = gen_rep(e->type);
    // Selecting an array member from the returned object searches the owner's chain, which asserts
    // that there is an owner.
    if (r->IsClassType()) a->fe_owner = ILIndType(r, 0, 0);
}

}  // namespace cppeval

using namespace cppeval;

void eCopyExpr::SetValueAddrContext() {
    FE_ASSERT(isValidHandle(rhs));
    addr_share(this, rhs.get());
}

void eCopyExpr::SetAddressAddrContext() {
    FE_ASSERT(isValidHandle(lhs));
    addr_share(this, lhs.get());
}

// The value after the step is no longer the operand's storage.
void ePreIncDecExpr::SetAddrContext() {
    FE_ASSERT(isValidHandle(expr));
    ILAddrInfo *from = record(expr.get());
    FE_ASSERT(from != nullptr);
    // Writing to the operand's record would change it for the nodes that share it, so a new one is
    // made and only the type is carried over.
    ILAddrInfo *a = new ILAddrInfo();
    a->type = from->type;
    ILAddrExpr = a;
}

void ePostIncDecExpr::SetAddrContext() {
    FE_ASSERT(isValidHandle(expr));
    addr_share(this, expr.get());
}

void eConditionalExpr::SetAddrContext() {
    FE_ASSERT(functionToBeSaved == NULL);
    ILAddrInfo *a = ILAddrExpr.get();
    FE_ASSERT(ILAddrExpr != 0);
    Type *t = gen_unqual(type);
    // Either branch may give the result, so no single object or offset is kept. The reset is made
    // in place, and nodes sharing the record see it.
    a->fe_owner = a->wc_owner = a->current = nullptr;
    a->offset = a->subOffset = 0;
    a->type = t;
    a->isConst = ILIsConst(type);
    a->isVolatile = ILIsVolatile(type);
    if (Options.optAliasing >= 2) {
        a->passWords[1] = 0;
        a->size = type->Size();
    }
}
