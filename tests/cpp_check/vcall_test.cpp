// Checked calls of virtual functions rewritten into calls through the
// object's virtual-function table.
#include "harness.hpp"

#include "cxxobj.hpp"
#include "cxxtype.hpp"
#include "check/check.hpp"
#include "sym/overrides.hpp"

namespace {

class VirtualCalls : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        ScopeRecord* v = DeclareTableClasses();
        sym::var(*v, "n", "i", 4);
        sym::var(sym::file, "pv", "P1V");
        ScopeRecord* a = sym::cls(sym::file, "A", 4);
        sym::var(*a, "k", "i", 0);
        ScopeRecord* w = sym::cls(sym::file, "W", 16);
        sym::base(*w, *a, 0);
        sym::base(*w, *v, 4);
        sym::var(sym::file, "pw", "P1W");
        ASSERT_TRUE(Build("pv"));
        object = Root();
        cls = GetTheClass(object->type);
        ASSERT_NE(cls, nullptr);
        f = new VirtualFuncName(N("f"), cls);
        f->type = CreateFuncType(globStruct.intType);
        f->slot = 2;
        held.reset(f);
    }
    // A call of f, marked checked, on the object expression.
    eCallExpr* call(eExpr* on)
    {
        PgmObject* o = on->owner.get();
        eCallExpr* c = CreateCallExpr(o, on->file, on->line, CreateIdentifier(o, on->file,
                                                                             on->line, N("f")),
                                      nullptr, EF_HasBeenChecked);
        c->type = globStruct.intType;
        c->objectExpr = on;
        c->func = f;
        return c;
    }
    eExpr* object = nullptr;
    ClassType* cls = nullptr;
    VirtualFuncName* f = nullptr;
    std::unique_ptr<VirtualFuncName> held;
};

TEST_F(VirtualCalls, TheCalleeAndThisComeFromTheTableEntry)
{
    eCallExpr* c = call(object);
    eExprHandle h = c;
    c->VirtualSemantic(0, h);
    EXPECT_EQ(h.get(), c);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    // The callee: the entry's function address as a pointer to f's type.
    ASSERT_TRUE(c->expr);
    EXPECT_EQ(c->expr->type, CreatePtrType(f->type, nullptr, false));
    // this + entry->__tdisp, the displacement counted in bytes.
    ASSERT_TRUE(c->objectExpr);
    EXPECT_EQ(c->objectExpr->WhatAmI(), addExpr);
    EXPECT_TRUE(c->objectExpr->TestFlag(EF_OffsetInBytes));
    EXPECT_EQ(GetTheClass(c->objectExpr->type), cls);
    // The entry is the table pointer advanced by the function's index.
    eExpr* displacement = Right(c->objectExpr.get());
    ASSERT_NE(displacement, nullptr);
    EXPECT_EQ(displacement->type, CreateBaseType('s', 0));
    eExpr* entry = Left(displacement);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->WhatAmI(), addExpr);
    ASSERT_NE(Right(entry), nullptr);
    EXPECT_EQ(Right(entry)->EvalLong(), 2 * 8);   // index 2, entries of 8 bytes
}

TEST_F(VirtualCalls, WithSeveralBasesTheIntroducingClassesTableIsUsed)
{
    eExprHandle pw = CreateIdentifier(object->owner.get(), object->file, object->line, N("pw"));
    pw->Semantic(0, pw);
    ASSERT_TRUE(pw && pw->type);
    ClassType* wc = GetTheClass(pw->type);
    ASSERT_NE(wc, nullptr);
    ASSERT_TRUE(wc->HasMI());
    // W's g overrides V's f, which introduced the function at index 2.
    VirtualFuncName* g = new VirtualFuncName(N("g"), wc);
    std::unique_ptr<VirtualFuncName> hold(g);
    g->type = f->type;
    g->slot = 5;
    g->overrides->Add(f, cls);
    eCallExpr* c = call(pw.get());
    c->func = g;
    eExprHandle h = c;
    c->VirtualSemantic(0, h);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    ASSERT_TRUE(c->objectExpr);
    eExpr* self = Left(c->objectExpr.get());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->WhatAmI(), ptrDtoBExpr);
    EXPECT_EQ(GetTheClass(self->type), cls);
    eExpr* entry = Left(Right(c->objectExpr.get()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Right(entry)->EvalLong(), 2 * 8);
}

TEST_F(VirtualCalls, AnObjectWithSideEffectsIsEvaluatedOnceIntoATemporary)
{
    object->SetFlag(EF_HasSideEffects);
    eCallExpr* c = call(object);
    eExprHandle h = c;
    eExprHandle keep = c;
    globStruct.generateCode = 0;
    c->VirtualSemantic(0, h);
    globStruct.generateCode = 1;
    ASSERT_TRUE(h);
    ASSERT_EQ(h->WhatAmI(), commaExpr);
    EXPECT_EQ(Right(h.get()), c);
    eExpr* fill = Left(h.get());
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(fill->TestFlag(0x1000000));
    EXPECT_EQ(Right(fill), object);
    // The call's this reads the temporary, not the object expression.
    EXPECT_EQ(Left(c->objectExpr.get())->WhatAmI(), tempExpr);
}

TEST_F(VirtualCalls, CallsThroughThisOfTheEnclosingClass)
{
    CompoundStatement* body = new CompoundStatement(nullptr);
    PgmObjectHandle hold = body;
    const struct {
        bool ctor;
        bool pure;
        long flags;
        std::vector<int> numbers;
    } cases[] = {
        {false, false, 0, {}},
        {false, false, 1, {3250}},
        {true, true, 0, {3203}},
        {false, true, 0, {}},
        {true, false, 0, {}},
    };
    for (const auto& k : cases) {
        std::unique_ptr<FuncName> within(k.ctor ? static_cast<FuncName*>(new CtorFuncName(N("__ct"), cls))
                                                 : new NonVirtualFuncName(N("g"), cls));
        body->function = within.get();
        f->kind = k.pure ? (f->kind | 0x500000) : (f->kind & ~0x400000u);
        eExprHandle self = CreateThis(body, 0, 1, 0);
        self->type = CreatePtrType(cls, nullptr, false);
        self->SetFlag(EF_HasBeenChecked);
        eCallExpr* c = call(self.get());
        eExprHandle h = c;
        sym::messages.clear();
        c->VirtualSemantic(k.flags, h);
        EXPECT_EQ(Messages(), k.numbers) << k.ctor << k.pure << k.flags;
        // Refused under context flag 1: the call is left alone.
        EXPECT_EQ(c->objectExpr.get() == self.get(), k.flags == 1) << k.flags;
        body->function = nullptr;
    }
}

} // namespace
