// Layout of base, enumeration, enumerator and qualified types: the target's
// table, each type laid out once.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/layout.hpp"

#include <memory>
#include <vector>

namespace {

// Checks the target's size and alignment table, the arithmetic that places members, and the layout
// of single types. Size lays a type out on demand, along with the type it depends on, whereas
// calling DoMap on a type that is already mapped abandons the expression. The tests therefore ask
// for Size first and use DoMap afterwards to prove that the type was mapped. Enumerator types are
// kept by the fixture, so they outlast the expressions a test runs through.
class TypeLayout : public SymTest {
protected:
    // An enumeration of that size letter with one enumerator, named E.
    EnumType* enumeration(char letter, EnumeratorType** enumerator)
    {
        EnumType* e = new EnumType;
        e->letter = letter;
        e->name = N("E");
        TypeName* tn = new TypeName(N("E"), nullptr);
        tn->type = e;
        AddType(tn, nullptr);
        // No symbol owns the enumerator's type: the fixture does.
        enumerators_.emplace_back(new EnumeratorType);
        EnumeratorType* et = enumerators_.back().get();
        et->enumeration = e;
        // The enumerator refers to its enumeration twice, directly and through this type name. The
        // layout depends on the type name, as the test that replaces it shows.
        et->container = tn;
        // The letter starts as 'i' so that taking over another one, such as 'c', is visible.
        et->letter = 'i';
        EnumeratorNode* node = new EnumeratorNode;
        node->enumerator = et;
        e->enumerators = node;
        *enumerator = et;
        return e;
    }
    std::vector<std::unique_ptr<EnumeratorType>> enumerators_;
};

TEST_F(TypeLayout, TargetTable)
{
    // Alignment here is not always the size: double and long double are capped at 4, and bits
    // inside a run have 0, which asks for no padding.
    struct Entry {
        int index;
        int32_t size;
        uint32_t align;
    } entries[] = {{SA_EmptyClass, 1, 1}, {SA_Void, 1, 1},  {SA_Char, 1, 1},
                   {SA_Short, 2, 2},      {SA_WcharT, 2, 2}, {SA_Int32, 4, 4},
                   {SA_Int, 4, 4},        {SA_Long, 4, 4},   {SA_Float, 4, 4},
                   {SA_Double, 8, 4},     {SA_LongDouble, 16, 4}, {SA_Pointer, 4, 4},
                   {SA_BitsInRun, 4, 0},  {SA_BitContainer, 4, 1}, {SA_ZeroWidthBits, 4, 4},
                   {SA_BitsAtEnd, 4, 1}};
    for (const Entry& e : entries) {
        EXPECT_EQ(SATable[e.index].size, e.size) << e.index;
        EXPECT_EQ(SATable[e.index].align, e.align) << e.index;
    }
}

TEST_F(TypeLayout, PaddingAndPlacement)
{
    // The padding is what brings the size to the next multiple: 5 needs 3 to reach 8, and 8 needs
    // none. Alignment 0 must be handled apart from the division and gives 0, as 1 does.
    struct Case {
        int32_t size;
        uint32_t align, pad;
    } cases[] = {{0, 4, 0}, {1, 4, 3}, {5, 4, 3}, {8, 4, 0}, {3, 2, 1}, {7, 0, 0}, {7, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PaddingFor(c.size, c.align), c.pad) << c.size << "/" << c.align;

    SizeAlign s = {1, 1};
    EXPECT_EQ(s.AppendMember({8, 4}), 4);   // a char then a double
    EXPECT_EQ(s.size, 12);
    EXPECT_EQ(s.align, 4u);
    // Overlaying keeps the larger size and the larger alignment but adds no padding at the end, so
    // 3 stays 3 at alignment 2. Rounding the total is a separate step.
    SizeAlign u = {3, 1};
    EXPECT_EQ(u.OverlayMember({2, 2}), 0);
    EXPECT_EQ(u.size, 3);
    EXPECT_EQ(u.align, 2u);
}

TEST_F(TypeLayout, EnumerationsAndTheirEnumeratorsBySizeLetter)
{
    struct Case {
        char letter;
        int32_t size;
    } cases[] = {{'c', 1}, {'s', 2}, {'t', 4}, {'i', 4}};
    for (const Case& c : cases) {
        NextExpression();
        EnumeratorType* et = nullptr;
        EnumType* e = enumeration(c.letter, &et);
        // The enumerator maps its enumeration first and takes its letter.
        EXPECT_EQ(et->Size(), c.size) << c.letter;
        EXPECT_EQ(et->alignment, c.size) << c.letter;
        EXPECT_EQ(et->letter, c.letter);
        EXPECT_TRUE(e->IsMapped());
        EXPECT_EQ(e->size, c.size);
        // The Size call above mapped both types, so each explicit DoMap is now a second one.
        EXPECT_TRUE(Abandons([&] { et->DoMap(); }));
        EXPECT_TRUE(Abandons([&] { e->DoMap(); }));
    }
    NextExpression();
    EnumeratorType* et = nullptr;
    // The letter 'l' is refused for an enumeration, although the table has an entry for long.
    EnumType* bad = enumeration('l', &et);
    EXPECT_TRUE(Abandons([&] { bad->DoMap(); }));
}

TEST_F(TypeLayout, EnumeratorOfSomethingElseAsserts)
{
    EnumeratorType* et = nullptr;
    enumeration('c', &et);
    TypeName* notEnum = new TypeName(N("I"), nullptr);
    notEnum->type = CreateBaseType('i', 0);
    AddType(notEnum, nullptr);
    // The enumeration pointer still leads to a valid enumeration; replacing the container alone is
    // enough to make the layout fail.
    et->container = notEnum;
    EXPECT_TRUE(Abandons([&] { et->DoMap(); }));
}

TEST_F(TypeLayout, QualifiedTypesTakeTheirSubtypesLayout)
{
    BaseType* s = new BaseType;
    s->letter = 's';
    // The kind is copied from a ready-made type with the mapped bit removed, since the test needs
    // a base type that has not been laid out. Asking cv for its size must then map s as well.
    s->kind = CreateBaseType('s', 0)->kind & ~T_Mapped;
    QualType* cv = CreateQualType(s, T_Const | T_Volatile);
    EXPECT_EQ(cv->Size(), 2);
    EXPECT_EQ(cv->alignment, 2);
    EXPECT_TRUE(s->IsMapped());
    EXPECT_TRUE(Abandons([&] { cv->DoMap(); }));
    EXPECT_TRUE(Abandons([&] { s->DoMap(); }));
    // A member of a double is aligned to 4 only.
    BaseType* d = new BaseType;
    d->letter = 'd';
    d->kind = CreateBaseType('d', 0)->kind & ~T_Mapped;
    EXPECT_EQ(d->Size(), 8);
    EXPECT_EQ(d->alignment, 4);
    // An unknown letter takes the int entry.
    BaseType* odd = new BaseType;
    // No kind is copied here; the letter alone leads to the fallback of 4 bytes.
    odd->letter = 'x';
    EXPECT_EQ(odd->Size(), 4);
    delete s;
    delete d;
    delete odd;
}

} // namespace
