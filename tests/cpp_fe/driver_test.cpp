// The driver: the engine's entry points, the per-expression record, the
// mapping of debugger scopes and hostile expression texts.
#include "fixture.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/textbuf.hpp"
#include "cxxobj.hpp"
#include "cxxtype.hpp"
#include "cxxsymb.hpp"
#include "parse/enodes.hpp"

#include <cstring>
#include <memory>
#include <string>

namespace {

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
    }
    void TearDown() override { exprFree(&record); }
    char* build(const char* text, ScopeRecord* scope = &bridge::fileScope)
    {
        exprFree(&record);
        std::memset(&record, 0, sizeof record);
        return exprBuild(text, scope, &lvalue, &record);
    }
    ExprRecord record = {};
    uint8_t lvalue = 0xEE;
};

TEST_F(Driver, RecordIsThirteenWords)
{
    EXPECT_EQ(sizeof(ExprRecord), 52u);
}

TEST_F(Driver, VariableOfTheFileScopeBuildsAndEvaluates)
{
    bridge::var(bridge::fileScope, "count", "i");
    char* r = build("count");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "i");
    EXPECT_EQ(lvalue, 1);
    // Generation marks the variable referenced.
    ASSERT_EQ(record.root->WhatAmI(), identifierExpr);
    VarName* count = static_cast<eIdentifier*>(record.root)->var;
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->ReallyReferenced());
    EXPECT_EQ(record.scopeObject, nullptr);
    EXPECT_EQ(record.nonLocalFileScope, &bridge::fileScope);
    EXPECT_NE(record.root, nullptr);
    EXPECT_NE(record.globalVars, nullptr);
    EXPECT_EQ(record.bucketCount, 256);
    EXPECT_TRUE(bridge::reported.empty());
    // Evaluation generates again and answers an equal text each time.
    uint8_t lv = 0;
    count->flagByte &= ~0x20;
    char* e1 = exprEval(&lv, &record);
    EXPECT_TRUE(count->ReallyReferenced());
    ASSERT_NE(e1, nullptr);
    std::string first = e1;
    char* e2 = exprEval(&lv, &record);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(first, e2);
    EXPECT_EQ(lv, 1);
}

TEST_F(Driver, ResultTypesOfLiterals)
{
    struct Case {
        const char* text;
        const char* type;
        uint8_t lvalue;
    } cases[] = {{"42", "i", 0}, {"'a'", "c", 0}, {"2.5", "d", 0}, {"\"ab\"", "Pc", 0},
                 {"(42u)", "Ui", 0}, {"1, 2.5f", "f", 0}, {"((((7L))))", "l", 0}};
    for (const Case& c : cases) {
        char* r = build(c.text);
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_STREQ(r, c.type) << c.text;
        EXPECT_EQ(lvalue, c.lvalue) << c.text;
    }
}

TEST_F(Driver, InputLeftAfterTheExpression)
{
    bridge::var(bridge::fileScope, "a", "i");
    EXPECT_EQ(build("a b"), nullptr);
    ASSERT_EQ(bridge::reported.size(), 1u);
    EXPECT_EQ(bridge::reported[0].line, "L8 3090:<end>|b|");
    EXPECT_EQ(record.root, nullptr);
}

TEST_F(Driver, EmptyTextIssuesTheSavedParseError)
{
    EXPECT_EQ(build(""), nullptr);
    EXPECT_EQ(ReportedNumbers(), std::vector<int>{3090});
    EXPECT_EQ(bridge::reported[0].line, "L8 3090:<expr>|<end>|");
    ExprRecord zero = {};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof zero), 0);
}

TEST_F(Driver, UnknownNameFailsTheExpression)
{
    EXPECT_EQ(build("nowhere"), nullptr);
    EXPECT_EQ(ReportedNumbers(), std::vector<int>{3013});
    // The type-name rule and the check each ask: a miss is not remembered.
    EXPECT_EQ(bridge::calls["symFindVar"], 2);
}

TEST_F(Driver, NamesImportedOnceStayForTheExpression)
{
    bridge::var(bridge::fileScope, "v", "Pc");
    ASSERT_STREQ(build("v, v, v"), "Pc");
    EXPECT_EQ(bridge::calls["symFindVar"], 1);
    // A new expression starts an empty name table and asks again.
    ASSERT_STREQ(build("v"), "Pc");
    EXPECT_EQ(bridge::calls["symFindVar"], 2);
}

TEST_F(Driver, MissingFileScopeAbandonsTheBuild)
{
    bridge::noFileScope = true;
    EXPECT_EQ(build("1"), nullptr);
}

TEST_F(Driver, EvaluationAfterASevereMessageDoesNotGenerate)
{
    bridge::var(bridge::fileScope, "count", "i");
    ASSERT_NE(build("count"), nullptr);
    VarName* count = static_cast<eIdentifier*>(record.root)->var;
    count->flagByte &= ~0x20;
    // A severe message after the build switches generation off.
    error(3088, 0, 1, nullptr, nullptr, nullptr);
    ExprRecord& kept = record;
    EXPECT_EQ(exprEval(nullptr, &kept), nullptr);
    EXPECT_FALSE(count->ReallyReferenced());
}

TEST_F(Driver, NestedBlocksOfAMemberFunction)
{
    ScopeRecord* cls = bridge::cls(bridge::fileScope, "X");
    ScopeRecord outer;
    outer.kind = ScopeRecord::Block;
    outer.container = cls;
    outer.memberFunc = true;
    ScopeRecord inner;
    inner.kind = ScopeRecord::Block;
    inner.container = &outer;
    inner.memberFunc = true;
    bridge::var(inner, "k", "s");
    ASSERT_STREQ(build("k", &inner), "s");
    auto* in = dynamic_cast<CompoundStatement*>(record.scopeObject);
    ASSERT_NE(in, nullptr);
    auto* out = dynamic_cast<CompoundStatement*>(in->container);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->debugScope, &inner);
    EXPECT_EQ(out->debugScope, &outer);
    EXPECT_EQ(in->funcBlock, out);
    EXPECT_EQ(out->funcBlock, out);
    // The block made in the class refers to itself; the nested one copies
    // that handle.
    EXPECT_EQ(out->memberFuncBlock.get(), out);
    EXPECT_EQ(in->memberFuncBlock.get(), out);
    EXPECT_EQ(out->depth, 1);
    EXPECT_EQ(in->depth, 2);
    // Statements are numbered from 1 in each expression, outermost first.
    EXPECT_EQ(out->number, 1);
    EXPECT_EQ(in->number, 2);
    EXPECT_EQ(in->stmtType, BLOCKSTMT);
    EXPECT_EQ(in->stmtFlags, uint32_t(STF_Driver | STF_Block));
    ASSERT_NE(out->container, nullptr);
    EXPECT_TRUE(out->container->IsClassObject());
    EXPECT_STREQ(out->container->TheClass()->NameText(), "X");
}

TEST_F(Driver, ClassScopeWithoutAClassOfThatNameIsAnInternalError)
{
    ScopeRecord* cls = bridge::cls(bridge::fileScope, "Y");
    std::unique_ptr<StackItem> keep(bridge::fileScope.types["Y"]);
    bridge::fileScope.types.clear();
    EXPECT_EQ(build("1", cls), nullptr);
}

TEST_F(Driver, HostileTexts)
{
    std::string longText(100000, 'a');
    std::string spaced;
    for (int i = 0; i < 50000; ++i)
        spaced += "a ";
    std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += static_cast<char>((i * 37) % 255 + 1);
    const std::string cases[] = {longText, spaced, deep, bytes, "(((1", "1,", "\"abc", "'",
                                 "1 +", ")", "\x01\x02\x7f\xff"};
    // Each fails for the engine: no result, or a message that sets the
    // engine's failure mark.
    for (const std::string& c : cases) {
        char* r = build(c.c_str());
        EXPECT_FALSE(bridge::reported.empty()) << c.substr(0, 20) << (r ? r : "");
        bridge::reported.clear();
    }
    // What an abandoned text left unread does not reach the next one.
    bridge::var(bridge::fileScope, "z", "i");
    EXPECT_EQ(build(deep.substr(0, 5000).c_str()), nullptr);
    bridge::reported.clear();
    EXPECT_STREQ(build("z"), "i");
    EXPECT_TRUE(bridge::reported.empty());
}

TEST_F(Driver, AThousandExpressionsInARow)
{
    bridge::var(bridge::fileScope, "x", "i");
    for (int i = 0; i < 1000; ++i) {
        const char* text = i % 3 == 0 ? "x, (x)" : i % 3 == 1 ? "x y" : "((";
        char* r = build(text);
        if (i % 3 == 0) {
            ASSERT_STREQ(r, "i") << i;
        } else {
            ASSERT_EQ(r, nullptr) << i;
        }
    }
}

TEST_F(Driver, TheErrorLimitCountsTheErrorsOfOneExpression)
{
    // Each text gives one error; a thousand of them in a row are each
    // reported as they are, none abandoned for the errors of the others.
    bridge::var(bridge::fileScope, "x", "i");
    for (int i = 0; i < 1200; ++i) {
        bridge::reported.clear();
        build("x y");
        ASSERT_EQ(ReportedNumbers(), std::vector<int>{3090}) << i;
    }
    // The same after evaluating an expression again and again.
    ASSERT_STREQ(build("x"), "i");
    for (int i = 0; i < 1200; ++i)
        ASSERT_STREQ(exprEval(&lvalue, &record), "i") << i;
}

// The thousandth error abandons the expression inside a parameter list;
// the failed build releases the scopes it made, not the parameter block
// that unwinding took.
TEST_F(Driver, AnExpressionAbandonedInAParameterListLeavesItsScopesSound)
{
    bridge::var(bridge::fileScope, "x", "i");
    ScopeRecord* cls = bridge::cls(bridge::fileScope, "K");
    bridge::var(*cls, "k", "i");
    ScopeRecord outer;
    outer.kind = ScopeRecord::Block;
    outer.container = &bridge::fileScope;
    bridge::var(outer, "x", "i");
    ScopeRecord inner;
    inner.kind = ScopeRecord::Block;
    inner.container = &outer;
    bridge::var(inner, "y", "i");
    for (ScopeRecord* scope : {&bridge::fileScope, &inner}) {
        for (const std::string& t : TextsFailingInAParameterList()) {
            bridge::reported.clear();
            EXPECT_EQ(build(t.c_str(), scope), nullptr);
            EXPECT_EQ(ReportedNumbers().back(), 3379);
            // The scopes of the next expression are whole.
            bridge::reported.clear();
            EXPECT_STREQ(build("x", scope), "i");
            EXPECT_TRUE(bridge::reported.empty());
        }
    }
    EXPECT_STREQ(build("y", &inner), "i");
    exprFree(&record);
    std::memset(&record, 0, sizeof record);
}

// Every name an expression interns goes with it, whether it was built,
// evaluated again, failed, or freed while another expression was current.
TEST_F(Driver, ASequenceOfExpressionsLeavesNoNamesBehind)
{
    bridge::var(bridge::fileScope, "x", "i");
    ScopeRecord block;
    block.kind = ScopeRecord::Block;
    block.container = &bridge::fileScope;
    bridge::var(block, "y", "s");
    const int32_t before = NameTableEntry::live;
    for (int i = 0; i < 50; ++i) {
        ASSERT_STREQ(build("x + (long)y", &block), "l") << i;
        ExprRecord other = {};
        ASSERT_STREQ(exprBuild("sizeof(struct Fresh*) + x", &bridge::fileScope, nullptr, &other),
                     "Ui")
            << i;
        EXPECT_GT(NameTableEntry::live, before);
        ASSERT_STREQ(exprEval(&lvalue, &record), "l") << i;
        exprFree(&record);
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(build("x unknown"), nullptr);
        exprFree(&other);
        exprFree(&record);
        std::memset(&record, 0, sizeof record);
        ASSERT_EQ(NameTableEntry::live, before) << i;
    }
    bridge::reported.clear();
}

// The texts of the names, literals and types of an expression go with it
// once no expression is left: a long sequence of expressions, each with names
// and literals of its own, holds no more text storage than its first round,
// types that outlive them keep their texts whole, and so does an expression
// that stays.
TEST_F(Driver, ASequenceOfExpressionsHoldsItsTextsOnlyWhileItLasts)
{
    bridge::var(bridge::fileScope, "x", "i");
    bridge::var(bridge::fileScope, "kept", "i");
    int32_t blocks = 0, typeBlocks = 0;
    for (int i = 0; i < 400; ++i) {
        std::string n = std::to_string(i);
        bridge::var(bridge::fileScope, ("v" + n).c_str(), "i");
        std::string names = "v" + n + " + x + sizeof(\"text " + n + "\") + sizeof(L\"wide " + n +
                            "\") + sizeof(\"joined \" \"" + n + "\")";
        ASSERT_STREQ(build(names.c_str()), "Ui") << i;
        ExprRecord other = {};
        ASSERT_STREQ(exprBuild(("x + sizeof(\"other " + n + "\")").c_str(), &bridge::fileScope, nullptr, &other),
                     "Ui")
            << i;
        ASSERT_STREQ(exprEval(&lvalue, &record), "Ui") << i;
        EXPECT_EQ(build(("x unknown" + n).c_str()), nullptr);
        exprFree(&other);
        // A type that outlives the expressions keeps its texts.
        ASSERT_STREQ(build("(long*)x"), "Pl") << i;
        ASSERT_STREQ(build("(long**)x"), "PPl") << i;
        if (i == 0) {
            blocks = encodeString.Blocks();
            typeBlocks = nameBuf.Blocks();
        }
    }
    EXPECT_EQ(encodeString.Blocks(), blocks);
    EXPECT_EQ(nameBuf.Blocks(), typeBlocks);
    bridge::reported.clear();
    // An expression still built keeps its texts while others come and go.
    ASSERT_STREQ(build("kept"), "i");
    for (int i = 0; i < 400; ++i) {
        ExprRecord other = {};
        std::string text = "x + sizeof(\"passing " + std::to_string(i) + "\")";
        ASSERT_STREQ(exprBuild(text.c_str(), &bridge::fileScope, nullptr, &other), "Ui") << i;
        exprFree(&other);
    }
    ASSERT_EQ(record.root->WhatAmI(), identifierExpr);
    EXPECT_STREQ(static_cast<eIdentifier*>(record.root)->var->name->text, "kept");
    EXPECT_STREQ(exprEval(&lvalue, &record), "i");
}

// A default argument in a parameter list belongs to its expression: its tree
// goes when that expression is freed, though the function type stays among
// the types built on the return type, and not when another one is.
TEST_F(Driver, DefaultArgumentsGoWithTheirExpression)
{
    bridge::var(bridge::fileScope, "x", "i");
    auto defaults = [] {
        int n = 0;
        for (Type* t = globStruct.intType->derivedTypes; t;
             t = static_cast<TypeWithSubType*>(t)->nextDerived)
            if (t->IsFuncType())
                for (ArgType* a = static_cast<FuncType*>(t)->args; a; a = a->next)
                    n += a->Init() != nullptr;
        return n;
    };
    const int before = defaults();
    // A refused text keeps nothing of what it made.
    struct Case {
        const char* text;
        int kept;
    } cases[] = {{"sizeof(int(*)(int a, int b = 3))", 1},
                 {"(int(*)(int = x, int = 2))0", 2},
                 {"sizeof(int(*)(int a, int b = 3)) + nosuch", 0}};
    for (const Case& c : cases) {
        const char* text = c.text;
        ExprRecord other = {};
        EXPECT_EQ(exprBuild(text, &bridge::fileScope, nullptr, &other) != nullptr, c.kept > 0) << text;
        const int held = defaults();
        EXPECT_EQ(held, before + c.kept) << text;
        EXPECT_STREQ(build("x + 1"), "i") << text;
        exprFree(&record);
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(defaults(), held) << text;
        exprFree(&other);
        EXPECT_EQ(defaults(), before) << text;
    }
    bridge::reported.clear();
}

TEST_F(Driver, CompareIgnoresCase)
{
    EXPECT_EQ(Compare("abc", "ABC"), 0);
    EXPECT_EQ(Compare("", ""), 0);
    EXPECT_EQ(Compare("abc", "abd"), -1);
    EXPECT_EQ(Compare("b", "A"), 1);
    EXPECT_EQ(Compare("ab", "a"), 1);
}

TEST_F(Driver, DemangleNameForms)
{
    EXPECT_EQ(TakeText(DemangleName("f__1XCFi")), "X::f(int) const");
    EXPECT_EQ(TakeText(DemangleNameNoParams("f__1XCFi")), "X::f");
    EXPECT_EQ(TakeText(DemangleNameNoParams("main")), "main");
    EXPECT_EQ(TakeText(DemangleNameNoParams("count__1X")), "X::count");
}

} // namespace
