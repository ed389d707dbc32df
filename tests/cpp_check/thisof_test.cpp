// The object pointer that member accesses and member-pointer selections
// hand to a member-function call, and calls through a pointer to member
// function.
#include "harness.hpp"

#include "cxxtype.hpp"
#include "check/check.hpp"

namespace {

// Checks which pointer a member selection passes on as the object of a member-function call, and
// what a call through a pointer to member function is built into. SetUp declares the classes and
// variables and takes an owner, file and line from one built expression. Tests on plain member
// accesses build from text, while the member-pointer tests assemble their nodes from those saved
// values and from operands that are already checked. ExtractThis, ExtractThisQualifier and
// FindPtrToMemFunc are then called directly on the node.
class ThisOfCalls : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        // The class named in pv's type is not among those declared below, so the table classes
        // have to exist before pv is declared.
        DeclareTableClasses();
        ScopeRecord* b = sym::cls(sym::file, "B", 4);
        sym::var(*b, "m", "i", 0);
        ScopeRecord* d = sym::cls(sym::file, "D", 8);
        // B sits at offset 4 in D, not 0, so a D pointer and a pointer to its B part differ, and
        // the conversion has to show up as a node of its own.
        sym::base(*d, *b, 4);
        sym::var(*d, "n", "i", 0);
        sym::var(sym::file, "d", "1D");
        sym::var(sym::file, "pd", "P1D");
        sym::var(sym::file, "pcd", "PC1D");
        sym::var(sym::file, "pv", "P1V");
        sym::var(sym::file, "mp", "M1Di");
        // The expression is built just for its root: its owner, file and line are reused for every
        // node made by hand in these tests.
        ASSERT_TRUE(Build("d"));
        o = Root()->owner.get();
        file = Root()->file;
        line = Root()->line;
    }
    eExprHandle checked(const char* name)
    {
        eExprHandle h = CreateIdentifier(o, file, line, N(name));
        // Semantic receives the handle itself and may put another node in it, so the handle is
        // what gets returned, not the identifier first created.
        h->Semantic(0, h);
        EXPECT_TRUE(h && h->type) << name;
        return h;
    }
    // A variable of type pointer to member function of the class returning
    // int, const when asked.
    eExprHandle functionPointer(const char* name, ClassType* cls, bool isConst = false)
    {
        FuncType* f = CreateFuncType(globStruct.intType);
        if (isConst)
            f->funcFlags |= FF_Const;
        VarName* v = new VarName(N(name), nullptr);
        v->type = CreateMemPtrType(f, cls);
        AddVar(v, nullptr);
        // Each call adds another variable, often under the same name, so the identifier is given
        // the variable directly. Setting its type and the checked flag by hand stands in for a
        // Semantic run.
        eExprHandle h = CreateIdentifier(o, file, line, nullptr, nullptr, v);
        h->type = v->type;
        h->flags |= EF_HasBeenChecked;
        return h;
    }
    PgmObject* o = nullptr;
    long file = 0, line = 0;
};

TEST_F(ThisOfCalls, MemberAccessesGiveTheObjectPointer)
{
    // An arrow access passes on the pointer as written, and a dot access takes the object's
    // address. Naming B:: adds a conversion on top, whichever of the two was used.
    const struct {
        const char* text;
        int kind;         // the node kind of the pointer handed out
        const char* to;   // the class it points to
    } cases[] = {
        {"pd->n", identifierExpr, "D"},
        {"d.n", addressExpr, "D"},
        {"pd->B::m", ptrDtoBExpr, "B"},
        {"d.B::m", ptrDtoBExpr, "B"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        auto* access = dynamic_cast<eClassMemExpr*>(Root());
        ASSERT_NE(access, nullptr) << c.text;
        // The qualifier stays D even where the pointer handed out has been converted to B.
        EXPECT_STREQ(access->ExtractThisQualifier()->NameText(), "D") << c.text;
        eExprHandle self;
        access->ExtractThis(self);
        ASSERT_TRUE(self && self->type) << c.text;
        EXPECT_EQ(self->WhatAmI(), c.kind) << c.text;
        EXPECT_STREQ(GetClassType(static_cast<TypeWithSubType*>(self->type)->SubType())->NameText(),
                     c.to)
            << c.text;
        EXPECT_TRUE(Messages().empty()) << c.text;
    }
}

TEST_F(ThisOfCalls, MemberPointerSelectionsGiveTheObjectPointer)
{
    eExprHandle arrow = new eMemPtrExpr(o, file, line, 0);
    auto* a = static_cast<eMemPtrExpr*>(arrow.get());
    a->lhs = checked("pd");
    a->rhs = checked("mp");
    eExprHandle self;
    a->ExtractThis(self);
    // For ->* the left operand is already the object pointer, so the very same node comes back and
    // no copy is made; .* below has to wrap its operand in an address node.
    EXPECT_EQ(self.get(), a->lhs.get());
    EXPECT_STREQ(a->ExtractThisQualifier()->NameText(), "D");
    eExprHandle dot = new eMemRefExpr(o, file, line, 0);
    auto* r = static_cast<eMemRefExpr*>(dot.get());
    r->lhs = checked("d");
    r->rhs = checked("mp");
    r->ExtractThis(self);
    ASSERT_TRUE(self && self->type);
    EXPECT_EQ(self->WhatAmI(), addressExpr);
    EXPECT_STREQ(r->ExtractThisQualifier()->NameText(), "D");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ThisOfCalls, CallsThroughMemberFunctionPointers)
{
    ClassType* dc = GetClassType(checked("d")->type);
    ClassType* vc = GetClassType(static_cast<TypeWithSubType*>(checked("pv")->type)->SubType());
    ASSERT_NE(vc, nullptr);
    // Calling a non-const function through a pointer to const reports 3242 but does not stop the
    // work: the call is still built and adds its own 3348. The conditional built for pv reports
    // 3348 twice.
    const struct {
        const char* object;
        ClassType* cls;
        bool constFunction;
        int root;
        std::vector<int> numbers;
    } cases[] = {
        // The built calls are refused like every call not marked checked.
        {"pd", dc, false, callExpr, {3348}},
        {"pcd", dc, false, callExpr, {3242, 3348}},
        {"pcd", dc, true, callExpr, {3348}},
        // A class with a table pointer may dispatch through the table.
        {"pv", vc, false, conditionalExpr, {3348, 3348}},
    };
    for (const auto& c : cases) {
        sym::messages.clear();
        eExprHandle node = new eMemPtrExpr(o, file, line, 0);
        auto* n = static_cast<eMemPtrExpr*>(node.get());
        n->lhs = checked(c.object);
        n->rhs = functionPointer("pf", c.cls, c.constFunction);
        ExprList args;
        eExprHandle result;
        EXPECT_EQ(n->FindPtrToMemFunc(args, result), 1);
        ASSERT_TRUE(result) << c.object;
        EXPECT_EQ(result->WhatAmI(), c.root) << c.object;
        EXPECT_EQ(Messages(), c.numbers) << c.object << c.constFunction;
    }
}

} // namespace
