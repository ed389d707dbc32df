// Extraction of conditional expressions from trees the front end
// completes itself: a conditional evaluated after another operand is
// hoisted in front, its value kept in a compiler temporary.
#include "harness.hpp"

#include "base/driver.hpp"
#include "cxxsymb.hpp"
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

} // namespace
