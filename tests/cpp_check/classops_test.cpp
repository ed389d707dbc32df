// The conversion offers that overload resolution asks of unary,
// indirection, subscript and ->* nodes: ranks per operand, and which pairs
// the built-in operator cannot take.
#include "bridge.hpp"
#include "check/check.hpp"
#include "cxxtype.hpp"

namespace {

class ClassOperands : public SymTest {
protected:
    eExpr* Value(Type* t)
    {
        // The conversion node gets no operand, only a type, which is all these tests supply for
        // the ranking.
        eExpr* n = new eGenConv(nullptr, 0, 1, 0);
        n->type = t;
        return n;
    }
    Type* Int() { return CreateBaseType('i', 0); }
};

TEST_F(ClassOperands, RanksOfOperandsThatAreNoClasses)
{
    // Slot 1 is for the first operand and slot 2 for the second. Starting at -1 shows which slots
    // a call wrote.
    int ranks[3] = {-1, -1, -1};
    eExprHandle neg(CreateUnaryMinusExpr(nullptr, 0, 1, Value(Int()), 0));
    EXPECT_EQ(neg->ConvertClassOperands(ranks, nullptr), 1);
    EXPECT_EQ(ranks[1], 8);

    int untouched[3] = {-1, -1, -1};
    eExprHandle ind(CreateIndirectExpr(nullptr, 0, 1, Value(CreatePtrType(Int())), 0));
    EXPECT_EQ(ind->ConvertClassOperands(untouched, nullptr), 0);
    EXPECT_EQ(untouched[1], -1);

    ClassType* cls = DeclaredClass("K");
    MemPtrType* mp = CreateMemPtrType(Int(), cls);
    int pm[3] = {-1, -1, -1};
    eExprHandle sel(new eMemPtrExpr(nullptr, 0, 1, 0));
    static_cast<eMemPtrExpr*>(sel.get())->lhs = Value(CreatePtrType(cls));
    static_cast<eMemPtrExpr*>(sel.get())->rhs = Value(mp);
    EXPECT_EQ(sel->ConvertClassOperands(pm, nullptr), 1);
    EXPECT_EQ(pm[1], 18);
    EXPECT_EQ(pm[2], 18);
    // With an int on the right the pair is refused. The array still holds 18 from the call before,
    // so only the return value is checked.
    static_cast<eMemPtrExpr*>(sel.get())->rhs = Value(Int());
    EXPECT_EQ(sel->ConvertClassOperands(pm, nullptr), 0);
}

TEST_F(ClassOperands, SubscriptOfAClassWithoutConversions)
{
    ClassType* cls = DeclaredClass("K");
    cls->classFlags |= CF_Defined;
    int ranks[3] = {-1, -1, -1};
    eExprHandle idx(CreateIndexExpr(nullptr, 0, 1, Value(cls), Value(Int()), 0));
    EXPECT_EQ(idx->ConvertClassOperands(ranks, nullptr), 0);
    EXPECT_EQ(ranks[1], -1);
    // A result of 0 does not mean the slots are untouched: the class operand keeps -1, but the int
    // index has been ranked 6.
    EXPECT_EQ(ranks[2], 6);
    eExprHandle odd(CreateIndexExpr(nullptr, 0, 1, Value(cls), Value(CreateBaseType('d', 0)), 0));
    EXPECT_EQ(odd->ConvertClassOperands(ranks, nullptr), 0);
}

TEST_F(ClassOperands, IncrementsRankTheirOperand)
{
    int ranks[3] = {-1, -1, -1};
    eExprHandle post(CreatePostIncExpr(nullptr, 0, 1, Value(Int()), 0));
    EXPECT_EQ(post->ConvertClassOperands(ranks, nullptr), 1);
    EXPECT_EQ(ranks[1], 8);
    EXPECT_EQ(ranks[2], -1);
    eExprHandle pre(CreatePreDecExpr(nullptr, 0, 1, CreateInteger(nullptr, 0, 1, 0, CreatePtrType(Int()), 0), 0));
    // The slot still holds 8 from the postfix case, so without this reset the check below would
    // pass even if nothing were written.
    ranks[1] = -1;
    EXPECT_EQ(pre->ConvertClassOperands(ranks, nullptr), 1);
    EXPECT_EQ(ranks[1], 8);
    // The request for an address calculation must show up as bit 0x400 on the decrement node.
    pre->SetAddressCalc();
    EXPECT_TRUE(pre->TestFlag(0x400));
}

} // namespace
