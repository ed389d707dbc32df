// The type tree: shared base types, constant conversions, derived types
// shared through their subtype's list, and layout.
#include "bridge.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"
#include "base/options.hpp"

#include <cmath>

namespace {

// Checks that asking twice for the same type gives the same object, that constants are cut to a
// type's width and sign, and that size and alignment follow from the subtype. Sharing is tested by
// comparing pointers. Derived types hang in the derivedTypes list of their subtype, so the tests
// also walk that list to see the order of its entries and what a deletion leaves behind.
class Types : public SymTest {};

TEST_F(Types, BaseTypesAreSharedPerLetterAndSignedness)
{
    // For i and l, signed is the default and gives the same object. Plain and signed c stay two
    // types, as in C++ itself.
    EXPECT_EQ(CreateBaseType('i', KWsigned), CreateBaseType('i', 0));
    EXPECT_EQ(CreateBaseType('l', KWsigned), CreateBaseType('l', 0));
    EXPECT_NE(CreateBaseType('c', KWsigned), CreateBaseType('c', 0));
    EXPECT_NE(CreateBaseType('s', KWunsigned), CreateBaseType('s', 0));
    EXPECT_EQ(CreateBaseType('v', 0)->kind, uint32_t(T_Void));
    EXPECT_EQ(CreateBaseType('i', KWunsigned)->kind, uint32_t(T_Arith | 0x200 | T_Unsigned));
    EXPECT_EQ(CreateBaseType('c', KWsigned)->kind, uint32_t(T_Arith | 0x100 | T_Signed));
    EXPECT_EQ(CreateBaseType('A', 0)->kind, uint32_t(T_Arith | 0x20000));
    // Token forms map onto letters.
    EXPECT_EQ(CreateBaseType(KWint, KWlong, 0), CreateBaseType('l', 0));
    EXPECT_EQ(CreateBaseType(KWdouble, KWlong, 0), CreateBaseType('r', 0));
    EXPECT_EQ(CreateBaseType(0, KWint32, KWunsigned), CreateBaseType('t', KWunsigned));
    EXPECT_EQ(CreateBaseTypeForToken(KWshort), CreateBaseType('s', 0));
    EXPECT_EQ(CreateBaseTypeForToken(KWunsigned), CreateBaseType('i', KWunsigned));
}

TEST_F(Types, ConstantsFoldToTheTypesWidthAndSignedness)
{
    // The low bits are kept and then read with the type's sign: 0x1FF becomes 0xFF, which is 255
    // unsigned and -1 signed, and 0x18000 becomes 0x8000, which is -32768 as a short. The letter w
    // is unsigned without being told so.
    struct Case {
        char letter;
        uint8_t sign;
        long in;
        long out;
    } longs[] = {
        {'c', KWunsigned, 0x1FF, 0xFF}, {'c', KWsigned, 0x1FF, -1}, {'s', 0, 0x1FF, 511},
        {'s', 0, 0x18000, -32768},      {'s', KWunsigned, -1, 0xFFFF}, {'i', 0, -5, -5},
        {'w', 0, -1, 0xFFFF},
    };
    for (const Case& c : longs)
        EXPECT_EQ(CreateBaseType(c.letter, c.sign)->ConvertLong(c.in), c.out)
            << c.letter << int(c.sign) << " " << c.in;
    // The fraction is dropped toward zero before the value is cut to width: -3.7 gives -3, and
    // 65537.9 gives 65537 - 65536 = 1.
    struct DCase {
        char letter;
        uint8_t sign;
        long double in;
        long double out;
    } doubles[] = {
        {'i', 0, 3.7L, 3},   {'l', 0, 3.7L, 3},    {'t', 0, 3.7L, 3},
        {'i', 0, -3.7L, -3}, {'s', KWunsigned, 65537.9L, 1},
        {'c', KWsigned, 255.0L, -1}, {'i', KWunsigned, -1.0L, 4294967295.0L},
    };
    for (const DCase& c : doubles)
        EXPECT_EQ(CreateBaseType(c.letter, c.sign)->ConvertLongDouble(c.in), c.out)
            << c.letter << " " << static_cast<double>(c.in);
    // A float has 24 significant bits, so this value lies halfway between two floats and rounds to
    // the even one, 16777216.
    long double wide = 16777217.0L;   // 2^24 + 1
    EXPECT_EQ(CreateBaseType('f', 0)->ConvertLongDouble(wide), 16777216.0L);
    EXPECT_EQ(CreateBaseType('r', 0)->ConvertLongDouble(wide), wide);

    EnumType* e = new EnumType;
    e->letter = 'c';
    e->kind |= T_Signed;
    EXPECT_EQ(e->ConvertLong(200), -56);
    // Plain assignment drops the signed flag set above. 0x1C8 is 456, and 456 - 256 = 200 stays
    // positive.
    e->kind = T_EnumType | T_Unsigned;
    EXPECT_EQ(e->ConvertLong(0x1C8), 200);
    // An enum converts by its letter, and a letter without a conversion abandons the expression.
    e->letter = 'x';
    EXPECT_TRUE(Abandons([&] { e->ConvertLong(1); }));
    delete e;
    // Qualified types pass the conversion on.
    EXPECT_EQ(CreateQualType(CreateBaseType('c', KWsigned), T_Const)->ConvertLong(0x1FF), -1);
}

TEST_F(Types, DerivedTypesAreSharedAndKeepReusableEntriesFirst)
{
    ClassType* c = DeclaredClass("S");
    TypeName* alias = new TypeName(N("A"), nullptr);
    alias->kind |= SK_TypedefAlias;
    alias->type = c;

    PtrType* p = CreatePtrType(c);
    EXPECT_EQ(CreatePtrType(c), p);
    EXPECT_NE(CreatePtrType(c, alias), p);
    PtrType* seg = CreatePtrType(c, nullptr, true);
    EXPECT_NE(seg, p);
    EXPECT_TRUE(seg->kind & T_Seg16);
    EXPECT_EQ(CreatePtrType(c, nullptr, true), seg);
    // Arrays of open dimension are not shared: each call makes a new entry without the reusable
    // mark.
    ArrayType* a1 = CreateArrayType(c, -1);
    ArrayType* a2 = CreateArrayType(c, -1);
    EXPECT_NE(a1, a2);
    EXPECT_EQ(a1->dimension, -1);
    EXPECT_FALSE(a1->kind & T_Reusable);
    RefType* r = CreateRefType(c);
    EXPECT_EQ(CreateRefType(c), r);
    // Reusable entries first, arrays behind them.
    bool sawPlain = false;
    for (Type* d = c->derivedTypes; d; d = static_cast<TypeWithSubType*>(d)->nextDerived) {
        if (!(d->kind & T_Reusable))
            sawPlain = true;
        else
            EXPECT_FALSE(sawPlain) << "reusable entry behind a plain one";
    }
    // Without this the order check could pass on a list that has no plain entry at all; the two
    // open arrays guarantee one.
    EXPECT_TRUE(sawPlain);

    QualType* ci = CreateQualType(CreateBaseType('i', 0), T_Const);
    // The new qualifier replaces the old one instead of joining it: volatile over const int is
    // volatile int, built directly on int.
    QualType* vi = CreateQualType(ci, T_Volatile);
    EXPECT_EQ(vi->kind & T_QualFlags, uint32_t(T_Volatile));
    EXPECT_EQ(vi->subtype, CreateBaseType('i', 0));
    EXPECT_EQ(CreateQualType(CreateBaseType('i', 0), T_Const | T_Volatile),
              CreateQualType(ci, T_Const | T_Volatile));

    // A changed subtype puts a reusable entry at the head of the new list.
    ClassType* other = DeclaredClass("O");
    // The array gives the new list an entry first, so the check shows that the moved reference
    // goes in front of it.
    CreateArrayType(other, 2);
    r->ChangeSubType(other, nullptr);
    EXPECT_EQ(other->derivedTypes, r);
    r->ChangeSubType(other, alias);
    EXPECT_EQ(r->typeName, alias);
    EXPECT_EQ(other->derivedTypes, r);
    // Deleting a typedef name also deletes the types written through it, so the reference is
    // detached before the alias goes.
    r->typeName = nullptr;
    // Deleting a pointer deletes what is built on it.
    CreateArrayType(p, 3);
    CreatePtrType(p);
    delete p;
    // The deleted pointer is compared by address only and never read.
    for (Type* d = c->derivedTypes; d; d = static_cast<TypeWithSubType*>(d)->nextDerived)
        EXPECT_NE(d, static_cast<Type*>(p));
    delete alias;
}

TEST_F(Types, Layout)
{
    ClassType* c = DeclaredClass("S");
    c->size = 12;
    c->alignment = 4;
    // Marks the class as laid out, so the size and alignment set by hand are used as they are.
    c->kind |= T_Mapped;
    ArrayType* ten = CreateArrayType(c, 10);
    EXPECT_EQ(ten->Size(), 120);
    EXPECT_EQ(ten->alignment, 4);
    // An array of unknown length has size 0 but still takes its element's alignment.
    ArrayType* open = CreateArrayType(c, -1);
    EXPECT_EQ(open->Size(), 0);
    EXPECT_EQ(open->alignment, 4);
    PtrType* seg = CreatePtrType(c, nullptr, true);
    EXPECT_EQ(seg->Size(), 4);
    EXPECT_EQ(seg->alignment, 4);
    RefType* r = CreateRefType(c);
    EXPECT_EQ(r->Size(), 4);
    // Size() has already laid the reference out, and a second layout abandons the expression.
    EXPECT_TRUE(Abandons([&] { r->DoMap(); }));   // laid out once
    QualType* q = CreateQualType(c, T_Const);
    EXPECT_EQ(q->Size(), 12);
    // Alignment stops at 4: d takes 8 bytes and r takes 16, yet both align to 4. Even v has size
    // 1.
    struct Letter {
        char letter;
        int32_t size, align;
    } letters[] = {{'v', 1, 1}, {'c', 1, 1}, {'s', 2, 2}, {'w', 2, 2}, {'t', 4, 4},
                   {'i', 4, 4}, {'l', 4, 4}, {'f', 4, 4}, {'d', 8, 4}, {'r', 16, 4}};
    for (const Letter& l : letters) {
        BaseType* b = CreateBaseType(l.letter, 0);
        EXPECT_EQ(b->Size(), l.size) << l.letter;
        EXPECT_EQ(b->alignment, l.align) << l.letter;
    }
}

} // namespace
