// What every node's generation shares: the guarded entry, the marks a use
// of a variable leaves, destructor calls generated through a temporary,
// one-step increments and the segmented-cast option.
#include "gennodes.hpp"
#include "base/driver.hpp"
#include "base/target.hpp"
#include "gencommon.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

class GenProtocol : public GenNodes {
protected:
    void TearDown() override {
        functionToBeSaved = nullptr;
        globStruct.generateCode = 1;
        GenNodes::TearDown();
    }
    static bool address_taken(VarName *v) { return v->kind & SK_AddressTaken; }
};

// Arrays and functions are used through their address, as is every
// aggregate a member is selected from: each of those uses marks the
// variable's address as taken, a plain load does not.
TEST_F(GenProtocol, UsesThatTakeTheAddressMarkTheVariable) {
    ClassType *c = cls("A", 8);
    struct {
        const char *what;
        Type *type;
        GenKind kind;
        bool marked;
    } cases[] = {
        {"array value", CreateArrayType(I(), 4), LOAD_VALUE, true},
        {"function value", CreateFuncType(I()), LOAD_VALUE, true},
        {"int value", I(), LOAD_VALUE, false},
        {"int address", I(), LOAD_ADDRESS, true},
        {"int base address", I(), LOAD_BASE_ADDRESS, true},
        {"class object", c, LOAD_OBJECT_ADDRESS, true},
        {"array object", CreateArrayType(I(), 2), LOAD_OBJECT_ADDRESS, true},
        {"int object", I(), LOAD_OBJECT_ADDRESS, false},
        {"int for effect", I(), NO_LOAD, false},
        {"int stored", I(), STORE_VALUE, false},
    };
    for (const auto &k : cases) {
        VarName *v = var("v", k.type);
        eExprHandle h(id(v));
        h->Generate(k.kind, 0, 0);
        EXPECT_EQ(address_taken(v), k.marked) << k.what;
        EXPECT_NE(h->ILAddrExpr.get(), nullptr) << k.what;
    }
}

TEST_F(GenProtocol, GuardedEntryFollowsTheGenerateFlag) {
    VarName *v = var("g", I());
    eExprHandle h(id(v));
    globStruct.generateCode = 0;
    h->Gen(LOAD_VALUE, 0, 0);
    EXPECT_EQ(h->ILAddrExpr.get(), nullptr);
    globStruct.generateCode = 1;
    h->Gen(LOAD_VALUE, 0, 0);
    EXPECT_NE(h->ILAddrExpr.get(), nullptr);
    eExprHandle other(id(v));
    functionToBeSaved = reinterpret_cast<FuncName *>(v);
    EXPECT_THROW(other->Gen(LOAD_VALUE, 0, 0), int);
    EXPECT_EQ(other->ILAddrExpr.get(), nullptr);
}

// Every generation first checks that no function body is being kept, and
// stops before it touches anything.
TEST_F(GenProtocol, NoGenerationWhileAFunctionIsKept) {
    VarName *v = var("k", I());
    VarName *p = var("kp", CreatePtrType(I()));
    eInteger *one = new eInteger(nullptr, 0, 0, 0);
    one->type = I();
    eConditionalExpr *cond = new eConditionalExpr(nullptr, 0, 0, 0);
    cond->condition = id(v);
    cond->trueExpr = id(v);
    cond->falseExpr = id(v);
    cond->type = I();
    eAddExpr *add = new eAddExpr(nullptr, 0, 0, 0);
    add->lhs = id(v);
    add->rhs = id(v);
    add->type = I();
    eExprHandle nodes[] = {id(v), one, unary<eAddressExpr>(id(v), p->type), unary<eIndirectExpr>(id(p), I()),
                           unary<eGenConv>(id(v), CreateBaseType('c', 0)), cond, add};
    functionToBeSaved = reinterpret_cast<FuncName *>(v);
    for (eExprHandle &n : nodes) {
        EXPECT_THROW(n->Generate(LOAD_VALUE, 0, 0), int) << n->WhatAmI();
        EXPECT_EQ(n->ILAddrExpr.get(), nullptr) << n->WhatAmI();
    }
    functionToBeSaved = nullptr;
    EXPECT_FALSE(v->flagByte & 0x20);  // no operand was generated
}

// With a result temporary the node and its destructor calls are generated
// for effect, then the temporary gives the value; the node keeps its
// destructor calls afterwards.
TEST_F(GenProtocol, DestructorCallsThroughTheResultTemporary) {
    VarName *x = var("x", I());
    eExprHandle node(id(x));
    // The temporary that receives the node's value, with storage that a
    // load can name.
    eTemp *temp = new eTemp(nullptr, 0, 0, 0);
    temp->type = I();
    temp->tempVar = var("t", I());
    node->ResultTempNode(temp);
    // Stands for the destructor call: a call node refuses to generate.
    eExpr *dtor = id(var("z", I()));
    node->SetFlag(EF_HasBeenChecked);
    dtor->SetFlag(EF_HasBeenChecked);
    node->DestructorCall(dtor);
    int uses = node->useCount;
    node->GenWithDtorCall(LOAD_VALUE, 0, 0);
    EXPECT_EQ(node->DestructorCall(), dtor);
    EXPECT_EQ(node->useCount, uses);
    EXPECT_NE(node->ILAddrExpr.get(), nullptr);  // both generated for effect
    EXPECT_NE(dtor->ILAddrExpr.get(), nullptr);
    ASSERT_NE(temp->ILAddrExpr.get(), nullptr);  // then the temporary's value
    EXPECT_EQ(temp->ILAddrExpr->fe_owner, object_of(temp->tempVar));
}

TEST_F(GenProtocol, DestructorCallsRefusedWithoutCallsOrValue) {
    VarName *x = var("y", I());
    eExprHandle node(id(x));
    EXPECT_THROW(node->GenWithDtorCall(LOAD_VALUE, 0, 0), int);
    eInteger *dtor = new eInteger(nullptr, 0, 0, 0);
    node->DestructorCall(dtor);
    EXPECT_THROW(node->GenWithDtorCall(NO_LOAD, 0, 0), int);
    // Without a result temporary the value is assigned to a new one, which
    // generation refuses; the node still gets its destructor calls back.
    EXPECT_THROW(node->GenWithDtorCall(LOAD_VALUE, 0, 0), int);
    EXPECT_EQ(node->DestructorCall(), dtor);
}

// One step of the type on the value on top of the stack: small integers go
// through int and back, pointers step by their pointee's size, reals add
// or subtract 1.0.
TEST_F(GenProtocol, OneStepOfTheType) {
    struct {
        const char *what;
        Type *type;
        u32 code;
        int64_t value;
        bool up;
        int64_t expect;
    } ints[] = {
        {"char up", CreateBaseType('c', 0), P_CHAR, 5, true, 6},
        {"char down", CreateBaseType('c', 0), P_CHAR, 5, false, 4},
        {"short up", CreateBaseType('s', 0), P_SHORT, -1, true, 0},
        {"int up", I(), P_LONG, 7, true, 8},
        {"int down", I(), P_LONG, 0, false, -1},
    };
    for (const auto &k : ints) {
        begin(CTX_FUNC);
        push_code(k.code, k.value);
        if (k.up) GenIncrement(k.type);
        else GenDecrement(k.type);
        ASSERT_EQ(cx.rc, 0u) << k.what;
        ASSERT_NE(top(), nullptr) << k.what;
        EXPECT_EQ(top()->type_index, k.code) << k.what;
        EXPECT_EQ(read_int(top()->value, k.code), k.expect) << k.what;
    }
    for (bool up : {true, false}) {
        begin(CTX_FUNC);
        cppeval::StackItem *p = imm(P_ULONG, "\x00\x10\x00\x00", 4);
        p->levels = 1;
        PushStack(p);
        if (up) GenIncrement(CreatePtrType(I()));
        else GenDecrement(CreatePtrType(I()));
        EXPECT_EQ(cx.rc, 0u);
        EXPECT_EQ(top32(), up ? 0x1004u : 0xFFCu);
        begin(CTX_FUNC);
        push_real(P_DOUBLE, 2.5L);
        if (up) GenIncrement(CreateBaseType('d', 0));
        else GenDecrement(CreateBaseType('d', 0));
        ASSERT_EQ(cx.rc, 0u);
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(load_real(top()->value, P_DOUBLE), up ? 3.5L : 1.5L);
    }
    EXPECT_THROW(GenDecrement(nullptr), int);
}

// Conversions to or from a 16-bit segmented pointer, and steps of one,
// write the segmented-cast option once.
TEST_F(GenProtocol, SegmentedPointersWriteTheCastOption) {
    Type *flat = CreatePtrType(I());
    Type *seg = CreatePtrType(I(), nullptr, true);
    Type *arr = CreateArrayType(I(), 3);
    struct {
        const char *what;
        Type *from, *to;
        bool option;
    } cases[] = {
        {"segmented to flat", seg, flat, true},
        {"flat to segmented", flat, seg, true},
        {"array to segmented", arr, seg, true},
        {"array to flat", arr, flat, false},
        {"int to long", I(), CreateBaseType('l', 0), false},
    };
    for (const auto &k : cases) {
        seg16CastOptionEmitted = false;
        eExprHandle conv(unary<eGenConv>(id(var("s", k.from)), k.to));
        conv->Generate(LOAD_VALUE, 0, 0);
        EXPECT_EQ(seg16CastOptionEmitted, k.option) << k.what;
        // Once written, the option is not written again (a second write
        // would stop at its once-only assertion).
        conv->Generate(LOAD_VALUE, 0, 0);
    }
    seg16CastOptionEmitted = false;
    {
        eExprHandle conv(unary<eGenConv>(id(var("t", seg)), flat));
        conv->Generate(NO_LOAD, 0, 0);
        EXPECT_FALSE(seg16CastOptionEmitted);
    }
    GenIncrement(seg);
    EXPECT_TRUE(seg16CastOptionEmitted);
    GenDecrement(seg);
    seg16CastOptionEmitted = false;
}

}  // namespace
