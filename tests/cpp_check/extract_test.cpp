// Extraction of conditional expressions from trees the front end
// completes itself: a conditional evaluated after another operand is
// hoisted in front, its value kept in a compiler temporary.
#include "harness.hpp"

#include "base/driver.hpp"
#include "cxxsymb.hpp"
#include "gen/extract.hpp"
#include "parse/enodes.hpp"
#include "sema/temps.hpp"

#include <algorithm>
#include <string>

namespace {

class Extraction : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        for (const char* n : {"x", "b", "c"})
            sym::var(sym::file, n, "i");
        sym::var(sym::file, "p", "Pi");
    }
    long count3350() const
    {
        std::vector<int> m = Messages();
        return std::count(m.begin(), m.end(), 3350);
    }
};

TEST_F(Extraction, ConditionalsInLaterOperandsAreHoisted)
{
    // pending: the check met && or || (which marks the tree for the pass).
    struct Case {
        const char* text;
        bool pending, hoisted;
    } cases[] = {
        {"x + (b && c)", true, true},  {"p[b || c]", true, true},
        {"(b && c) + x", true, false}, {"b && c", true, false},
        {"x + (b ? 1 : 2)", false, false}, {"x + c", false, false},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(Build(k.text)) << k.text;
        eExprHandle root(Root());
        eExpr* before = root.get();
        int kindBefore = before->WhatAmI();
        long messagesBefore = count3350();
        globStruct.generateCode = 1;
        extractPending() = k.pending;
        CompleteSemantic(root);
        EXPECT_EQ(extractPending(), 0) << k.text;
        if (!k.hoisted) {
            EXPECT_EQ(root.get(), before) << k.text;
            EXPECT_EQ(root->WhatAmI(), kindBefore) << k.text;
            EXPECT_EQ(count3350(), messagesBefore) << k.text;
            continue;
        }
        // comma(logical expression, the old root reading the temporary)
        ASSERT_EQ(root->WhatAmI(), commaExpr) << k.text;
        eExpr* hoisted = Left(root.get());
        ASSERT_NE(hoisted, nullptr);
        EXPECT_TRUE(hoisted->WhatAmI() == logicalAndExpr || hoisted->WhatAmI() == logicalOrExpr)
            << k.text;
        EXPECT_EQ(Right(root.get()), before) << k.text;
        EXPECT_NE(static_cast<eLogicalExpr*>(hoisted)->resultVar, nullptr);
        EXPECT_EQ(count3350(), messagesBefore + 1) << k.text;
        // Walking again hoists nothing more.
        extractPending() = 1;
        eExpr* after = root.get();
        CompleteSemantic(root);
        EXPECT_EQ(root.get(), after);
        EXPECT_EQ(count3350(), messagesBefore + 1);
    }
}

TEST_F(Extraction, TheHoistedOperandReadsTheTemporary)
{
    ASSERT_TRUE(Build("x + (b && c)"));
    eExprHandle root(Root());
    globStruct.generateCode = 1;
    extractPending() = 1;
    CompleteSemantic(root);
    ASSERT_EQ(root->WhatAmI(), commaExpr);
    eExpr* sum = Right(root.get());
    eExpr* read = Right(sum);
    ASSERT_EQ(read->WhatAmI(), tempExpr);
    VarName* temp = static_cast<eTemp*>(read)->tempVar;
    EXPECT_EQ(temp, static_cast<eLogicalExpr*>(Left(root.get()))->resultVar);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(std::string(temp->type->Mangle()), "i");
}

TEST_F(Extraction, TheChecksOfLogicalAndConditionalOperatorsAskForThePass)
{
    // The flag comes from the checks alone: the && and || checks set it, and
    // so does a conditional operator's check that runs to its end (not one
    // folded to an arm by a constant condition).
    struct Case {
        const char* text;
        bool pending, hoisted;
    } cases[] = {
        {"x + (b && c)", true, true},      {"p[b || c]", true, true},
        {"b && c", true, false},           {"x + (b ? 1 : 2)", true, true},
        {"x + (1 ? b : c)", false, false}, {"x + c", false, false},
        {"p[x]", false, false},
    };
    for (const Case& k : cases) {
        extractPending() = 0;
        ASSERT_TRUE(Build(k.text)) << k.text;
        EXPECT_EQ(extractPending() != 0, k.pending) << k.text;
        // Checking a typed expression hoists nothing by itself.
        EXPECT_EQ(count3350(), 0) << k.text;
        eExprHandle root(Root());
        eExpr* before = root.get();
        globStruct.generateCode = 1;
        CompleteSemantic(root);
        EXPECT_EQ(extractPending(), 0) << k.text;
        EXPECT_EQ(root.get() != before, k.hoisted) << k.text;
        if (k.hoisted) {
            EXPECT_EQ(root->WhatAmI(), commaExpr) << k.text;
            EXPECT_EQ(Right(root.get()), before) << k.text;
        }
        EXPECT_EQ(count3350(), k.hoisted ? 1 : 0) << k.text;
    }

    // Without code generation the pass does not run and the request stays.
    extractPending() = 0;
    ASSERT_TRUE(Build("x + (b && c)"));
    eExprHandle root(Root());
    eExpr* before = root.get();
    globStruct.generateCode = 0;
    CompleteSemantic(root);
    EXPECT_EQ(root.get(), before);
    EXPECT_EQ(extractPending(), 1);
    EXPECT_EQ(count3350(), 0);
}

TEST_F(Extraction, AVoidConditionalIsReplacedByZeroWithoutATemporary)
{
    ASSERT_TRUE(Build("b ? (void)x : (void)c"));
    eExprHandle holder(Root());
    eExpr* cond = holder.get();
    ASSERT_EQ(cond->WhatAmI(), conditionalExpr);
    ASSERT_TRUE(cond->type && (cond->type->kind & T_Void));
    eExprHandle insertAt(holder.get());
    long before = count3350();
    globStruct.generateCode = 1;
    VarName*& resultVar = static_cast<eConditionalExpr*>(cond)->resultVar;
    EXPECT_EQ(HoistConditional(cond, insertAt, holder, 0, resultVar, 0), 0);
    EXPECT_EQ(resultVar, nullptr);
    EXPECT_EQ(count3350(), before);
    ASSERT_EQ(holder->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(holder.get())->value, 0);
    EXPECT_TRUE(holder->type && (holder->type->kind & T_Void));
    ASSERT_EQ(insertAt->WhatAmI(), commaExpr);
    EXPECT_EQ(Left(insertAt.get()), cond);
}

} // namespace
