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
