// The value stack, the service wrappers, type-entry helpers, registers and
// mangled type strings.
#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

using StackTest = World;

// Items come back last in, first out, and popping frees nothing: a and b are still released by
// hand. A pop from an empty stack gives null and sets rc to 14, and a second such pop leaves rc at
// 14. A size of 0 gives an item with no value buffer, while any buffer given is expected to start
// zeroed.
TEST_F(StackTest, PushPopClearAndUnderflow) {
    StackItem *a = AllocateStackItem(0), *b = AllocateStackItem(4);
    EXPECT_EQ(a->value, nullptr);
    ASSERT_NE(b->value, nullptr);
    EXPECT_EQ(rd32(b->value), 0u);
    PushStack(a);
    PushStack(b);
    EXPECT_EQ(PopStack(), b);
    EXPECT_EQ(PopStack(), a);
    EXPECT_EQ(PopStack(), nullptr);
    EXPECT_EQ(cx.rc, 14u);
    EXPECT_EQ(PopStack(), nullptr);
    EXPECT_EQ(cx.rc, 14u);
    FreeStackItem(a);
    FreeStackItem(b);
    FreeStackItem(nullptr);
    for (int i = 0; i < 3; ++i) PushStack(AllocateStackItem(8));
    ClearStack();  // runs whatever rc is
    EXPECT_EQ(cx.stack_top, nullptr);
}

TEST_F(StackTest, ReadWrappersReverseWhileTheByteOrderFlagIsSet) {
    h.poke(0x10500, "\x01\x02\x03\x04", 4);
    u8 buf[4] = {};
    u32 got = 0;
    cx.ReverseBytes = 1;
    EXPECT_EQ(DbgExprReadMemory(CTX_FILE, 0x10500, 4, buf, &got), 0);
    EXPECT_EQ(std::memcmp(buf, "\x04\x03\x02\x01", 4), 0);
    // The reversal spans the byte count asked for, not a fixed word: 01 02 03 comes back as 03 02
    // 01.
    EXPECT_EQ(DbgExprReadMemory(CTX_FILE, 0x10500, 3, buf, &got), 0);
    EXPECT_EQ(std::memcmp(buf, "\x03\x02\x01", 3), 0);
    // A partial read reverses what was read only.
    h.memory.erase(0x10502);
    std::memset(buf, 0, 4);
    // Only 0x10500 and 0x10501 can still be read, so the call answers 6 with got = 2. The two
    // bytes 01 02 are swapped within their own length and land at the front of buf.
    EXPECT_EQ(DbgExprReadMemory(CTX_FILE, 0x10500, 4, buf, &got), 6);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 1);
    // DbgExprReadMemory2 ignores the flag. buf[0] was 2 after the read before, so finding 1 here
    // shows the bytes arrived in memory order.
    EXPECT_EQ(DbgExprReadMemory2(CTX_FILE, 0x10500, 2, buf, &got), 0);
    EXPECT_EQ(buf[0], 1);
    // The write reverses the array in place before handing it on, so {1, 2} becomes {2, 1} both in
    // the caller's array and in memory. A caller that needs its bytes again must keep a copy.
    u8 data[2] = {1, 2};
    EXPECT_EQ(DbgExprWriteMemory(CTX_FILE, 0x10600, 2, data, &got), 0);
    EXPECT_EQ(data[0], 2);  // the caller's buffer keeps the reversed order
    EXPECT_EQ(h.memory[0x10600], 2);
    EXPECT_EQ(h.memory[0x10601], 1);
    cx.ReverseBytes = 0;
    h.poke(0x10500, "\x01\x02", 2);
    EXPECT_EQ(DbgExprReadMemory(CTX_FILE, 0x10500, 2, buf, &got), 0);
    EXPECT_EQ(buf[0], 1);
}

TEST_F(StackTest, NullServiceSlotAnswersOneWithoutACall) {
    for (unsigned slot : {0u, 8u, 11u, 16u}) ses.service_functions[slot] = nullptr;
    // Emptied after the setup, so that an entry found at the end could only come from the calls
    // below.
    h.log.clear();
    u8 buf[4];
    u32 got = 7;
    const u8 *e = nullptr;
    u16 kind = 0;
    EXPECT_EQ(DbgExprGetTypeEntry(CTX_FILE, user(20), &e), 1);
    EXPECT_EQ(DbgExprReadMemory(CTX_FILE, 0x10100, 4, buf, &got), 1);
    EXPECT_EQ(DbgExprGetContextType(CTX_FILE, &kind), 1);
    EXPECT_EQ(DbgExprSearchForSymbolEntry(CTX_FILE, "g", 1, SEARCH_VARIABLE, &e), 1);
    EXPECT_EQ(DbgExprGetCUContextInfo(CTX_FILE, buf), 1);
    EXPECT_TRUE(h.log.empty());
}

TEST_F(StackTest, TypeSizes) {
    // Bit strings take the bytes that their start bit and width reach into: 3 + 5 = 8 bits is 1
    // byte, and 7 + 30 = 37 bits is 5 bytes. The pointer record holding 0 measures 2 bytes, where
    // user(40) measures 4.
    h.type(60, Rec(K_BITS).u32_(0).u8_(3).u32_(5));
    h.type(61, Rec(K_BITS).u32_(0).u8_(7).u32_(30));
    h.type(62, Rec(K_POINTER).u32_(0).ti(prim(P_LONG)));
    // With one level of indirection the size is that of a pointer, 4, whatever lies beneath:
    // user(20) falls from 12 to 4 and prim(0x97) rises from 0 to 4. An unknown index such as 999
    // gives 0, the same answer as prim(0x97), so 0 alone does not tell the two apart.
    struct { u32 levels; TI t; u32 size; } cases[] = {
        {0, prim(0x8A), 16}, {0, prim(0xA2), 4}, {0, prim(0xC2), 6}, {0, prim(0x97), 0}, {1, prim(0x97), 4},
        {1, user(20), 4}, {0, user(20), 12}, {0, user(60), 1}, {0, user(61), 5}, {0, user(62), 2},
        {0, user(40), 4}, {0, user(41), 10}, {0, user(10), 4}, {0, user(30), 4}, {0, user(999), 0}};
    for (auto &c : cases) EXPECT_EQ(gettypesize(c.levels, CTX_FILE, c.t), c.size) << c.t.t << ":" << c.t.i;
}

TEST_F(StackTest, TypeNames) {
    h.type(63, Rec(K_POINTER).u32_(1).ti(user(40)));
    h.type(64, Rec(K_POINTER).u32_(1).ti(user(65)));
    h.type(65, Rec(K_POINTER).u32_(1).ti(user(10)));
    h.type(66, Rec(K_REF).ti(user(20)));
    struct { TI t; const char *name; } cases[] = {
        {prim(0xA0), "char *"}, {prim(0xC6), "far unsigned long *"}, {prim(0xAB), "Unknown"},
        {prim(0x82), "long"}, {user(20), "Point"}, {user(40), "Point*"}, {user(63), "Point**"},
        {user(64), "long**"}, {user(66), "Point&"}, {user(10), "long"}, {user(30), "Color"}, {user(998), "Unknown"}};
    // Each name is allocated for the caller, who frees it. "Unknown" counts as success and is
    // allocated too.
    for (auto &c : cases) {
        char *n = nullptr;
        EXPECT_EQ(gettypename(c.t, &n, CTX_FILE), 0u);
        EXPECT_STREQ(n, c.name);
        std::free(n);
    }
    char *n = nullptr;
    // Unlike 0xAB, which is named "Unknown", this code is a failure: 99 comes back and n stays
    // null, leaving nothing to free.
    EXPECT_EQ(gettypename(prim(0x70), &n, CTX_FILE), 99u);
    EXPECT_EQ(n, nullptr);
}

TEST_F(StackTest, BitStringsAndTruthValues) {
    h.type(60, Rec(K_BITS).u32_(0x08).u8_(0).u32_(1));
    h.type(61, Rec(K_BITS).u32_(0).u8_(2).u32_(5));
    h.type(67, Rec(K_BITS).u32_(0).u8_(7).u32_(30));
    TI pt;
    const u32 *v = nullptr;
    // The record's 0x08 makes the field unsigned. Read as signed, a one-bit field holding 1 would
    // come out as -1.
    u8 one[4] = {0x01};
    EXPECT_EQ(get_bitstring(h.types[60], one, &pt, user(60), &v, CTX_FILE), 0u);
    EXPECT_EQ(*v, 1u);
    EXPECT_EQ(pt, prim(P_UCHAR));
    // Five bits from bit 2: 0x40 shifted down by 2 is binary 10000. The top bit of the field is
    // its sign, so 16 becomes 16 - 32 = -16.
    u8 b10000[4] = {0x10 << 2};
    EXPECT_EQ(get_bitstring(h.types[61], b10000, &pt, user(61), &v, CTX_FILE), 0u);
    EXPECT_EQ(static_cast<int32_t>(*v), -16);
    EXPECT_EQ(pt, prim(P_CHAR));
    // 30 bits from bit 7: the fifth byte continues the field.
    u8 wide[5] = {0x80, 0xFF, 0xFF, 0xFF, 0x3F};
    // One bit comes from the first byte, 24 from the next three and 5 from the last, 30 in all.
    // Bit 5 of the last byte is set as well but lies outside the field.
    EXPECT_EQ(get_bitstring(h.types[67], wide, &pt, user(67), &v, CTX_FILE), 0u);
    EXPECT_EQ(*v, 0xFFFFFFFFu);  // all ones, signed
    EXPECT_EQ(pt, prim(P_LONG));
    // A start bit of 7 is accepted above, but 8 lies past the first byte and is refused with 1.
    h.type(68, Rec(K_BITS).u32_(0).u8_(8).u32_(3));
    EXPECT_EQ(get_bitstring(h.types[68], one, &pt, user(68), &v, CTX_FILE), 1u);

    int truth = -1;
    // One half is true although it would truncate to 0, so a real has to be tested before any
    // conversion to an integer.
    double half = 0.5;
    StackItem *d = imm(P_DOUBLE, &half, 8);
    EXPECT_EQ(get_boolean_value(d, &truth), 0u);
    EXPECT_EQ(truth, 1);
    d->location = 0;
    EXPECT_EQ(get_boolean_value(d, &truth), 99u);
    FreeStackItem(d);
    // The item's own buffer starts as zeros, so a true answer can only come from the register
    // named by size_or_reg.
    StackItem *r = AllocateStackItem(4);
    r->location = LOC_REGISTER;
    r->size_or_reg = 0;  // EAX holds 0x1234
    EXPECT_EQ(get_boolean_value(r, &truth), 0u);
    EXPECT_EQ(truth, 1);
    FreeStackItem(r);
}

TEST_F(StackTest, TypedefWcharResolvesToTheWideCharacterWithDoubleBytes) {
    h.type(69, Rec(K_TYPEDEF).ti(prim(P_USHORT)).ptr(h.name("wchar_t")));
    EXPECT_EQ(get_datatype(CTX_FILE, user(69)), prim(P_USHORT));
    ses.DbcsCp = 1;
    EXPECT_EQ(get_datatype(CTX_FILE, user(69)), prim(P_WCHAR));
    ses.DbcsCp = 0;
    // With a second argument of 1 an array does not count as a pointer; with 0 it does. A
    // qualifier letter ahead of the P, as in "OPc", does not hide the pointer.
    EXPECT_EQ(is_pointer("A3_i", 1), 0);
    EXPECT_EQ(is_pointer("A3_i", 0), 1);
    EXPECT_EQ(is_pointer("OPc", 1), 1);
}

TEST_F(StackTest, SelfReferentialTypesEndAsFailures) {
    // Type 70 names itself, and 71 and 72 name each other, so following them without a limit would
    // never end. gettypesize reports this as size 0, the others by a null node or a nonzero
    // result, with the output string left null.
    h.type(70, Rec(K_TYPEDEF).ti(user(70)).ptr(h.name("loop")));
    h.type(71, Rec(K_CLASSDEF).u8_(0).ti(user(72)).ti(user(20)));
    h.type(72, Rec(K_CLASSDEF).u8_(0).ti(user(71)).ti(user(20)));
    EXPECT_EQ(gettypesize(0, CTX_FILE, user(70)), 0u);
    EXPECT_EQ(get_typenode_only(CTX_FILE, user(71)), nullptr);
    EXPECT_NE(cx.rc, 0u);
    // Cleared so that the failures below are not merely the error left by the call before.
    cx.rc = 0;
    char *n = nullptr;
    EXPECT_NE(gettypename(user(70), &n, CTX_FILE), 0u);
    char *m = nullptr;
    EXPECT_NE(start_mangled_type(user(70), 0, &m, CTX_FILE), 0u);
    EXPECT_EQ(m, nullptr);
}

TEST_F(StackTest, Registers) {
    // Register 1 reads low byte first as 0x9234 and is not sign-extended. Register 2 has 3 bits,
    // so 0xFD is cut to binary 101 = 5. The 12 bits of register 3 match no supported width, and
    // size, type and value all fail with 1. Register 0x80 supplies 10 bytes of data but reports a
    // size of 16.
    h.register_names["AX"] = 1;
    h.registers[1].bits = 16;
    h.registers[1].value[0] = 0x34;
    h.registers[1].value[1] = 0x92;
    h.registers[2].bits = 3;
    h.registers[2].value[0] = 0xFD;
    h.registers[3].bits = 12;
    h.registers[0x80].cls = 2;
    h.registers[0x80].bits = 80;
    long double x = 1.5L;
    std::memcpy(h.registers[0x80].value, &x, 10);
    u32 size = 0, iv = 0;
    TI t;
    u8 fv[16] = {};
    EXPECT_EQ(size_register(CTX_FUNC, 1, &size), 0u);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(datatype_register(CTX_FUNC, 1, &t), 0u);
    EXPECT_EQ(t, prim(P_USHORT));
    EXPECT_EQ(value_register(1, &iv, fv, CTX_FUNC), 0u);
    EXPECT_EQ(iv, 0x9234u);
    EXPECT_EQ(value_register(2, &iv, fv, CTX_FUNC), 0u);
    EXPECT_EQ(iv, 5u);
    EXPECT_EQ(size_register(CTX_FUNC, 2, &size), 0u);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(size_register(CTX_FUNC, 3, &size), 1u);
    EXPECT_EQ(datatype_register(CTX_FUNC, 3, &t), 1u);
    EXPECT_EQ(value_register(3, &iv, fv, CTX_FUNC), 1u);
    EXPECT_EQ(size_register(CTX_FUNC, 0x80, &size), 0u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(datatype_register(CTX_FUNC, 0x80, &t), 0u);
    EXPECT_EQ(t, prim(P_LDOUBLE));
    EXPECT_EQ(value_register(0x80, &iv, fv, CTX_FUNC), 0u);
    EXPECT_EQ(load_real(fv, P_LDOUBLE), 1.5L);
    EXPECT_EQ(size_register(CTX_FUNC, 77, &size), 9u);
    u32 id = 0;
    EXPECT_EQ(id_register(CTX_FUNC, "AX", &id), 0u);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(id_register(CTX_FUNC, "nope", &id), 99u);
    // Host status 10: no value, read as 0; 12: register not available.
    h.registers[1].status = 10;
    EXPECT_EQ(value_register(1, &iv, fv, CTX_FUNC), 0u);
    EXPECT_EQ(iv, 0u);
    h.registers[1].status = 12;
    EXPECT_EQ(value_register(1, &iv, fv, CTX_FUNC), 13u);
    u8 big[8] = {};
    EXPECT_EQ(updateregister(0, big, 8, CTX_FUNC), 99u);
    u8 bit = 1;
    // A one-bit register takes its bit at the top of the byte: the source value 1 is stored as
    // 0x80.
    h.registers[4].bits = 1;
    EXPECT_EQ(updateregister(4, &bit, 1, CTX_FUNC), 0u);
    EXPECT_EQ(h.registers[4].value[0], 0x80);
}

TEST_F(StackTest, MangledTypeStringsAreBuilt) {
    // The array's 40 bytes over 4-byte elements give the 10 in "A10_i".
    h.type(73, Rec(K_ARRAY).u32_(0).u32_(40).u32_(0).ti(prim(P_LONG)).ti(prim(P_LONG)).ptr(nullptr));
    h.type(74, Rec(K_CLASS).u32_(0).u32_(0).u32_(0).u16_(0).ti(TI{}).ptr(h.name("Fwd")).ptr(nullptr).ptr(nullptr));
    h.type(75, Rec(K_POINTER).u32_(1).ti(user(74)));
    h.type(76, Rec(K_MEMPTR).u32_(0));
    // class Outer { class Inner {...}; }: Inner through its definition entry.
    h.type(77, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(0).ti(user(21)).ptr(h.name("Outer")).ptr(nullptr).ptr(nullptr));
    h.type(78, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(0).ti(user(21)).ptr(h.name("Inner")).ptr(nullptr).ptr(nullptr));
    h.type(79, Rec(K_CLASSDEF).u8_(0).ti(user(78)).ti(user(77)));
    struct { TI t; int levels; const char *text; } cases[] = {
        {user(40), 0, "P5Point"}, {user(40), 1, "PP5Point"}, {user(73), 0, "A10_i"}, {user(73), 1, "A10_i"},
        {prim(0x84), 0, "Uc"}, {prim(0xA0), 0, "Pc"}, {prim(0x83), 0, ""}, {user(75), 0, "Pv"},
        {user(79), 0, "Q2_5Outer5Inner"}, {user(30), 0, "E5Color"}, {user(10), 0, "i"}};
    // A level puts a P before a pointer, "P5Point" to "PP5Point", but leaves an array's text
    // alone. The pointer to the undefined class 74 is written as "Pv", and the nested class as Q,
    // a count of 2 and both names with their lengths. An empty string, as for 0x83, is still a
    // success.
    for (auto &c : cases) {
        char *m = nullptr;
        EXPECT_EQ(start_mangled_type(c.t, c.levels, &m, CTX_FILE), 0u) << c.text;
        EXPECT_STREQ(m, c.text);
        std::free(m);
    }
    char *m = nullptr;
    // The undefined class has no text of its own and fails with 99; only a pointer to it can be
    // written. rc is cleared after each expected failure so that the next call starts without an
    // error.
    EXPECT_EQ(start_mangled_type(user(74), 0, &m, CTX_FILE), 99u);
    cx.rc = 0;
    EXPECT_EQ(start_mangled_type(user(76), 0, &m, CTX_FILE), 1u);
    cx.rc = 0;
    cx.ModuleType = 1;
    h.type(80, Rec(K_POINTER).u32_(0).ti(prim(P_LONG)));
    EXPECT_EQ(start_mangled_type(user(80), 0, &m, CTX_FILE), 1u);
    cx.rc = 0;
    cx.ModuleType = 2;
    char *t = make_mangled_class_name("Point");
    EXPECT_STREQ(t, "5Point");
    std::free(t);
    // Text that is already mangled comes back unchanged. Prefixed again it would read "83FooXTi_",
    // since it is 8 characters long.
    t = make_mangled_class_name("3FooXTi_");
    EXPECT_STREQ(t, "3FooXTi_");
    std::free(t);
}

TEST_F(StackTest, LocalEnumerationIsMarked) {
    // An enumeration named Color declared inside a function: another type of
    // that name is at file scope.
    h.type(81, Rec(K_ENUM).ti(prim(P_LONG)).ptr(h.name("Color")).ti(user(31)).u32_(0).u8_(1).u32_(5).u8_(1));
    char *m = nullptr;
    EXPECT_EQ(start_mangled_type(user(81), 0, &m, CTX_FILE), 0u);
    // The L is all that separates this text from the "E5Color" of the file-scope enumeration.
    EXPECT_STREQ(m, "LE5Color");
    std::free(m);
}

TEST_F(StackTest, MangledTypeStringsAreReadBack) {
    struct { const char *text; TI t; } cases[] = {
        {"Ui", prim(0x86)}, {"Si", prim(0x82)}, {"l", prim(0x82)}, {"Pc", prim(0xA0)}, {"Pi", prim(0xA5)},
        {"OPc", prim(0xC0)}, {"CPc", TI{}}, {"Uc", prim(0x84)}, {"r", prim(0x8A)}, {"v", prim(0x97)},
        {"CVUc", TI{}}, {"UVs", TI{}}, {"C5Point", TI{}},
        {"5Point", user(20)}, {"E5Color", user(30)}, {"Q", TI{}}, {"Fv", TI{}}};
    for (auto &c : cases) {
        // The scope is read and written by the call, so it must be set again before each text.
        ScopeRecord *s = start;
        EXPECT_EQ(DemangleSimpleType(c.text, &s), c.t) << c.text;
    }
    // A named type leaves the scope it was found in, here file scope, while a fundamental type
    // leaves null.
    ScopeRecord *s = start;
    EXPECT_EQ(DemangleSimpleType("5Point", &s), user(20));
    EXPECT_EQ(s, cx.scope_filescope);
    s = start;
    EXPECT_EQ(DemangleSimpleType("i", &s), prim(P_LONG));
    EXPECT_EQ(s, nullptr);
    // Every dimension is stripped, not just the first: A10_ and then A2_ leave c.
    EXPECT_EQ(get_type_of_array("A10_A2_c", start), prim(P_CHAR));
    // Casts and indirections read a qualified type as its plain type.
    struct { const char *text; TI t; } plain[] = {
        {"CPc", prim(0xA0)}, {"CVUc", prim(0x84)}, {"UVs", prim(0x85)}, {"CSi", prim(0x82)},
        {"C5Point", user(20)}, {"VE5Color", user(30)}, {"CQ", TI{}}, {"C", TI{}}};
    // C and V are dropped before the type and also after a sign letter, so "UVs" reads as "Us".
    // The C inside "5Color" is part of the name and stays. Text with no type left after its
    // qualifiers gives the empty type.
    for (auto &c : plain) {
        s = start;
        EXPECT_EQ(DemanglePlainType(c.text, &s), c.t) << c.text;
    }
}

}  // namespace
