// C++ expressions through the evaluator table and the real front end:
// Validate parses, checks and generates in type-only mode, Evaluate
// generates again and leaves the value that the result record carries.
#include <cstdio>
#include <cstring>

#include "genrun.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "sema/conv.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

class GenExpr : public GenWorld {
protected:
    // A computed value holds only the result's own bytes.
    u32 value32(const cppeval::EvalResultInfo *er) {
        return value(er, er->value && er->size_or_reg < 4 ? er->size_or_reg : 4);
    }
    // A double result: its bytes when computed, else the debuggee's memory.
    double value64(const cppeval::EvalResultInfo *er) {
        double v = 0;
        if (er->value) std::memcpy(&v, er->value, 8);
        else for (int k = 0; k < 8; ++k) reinterpret_cast<u8 *>(&v)[k] = h.memory[er->address + k];
        return v;
    }
};

// Values of the standard world: g = 42, Point::count = 7, pp -> pt at
// 0x10200 {x 3, y 4, c 1}, name -> "hello", buf "abc", d 2.5, color BLUE
// (5), the auto i = 99.
TEST_F(GenExpr, IntegralExpressionsEvaluateToTheirValues) {
    struct { const char *text; u32 value; } cases[] = {
        {"g", 42},        {"i", 99},          {"7", 7},          {"g + 1", 43},     {"g - i", static_cast<u32>(-57)},
        {"g * 2", 84},    {"g / 5", 8},       {"g % 5", 2},      {"g & 10", 10},    {"g | 1", 43},
        {"g ^ 2", 40},    {"g << 2", 168},    {"g >> 1", 21},    {"-g", static_cast<u32>(-42)},
        {"~g", ~42u},     {"!g", 0},          {"+g", 42},        {"g < i", 1},      {"g > i", 0},
        {"g == 42", 1},   {"g != 42", 0},     {"g <= 42", 1},    {"g >= 43", 0},    {"(g, i)", 99},
        {"g && i", 1},    {"0 && g", 0},      {"g || 0", 1},     {"0 || 0", 0},     {"(g + i) * 2", 282},
        {"*pp", 3},       {"&pp[1]", 0x1020C}, {"(int)buf[1]", 'b'}, {"(int)name[4]", 'o'},
        {"(int)*name", 'h'}, {"&g", 0x10100}, {"&buf[2]", 0x10112}, {"*&g", 42},   {"g ? 1 : 2", 1},
        {"0 ? g : i", 99}, {"(char)g", 42},   {"(short)-1", 0xFFFF}, {"color", 5},
        {"sizeof(Point)", 12}, {"sizeof pp[0]", 12}, {"sizeof(*pp)", 12}, {"&*pp", 0x10200},
        {"&1[pp]", 0x1020C}, {"(int)2[buf]", 'c'}, {"-2147483648", 0x80000000u}, {"~(char)0", ~0u},
        {"!0.5", 0}, {"__offsetof(Point, y)", 4}, {"__offsetof(Point, c)", 8}, {"*&*pp", 3},
        {"!color", 0}, {"!pt.c", 0}, {"color && 1", 1}, {"color || 0", 1}, {"color ? 1 : 2", 1},
        {"L'a'", 'a'}, {"(wchar_t)65537", 1}, {"L'a' + 1", 'b'},
        {"buf + 1", 0x10111}, {"buf - 1", 0x1010F}, {"sizeof(buf + 1)", 4}, {"*(buf + 2)", 'c'},
    };
    for (const auto &c : cases) {
        Run r = run(c.text);
        EXPECT_EQ(r.valid, 2) << c.text;
        EXPECT_EQ(r.eval, 32) << c.text;
        if (r.er) {
            u32 v = value32(r.er);
            if (r.er->value && r.er->size_or_reg == 1) v &= 0xFF;
            if (r.er->value && r.er->size_or_reg == 2) v &= 0xFFFF;
            EXPECT_EQ(v, c.value) << c.text;
        }
        EXPECT_EQ(cx.stack_top, nullptr) << c.text;
        done(r);
    }
}

TEST_F(GenExpr, LvaluesKeepTheirAddress) {
    struct { const char *text; u32 address; } cases[] = {
        {"g", 0x10100}, {"*pp", 0x10200}, {"pp[1]", 0x1020C}, {"buf[2]", 0x10112}, {"i", 0x1EFF8}};
    for (const auto &c : cases) {
        Run r = run(c.text);
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(r.er->location, LOC_MEMORY) << c.text;
        EXPECT_EQ(r.er->address, c.address) << c.text;
        done(r);
    }
}

TEST_F(GenExpr, FloatingValuesAndConversions) {
    struct { const char *text; double value; } cases[] = {
        {"d", 2.5}, {"d * 2.0", 5.0}, {"d + 1.25", 3.75}, {"-d", -2.5}, {"(double)g", 42.0}, {"1.5", 1.5}};
    for (const auto &c : cases) {
        Run r = run(c.text);
        ASSERT_EQ(r.valid, 2) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_DOUBLE_EQ(value64(r.er), c.value) << c.text;
        done(r);
    }
    Run r = run("(int)d");
    ASSERT_NE(r.er, nullptr);
    EXPECT_EQ(value32(r.er), 2u);
    done(r);
}

// The right operand of a decided && or ||, and the branch of ?: not chosen,
// are never generated: no memory behind a null pointer is read.
TEST_F(GenExpr, ShortCircuitsReadNothingOfTheSkippedOperand) {
    h.poke32(0x10100, 0);  // g = 0
    h.poke32(0x1010C, 0);  // name = 0
    for (const char *text : {"g && *name", "!g || *name", "g ? *name : 'z'"}) {
        h.log.clear();
        Run r = run(text);
        EXPECT_EQ(r.valid, 2) << text;
        EXPECT_EQ(r.eval, 32) << text;
        ASSERT_NE(r.er, nullptr) << text;
        u32 v = value32(r.er) & (r.er->size_or_reg == 1 ? 0xFF : ~0u);
        EXPECT_EQ(v, std::strchr(text, '?') ? u32('z') : std::strchr(text, '|') ? 1u : 0u) << text;
        // Memory reads are logged as "8:context:address:length".
        bool readG = false;
        for (const auto &line : h.log) {
            unsigned ctx = 0, addr = 0, len = 0;
            if (std::sscanf(line.c_str(), "8:%u:%u:%u", &ctx, &addr, &len) != 3) continue;
            EXPECT_GE(addr, 0x10000u) << text << ": " << line;
            readG = readG || addr == 0x10100;
        }
        EXPECT_TRUE(readG) << text;
        done(r);
    }
}

TEST_F(GenExpr, ValidateGivesTheTypeOnly) {
    struct { const char *text; const char *mangled; } cases[] = {
        {"g", "i"}, {"d", "d"}, {"&g", "Pi"}, {"name[1]", "c"}, {"(double)g", "d"}, {"buf + 1", "Pc"},
        {"1 + buf", "Pc"}, {"buf - 1", "Pc"}};
    for (const auto &c : cases) {
        ExprIntRep *form = nullptr;
        cppeval::TypeResultInfo *tr = nullptr;
        ASSERT_EQ(slot<BuildExprIntRepFn>(0)(c.text, 0, &form), 0);
        EXPECT_EQ(slot<ValidateExprFn>(3)(form, CTX_FUNC, &tr), 2) << c.text;
        ASSERT_NE(tr, nullptr) << c.text;
        EXPECT_STREQ(tr->mangled, c.mangled) << c.text;
        slot<FreeTypeResultInfoFn>(4)(tr);
        slot<FreeExprIntRepFn>(2)(form);
    }
}

// Side effects are refused: calls and increments by the checks, assignments
// by the generation; the debuggee's memory is unchanged.
TEST_F(GenExpr, SideEffectsAreRefusedAndChangeNothing) {
    for (const char *text : {"g = 1", "g++", "--g", "g += 2", "throw g", "throw"}) {
        Run r = run(text);
        EXPECT_NE(r.valid, 2) << text;
        EXPECT_EQ(h.peek32(0x10100), 42u) << text;
        EXPECT_EQ(cx.stack_top, nullptr) << text;
        done(r);
    }
}

}  // namespace

namespace {

// An int literal node, as the parser makes it.
eInteger *int_literal(int32_t v) {
    eInteger *n = new eInteger(nullptr, 0, 0, 0);
    n->type = CreateBaseType('i', 0);
    n->value = v;
    return n;
}

// A conversion node that the checks insert converts the value on the
// stack to its type, in evaluation and in type-only passes.
TEST_F(GenExpr, InsertedConversionsConvertTheOperand) {
    struct { bool validate; } passes[] = {{false}, {true}};
    for (const auto &p : passes) {
        begin(CTX_FUNC, p.validate);
        eInteger *seven = int_literal(7);
        eExprHandle h(seven);
        conv::WrapInGenConv(0, h, CreateBaseType('d', 0), nullptr);
        ASSERT_EQ(h->WhatAmI(), genConvExpr);
        h->Generate(LOAD_VALUE, 0, 0);
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top()->type_index, P_DOUBLE);
        EXPECT_EQ(top()->link, nullptr);
        ASSERT_NE(top()->value, nullptr);  // constants carry their value in both passes
        double v = 0;
        std::memcpy(&v, top()->value, 8);
        EXPECT_DOUBLE_EQ(v, 7.0);
        // Generated for effect, the conversion pushes nothing.
        ClearStack();
        h->Generate(NO_LOAD, 0, 0);
        EXPECT_EQ(top(), nullptr);
        release();
    }
}

}  // namespace

namespace {

// The operator checks decide the types the stack machine works in: the
// usual arithmetic conversions, unsigned comparisons, folding.
TEST_F(GenExpr, OperandsMeetInTheirCommonType) {
    struct { const char *text; const char *mangled; double value; } cases[] = {
        {"g + d", "d", 44.5},
        {"7 / 2.0", "d", 3.5},
        {"g / 4.0f", "f", 10.5},
    };
    for (const auto &c : cases) {
        Run r = run(c.text);
        ASSERT_EQ(r.valid, 2) << c.text;
        ASSERT_NE(r.tr, nullptr) << c.text;
        EXPECT_STREQ(r.tr->mangled, c.mangled) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        ASSERT_NE(r.er->value, nullptr) << c.text;
        double v = 0;
        if (c.mangled[0] == 'f') {
            float f = 0;
            std::memcpy(&f, r.er->value, 4);
            v = f;
        } else {
            std::memcpy(&v, r.er->value, 8);
        }
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        done(r);
    }
    // r is an unsigned register variable holding 0x1234.
    struct { const char *text; u32 value; } ints[] = {
        {"g < 4294967295u", 1}, {"r > -1", 0}, {"r + g", 0x1234 + 42}, {"g > -1", 1},
    };
    for (const auto &c : ints) {
        Run r = run(c.text);
        ASSERT_EQ(r.valid, 2) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(value32(r.er), c.value) << c.text;
        done(r);
    }
}

TEST_F(GenExpr, ConstantDivisionByZeroIsRefused) {
    for (const char *text : {"1 / 0", "g + 5 % 0", "1.0 / 0.0"}) {
        Run r = run(text);
        EXPECT_NE(r.valid, 2) << text;
        EXPECT_EQ(r.er, nullptr) << text;
        done(r);
    }
}

// A temporary with an expression is that expression's value under another
// name; a colon expression outside the conditional operator is not
// supported; the marker nodes generate nothing.
TEST_F(GenExpr, TemporariesColonsAndMarkers) {
    struct { bool validate; } passes[] = {{false}, {true}};
    for (const auto &p : passes) {
        begin(CTX_FUNC, p.validate);
        eInteger *seven = int_literal(7);
        eTemp *temp = new eTemp(nullptr, 0, 0, 0);
        temp->type = seven->type;
        temp->SetExpr(seven);
        eExprHandle t(temp);
        t->Generate(LOAD_VALUE, 0, 0);
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top32(), 7u);
        EXPECT_EQ(t->ILAddrExpr.get(), seven->ILAddrExpr.get());
        ClearStack();
        eColonExpr *colon = new eColonExpr(nullptr, 0, 0, 0);
        colon->lhs = int_literal(1);
        colon->rhs = int_literal(2);
        colon->type = seven->type;
        eExprHandle c(colon);
        c->Generate(LOAD_VALUE, 0, 0);
        EXPECT_EQ(cx.rc, 1u);
        ClearStack();
        cx.rc = 0;
        eExprHandle marker(new eStateChangeExpr(nullptr, 0, 0, 0));
        marker->Generate(LOAD_VALUE, 0, 0);
        EXPECT_EQ(top(), nullptr);
        release();
    }
}

}  // namespace

namespace {

// Pointer arithmetic counts elements: pp points to Point (12 bytes), name
// to char; a difference is a count of elements of ptrdiff_t type.
TEST_F(GenExpr, PointerArithmeticCountsElements) {
    struct { const char *text; const char *mangled; u32 value; } cases[] = {
        {"pp + 1", "P5Point", 0x1020C},  {"2 + pp", "P5Point", 0x10218},
        {"pp - 1", "P5Point", 0x101F4},  {"&pp[3] - pp", "i", 3},
        {"name + 4 - name", "i", 4},     {"pp - &pp[2]", "i", static_cast<u32>(-2)},
    };
    for (const auto &c : cases) {
        Run r = run(c.text);
        ASSERT_EQ(r.valid, 2) << c.text;
        EXPECT_STREQ(r.tr->mangled, c.mangled) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(value32(r.er), c.value) << c.text;
        done(r);
    }
}

// The conditional converts its arms to their common type; a constant
// condition takes the selected arm's place, and short circuits fold
// without asking the skipped operand.
TEST_F(GenExpr, ConditionalArmsMeetInTheirCommonType) {
    struct { const char *text; const char *mangled; double value; } cases[] = {
        {"g ? d : 1", "d", 2.5}, {"g ? 1 : d", "d", 1.0}, {"i < g ? 0 : d", "d", 2.5}};
    for (const auto &c : cases) {
        Run r = run(c.text);
        ASSERT_EQ(r.valid, 2) << c.text;
        EXPECT_STREQ(r.tr->mangled, c.mangled) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_DOUBLE_EQ(value64(r.er), c.value) << c.text;
        done(r);
    }
    struct { const char *text; u32 value; } ints[] = {
        {"0 && 1 / 0", 0}, {"1 || 1 / 0", 1}, {"-1 < 0u", 0}, {"1 ? g : \"text\"", 42}};
    for (const auto &c : ints) {
        Run r = run(c.text);
        ASSERT_EQ(r.valid, 2) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(value32(r.er), c.value) << c.text;
        done(r);
    }
}

// long grid[3][4] at 0x10500 holding 0 to 11: a row is an array, in the
// result of Evaluate as in that of Validate, so it shows as its address
// and opens into its elements.
TEST_F(GenExpr, ARowOfAnArrayOfArraysIsAnArray) {
    h.type(150, Rec(K_ARRAY).u32_(0).u32_(16).u32_(0).ti(prim(P_LONG)).ti(prim(P_LONG)).ptr(nullptr));
    h.type(151, Rec(K_ARRAY).u32_(0).u32_(48).u32_(0).ti(prim(P_LONG)).ti(user(150)).ptr(nullptr));
    h.var(CTX_FILE, "grid", Rec(ST_STATIC).ptr(h.name("grid")).u32_(1).u32_(0x500).ti(user(151)).ptr(nullptr)
                                .ptr(nullptr));
    for (u32 k = 0; k < 12; ++k) h.poke32(0x10500 + 4 * k, k);
    Run r = run("grid[1]");
    ASSERT_EQ(r.eval, 32);
    for (const cppeval::StackItem *item : {r.tr, r.er}) {
        EXPECT_EQ(item->array, 1u);
        EXPECT_EQ(item->type_index, P_LONG);
    }
    EXPECT_EQ(r.er->address, 0x10510u);
    cppeval::TreeNodeInfo *root = nullptr, *cell = nullptr;
    ASSERT_EQ(slot<BuildRootNodeInfoFn>(6)(r.er, &root), 14);
    char *text = nullptr;
    ASSERT_EQ(slot<FormatTreeValueFn>(18)(root, 9, r.er, &text), 38);
    EXPECT_STREQ(text, "0x00010510");
    u32 n = 0, lower = 0;
    EXPECT_EQ(slot<QueryArrayInfoFn>(10)(r.er, root, &n, &lower), 20);
    EXPECT_EQ(n, 4u);
    ASSERT_EQ(slot<QueryArrayElementInfoFn>(13)(r.er, root, 3, &cell), 26);
    ASSERT_EQ(slot<FormatTreeValueFn>(18)(cell, 2, r.er, &text), 38);
    EXPECT_STREQ(text, "6");
    slot<FreeTreeNodeInfoFn>(7)(cell);
    slot<FreeTreeNodeInfoFn>(7)(root);
    done(r);
}

// A literal's result holds its characters and one terminator, narrow or
// wide, whatever literals of the same bytes the expression holds besides.
TEST_F(GenExpr, StringLiteralsHoldTheirCharacters) {
    struct { const char *text; const char *bytes; u32 size; } cases[] = {
        {"\"x\\0y\\0\", \"zzzz\", L\"xy\"", "x\0y\0\0", 6},
        {"\"ab\"", "ab", 3},
        {"L\"xy\"", "x\0y\0\0", 6},
        {"L\"x\" L\"y\"", "x\0y\0\0", 6},
    };
    for (const auto &c : cases) {
        Run r = run(c.text);
        ASSERT_EQ(r.eval, 32) << c.text;
        EXPECT_EQ(r.er->string_literal, 1u) << c.text;
        ASSERT_EQ(r.er->size_or_reg, c.size) << c.text;
        EXPECT_EQ(std::memcmp(r.er->value, c.bytes, c.size), 0) << c.text;
        done(r);
    }
}

}  // namespace
