// Member access through . and -> typed by the user: the messages of wrong
// accesses and the marks the operands are left with.
#include "harness.hpp"
#include "cxxtype.hpp"
#include "cxxsymb.hpp"
#include "check/check.hpp"

namespace {

class Members : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        ScopeRecord* b = sym::cls(sym::file, "B", 4);
        sym::var(*b, "m", "i", 0);
        sym::var(sym::file, "b", "1B");
        sym::var(sym::file, "pb", "P1B");
        sym::var(sym::file, "x", "i");
        sym::cls(sym::file, "Inc", 0);
        sym::var(sym::file, "pinc", "P3Inc");
        sym::var(sym::file, "rinc", "R3Inc");
    }
};

// An incomplete class is reported once per class, however often it is
// accessed.
TEST_F(Members, Refusals)
{
    struct Case {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"pinc->a", {3292}},
        {"pinc->a + pinc->b", {3292}},
        {"rinc.a + rinc.b", {3292}},
        {"x->m", {3056}},
        {"pb->z", {3079}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        EXPECT_EQ(Messages(), c.numbers) << c.text;
    }
    Build("pinc->a");
    EXPECT_EQ(TextOf(3292), "3292:->|Inc|");
}

// The pointer of -> is read: its pending used-before-set mark is settled,
// as for the operand of *.
TEST_F(Members, PointerOperandIsUsed)
{
    ASSERT_TRUE(Build("pb"));
    PgmObject* o = Root()->owner.get();
    long file = Root()->file, line = Root()->line;
    eExprHandle pointer = CreateIdentifier(o, file, line, N("pb"));
    pointer->Semantic(0, pointer);
    ASSERT_NE(pointer->type, nullptr);
    VarName* v = static_cast<eIdentifier*>(pointer.get())->var;
    ASSERT_NE(v, nullptr);
    v->kind &= ~SK_Set;
    pointer->SetFlag(EF_UsedBeforeSetPending);
    eExprHandle access =
        CreatePtrQualExpr(o, file, line, pointer.get(), CreateIdentifier(o, file, line, N("m")), 0);
    access->Semantic(0, access);
    ASSERT_NE(access->type, nullptr);
    EXPECT_FALSE(pointer->TestFlag(EF_UsedBeforeSetPending));
    EXPECT_TRUE(v->kind & SK_Set);
}

// The access keeps the all-operands mark of its construction only while
// the object carries it.
TEST_F(Members, AccessKeepsTheAllOperandsMarkOfItsObject)
{
    ASSERT_TRUE(Build("pb"));
    PgmObject* o = Root()->owner.get();
    long file = Root()->file, line = Root()->line;
    for (bool marked : {true, false}) {
        eExprHandle pointer = CreateIdentifier(o, file, line, N("pb"));
        pointer->Semantic(0, pointer);
        ASSERT_NE(pointer->type, nullptr);
        if (!marked)
            pointer->ClearFlag(EF_AllOperandsMark);
        eExprHandle access =
            CreatePtrQualExpr(o, file, line, pointer.get(), CreateIdentifier(o, file, line, N("m")), 0);
        EXPECT_TRUE(access->TestFlag(EF_AllOperandsMark));
        access->Semantic(0, access);
        ASSERT_NE(access->type, nullptr);
        EXPECT_EQ(access->TestFlag(EF_AllOperandsMark), marked);
    }
}

// A class object on the left of -> is offered to its operator->: the call
// takes the pointer's place, and calls are refused.
TEST_F(Members, OperatorArrowOfAClassIsCalled)
{
    ASSERT_TRUE(Build("pb"));
    PgmObject* o = Root()->owner.get();
    long file = Root()->file, line = Root()->line;
    Type* pointer = Root()->type;
    ClassType* smart = LaidOutClass("Smart");
    for (bool withOperator : {false, true}) {
        if (withOperator) {
            FuncType* ft = CreateFuncType(pointer);
            ft->funcFlags |= 0x4;
            FuncName* f = new NonVirtualFuncName(N("__rf"), smart);
            f->type = ft;
            AddVar(f, smart);
        }
        VarName* v = new VarName(N(withOperator ? "sp" : "sq"), nullptr);
        v->type = smart;
        AddVar(v, nullptr);
        sym::messages.clear();
        eExprHandle access = CreatePtrQualExpr(o, file, line, CreateIdentifier(o, file, line, v->name),
                                               CreateIdentifier(o, file, line, N("m")), 0);
        access->ClearFlag(EF_IsGenerated);
        access->Semantic(0, access);
        EXPECT_EQ(access->type, nullptr) << withOperator;
        EXPECT_EQ(sym::messages, std::vector<int>{withOperator ? 3348 : 3056}) << withOperator;
        if (withOperator) {
            EXPECT_EQ(Left(access.get())->WhatAmI(), callExpr);
        }
    }
}

// A destructor name on an object that is no class: of the object's own type
// it stands for itself, of another type it is refused as on any non-class.
TEST_F(Members, DestructorNamesOnScalarObjects)
{
    struct Case {
        char letter;
        bool accepted;
    } cases[] = {{'i', true}, {'d', false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Build("x"));
        PgmObject* o = Root()->owner.get();
        long file = Root()->file, line = Root()->line;
        sym::messages.clear();
        eIdentifier* dtor = CreateIdentifier(o, file, line, N("__dt"));
        dtor->flags |= EF_HasPresetType;
        dtor->type = CreateBaseType(c.letter, 0);
        eExprHandle access =
            CreateDotQualExpr(o, file, line, CreateIdentifier(o, file, line, N("x")), dtor, 0);
        access->Semantic(CX_CalleeName, access);
        if (c.accepted) {
            EXPECT_EQ(access.get(), dtor) << c.letter;
            EXPECT_TRUE(sym::messages.empty()) << c.letter;
        } else {
            EXPECT_EQ(access->type, nullptr) << c.letter;
            EXPECT_EQ(sym::messages, std::vector<int>{3060}) << c.letter;
        }
    }
}

} // namespace
namespace {

// A class J reaching A through two bases L and R, a class D with a virtual
// base V, and the body of a member function of J.
class MemberLookup : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        ScopeRecord* a = sym::cls(sym::file, "A", 4);
        sym::var(*a, "a", "i", 0);
        ScopeRecord* l = sym::cls(sym::file, "L", 4);
        sym::base(*l, *a, 0);
        ScopeRecord* r = sym::cls(sym::file, "R", 4);
        sym::base(*r, *a, 0);
        ScopeRecord* j = sym::cls(sym::file, "J", 8);
        sym::base(*j, *l, 0);
        sym::base(*j, *r, 4);
        sym::var(sym::file, "jj", "1J");
        ScopeRecord* v = sym::cls(sym::file, "V", 4);
        sym::var(*v, "w", "i", 0);
        ScopeRecord* d = sym::cls(sym::file, "D", 12);
        sym::base(*d, *v, 8, true);
        sym::var(*d, "__vbp1V", "P1V", 0);
        sym::var(*d, "n", "i", 4);
        sym::var(sym::file, "cd", "C1D");
        sym::var(sym::file, "dd", "1D");
        body = sym::block(*j);
        body->memberFunc = true;
        sym::var(*body, "this", "P1J");
    }
    ScopeRecord* body = nullptr;
};

// A member of a class that is no base, or of a base reached twice: named
// through an object it is refused with the base and the object's class,
// named alone in a member function it warns about the generated object
// first and names the member itself.
TEST_F(MemberLookup, MembersOfOtherClasses)
{
    struct Case {
        const char* text;
        bool inMember;
        std::vector<std::string> texts;
    } cases[] = {
        {"dd.A::a", false, {"3037:A|D|"}},
        {"jj.A::a", false, {"3117:J|A|"}},
        {"A::a", true, {"3117:J|A|", "3267:a||"}},
        {"V::w", true, {"3267:w||", "3079:V::w|J|"}},
        {"this->V::w", true, {"3037:V|J|"}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text, c.inMember ? body : nullptr)) << c.text;
        EXPECT_EQ(sym::texts, c.texts) << c.text;
    }
}

// Members reached through one base: their offsets within the object, also
// through a virtual base, and the writable mark a const object removes.
TEST_F(MemberLookup, MembersOfBases)
{
    struct Case {
        const char* text;
        const char* type;
        bool writable;
    } cases[] = {
        {"jj.R::a", "i", true}, {"L::a", "i", true}, {"dd.w", "i", true},
        {"cd.w", "Ci", false},  {"cd.n", "Ci", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text, std::string(c.text).find('.') == std::string::npos ? body : nullptr)) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(Root()->TestFlag(0x20), c.writable) << c.text;
        EXPECT_TRUE(Root()->TestFlag(0x40)) << c.text;
        EXPECT_TRUE(Messages().empty()) << c.text;
    }
    struct Offset {
        const char* text;
        long offset;
    } offsets[] = {{"__offsetof(J, R::a)", 4}, {"__offsetof(J, L::a)", 0}, {"__offsetof(D, n)", 4}};
    for (const Offset& o : offsets) {
        ASSERT_TRUE(Build(o.text)) << o.text;
        EXPECT_EQ(Root()->EvalLong(), o.offset) << o.text;
    }
}

} // namespace
