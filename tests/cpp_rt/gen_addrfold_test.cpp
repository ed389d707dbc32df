// Constant-address folding and the address contexts of the nodes that
// generation refuses (copies, increments, calls) or never asks for (the
// conditional's reset): built by hand over front-end variables.
#include "gennodes.hpp"
#include "base/driver.hpp"
#include "base/options.hpp"
#include "gencommon.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

// Builds expression trees by hand and checks the address record, ILAddrExpr, that constant folding
// or the context setters leave on each node. SetILInfoForConstantAddrFolding is called on the root
// and works down to a variable; address, arithmetic and conversion nodes then share one record, so
// a displacement added higher up is visible from the nodes below. Other tests call the setters
// directly, after generating the operands whose records they pass on. Trees that cannot be folded
// throw an int. The handle on the root owns the tree, and the raw pointers to inner nodes are good
// only while it lives.
class GenAddrFold : public GenNodes {
protected:
    // The aliasing level and the pending function are globals, so they are reset here even when a
    // test stops halfway, and before the base class takes down its own state.
    void TearDown() override {
        Options.optAliasing = 0;
        functionToBeSaved = nullptr;
        GenNodes::TearDown();
    }
    static eInteger *constant(long v) {
        eInteger *n = new eInteger(nullptr, 0, 0, 0);
        n->value = static_cast<int32_t>(v);
        n->type = I();
        return n;
    }
    // Works for any node class with lhs, rhs and type. The operands become part of the new node,
    // so an operand must not also be given to a handle of its own.
    template <class N>
    static N *binary(eExpr *l, eExpr *r, Type *type) {
        N *n = new N(nullptr, 0, 0, 0);
        n->lhs = l;
        n->rhs = r;
        n->type = type;
        return n;
    }
    eAddressExpr *address_of(VarName *v) { return unary<eAddressExpr>(id(v), CreatePtrType(v->type)); }
    // Nodes that share a record give the same number, whichever of them is asked.
    static int32_t displacement(eExpr *e) { return addr_const_offset(e->ILAddrExpr.get()); }
};

// &x + 2 and &x - 2: the sum shares the address's record, and the folded
// displacement is seen through both nodes; the variable is address-taken.
TEST_F(GenAddrFold, PointerArithmeticMovesTheSharedRecord) {
    // The constant is used as it stands and not multiplied by the size of int: &x + 2 gives 2, not
    // 8.
    struct { bool add; int32_t expect; } cases[] = {{true, 2}, {false, -2}};
    for (const auto &k : cases) {
        VarName *x = var("x", I());
        eAddressExpr *amp = address_of(x);
        // One arm is cast to the base class because pointers to the two node classes have no
        // common type for the conditional operator.
        eExprHandle h(k.add ? static_cast<eExpr *>(binary<eAddExpr>(amp, constant(2), amp->type))
                            : binary<eSubExpr>(amp, constant(2), amp->type));
        h->SetILInfoForConstantAddrFolding();
        ASSERT_NE(h->ILAddrExpr.get(), nullptr);
        EXPECT_EQ(h->ILAddrExpr.get(), amp->ILAddrExpr.get());
        EXPECT_EQ(amp->ILAddrExpr.get(), amp->expr->ILAddrExpr.get());
        EXPECT_EQ(h->ILAddrExpr->fe_owner, object_of(x));
        // Asks the address node although the arithmetic sits above it; the amount shows here only
        // because the record is shared.
        EXPECT_EQ(displacement(amp), k.expect);
        EXPECT_TRUE(x->kind & SK_AddressTaken);
    }
    // Only a pointer moved by an integer folds.
    VarName *y = var("y", I());
    eExprHandle bad(binary<eAddExpr>(id(y), constant(1), I()));
    EXPECT_THROW(bad->SetILInfoForConstantAddrFolding(), int);
}

// Base conversions add or take away the base's position; a virtual base
// has no constant position.
TEST_F(GenAddrFold, BaseConversionsMoveTheDisplacement) {
    ClassType *d = cls("D", 16);
    VarName *x = var("dx", d);
    eAddressExpr *amp = address_of(x);
    ePtrDtoB *up = unary<ePtrDtoB>(amp, amp->type);
    // The step to the base adds 8 and the step back takes away 4, so the displacement ends at 0 +
    // 8 - 4 = 4. The unequal numbers show that both steps count.
    up->offset = 8;
    ePtrBtoD *down = unary<ePtrBtoD>(up, amp->type);
    down->offset = 4;
    eExprHandle h(down);
    h->SetILInfoForConstantAddrFolding();
    EXPECT_EQ(displacement(h.get()), 4);
    EXPECT_EQ(h->ILAddrExpr.get(), amp->ILAddrExpr.get());
    eAddressExpr *amp2 = address_of(x);
    ePtrDtoB *virt = unary<ePtrDtoB>(amp2, amp2->type);
    // Flag 0x8000 marks the base as virtual, and folding then throws instead of using the offset.
    virt->SetFlag(0x8000);
    eExprHandle v(virt);
    EXPECT_THROW(v->SetILInfoForConstantAddrFolding(), int);
}

// A constant condition folds the branch it chooses; conversions share the
// folded record; a unary operator leaves its own record alone.
TEST_F(GenAddrFold, ConditionsConversionsAndUnaryOperators) {
    for (long c : {1L, 0L}) {
        VarName *a = var("ca", I());
        VarName *b = var("cb", I());
        eConditionalExpr *cond = new eConditionalExpr(nullptr, 0, 0, 0);
        cond->condition = constant(c);
        cond->trueExpr = address_of(a);
        cond->falseExpr = address_of(b);
        cond->type = CreatePtrType(I());
        // The conversion changes the pointee from int to char, yet it must still share the record
        // of the chosen address.
        eExprHandle conv(unary<eGenConv>(cond, CreatePtrType(CreateBaseType('c', 0))));
        conv->SetILInfoForConstantAddrFolding();
        eExpr *chosen = (c ? cond->trueExpr : cond->falseExpr).get();
        eExpr *other = (c ? cond->falseExpr : cond->trueExpr).get();
        ASSERT_NE(conv->ILAddrExpr.get(), nullptr);
        EXPECT_EQ(conv->ILAddrExpr.get(), chosen->ILAddrExpr.get());
        EXPECT_EQ(cond->ILAddrExpr.get(), chosen->ILAddrExpr.get());
        // The branch not taken must have no record at all, which shows that folding never entered
        // it.
        EXPECT_EQ(other->ILAddrExpr.get(), nullptr);
    }
    VarName *u = var("u", I());
    eExprHandle neg(unary<eUnaryMinusExpr>(id(u), I()));
    neg->SetILInfoForConstantAddrFolding();
    // Folding does go down into the operand, which gets its record, but the minus has no address
    // to pass on.
    EXPECT_NE(static_cast<eUnaryMinusExpr *>(neg.get())->expr->ILAddrExpr.get(), nullptr);
    EXPECT_EQ(neg->ILAddrExpr.get(), nullptr);
}

// &s.m[2]: the member and subscript steps of the context pass run after
// the object is folded.
TEST_F(GenAddrFold, MembersAndSubscriptsOfAConstantAddress) {
    ClassType *s = cls("F", 20);
    MemberName *m = field(s, "m", CreateArrayType(I(), 4), 4);
    VarName *sv = var("fs", s);
    eDotQualExpr *dot = access<eDotQualExpr>(id(sv), member(m));
    eIndexExpr *ix = binary<eIndexExpr>(dot, constant(2), I());
    eExprHandle h(unary<eAddressExpr>(ix, CreatePtrType(I())));
    h->SetILInfoForConstantAddrFolding();
    ILAddrInfo *a = h->ILAddrExpr.get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, ix->ILAddrExpr.get());
    EXPECT_EQ(a->fe_owner, object_of(sv));
    // Only the member's position, 4, is in the offset. The subscript 2 adds nothing; the element
    // is instead tied to the array's own object through wc_owner.
    EXPECT_EQ(a->offset, 4);
    EXPECT_EQ(a->wc_owner, dot->ILAddrExpr->current);
    EXPECT_TRUE(sv->kind & SK_AddressTaken);
}

TEST_F(GenAddrFold, CallResultsCopiesAndSteps) {
    ClassType *c = cls("R", 8);
    // A class result is owned by the storage that a pointer to the class reaches, while an int
    // result has no owner.
    for (Type *t : {static_cast<Type *>(c), I()}) {
        eExprHandle ret(id(var("ret", t)));
        SetCallAddrContext(ret);
        ASSERT_NE(ret->ILAddrExpr.get(), nullptr);
        EXPECT_EQ(ret->ILAddrExpr->type, t);
        EXPECT_EQ(ret->ILAddrExpr->fe_owner, t == c ? ILIndType(c, 0, 0) : nullptr);
    }
    VarName *l = var("cl", I());
    VarName *r = var("cr", I());
    eCopyExpr *copy = binary<eCopyExpr>(id(l), id(r), I());
    eExprHandle ch(copy);
    // The operands are generated first because the copy's setters only hand on a record that its
    // operands already have.
    copy->lhs->Generate(NO_LOAD, 0, 0);
    copy->rhs->Generate(NO_LOAD, 0, 0);
    copy->SetValueAddrContext();
    EXPECT_EQ(copy->ILAddrExpr.get(), copy->rhs->ILAddrExpr.get());
    // Replaces the record set just before: as a value the copy stands for its right side, as an
    // address for its left.
    copy->SetAddressAddrContext();
    EXPECT_EQ(copy->ILAddrExpr.get(), copy->lhs->ILAddrExpr.get());

    VarName *n = var("n", I());
    ePreIncExpr *pre = unary<ePreIncExpr>(id(n), I());
    ePostIncExpr *post = unary<ePostIncExpr>(id(n), I());
    eExprHandle hp(pre), hq(post);
    pre->expr->Generate(NO_LOAD, 0, 0);
    post->expr->Generate(NO_LOAD, 0, 0);
    pre->SetAddrContext();
    post->SetAddrContext();
    ASSERT_NE(pre->ILAddrExpr.get(), nullptr);
    // The pre-increment gets a record of its own with the operand's type but no owner, while the
    // post-increment shares its operand's record.
    EXPECT_NE(pre->ILAddrExpr.get(), pre->expr->ILAddrExpr.get());
    EXPECT_EQ(pre->ILAddrExpr->type, pre->expr->ILAddrExpr->type);
    EXPECT_EQ(pre->ILAddrExpr->fe_owner, nullptr);
    EXPECT_EQ(post->ILAddrExpr.get(), post->expr->ILAddrExpr.get());
}

// The reset keeps only what the node's type says; with aliasing at level 2
// or more the size is recorded too.
TEST_F(GenAddrFold, ConditionalResetClearsThePlace) {
    // The const must end up in isConst, leaving plain int as the record's type.
    Type *ct = CreateQualType(I(), T_Const);
    for (int level : {0, 2}) {
        Options.optAliasing = static_cast<uint8_t>(level);
        VarName *v = var("rv", CreateArrayType(I(), 2));
        eConditionalExpr *cond = new eConditionalExpr(nullptr, 0, 0, 0);
        cond->type = ct;
        eExprHandle h(cond);
        // The reset needs an existing record to clear and throws without one, so addr_variable
        // supplies one next.
        EXPECT_THROW(cond->SetAddrContext(), int);
        addr_variable(cond, v);
        ILAddrInfo *a = cond->ILAddrExpr.get();
        // Nonzero values are planted so that the clearing can be seen. passWords[1] is cleared
        // only from level 2 on, and at level 0 the 7 must survive.
        a->offset = a->subOffset = 4;
        a->passWords[1] = 7;
        cond->SetAddrContext();
        EXPECT_EQ(a->fe_owner, nullptr);
        EXPECT_EQ(a->wc_owner, nullptr);
        EXPECT_EQ(a->current, nullptr);
        EXPECT_EQ(a->offset, 0);
        EXPECT_EQ(a->subOffset, 0);
        EXPECT_EQ(a->type, I());
        EXPECT_TRUE(a->isConst);
        EXPECT_FALSE(a->isVolatile);
        EXPECT_EQ(a->passWords[1], level >= 2 ? 0 : 7);
        if (level >= 2) {
            // The size comes from the node's type, int, and not from the two-element array the
            // record described before, which would give 8.
            EXPECT_EQ(a->size, 4);
        }
        // With a pending function set the reset throws, even though the record exists. The pointer
        // is cleared again at once because the next round needs a reset that succeeds.
        functionToBeSaved = reinterpret_cast<FuncName *>(v);
        EXPECT_THROW(cond->SetAddrContext(), int);
        functionToBeSaved = nullptr;
    }
}

}  // namespace
