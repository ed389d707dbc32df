// Type equality with its ranks and the common type of two operands.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"
#include "base/options.hpp"

namespace {

// Runs tables of type pairs through EqualType and CommonType, then checks which class GetTheClass
// and GetClassType see behind a type. Expected types are compared by address, which works because
// CreateBaseType, CreatePtrType and CreateQualType answer the same object for the same request.
// Function and enumeration types are separate objects, so the tests keep pointers to those they
// build.
class Equality : public SymTest {
protected:
    // The sign is a keyword token, KWunsigned or KWsigned, or 0 when none was written.
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
};

TEST_F(Equality, Ranks)
{
    // An alias for 'i'. A pointer made under this name must still equal a plain pointer to 'i'
    // with the full rank.
    TypeName* intName = new TypeName(N("myint"), nullptr);
    intName->kind |= SK_TypedefAlias;
    intName->type = B('i');
    AddType(intName, nullptr);
    ClassType* base = DeclaredClass("Base");
    ClassType* derived = DeclaredClass("Derived");
    EnumType* e = new EnumType;
    e->letter = 'i';
    e->kind |= T_Signed;
    EnumType* other = new EnumType;
    FuncType* f1 = CreateFuncType(B('i'));
    f1->AddArg(B('c'));
    FuncType* f2 = CreateFuncType(B('i'));
    f2->AddArg(B('c'));
    // f2 differs from f1 in linkage alone, f3 in the number of parameters.
    f2->linkage = 2;
    FuncType* f3 = CreateFuncType(B('i'));
    f3->AddArg(B('c'));
    f3->AddArg(B('c'));

    // Rank 18 is a full match, 16 a weaker one and 0 none. An enumeration equals its underlying
    // 'i' only when loose is 1, and then with 16. The order of operands can matter: 'A' against
    // 'i' gives 16, 'i' against 'A' gives 0. A null type matches nothing here.
    struct Case {
        Type* a;
        Type* b;
        uint8_t loose;
        int rank;
    } cases[] = {
        {B('i'), B('i'), 0, 18},
        {CreatePtrType(B('i'), intName), CreatePtrType(B('i')), 0, 18},
        {B('i'), B('i', KWunsigned), 0, 0},
        {B('s'), B('s', KWunsigned), 0, 0},
        {B('c'), B('c', KWunsigned), 0, 16},   // plain char is unsigned here
        {B('c'), B('c', KWsigned), 0, 0},
        {e, B('i'), 0, 0},
        {e, B('i'), 1, 16},
        {B('i'), e, 1, 16},
        {e, B('i', KWunsigned), 1, 0},
        {e, other, 1, 0},
        {CreateArrayType(B('i'), 10), CreateArrayType(B('i'), 10), 0, 18},
        {CreateArrayType(B('i'), 10), CreateArrayType(B('i'), 11), 0, 0},
        {f1, f2, 0, 0},
        {f1, f3, 0, 0},
        {CreateMemPtrType(B('i'), derived), CreateMemPtrType(B('i'), base), 0, 0},
        {CreateQualType(B('i'), T_Const), CreateQualType(B('i'), T_Const), 0, 18},
        {CreateQualType(B('i'), T_Const), CreateQualType(B('i'), T_Volatile), 0, 0},
        {CreatePtrType(B('i'), nullptr, true), CreatePtrType(B('i')), 0, 0},
        {B('A'), B('i'), 0, 16},
        {B('i'), B('A'), 0, 0},
        {B('A'), CreatePtrType(B('c')), 0, 0},
        {B('v'), B('v', KWunsigned), 0, 18},
        {base, derived, 0, 0},
        {nullptr, B('i'), 0, 0},
        {CreateRefType(B('d')), CreateRefType(B('d')), 0, 18},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(EqualType(cases[i].a, cases[i].b, cases[i].loose), cases[i].rank) << "case " << i;

    // Options is shared by all tests, so each switch is set back to 0 after use. With this one on,
    // plain char pairs with signed char instead of unsigned.
    Options.optCharSigned = 1;
    EXPECT_EQ(EqualType(B('c'), B('c', KWsigned)), 16);
    Options.optCharSigned = 0;
    // Makes the linkage difference between f1 and f2 irrelevant, which lifts their rank from 0 to
    // 18.
    Options.optCompatible = 1;
    EXPECT_EQ(EqualType(f1, f2), 18);
    Options.optCompatible = 0;
    delete e;
    delete other;
}

TEST_F(Equality, CommonTypes)
{
    ClassType* one = DeclaredClass("One");
    ClassType* two = DeclaredClass("Two");
    Type* ci = CreateQualType(B('i'), T_Const);
    // Small operands widen to 'i', but two unsigned 's' stay as they are, and 'l' with unsigned
    // 'i' becomes unsigned 'l'. Qualifiers survive the widening: volatile 'c' with 's' gives
    // volatile 'i'. Arrays turn into pointers. Different classes, and pointers to different types,
    // have no common type.
    struct Case {
        Type* a;
        Type* b;
        Type* common;
    } cases[] = {
        {B('c'), B('s'), B('i')},
        {B('c', KWunsigned), B('i'), B('i')},
        {B('s', KWunsigned), B('c', KWunsigned), B('i')},
        {B('s', KWunsigned), B('s', KWunsigned), B('s', KWunsigned)},
        {B('l'), B('i', KWunsigned), B('l', KWunsigned)},
        {B('i'), B('i', KWunsigned), B('i', KWunsigned)},
        {B('i'), B('f'), B('f')},
        {B('f'), B('d'), B('d')},
        {B('r'), B('c'), B('r')},
        {B('t', KWunsigned), B('i'), B('i')},
        {ci, B('i'), ci},
        {CreateQualType(B('c'), T_Volatile), B('s'), CreateQualType(B('i'), T_Volatile)},
        {CreateArrayType(B('i'), 4), CreatePtrType(B('i')), CreatePtrType(B('i'))},
        {B('w'), B('w'), B('s', KWunsigned)},
        {one, two, nullptr},
        {one, one, one},
        {B('v'), CreatePtrType(B('i')), nullptr},
        {nullptr, B('i'), nullptr},
        {CreatePtrType(B('i')), CreatePtrType(B('c')), nullptr},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(CommonType(cases[i].a, cases[i].b), cases[i].common) << "case " << i;
    // An enumeration takes part as an integer: with 'c' it gives 'i', with unsigned 'l' the wider
    // type wins.
    EnumType* e = new EnumType;
    EXPECT_EQ(CommonType(e, B('c')), B('i'));
    EXPECT_EQ(CommonType(e, B('l', KWunsigned)), B('l', KWunsigned));
    delete e;
}

TEST_F(Equality, TheClassBehindAType)
{
    ClassType* c = DeclaredClass("C");
    Type* cc = CreateQualType(c, T_Const);
    EXPECT_EQ(GetTheClass(CreatePtrType(cc)), c);
    // GetClassType looks through references and qualifiers but not through pointers; GetTheClass
    // also steps through a pointer or an array.
    EXPECT_EQ(GetClassType(CreatePtrType(cc)), nullptr);
    EXPECT_EQ(GetClassType(CreateRefType(cc)), c);
    EXPECT_EQ(GetClassType(cc), c);
    // A reference to a pointer is one level too many for GetTheClass.
    EXPECT_EQ(GetTheClass(CreateRefType(CreatePtrType(c))), nullptr);
    EXPECT_EQ(GetTheClass(CreateArrayType(c, 2)), c);
    EXPECT_EQ(GetTheClass(B('i')), nullptr);
}

} // namespace
