// The address contexts generation leaves on the nodes: which storage object
// an address lies in, at which offset, and through which array or class
// object it was reached. Trees of checked nodes over front-end variables,
// generated for their effects outside a pass (nothing is loaded).
#include "gennodes.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

class GenAddrContext : public GenNodes {};

TEST_F(GenAddrContext, IndirectionThroughAPointer) {
    ClassType *c = cls("C", 8);
    struct { Type *pointee; bool classOwner; } cases[] = {{c, true}, {I(), false}};
    for (const auto &k : cases) {
        VarName *p = var("p", CreatePtrType(k.pointee));
        eExprHandle star(unary<eIndirectExpr>(id(p), k.pointee));
        star->Generate(NO_LOAD, 0, 0);
        ILAddrInfo *a = star->ILAddrExpr.get();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, k.pointee);
        EXPECT_EQ(a->fe_owner, k.classOwner ? ILIndType(c, 0, 0) : nullptr);
        EXPECT_EQ(a->wc_owner, nullptr);
        EXPECT_EQ(a->offset, 0);
    }
}

TEST_F(GenAddrContext, SubscriptOfALocalArrayStaysInTheArray) {
    VarName *a = var("a", CreateArrayType(I(), 4));
    VarName *i = var("i", I());
    eIndexExpr *ix = new eIndexExpr(nullptr, 0, 0, 0);
    ix->lhs = id(a);
    ix->rhs = id(i);
    ix->type = I();
    eExprHandle h(ix);
    h->Generate(NO_LOAD, 0, 0);
    ILAddrInfo *e = h->ILAddrExpr.get();
    ASSERT_NE(e, nullptr);
    ILAddrInfo *arr = ix->lhs->ILAddrExpr.get();
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(e->fe_owner, object_of(a));
    EXPECT_EQ(e->offset, arr->offset);
    EXPECT_EQ(e->wc_owner, arr->current);
    EXPECT_EQ(e->current, arr->current);
    EXPECT_EQ(e->outer, arr->outer);
    EXPECT_EQ(e->type, I());
}

// s.m.n: the offsets add up; through a pointer the owner is the storage
// any pointer to the class reaches.
TEST_F(GenAddrContext, MembersThroughObjectsAndPointers) {
    ClassType *s = cls("S", 12);
    ClassType *m = cls("M", 8);
    MemberName *sm = new MemberName(nameTable.Find("m", -1, 1), s);
    sm->type = m;
    sm->offset = 4;
    MemberName *mn = new MemberName(nameTable.Find("n", -1, 1), m);
    mn->type = I();
    mn->offset = 4;
    VarName *sv = var("s", s);
    VarName *pv = var("ps", CreatePtrType(s));
    eExprHandle dots(access<eDotQualExpr>(access<eDotQualExpr>(id(sv), member(sm)), member(mn)));
    dots->Generate(NO_LOAD, 0, 0);
    ILAddrInfo *a = dots->ILAddrExpr.get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fe_owner, object_of(sv));
    EXPECT_EQ(a->offset, 8);
    EXPECT_EQ(a->subOffset, 8);
    EXPECT_EQ(a->var, mn);
    eExprHandle arrow(access<ePtrQualExpr>(id(pv), member(sm)));
    arrow->Generate(NO_LOAD, 0, 0);
    ILAddrInfo *b = arrow->ILAddrExpr.get();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fe_owner, ILIndType(s, 0, 0));
    EXPECT_EQ(b->offset, 4);
    EXPECT_EQ(b->wc_owner, nullptr);
    EXPECT_EQ(b->var, sm);
    delete sm;
    delete mn;
}

// &x shares x's record and marks its alias object; a second lookup of the
// same address finds the same object.
TEST_F(GenAddrContext, AddressOfAVariableMarksItsObject) {
    VarName *x = var("x", I());
    eExprHandle amp(unary<eAddressExpr>(id(x), CreatePtrType(I())));
    amp->Generate(NO_LOAD, 0, 0);
    eExpr *operand = static_cast<eAddressExpr *>(amp.get())->expr.get();
    ASSERT_NE(amp->ILAddrExpr.get(), nullptr);
    EXPECT_EQ(amp->ILAddrExpr.get(), operand->ILAddrExpr.get());
    ILObject *o = amp->ILAddrExpr->FindILObject();
    EXPECT_EQ(o, object_of(x));
    EXPECT_EQ(o->addressTaken, 1);
    EXPECT_EQ(amp->ILAddrExpr->FindILObject(), o);
}

// The conditional and the comma pass on the address of the operand that
// gives their value, so an indirection of them has a context.
TEST_F(GenAddrContext, ConditionalAndCommaPassTheirOperandsAddress) {
    ClassType *c = cls("K", 8);
    VarName *p = var("pk", CreatePtrType(c));
    VarName *q = var("qk", CreatePtrType(c));
    eConditionalExpr *cond = new eConditionalExpr(nullptr, 0, 0, 0);
    eInteger *zero = new eInteger(nullptr, 0, 0, 0);
    zero->type = I();
    cond->condition = zero;
    cond->trueExpr = id(p);
    cond->falseExpr = id(q);
    cond->type = p->type;
    eExprHandle star(unary<eIndirectExpr>(cond, c));
    star->Generate(NO_LOAD, 0, 0);
    EXPECT_NE(cond->ILAddrExpr.get(), nullptr);
    ASSERT_NE(star->ILAddrExpr.get(), nullptr);
    EXPECT_EQ(star->ILAddrExpr->fe_owner, ILIndType(c, 0, 0));
    eCommaExpr *comma = new eCommaExpr(nullptr, 0, 0, 0);
    comma->lhs = id(q);
    comma->rhs = id(p);
    comma->type = p->type;
    eExprHandle h(comma);
    h->Generate(NO_LOAD, 0, 0);
    EXPECT_EQ(h->ILAddrExpr.get(), comma->rhs->ILAddrExpr.get());
}

// Numbers are given on first use: an element of an array member gets one
// after the member's own object; through a pointer to a scalar the number
// is that of the storage any such pointer reaches.
TEST_F(GenAddrContext, AliasObjectsAreNumberedOnFirstUse) {
    ClassType *s = cls("N", 20);
    MemberName *arr = field(s, "arr", CreateArrayType(I(), 4), 4);
    VarName *sv = var("sn", s);
    VarName *i = var("i", I());
    eDotQualExpr *sel = access<eDotQualExpr>(id(sv), member(arr));
    eIndexExpr *ix = new eIndexExpr(nullptr, 0, 0, 0);
    ix->lhs = sel;
    ix->rhs = id(i);
    ix->type = I();
    eExprHandle h(ix);
    h->Generate(NO_LOAD, 0, 0);
    int32_t before = ILInfo::nextSym;
    sv->flagByte &= ~0x20;
    long n = h->ILObjNumber();
    ILObject *whole = sel->ILAddrExpr->current;
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->number, before + 1);
    EXPECT_EQ(n, before + 2);
    EXPECT_EQ(h->FindILObject()->wc_owner, whole);
    EXPECT_EQ(h->ILObjNumber(), n);
    EXPECT_EQ(ILInfo::nextSym, before + 2);
    EXPECT_TRUE(sv->flagByte & 0x20);  // referenced from the node's scope

    VarName *p = var("pi", CreatePtrType(I()));
    eExprHandle star(unary<eIndirectExpr>(id(p), I()));
    star->Generate(NO_LOAD, 0, 0);
    EXPECT_EQ(star->ILObjNumber(), ILIndType(I(), 0, 0)->number);

    // A member through a pointer to a class: a piece of the class's
    // indirect object, numbered by itself.
    VarName *ps = var("psn", CreatePtrType(s));
    eExprHandle arrow(access<ePtrQualExpr>(id(ps), member(arr)));
    arrow->Generate(NO_LOAD, 0, 0);
    before = ILInfo::nextSym;
    EXPECT_EQ(arrow->ILObjNumber(), before + 1);
    EXPECT_EQ(arrow->FindILObject()->fe_owner, ILIndType(s, 0, 0));
}

// A piece before the owner's own object follows it in the chain and is
// found again; the rest of the chain keeps its order.
TEST_F(GenAddrContext, PiecesBeforeTheOwnerAreFoundAgain) {
    VarName *v = var("w", I());
    eExprHandle h(id(v));
    h->Generate(NO_LOAD, 0, 0);
    ILObject *head = object_of(v);
    auto at = [&](int32_t offset) {
        ILAddrInfo a(I(), 0, 0);
        a.fe_owner = head;
        a.offset = a.subOffset = offset;
        return a.FindILObject();
    };
    ILObject *after = at(8);
    ILObject *minus4 = at(-4);
    ILObject *minus8 = at(-8);
    EXPECT_EQ(at(-4), minus4);
    EXPECT_EQ(at(-8), minus8);
    EXPECT_EQ(at(8), after);
    EXPECT_EQ(head->next, minus8);
    EXPECT_EQ(minus8->next, minus4);
    EXPECT_EQ(minus4->next, after);
}

}  // namespace
