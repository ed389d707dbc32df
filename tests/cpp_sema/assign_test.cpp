// Assignments and copies: refused while the expression is to be
// generated, checked in full once a severe message has cleared the flag.
#include "bridge.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"
#include "values.hpp"

#include <memory>

namespace {

class Assignments : public SymTest {
protected:
    void SetUp() override
    {
        SymTest::SetUp();
        globStruct.generateCode = 1;
    }
    void TearDown() override
    {
        globStruct.generateCode = 1;
        SymTest::TearDown();
    }
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    eExprHandle Var(Type* t, uint32_t extra = EF_IsLvalue | EF_IsModifiable | EF_HasStorage)
    {
        return CheckedValue(t, extra);
    }
    template <class Node>
    eExprHandle Check(eExprHandle target, eExprHandle source, uint32_t flags = 0)
    {
        Node* n = new Node(nullptr, 0, 8, 2);
        n->lhs = target;
        n->rhs = source;
        n->SetFlag(flags);
        eExprHandle h(n);
        h->Semantic(0, h);
        return h;
    }
};

TEST_F(Assignments, RefusedWhileGenerating)
{
    eExprHandle h = Check<eAssignExpr>(Var(B('i')), Var(B('i')));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3347});
    h = Check<eAssignAddExpr>(Var(B('i')), Var(B('i')));
    EXPECT_EQ(h->type, nullptr);
    h = Check<eAssignExpr>(Var(B('i')), Var(B('i')), EF_IsGenerated);
    h = Check<eCopyExpr>(Var(B('i')), Var(B('i')), EF_IsGenerated);
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, (std::vector<int>{3347, 3347, 3349, 3349}));
    // The operands are not checked.
    eExprHandle target = CheckedValue(B('i'));
    target->ClearFlag(EF_HasBeenChecked);
    h = Check<eAssignExpr>(target, Var(B('i')));
    EXPECT_FALSE(target->HasBeenChecked());
    EXPECT_TRUE(globStruct.generateCode);
}

TEST_F(Assignments, RefusedWithTheOperatorsSpelling)
{
    // The insert of 3347 is the operator as written.
    eExprHandle h = Check<eAssignExpr>(Var(B('i')), Var(B('i')));
    EXPECT_STREQ(h->OperatorSpelling(), "=");
    h = Check<eAssignLSExpr>(Var(B('i')), Var(B('i')));
    EXPECT_STREQ(h->OperatorSpelling(), "<<=");
}

TEST_F(Assignments, TargetsThatCannotBeAssigned)
{
    globStruct.generateCode = 0;
    VarName* v = new VarName(N("limit"), nullptr);
    std::unique_ptr<VarName> owned(v);
    eExprHandle constVar = Var(CreateQualType(B('i'), T_Const), EF_IsLvalue | EF_HasStorage);
    static_cast<eIdentifier*>(constVar.get())->var = v;
    eThis* self = new eThis(nullptr, 0, 8, 0);
    self->type = CreatePtrType(B('i'));
    self->SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage);
    // An object reached through a pointer to const.
    eIndirectExpr* through = new eIndirectExpr(nullptr, 0, 8, 0);
    through->expr = Var(CreatePtrType(CreateQualType(B('i'), T_Const)));
    through->type = CreateQualType(B('i'), T_Const);
    through->SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage);
    struct {
        eExprHandle target;
        int message;
    } cases[] = {
        {constVar, 3277},
        {eExprHandle(self), 3394},
        {eExprHandle(through), 3276},
        {Var(B('i'), 0), 3058},
        {Var(B('v')), 3058},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        sym::messages.clear();
        eExprHandle h = Check<eAssignExpr>(c.target, Var(B('i')));
        EXPECT_EQ(h->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{c.message});
    }
    static_cast<eIdentifier*>(constVar.get())->var = nullptr;
}

TEST_F(Assignments, CheckedInFullOnceTheFlagIsClear)
{
    globStruct.generateCode = 0;
    eExprHandle target = Var(B('l'));
    eExprHandle h = Check<eAssignExpr>(target, Var(B('s')));
    ASSERT_EQ(h->WhatAmI(), assignExpr);
    EXPECT_EQ(h->type, B('l'));
    EXPECT_TRUE(h->TestFlag(EF_HasSideEffects | EF_NotConstantExpr));
    EXPECT_TRUE(h->TestFlag(EF_IsLvalue));
    eAssignExpr* a = static_cast<eAssignExpr*>(h.get());
    EXPECT_EQ(a->rhs->WhatAmI(), genConvExpr);
    EXPECT_EQ(a->rhs->type, B('l'));
    EXPECT_TRUE(sym::messages.empty());
    // A source that does not convert: 3055 at the source.
    eExprHandle p = Var(CreatePtrType(B('i')));
    h = Check<eAssignExpr>(Var(B('i')), p);
    EXPECT_EQ(sym::messages, std::vector<int>{3055});
}

TEST_F(Assignments, CompoundAssignmentsBecomePlainOnes)
{
    globStruct.generateCode = 0;
    eExprHandle target = Var(B('i'));
    eExprHandle source = Var(B('i'));
    eExprHandle h = Check<eAssignAddExpr>(target, source);
    ASSERT_EQ(h->WhatAmI(), assignAddExpr);
    eAssignExpr* a = static_cast<eAssignExpr*>(h.get());
    EXPECT_EQ(a->lhs.get(), target.get());
    // a += b is a = E + b, E the target once more.
    ASSERT_EQ(a->rhs->WhatAmI(), addExpr);
    eAddExpr* sum = static_cast<eAddExpr*>(a->rhs.get());
    EXPECT_TRUE(sum->TestFlag(EF_IsGenerated));
    EXPECT_EQ(sum->rhs.get(), source.get());
    ASSERT_EQ(sum->lhs->WhatAmI(), lhsTempExpr);
    EXPECT_EQ(static_cast<eLhsTemp*>(sum->lhs.get())->expr.get(), target.get());
    // A class target without an operator function.
    sym::cls(sym::file, "K", 4);
    ClassType* k = ImportedClass("K");
    h = Check<eAssignAddExpr>(Var(k), Var(B('i')));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3054});
}

TEST_F(Assignments, ClassesWithTheirOwnAssignment)
{
    globStruct.generateCode = 0;
    sym::cls(sym::file, "Q", 4);
    ClassType* q = ImportedClass("Q");
    q->classFlags |= CF_AssignOp;
    eExprHandle h = Check<eAssignExpr>(Var(q), Var(q));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3191});
}

TEST_F(Assignments, CopiesTakeTheTarget)
{
    globStruct.generateCode = 0;
    eExprHandle target = Var(B('i'));
    eExprHandle h = Check<eCopyExpr>(target, Var(B('c')), EF_IsGenerated);
    EXPECT_EQ(h->type, B('i'));
    EXPECT_TRUE(h->TestFlag(EF_HasSideEffects | EF_HasStorage));
    EXPECT_TRUE(h->TestFlag(EF_IsLvalue));
    // A copy converts nothing.
    EXPECT_EQ(static_cast<eCopyExpr*>(h.get())->rhs->type, B('c'));
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
