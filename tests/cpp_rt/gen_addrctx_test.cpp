// The address contexts generation leaves on the nodes: which storage object
// an address lies in, at which offset, and through which array or class
// object it was reached. Trees of checked nodes over front-end variables,
// generated for their effects outside a pass (nothing is loaded).
#include <vector>

#include "genrun.hpp"
#include "base/hashtab.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/ilinfo.hpp"
#include "genaddrctx.hpp"
#include "parse/enodes.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

class GenAddrContext : public GenWorld {
protected:
    void TearDown() override {
        for (VarName *v : vars_) delete v;
        for (ClassType *c : classes_) delete c;
        GenWorld::TearDown();
    }
    template <class V = VarName>
    V *var(const char *name, Type *type) {
        V *v = new V(nameTable.Find(name, -1, 1), nullptr);
        v->type = type;
        // Never read: these trees are generated outside a pass.
        v->debugItem = reinterpret_cast<::StackItem *>(&dummy_);
        vars_.push_back(v);
        return v;
    }
    ClassType *cls(const char *name, int32_t size) {
        ClassType *c = new ClassType(72, nameTable.Find(name, -1, 1), nullptr);
        c->size = size;
        c->alignment = 4;
        c->kind |= T_Mapped;
        c->classFlags |= CF_Defined;
        classes_.push_back(c);
        return c;
    }
    static Type *I() { return CreateBaseType('i', 0); }
    static eIdentifier *id(VarName *v) {
        eIdentifier *n = new eIdentifier(nullptr, 0, 0, 0);
        n->var = v;
        n->type = v->type;
        return n;
    }
    static eIdentifier *member(MemberName *m) {
        eIdentifier *n = id(m);
        n->baseOffset = m->offset;
        return n;
    }
    template <class N>
    static N *access(eExpr *object, eIdentifier *m) {
        N *n = new N(nullptr, 0, 0, 0);
        n->lhs = object;
        n->rhs = m;
        n->type = m->type;
        return n;
    }
    template <class N>
    static N *unary(eExpr *operand, Type *type) {
        N *n = new N(nullptr, 0, 0, 0);
        n->expr = operand;
        n->type = type;
        return n;
    }
    static ILObject *object_of(VarName *v) { return static_cast<ILObject *>(v->ilObject); }

private:
    std::vector<VarName *> vars_;
    std::vector<ClassType *> classes_;
    int dummy_ = 0;
};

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
    ILObject *o = FindILObject(amp->ILAddrExpr.get());
    EXPECT_EQ(o, object_of(x));
    EXPECT_EQ(o->addressTaken, 1);
    EXPECT_EQ(FindILObject(amp->ILAddrExpr.get()), o);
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

}  // namespace
