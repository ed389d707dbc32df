// Side effects refused while an expression is evaluated: calls, new,
// delete and throw through the real driver; what new, delete and throw
// become once a severe error has turned generation off; the type
// descriptor of a thrown value.
#include "harness.hpp"

#include "base/driver.hpp"
#include "check/check.hpp"
#include "cxxtype.hpp"
#include "decl/throwdesc.hpp"

#include <string>
#include <vector>

namespace {

// A message without inserts keeps their places.
const char* const kCallRefused = "3348:%1|%2|%3";

class SideEffects : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "p", "Pi");
        sym::var(sym::file, "pc", "PCc");
        ScopeRecord* b = sym::cls(sym::file, "B", 4);
        ScopeRecord* d = sym::cls(sym::file, "D", 8);
        sym::base(*d, *b, 4);
        sym::var(sym::file, "d", "1D");
        sym::var(sym::file, "pd", "P1D");
        sym::var(sym::file, "cpd", "PC1D");
    }
    // The text of the only message, or "" when there is not exactly one.
    std::string only() const
    {
        return sym::texts.size() == 1 ? sym::texts[0] : "";
    }
};

TEST_F(SideEffects, RefusedWhileEvaluatingWithNoResult)
{
    const struct {
        const char* text;
        int number;
        const char* insert;   // expected in the message text, or ""
    } cases[] = {
        {"x(1)", 3348, ""},
        {"x + x(2)", 3348, ""},
        {"new int", 3347, "new"},
        {"new int[4]", 3347, "new"},
        {"delete p", 3347, "delete"},
        {"delete[] p", 3347, "delete"},
        {"throw x", 3347, "throw"},
        {"throw", 3347, "throw"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        ASSERT_EQ(Messages(), std::vector<int>{c.number}) << c.text;
        EXPECT_NE(TextOf(c.number).find(c.insert), std::string::npos) << c.text;
    }
}

TEST_F(SideEffects, AssignmentsAreRefusedWithTheirOperator)
{
    const struct {
        const char* text;
        std::vector<std::string> texts;
    } cases[] = {
        {"x = 1", {"3347:=||"}},
        {"x += 1", {"3347:+=||"}},
        {"x <<= 2", {"3347:<<=||"}},
        {"d = d", {"3347:=||"}},
        // Every assignment of the expression is refused.
        {"x = 1, x = 2", {"3347:=||", "3347:=||"}},
        {"*p = x ? 1 : 2", {"3347:=||"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(Build(c.text));
        EXPECT_EQ(sym::texts, c.texts);
    }
}

TEST_F(SideEffects, CallsAreRefusedOnEveryCheckButNewAndDeleteOnce)
{
    ASSERT_TRUE(Build("x"));
    eCallExpr* call = CreateCallExpr(Root(), nullptr, 0);
    eExprHandle h = call;
    sym::messages.clear();
    h->Semantic(0, h);
    h->Semantic(0, h);
    // The call is never marked checked: each check refuses it again.
    EXPECT_EQ(sym::messages, (std::vector<int>{3348, 3348}));
    EXPECT_EQ(h->type, nullptr);
    // A call is never ranked as a built-in operator; a callee that is no
    // class object needs no conversion.
    int ranks[2] = {};
    EXPECT_EQ(call->ConvertClassOperands(ranks, nullptr), 0);
    EXPECT_EQ(call->ConvertClassOperands(nullptr, nullptr), 1);

    // A call built checked passes unchanged.
    eCallExpr* born = CreateCallExpr(Root(), nullptr, 0);
    eExprHandle b = born;
    born->flags |= EF_HasBeenChecked;
    sym::messages.clear();
    b->Semantic(0, b);
    EXPECT_TRUE(sym::messages.empty());

    // A generated new is refused without an insert, and only once.
    eDeallocExpr* del = CreateDeallocExpr(Root()->owner.get(), Root()->file, Root()->line,
                                          Root(), 0);
    eExprHandle hd = del;
    sym::messages.clear();
    hd->Semantic(0, hd);
    hd->Semantic(0, hd);
    EXPECT_EQ(sym::messages, std::vector<int>{3349});
    EXPECT_EQ(hd->type, nullptr);
}

// With generation turned off (as after a severe error) the nodes are
// lowered; the calls they build are refused like any unchecked call, so
// nothing gets a type.
TEST_F(SideEffects, LoweredWithGenerationOff)
{
    ASSERT_TRUE(Build("x"));
    PgmObject* o = Root()->owner.get();
    long f = Root()->file, l = Root()->line;
    auto name = [&](const char* n) { return CreateIdentifier(o, f, l, N(n)); };
    Type* i = globStruct.intType;
    const struct {
        const char* what;
        eExpr* node;
        std::vector<std::string> texts;
    } cases[] = {
        {"new int[5]", CreateAllocExpr(o, f, l, nullptr, CreateArrayType(i, 5), nullptr, 0),
         {kCallRefused}},
        {"new const int", CreateAllocExpr(o, f, l, nullptr, CreateQualType(i, T_Const), nullptr, 0),
         {"3087:new|const int|"}},
        {"delete pc", CreateDeallocExpr(o, f, l, name("pc"), 0), {"3087:delete|const char*|"}},
        {"delete &x", CreateDeallocExpr(o, f, l, CreateAddressExpr(o, f, l, name("x"), 0), 0),
         {"3269:%1|%2|%3", kCallRefused}},
        {"delete p", CreateDeallocExpr(o, f, l, name("p"), 0), {kCallRefused}},
    };
    for (const auto& c : cases) {
        eExprHandle h = c.node;
        sym::messages.clear();
        sym::texts.clear();
        globStruct.generateCode = 0;
        h->Semantic(0, h);
        globStruct.generateCode = 1;
        EXPECT_EQ(sym::texts, c.texts) << c.what;
        EXPECT_EQ(h->type, nullptr) << c.what;
    }
}

TEST_F(SideEffects, ThrowBuildsItsDestructorCallsOnce)
{
    ASSERT_TRUE(Build("x"));
    PgmObject* o = Root()->owner.get();
    long f = Root()->file, l = Root()->line;
    auto* t = new eThrowExpr(o, f, l, 0);
    eExprHandle h = t;
    t->expr = CreateIdentifier(o, f, l, N("x"));
    t->expr->Semantic(0, t->expr);
    ASSERT_TRUE(t->expr && t->expr->type);
    eExprHandle calls;
    h->BldDestructorCalls(calls);
    EXPECT_TRUE(h->TestFlag(0x20000));
    EXPECT_TRUE(t->expr->TestFlag(0x20000));   // the operand was asked
    EXPECT_FALSE(calls);
    // A second request finds the mark and leaves everything as it is.
    t->expr->ClearFlag(0x20000);
    h->BldDestructorCalls(calls);
    EXPECT_FALSE(t->expr->TestFlag(0x20000));
}

TEST_F(SideEffects, ThrowDescriptorsListPublicBasesWithOffsets)
{
    int count = 0;
    ASSERT_TRUE(Build("x"));
    EXPECT_EQ(ThrowDescriptor(Root()->type, count), "i:0");
    EXPECT_EQ(count, 1);

    ASSERT_TRUE(Build("d"));
    std::string text = ThrowDescriptor(Root()->type, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text, "1D:0,1B:4");

    ASSERT_TRUE(Build("pd"));
    EXPECT_EQ(ThrowDescriptor(Root()->type, count), "P1D:0,X0P1B:4");

    ASSERT_TRUE(Build("cpd"));
    EXPECT_EQ(ThrowDescriptor(Root()->type, count), "PC1D:0,X0PC1B:4");
}

} // namespace
