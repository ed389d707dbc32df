// Binary, relational and unary operations of the stack machine, and the
// conversions.
#include <cmath>

#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

using OpsTest = World;

// Tests the stack machine's arithmetic, comparison, unary, pointer and conversion operations
// without the parser. Each case starts with a fresh pass, pushes its operands left one first,
// calls one gen function and then looks at the status in cx.rc and at the item on top of the
// stack. Most cases are table rows, so a new one usually needs only a new row. The stack and the
// status are shared by all operations, which is why cases clear the stack or begin again before
// the next one.
struct IntCase {
    const char *what;
    void (*op)();
    u32 code;
    // Wide enough for both signed values and unsigned patterns such as 0xFFFFFFFE; only the low
    // bytes that fit the row's type code count.
    int64_t l, r, result;
    u32 rc;
};

TEST_F(OpsTest, IntegerArithmeticWrapsToItsWidth) {
    // Results wrap to the operand type with no promotion to int: char 100 + 100 is 200, which
    // reads back as -56, and ushort 0xFFFF * 2 is 0x1FFFE, cut to 0xFFFE. INT32_MIN / -1,
    // undefined in C++, must give INT32_MIN. A left shift by -31 acts as one by 1, the two being
    // equal modulo 32, while a right shift by 40 moves out all the bits and leaves -1 or 0. On an
    // unsigned operand the arithmetic shift fills with zeros.
    const IntCase cases[] = {
        {"7/-2", genDivide, P_LONG, 7, -2, -3, 0},
        {"7%-2", genModulus, P_LONG, 7, -2, 1, 0},
        {"7u/(u)-2", genDivide, P_ULONG, 7, 0xFFFFFFFE, 0, 0},
        {"char 100+100", genAdd, P_CHAR, 100, 100, -56, 0},
        {"ushort max*2", genMult, P_USHORT, 0xFFFF, 2, 0xFFFE, 0},
        {"min/-1", genDivide, P_LONG, INT32_MIN, -1, INT32_MIN, 0},
        {"min%-1", genModulus, P_LONG, INT32_MIN, -1, 0, 0},
        {"and", genBitAnd, P_SHORT, 0x0FF0, 0x00FF, 0x00F0, 0},
        {"or", genBitOr, P_UCHAR, 0xF0, 0x0F, 0xFF, 0},
        {"xor", genBitXor, P_ULONG, 0xFF00FF00, 0xFFFFFFFF, 0x00FF00FF, 0},
        {"sub", genSubtract, P_LONG, 5, 7, -2, 0},
        {"shl 1<<31", genLogicalShiftLeft, P_LONG, 1, 31, INT32_MIN, 0},
        {"sar -8>>1", genArithmeticShiftRight, P_LONG, -8, 1, -4, 0},
        {"sar -8>>40", genArithmeticShiftRight, P_LONG, -8, 40, -1, 0},
        {"shr -8>>40", genLogicalShiftRight, P_LONG, -8, 40, 0, 0},
        {"sar u -8>>1", genArithmeticShiftRight, P_ULONG, 0xFFFFFFF8, 1, 0x7FFFFFFC, 0},
        {"shl by -31", genLogicalShiftLeft, P_LONG, 1, -31, 2, 0},
        {"short shift", genLogicalShiftLeft, P_SHORT, 1, 1, 0, 3},
    };
    for (const auto &c : cases) {
        begin(CTX_FUNC);
        push_code(c.code, c.l);
        push_code(c.code, c.r);
        c.op();
        EXPECT_EQ(cx.rc, c.rc) << c.what;
        if (c.rc) {
            // A refused operation has taken both operands and pushed nothing, so there is nothing
            // left to read or clear.
            EXPECT_EQ(top(), nullptr) << c.what;
            continue;
        }
        ASSERT_NE(top(), nullptr) << c.what;
        EXPECT_EQ(top()->location, LOC_IMMEDIATE);
        EXPECT_EQ(top()->size_or_reg, code_width(c.code));
        // Both sides are read through the type code, so the expected 64-bit value is cut to the
        // operand's width too: -56 is compared as the single byte 0xC8.
        EXPECT_EQ(read_int(top()->value, c.code), read_int(reinterpret_cast<const u8 *>(&c.result), c.code)) << c.what;
        ClearStack();
    }
}

TEST_F(OpsTest, DivisionByZeroSetsTheFlag) {
    push_long(5);
    push_long(0);
    genDivide();
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(cx.DivideByZeroError, 1u);
    ASSERT_NE(top(), nullptr);
    // Division by zero is no error in rc. An item is still pushed, but without value bytes, so a
    // null check must come before any read of it.
    EXPECT_EQ(top()->value, nullptr);
    ClearStack();
    begin(CTX_FUNC);
    push_long(5);
    push_long(0);
    genModulus();
    EXPECT_EQ(cx.DivideByZeroError, 1u);
    EXPECT_EQ(top32(), 5u);  // the dividend unchanged
    ClearStack();
    begin(CTX_FUNC);
    push_real(P_DOUBLE, 1.0);
    push_real(P_DOUBLE, 0.0);
    // Reals raise the flag as well, where IEEE division of 1.0 by 0.0 would give infinity.
    genDivide();
    EXPECT_EQ(cx.DivideByZeroError, 1u);
}

TEST_F(OpsTest, FloatingArithmeticRoundsToTheFormat) {
    push_real(P_FLOAT, 1.0f);
    push_real(P_FLOAT, 3.0f);
    genDivide();
    float f;
    std::memcpy(&f, top()->value, 4);
    // Exact equality is meant: the quotient must be rounded to float, since one kept in double
    // precision and cut differently could miss the last bit.
    EXPECT_EQ(f, 1.0f / 3.0f);
    ClearStack();
    begin(CTX_FUNC);
    push_real(P_FLOAT, 1.0f);
    push_real(P_FLOAT, 2.0f);
    genBitAnd();
    EXPECT_EQ(cx.rc, 3u);
    begin(CTX_FUNC);
    push_real(P_DOUBLE, 1.0);
    push_real(P_DOUBLE, 2.0);
    genModulus();
    EXPECT_EQ(cx.rc, 3u);
    begin(CTX_FUNC);
    // Operands of a type from table 1 are refused with 1, not with the 3 that real operands get,
    // and both are still popped.
    StackItem *u = AllocateStackItem(12);
    u->type_table = 1;
    u->type_index = 20;
    PushStack(u);
    StackItem *v = AllocateStackItem(12);
    v->type_table = 1;
    v->type_index = 20;
    PushStack(v);
    genBitAnd();
    EXPECT_EQ(cx.rc, 1u);
    EXPECT_EQ(top(), nullptr);
}

TEST_F(OpsTest, Comparisons) {
    // Signedness comes from the type code: 0xFFFFFFFF < 1 is false as ulong, but -1 < 1 is true as
    // long, though the bits are the same. The short row pushes -1 and 0xFFFF, which are equal once
    // cut to 16 bits.
    struct { void (*op)(); u32 code; int64_t l, r; u32 result; } cases[] = {
        {genLT, P_ULONG, 0xFFFFFFFF, 1, 0}, {genLT, P_LONG, -1, 1, 1}, {genGT, P_CHAR, 1, -1, 1},
        {genLE, P_LONG, 3, 3, 1}, {genGE, P_UCHAR, 200, 100, 1}, {genEQ, P_SHORT, -1, 0xFFFF, 1},
        {genNE, P_LONG, 1, 2, 1}, {genEQ, P_ULONG, 1, 2, 0}};
    for (const auto &c : cases) {
        begin(CTX_FUNC);
        push_code(c.code, c.l);
        push_code(c.code, c.r);
        c.op();
        EXPECT_EQ(cx.rc, 0u);
        ASSERT_NE(top(), nullptr);
        // The result is a long whatever the operands were, so even a char comparison leaves four
        // bytes.
        EXPECT_EQ(top()->type_index, P_LONG);
        EXPECT_EQ(top32(), c.result);
        ClearStack();
    }
    // A NaN: less is false, so greater-or-equal is true.
    begin(CTX_FUNC);
    push_real(P_DOUBLE, std::nan(""));
    push_real(P_DOUBLE, 1.0);
    // This differs from C++, where a NaN compared with >= gives false; the operation answers as
    // the negation of less-than.
    genGE();
    EXPECT_EQ(top32(), 1u);
    ClearStack();
    // Without values no type is checked and the result has none.
    begin(CTX_FUNC, true);
    PushStack(AllocateStackItem(0));
    PushStack(AllocateStackItem(0));
    genGT();
    EXPECT_EQ(cx.rc, 0u);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->value, nullptr);
}

TEST_F(OpsTest, PointerEqualityAndRefusal) {
    // Makes a pointer operand: four bytes of address, relabelled with a type from table 1 and a
    // mangled type string. The type index stays the same for every call, so the string is the only
    // type information that varies.
    auto ptr = [](u32 v, const char *mangled) {
        StackItem *s = imm(P_ULONG, &v, 4);
        s->type_table = 1;
        s->type_index = 40;
        s->mangled = make_asciiz_string(mangled);
        return s;
    };
    PushStack(ptr(0x1000, "P5Point"));
    PushStack(ptr(0x1000, "P5Point"));
    genEQ();
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(top32(), 1u);
    ClearStack();
    begin(CTX_FUNC);
    PushStack(ptr(0x1000, "P5Point"));
    // Address and type index match the other operand; only the type string differs, and that alone
    // makes the comparison fail.
    PushStack(ptr(0x1000, "5Point"));
    genEQ();
    EXPECT_EQ(cx.rc, 1u);
    EXPECT_EQ(top(), nullptr);
    begin(CTX_FUNC);
    PushStack(ptr(0x1010, "P5Point"));
    PushStack(ptr(0x1000, "P5Point"));
    genSubtract();
    EXPECT_EQ(cx.rc, 0u);
    // The difference is the plain byte distance, 0x1010 - 0x1000, not divided by the size of a
    // Point.
    EXPECT_EQ(top32(), 0x10u);
    EXPECT_EQ(top()->type_index, P_LONG);
}

TEST_F(OpsTest, PointerArithmeticAndStringLiterals) {
    push_long(0x1000);
    push_long(3);
    // The argument is the element size: 0x1000 + 3 * 4 = 0x100C. The pointer add and subtract
    // below take no size and use their right operand as a byte count.
    genIndex(4);
    EXPECT_EQ(top32(), 0x100Cu);
    EXPECT_EQ(top()->size_or_reg, 4u);
    ClearStack();
    begin(CTX_FUNC);
    push_long(0x1010);
    push_long(16);
    genPointerSubtract();
    EXPECT_EQ(top32(), 0x1000u);
    EXPECT_EQ(top()->type_index, P_LONG);
    ClearStack();
    begin(CTX_FUNC);
    push_long(0x1000);
    push_long(8);
    genPointerAdd();
    EXPECT_EQ(top32(), 0x1008u);
    ClearStack();
    begin(CTX_FUNC);
    // A wide literal's units are taken from unaligned bytes, as many as
    // counted, and get a zero unit after them.
    const char wide[] = "\0h\0i\0ZZ";
    // Starting at wide + 1 puts the units at an odd offset in the array. The count of 2 must stop
    // the copy before ZZ, so the result is two units of two bytes plus a zero unit, 6 bytes.
    genWideString(wide + 1, 2);
    // Status 15 comes with a pushed value, so here it marks a string literal and not a failed
    // operation.
    EXPECT_EQ(cx.rc, 15u);
    ASSERT_EQ(top()->size_or_reg, 6u);
    EXPECT_EQ(std::memcmp(top()->value, "h\0i\0\0\0", 6), 0);
    EXPECT_EQ(top()->type_index, P_WCHAR);
    ClearStack();
    begin(CTX_FUNC);
    genString("abc");
    EXPECT_EQ(cx.rc, 15u);
    EXPECT_EQ(top()->size_or_reg, 4u);
    EXPECT_EQ(top()->type_index, P_UCHAR);
    EXPECT_EQ(top()->string_literal, 1u);
    genLoadIntegralConstant(1, nullptr, 1, 4);  // does nothing while rc is 15
    EXPECT_EQ(top()->size_or_reg, 4u);
    genIndex(1);
    // Indexing after a literal does not pass over status 15 as the load above does; it turns it
    // into error 1.
    EXPECT_EQ(cx.rc, 1u);
    genColon();
    EXPECT_EQ(cx.rc, 1u);
}

TEST_F(OpsTest, UnaryOperations) {
    // Complement and negate keep the operand's type: ~0x0F as uchar is 0xF0, not 0xFFFFFFF0, and
    // negating the short -32768 gives 32768, which wraps back to -32768.
    struct { void (*op)(); u32 code; int64_t v, result; u32 rc; } cases[] = {
        {genNot, P_LONG, 0, 1, 0}, {genNot, P_LONG, 7, 0, 0}, {genComplement, P_UCHAR, 0x0F, 0xF0, 0},
        {genNegate, P_SHORT, -32768, -32768, 0}, {genNegate, P_LONG, 5, -5, 0}};
    for (const auto &c : cases) {
        begin(CTX_FUNC);
        push_code(c.code, c.v);
        c.op();
        EXPECT_EQ(cx.rc, c.rc);
        ASSERT_NE(top(), nullptr);
        // Logical not yields a long for any operand, so its result must be read with that code and
        // not the operand's.
        u32 rcode = c.op == genNot ? P_LONG : c.code;
        EXPECT_EQ(read_int(top()->value, rcode), read_int(reinterpret_cast<const u8 *>(&c.result), rcode));
        ClearStack();
    }
    begin(CTX_FUNC);
    push_real(P_DOUBLE, 0.5);
    // The real is tested against zero as it is. Truncating 0.5 to an integer first would give 0
    // and turn the answer into 1.
    genNot();
    EXPECT_EQ(top32(), 0u);
    ClearStack();
    begin(CTX_FUNC);
    push_real(P_FLOAT, 1.0f);
    genComplement();
    EXPECT_EQ(cx.rc, 1u);
    begin(CTX_FUNC);
    push_real(P_DOUBLE, 0.0);
    genNegate();
    double d;
    std::memcpy(&d, top()->value, 8);
    // Negating 0.0 must give positive zero, as 0.0 - 0.0 does; flipping the sign bit would give
    // -0.0.
    EXPECT_FALSE(std::signbit(d));
    ClearStack();
    begin(CTX_FUNC, true);
    PushStack(AllocateStackItem(0));
    genNot();
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top32(), 0u);  // a long holding 0
}

TEST_F(OpsTest, StepsDuplicatesAndZeroTests) {
    StackItem *p = imm(P_ULONG, "\x00\x10\x00\x00", 4);
    // One pointer level makes this item steppable; the bytes above are 0x1000 in little-endian
    // order. The short further down has no level and is refused with 99.
    p->levels = 1;
    PushStack(p);
    genIncStack(4);
    EXPECT_EQ(top32(), 0x1004u);
    ClearStack();
    begin(CTX_FUNC);
    push_code(P_SHORT, 1);
    genIncStack(1);
    EXPECT_EQ(cx.rc, 99u);
    begin(CTX_FUNC);
    push_long(5);
    genDupValue();
    StackItem *copy = PopStack(), *orig = PopStack();
    ASSERT_TRUE(copy && orig);
    // The duplicate needs value bytes of its own, because the two items are popped and freed
    // separately.
    EXPECT_NE(copy->value, orig->value);
    EXPECT_EQ(rd32(copy->value), 5u);
    EXPECT_EQ(rd32(orig->value), 5u);
    FreeStackItem(copy);
    FreeStackItem(orig);
    StackItem *reg = AllocateStackItem(4);
    reg->location = LOC_REGISTER;
    reg->type_index = P_ULONG;
    PushStack(reg);
    genDupValue();
    // Duplicating a register item does not fetch the register: the copy has no value bytes.
    EXPECT_EQ(top()->value, nullptr);
    ClearStack();
    begin(CTX_FUNC);
    PushStack(AllocateStackItem(0));
    // An item without a value counts as zero, and NotAllocated tells this apart from a real zero
    // such as the null pointer tested next.
    EXPECT_EQ(ValueOnStackIsZero(), 1);
    EXPECT_EQ(cx.NotAllocated, 1u);
    u32 zero = 0;
    StackItem *np = imm(0, &zero, 4);
    np->type_table = 1;
    np->type_index = 40;
    PushStack(np);
    EXPECT_EQ(ValueOnStackIsZero(), 1);
    EXPECT_EQ(cx.rc, 0u);
    push_long(3);
    EXPECT_EQ(ValueOnStackIsZero(), 0);
}

TEST_F(OpsTest, Conversions) {
    // The source is fv for real codes and iv for the others. Reals truncate toward zero, so -2.7
    // becomes -2, and 1e30, which no long can hold, becomes 0. The long 0x3FFFFFF has 26
    // significant bits and a float keeps 24: the low two are dropped, giving 0x3FFFFFC, where
    // rounding to nearest would give 0x4000000.
    struct { const char *what; u32 from; long double fv; int64_t iv; const char *to; u32 tcode; long double expect; } cases[] = {
        {"long -1 to uchar", P_LONG, 0, -1, "Uc", P_UCHAR, 255},
        {"double -2.7 to long", P_DOUBLE, -2.7L, 0, "i", P_LONG, -2},
        {"uchar 200 to char", P_UCHAR, 0, 200, "c", P_CHAR, -56},
        {"ulong top bit to double", P_ULONG, 0, 0x80000000, "d", P_DOUBLE, 2147483648.0L},
        {"26-bit long to float", P_LONG, 0, 0x3FFFFFF, "f", P_FLOAT, static_cast<float>(0x3FFFFFC)},
        {"huge double to long", P_DOUBLE, 1e30L, 0, "i", P_LONG, 0},
        {"short to long double", P_SHORT, 0, -3, "r", P_LDOUBLE, -3},
    };
    for (const auto &c : cases) {
        begin(CTX_FUNC);
        if (is_float_code(c.from)) push_real(c.from, c.fv);
        else push_code(c.from, c.iv);
        genConvert(c.to);
        ASSERT_EQ(cx.rc, 0u) << c.what;
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top()->type_index, c.tcode) << c.what;
        // Both kinds of result are widened to long double, which holds these integers and reals
        // exactly, so one equality check serves every row.
        long double got = is_float_code(c.tcode) ? load_real(top()->value, c.tcode)
                                                 : static_cast<long double>(read_int(top()->value, c.tcode));
        EXPECT_EQ(got, c.expect) << c.what;
        ClearStack();
    }
    begin(CTX_FUNC);
    u32 addr = 0x10200;
    StackItem *p = imm(0, &addr, 4);
    p->type_table = 1;
    p->type_index = 40;
    p->mangled = make_asciiz_string("P5Point");
    PushStack(p);
    genConvert("Pc");
    ASSERT_EQ(cx.rc, 0u);
    // A converted pointer records its pointee in the type index and its depth in levels, so the
    // result reads as char with one level while the address stays as it was.
    EXPECT_EQ(top()->type_index, P_CHAR);
    EXPECT_EQ(top()->levels, 1u);
    EXPECT_EQ(top32(), 0x10200u);
    EXPECT_EQ(top()->size_or_reg, 4u);
    ClearStack();
    // A pointer target keeps the pointee its type string names (the result's
    // type is that pointer), and a pointee the debuggee lacks a placeholder.
    struct { const char *target; TI pointee; u32 levels; } pointers[] = {
        {"P5Point", user(20), 1}, {"PPi", prim(P_LONG), 2}, {"P7Unknown", prim(P_USHORT), 1}};
    for (const auto &c : pointers) {
        begin(CTX_FUNC);
        push_long(0x10200);
        genConvert(c.target);
        ASSERT_EQ(cx.rc, 0u) << c.target;
        EXPECT_EQ(item_ti(top()), c.pointee) << c.target;
        EXPECT_EQ(top()->levels, c.levels) << c.target;
        EXPECT_EQ(top32(), 0x10200u) << c.target;
        ClearStack();
    }
    // An enumeration target converts as its underlying type and the value
    // keeps the enumeration; a class target is no conversion.
    struct { u32 from; long double fv; int64_t iv; int64_t expect; } enums[] = {
        {P_LONG, 0, 5, 5}, {P_SHORT, 0, -2, -2}, {P_DOUBLE, 2.5L, 0, 2}};
    for (const auto &c : enums) {
        begin(CTX_FUNC);
        if (is_float_code(c.from)) push_real(c.from, c.fv);
        else push_code(c.from, c.iv);
        genConvert("E5Color");
        ASSERT_EQ(cx.rc, 0u) << c.from;
        EXPECT_EQ(item_ti(top()), user(30)) << c.from;
        // Reading four bytes as a long also checks the widening: the short -2 must arrive
        // sign-extended, not as 0xFFFE.
        EXPECT_EQ(read_int(top()->value, P_LONG), c.expect) << c.from;
        ClearStack();
    }
    begin(CTX_FUNC);
    push_long(1);
    genConvert("5Point");
    EXPECT_EQ(cx.rc, 99u);
    ClearStack();
    begin(CTX_FUNC);
    push_long(1);
    // This pointer target is refused with 1 and the operand is gone from the stack, while the
    // class target above gives 99.
    genConvert("PL5Local");
    EXPECT_EQ(cx.rc, 1u);
    EXPECT_EQ(top(), nullptr);
}

}  // namespace
