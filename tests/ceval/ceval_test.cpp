// The C evaluator runtime over a fake host: entry and protocol, host-service
// wrappers, operands, operators, access operators, casts, result queries,
// formatting, update and registers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "ceval.hpp"
#include "world.hpp"

// The runtime's entry, linked in with its units (exported by the library as "main").
extern "C" DbgAnyFn ceval_main(DbgAnyFn *table);

using namespace fake;

namespace {

// One evaluation as the tests see it. The readers below fit value results only, whose address
// points into the evaluator's own memory with extra as the length in bytes. For a variable the
// address is the debuggee's and must not be followed here. After a failed evaluation r may be
// null, so the status has to be checked first.
struct Result {
    u16 status = 0;
    EvalResultInfo *r = nullptr;
    std::string text;
    u32 code() const { return ti_index(r->type); }
    const u8 *bytes() const { return reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(r->address)); }
    // Copies at most four bytes into a zeroed word, so a shorter value comes back zero-extended:
    // the one-byte result of (char)300 reads as 44, and a one-byte -1 as 255.
    u32 u() const {
        u32 v = 0;
        std::memcpy(&v, bytes(), r->extra < 4 ? r->extra : 4);
        return v;
    }
    int32_t i() const { return static_cast<int32_t>(u()); }
    double d() const { double v; std::memcpy(&v, bytes(), 8); return v; }
};

// Gives each test a freshly built debuggee and a newly initialized runtime. The helpers take over
// the tree they are given and free it, so a tree must be built anew for each call. Evaluation
// records are collected instead and freed at the end, because a Result keeps a bare pointer to its
// record.
class Eval : public ::testing::Test {
protected:
    void SetUp() override {
        BuildWorld(host);
        Init();
    }
    void TearDown() override {
        for (auto *r : results) DbgFreeEvalResultInfo(r);
    }
    // Kept apart from SetUp so that a test can change the environment or the host and initialize
    // again. The assertions leave only this function, not the test that called it.
    void Init() {
        auto entry = &ceval_main;
        ASSERT_NE(entry, nullptr);
        // The entry fills the host's table and returns the initializer, which then receives that
        // same table with the host's services.
        auto init = reinterpret_cast<DbgInitializeFn>(entry(host.table));
        ASSERT_NE(init, nullptr);
        ASSERT_EQ(init(host.table, host.services), 0);
    }

    Result Evaluate(ExprNode *tree, u32 ctx = CTX_FUNC, u32 byte_order = 0) {
        Result res;
        char *text = nullptr;
        res.status = DbgEvaluateExpr(tree, ctx, &res.r, &text, byte_order);
        // The text is copied at once, so a later evaluation cannot change what this Result shows.
        // The record is only remembered for TearDown.
        if (text) res.text = text;
        if (res.r) results.push_back(res.r);
        FreeTree(tree);
        return res;
    }
    u16 Validate(ExprNode *tree, TypeResultInfo *out = nullptr, u32 ctx = CTX_FUNC) {
        TypeResultInfo *r = nullptr;
        u16 st = DbgValidateExpr(tree, ctx, &r);
        // The record is copied out before it is freed. A caller that passes no out is interested
        // in the status alone.
        if (r && out) *out = *r;
        DbgFreeTypeResultInfo(r);
        FreeTree(tree);
        return st;
    }
    u16 Test(ExprNode *tree, u32 byte_order = 0, u32 ctx = CTX_FUNC) {
        u16 st = DbgTestExpr(tree, ctx, byte_order);
        FreeTree(tree);
        return st;
    }
    // Evaluates and formats the root in a representation.
    std::string Format(ExprNode *tree, u32 rep, u16 *status = nullptr, u16 display = 0xFFFF) {
        Result res = Evaluate(tree);
        // A failed evaluation yields a text such as <eval 33>, so a comparison with the expected
        // display fails with the status in its message. The status passed back is then the
        // evaluation's and not the formatter's.
        if (res.status != DBG_EVAL_OK) {
            if (status) *status = res.status;
            return "<eval " + std::to_string(res.status) + ">";
        }
        // 0xFFFF means that the display value of the evaluation stays as it is.
        if (display != 0xFFFF) res.r->display = display;
        // A root node made by hand: offset zero, with the type and levels of the result, so the
        // whole value is formatted and no part of it.
        TreeNodeInfo node = {};
        node.type = res.r->type;
        node.levels = res.r->levels;
        char *text = nullptr;
        u16 st = DbgFormatTreeValue(&node, rep, res.r, &text);
        if (status) *status = st;
        return text ? text : "";
    }

    Host host;
    std::vector<EvalResultInfo *> results;
};

// ---- entry and protocol -------------------------------------------------------

TEST_F(Eval, MainFillsItsSlotsAndLeavesTheParserSlots) {
    DbgAnyFn table[DBG_RUNTIME_SLOTS];
    // Every slot starts with a known function instead of null. That way a slot the entry leaves
    // alone can be told from one it sets to null: 0, 1, 2 and 31 keep the function, while 11, 14,
    // 15, 21, 22 and 25 are cleared.
    for (auto &s : table) s = reinterpret_cast<DbgAnyFn>(&std::abort);
    auto entry = &ceval_main;
    DbgAnyFn init = entry(table);
    EXPECT_EQ(init, reinterpret_cast<DbgAnyFn>(&DbgInitialize));
    for (unsigned s : {0u, 1u, 2u, 31u}) EXPECT_EQ(table[s], reinterpret_cast<DbgAnyFn>(&std::abort)) << s;
    for (unsigned s : {11u, 14u, 15u, 21u, 22u, 25u}) EXPECT_EQ(table[s], nullptr) << s;
    EXPECT_EQ(table[3], reinterpret_cast<DbgAnyFn>(&DbgValidateExpr));
    EXPECT_EQ(table[16], reinterpret_cast<DbgAnyFn>(&DbgEvaluateExpr));
    EXPECT_EQ(table[30], reinterpret_cast<DbgAnyFn>(&DbgMakeUnambiguousFullName));
}

TEST_F(Eval, DoubleByteTableFromTheEnvironment) {
    // DEBUGDBCS takes precedence over the code page. With both set, support is on although the
    // page is 437, and 0x81 is the one lead byte.
    setenv("DEBUGDBCS", "1", 1);
    setenv("TARN_CODEPAGE", "437", 1);
    Init();
    EXPECT_EQ(cev::DbcsCp, 1u);
    for (unsigned c = 0; c < 256; ++c) EXPECT_EQ(cev::DBCSTable[c] != 0, c == 0x81) << c;
    // Has to go before the next initialization; otherwise the table would again hold 0x81 alone
    // instead of the ranges of page 932.
    unsetenv("DEBUGDBCS");
    setenv("TARN_CODEPAGE", "932", 1);
    Init();
    EXPECT_EQ(cev::DbcsCp, 1u);
    EXPECT_TRUE(cev::DBCSTable[0x81] && cev::DBCSTable[0x9F] && cev::DBCSTable[0xE0] && cev::DBCSTable[0xFC]);
    EXPECT_FALSE(cev::DBCSTable[0x80] || cev::DBCSTable[0xA0]);
    // The last initialization runs with neither variable set and switches the support off again.
    // The flag and the table are globals of the runtime and outlive the test.
    unsetenv("TARN_CODEPAGE");
    Init();
    EXPECT_EQ(cev::DbcsCp, 0u);
}

TEST_F(Eval, ByteReversalOfReadsAndWrites) {
    host.put(0x10400, "\x11\x22\x33\x44", 4);
    cev::ReverseBytes = 1;
    // The wrappers are called directly, without an entry point that would set the byte order and
    // the context, so the test sets both globals itself.
    cev::pContext_Info = CTX_FUNC;
    u8 b[4] = {};
    u32 n = 0;
    EXPECT_EQ(cev::DbgExprReadMemory(CTX_FUNC, 0x10400, 4, b, &n), 0);
    EXPECT_EQ(std::memcmp(b, "\x44\x33\x22\x11", 4), 0);
    // A partial read reverses the bytes actually read.
    u8 p[8] = {};
    // Only three of the eight bytes lie inside the memory. The wrapper answers 6 for this and puts
    // the true count in n, which later bounds the reversal.
    EXPECT_EQ(cev::DbgExprReadMemory(CTX_FUNC, MEM_BASE + MEM_SIZE - 3, 8, p, &n), 6);
    EXPECT_EQ(n, 3u);
    // 11 22 33 has to come back as 33 22 11 at the start of the buffer. Reversing all eight
    // requested bytes would have moved them to its end.
    host.put(MEM_BASE + MEM_SIZE - 3, "\x11\x22\x33", 3);
    cev::DbgExprReadMemory(CTX_FUNC, MEM_BASE + MEM_SIZE - 3, 8, p, &n);
    EXPECT_EQ(std::memcmp(p, "\x33\x22\x11", 3), 0);
    // A write reverses the caller's buffer in place before writing.
    u8 w[4] = {1, 2, 3, 4};
    // After the call the caller's buffer holds 4 3 2 1 like the memory does. Code that still needs
    // the value in its own order must keep a copy.
    EXPECT_EQ(cev::DbgExprWriteMemory(CTX_FUNC, 0x10400, 4, w, &n), 0);
    EXPECT_EQ(std::memcmp(w, "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(std::memcmp(host.at(0x10400), "\x04\x03\x02\x01", 4), 0);
    // The non-reversing read leaves the bytes as they are.
    EXPECT_EQ(cev::DbgExprReadMemory2(CTX_FUNC, 0x10400, 4, b, &n), 0);
    EXPECT_EQ(std::memcmp(b, "\x04\x03\x02\x01", 4), 0);
    // The flag is global, so it is cleared before other tests read through the same wrappers.
    cev::ReverseBytes = 0;
}

TEST_F(Eval, AHostWithoutServicesFailsEverything) {
    // Initializes a second time with a service table of nulls. Each entry point has to answer with
    // its own failure status instead of calling through an empty slot; the type lookup answers 99.
    DbgAnyFn none[DBG_SERVICE_SLOTS] = {};
    DbgInitialize(host.table, none);
    EXPECT_EQ(Validate(Var("gl")), DBG_VALID_FAILED);
    EXPECT_EQ(Evaluate(Num(1)).status, DBG_EVAL_FAILED);
    EXPECT_EQ(Test(Num(1)), DBG_TEST_FAILED);
    _TYPE_INDEX t = user(5);
    EXPECT_EQ(DbgpQueryTypeIndex("T", CTX_FILE, &t), 99);
}

TEST_F(Eval, TypeNameLookup) {
    // The preset index 77 reveals whether a lookup wrote its output. A data name also answers 0,
    // so the return value alone does not say that a type was found.
    _TYPE_INDEX t = user(77);
    EXPECT_EQ(DbgpQueryTypeIndex("gl", CTX_FUNC, &t), 0);     // a data name: output untouched
    EXPECT_EQ(ti_index(t), 77u);
    EXPECT_EQ(DbgpQueryTypeIndex("nothing", CTX_FUNC, &t), 1);
    EXPECT_EQ(DbgpQueryTypeIndex("T", CTX_BLOCK, &t), 0);
    EXPECT_EQ(ti_table(t), 1u);
    EXPECT_EQ(ti_index(t), u32(T_TYPEDEF_T));
    EXPECT_EQ(DbgpQueryTypeIndex("S", CTX_FUNC, &t), 0);      // a tag
    EXPECT_EQ(ti_index(t), u32(T_S));
}

TEST_F(Eval, ValidateAndEvaluateRecords) {
    TypeResultInfo tr{};
    ASSERT_EQ(Validate(Var("gl"), &tr), DBG_VALID);
    // The unary plus hands EXPECT_EQ a promoted copy of the field instead of a reference to it,
    // and makes a narrow field print as a number.
    EXPECT_EQ(+tr.context, u32(CTX_FUNC));
    EXPECT_EQ(+tr.kind, 1);
    EXPECT_EQ(ti_index(tr.type), 0x82u);
    EXPECT_EQ(+tr.display, 0);
    // Byte order 1 is recorded in the result, where later formatting and updating of the same
    // result can find it.
    Result r = Evaluate(Var("gl"), CTX_FUNC, 1);
    ASSERT_EQ(r.status, DBG_EVAL_OK);
    EXPECT_EQ(r.text, "gl");
    EXPECT_EQ(+r.r->address, u32(A_GL));
    EXPECT_EQ(+r.r->byte_order, 1u);
    EXPECT_EQ(+r.r->extra, 16u);   // static of symbol kind 3
}

TEST_F(Eval, StringLiteralResult) {
    TypeResultInfo tr{};
    ASSERT_EQ(Validate(Str("abc"), &tr), DBG_VALID);
    EXPECT_EQ(+tr.display, 3);
    // A string literal is marked by 500 levels together with display 3. It is no pointer of 500
    // levels, and code that counts levels has to treat it apart.
    EXPECT_EQ(+tr.levels, 500);
    Result r = Evaluate(Str("abc"));
    ASSERT_EQ(r.status, DBG_EVAL_OK);
    EXPECT_EQ(+r.r->kind, 3);
    EXPECT_EQ(r.code(), 0x84u);
    EXPECT_EQ(+r.r->levels, 500);
    // The length leaves out the terminating zero, yet the bytes are still terminated, as the next
    // comparison relies on.
    EXPECT_EQ(+r.r->extra, 3u);
    EXPECT_EQ(r.text, "\"abc\"");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.bytes())), "abc");
    // The text is the literal as it would be written in C: a tab turns into \t, a byte without a
    // short escape into \x and two digits, and quotes, question mark and backslash get a
    // backslash.
    EXPECT_EQ(Evaluate(Str("a\t\x01")).text, "\"a\\t\\x01\"");
    EXPECT_EQ(Evaluate(Str("q\"'?\\")).text, "\"q\\\"\\'\\?\\\\\"");
}

TEST_F(Eval, DisplayFlagOfSixteenBitContexts) {
    // Location type 1 makes the host's contexts 16-bit ones. A parenthesized variable then carries
    // display 6 in both records, while a computed sum keeps 0.
    host.location_type = 1;
    TypeResultInfo tr{};
    ASSERT_EQ(Validate(Op(EXPR_OP_PAREN, Var("gl")), &tr), DBG_VALID);
    EXPECT_EQ(+tr.display, 6);
    ASSERT_EQ(Validate(Op(EXPR_OP_ADD, Num(1), Num(2)), &tr), DBG_VALID);
    EXPECT_EQ(+tr.display, 0);
    Result r = Evaluate(Op(EXPR_OP_PAREN, Var("gl")));
    ASSERT_EQ(r.status, DBG_EVAL_OK);
    EXPECT_EQ(+r.r->display, 6);
}

// A test has its own status values, apart from those of evaluation: true, false, and a separate
// one for each kind of failure. An address counts as a failure here, even one that is not null, so
// a pointer has to be compared or cast to get a truth value.
TEST_F(Eval, TestTruthValues) {
    EXPECT_EQ(Test(Num(0)), DBG_TEST_FALSE);
    EXPECT_EQ(Test(Num(3)), DBG_TEST_TRUE);
    // gl holds -1, and any value other than zero is true.
    EXPECT_EQ(Test(Var("gl")), DBG_TEST_TRUE);
    EXPECT_EQ(Test(Real(0.0)), DBG_TEST_FALSE);
    EXPECT_EQ(Test(Var("gstr")), DBG_TEST_FAILED);            // pointers have no truth value
    EXPECT_EQ(Test(Op(EXPR_OP_ADDRESS, Var("gl"))), DBG_TEST_FAILED);
    EXPECT_EQ(Test(Cast(prim(0x84), 1, Num(0x1000))), DBG_TEST_FAILED);
    EXPECT_EQ(Test(Var("ST0")), DBG_TEST_TRUE);
    EXPECT_EQ(Test(Op(EXPR_OP_DIV, Num(1), Num(0))), DBG_TEST_DIVIDE_BY_ZERO);
    // The name is known in this context, but its function has no frame on the stack, so there is
    // no value to test.
    EXPECT_EQ(Test(Var("gone"), 0, CTX_OTHER), DBG_TEST_NO_VALUE);
    EXPECT_EQ(Test(Op(EXPR_OP_CONDITIONAL, Num(1), Num(2))), DBG_TEST_UNSUPPORTED);
}

TEST_F(Eval, TestReadsWithTheByteOrderItIsGiven) {
    // In memory these bytes are 00 00 00 01. Read in their own order they give 0x01000000, and
    // reversed they give 1, so both comparisons below can hold on the same memory.
    host.put32(A_GL, 0x01000000);
    // Evaluate with reversed bytes first; the test that follows reads its own way.
    Evaluate(Var("gl"), CTX_FUNC, 1);
    EXPECT_EQ(Test(Op(EXPR_OP_EQ, Var("gl"), Num(0x01000000)), 0), DBG_TEST_TRUE);
    EXPECT_EQ(Test(Op(EXPR_OP_EQ, Var("gl"), Num(1)), 1), DBG_TEST_TRUE);
}

TEST_F(Eval, MalformedTreesGiveStatuses) {
    // Functions that build the trees, since every helper call frees its tree and each shape is
    // used three times. A part taken out of a node is freed before its pointer is cleared, because
    // FreeTree can no longer reach it.
    std::vector<std::function<ExprNode *()>> trees = {
        [] { ExprNode *n = Num(1); n->Type = 9; return n; },
        [] { ExprNode *n = Op(EXPR_OP_ADD, Num(1), Num(2)); std::free(n->Operator); n->Operator = nullptr; return n; },
        [] { ExprNode *n = Num(1); std::free(n->Operand->Value); n->Operand->Value = nullptr; n->Operand->Type = 77; return n; },
        [] { ExprNode *n = Var("gl"); std::free(n->Operand->Name); n->Operand->Name = nullptr; return n; },
        [] { ExprNode *n = Cast(prim(0x82), 0, Num(1)); std::free(n->TypeCast); n->TypeCast = nullptr; return n; },
        [] { return Op(EXPR_OP_ADD, nullptr, Num(1)); },
        [] { return Op(EXPR_OP_NEGATE, nullptr, nullptr); },
        [] { return Cast(prim(0x82), 0, nullptr); },
        [] { return Cast(prim(0x82), 3, Num(1), 7); },
        [] { return Cast(prim(0x99), 0, Num(1)); },
        [] { return Op(EXPR_OP_DOT, Var("gs"), Num(1)); },
        [] { return Op(999, Num(1), Num(2)); },
        [] { ExprNode *n = Num(1); n->Operand->DataType = 42; return n; },
        [] { ExprNode *n = Var("gl"); for (int i = 0; i < 5000; ++i) n = Op(EXPR_OP_PAREN, n); return n; },
        [] { ExprNode *n = Num(1); for (int i = 0; i < 5000; ++i) n = Op(EXPR_OP_ADD, n, Num(1)); return n; },
        [] { ExprNode *n = Num(1); for (int i = 0; i < 5000; ++i) n = Op(EXPR_OP_LOGAND, Num(1), n); return n; },
        [] { ExprNode *n = Num(1); for (int i = 0; i < 500; ++i) n = Op(EXPR_OP_ADD, n, Num(1)); return n; },
    };
    for (size_t i = 0; i < trees.size(); ++i) {
        u16 v = Validate(trees[i]());
        // The exact status is left open for these shapes. What counts is that each entry point
        // returns a status from its own range and does not crash on a missing part or on deep
        // nesting.
        EXPECT_TRUE(v >= DBG_VALID && v <= DBG_VALID_FAILED) << i;
        u16 e = Evaluate(trees[i]()).status;
        EXPECT_TRUE(e == DBG_EVAL_OK || (e >= DBG_EVAL_FAILED && e <= DBG_EVAL_NOT_LIVE)) << i;
        u16 t = Test(trees[i]());
        EXPECT_TRUE(t >= DBG_TEST_TRUE && t <= DBG_TEST_NO_VALUE) << i;
    }
    // Nesting too deep to walk is refused; an ordinary depth is evaluated.
    EXPECT_EQ(Evaluate(trees[trees.size() - 3]()).status, DBG_EVAL_FAILED);
    // The last tree adds 1 to 1 five hundred times, which gives 501. The third from the end has
    // the same shape with 5000 additions.
    EXPECT_EQ(Evaluate(trees.back()()).u(), 501u);
    EXPECT_EQ(host.writes, 0u);
}

// ---- operands ---------------------------------------------------------------

TEST_F(Eval, Variables) {
    Result loc = Evaluate(Var("loc"), CTX_BLOCK);
    ASSERT_EQ(loc.status, DBG_EVAL_OK);
    EXPECT_EQ(+loc.r->address, u32(A_LOC));
    // extra tells where a variable lives and is no length here: 8 for this local, against 16 for
    // the static gl.
    EXPECT_EQ(+loc.r->extra, 8u);
    // A typedef'd static is resolved to the type it names.
    Result t = Evaluate(Var("gT"));
    // The typedef has been resolved to 0x82, the long behind it. A cast to the same typedef keeps
    // the typedef's own index instead.
    ASSERT_EQ(t.status, DBG_EVAL_OK);
    EXPECT_EQ(t.code(), 0x82u);
    // A name that is no symbol but a register.
    Result eax = Evaluate(Var("EAX"));
    ASSERT_EQ(eax.status, DBG_EVAL_OK);
    // Kind 2 is a register result. It has no address in the debuggee; extra carries the register's
    // number.
    EXPECT_EQ(+eax.r->kind, 2);
    EXPECT_EQ(eax.code(), 0x86u);
    EXPECT_EQ(+eax.r->extra, u32(R_EAX));
    // Validation says that the name is unknown, whereas evaluation reports only its general
    // failure. A caller who wants the reason has to validate.
    EXPECT_EQ(Validate(Var("nosuch")), DBG_VALID_UNKNOWN_NAME);
    EXPECT_EQ(Evaluate(Var("nosuch")).status, DBG_EVAL_FAILED);
}

TEST_F(Eval, LocalOfAFunctionNotOnTheStack) {
    // Adds a second frame of another context, so the walk has one more frame to look at and still
    // finds none of CTX_OTHER. Validation passes because it needs the declaration only and no live
    // frame.
    host.frames.push_back({CTX_FILE, 0x1E000, {0, 0}});
    EXPECT_EQ(Validate(Var("gone"), nullptr, CTX_OTHER), DBG_VALID);
    EXPECT_EQ(Evaluate(Var("gone"), CTX_OTHER).status, DBG_EVAL_NOT_LIVE);
    // Frames 0 and 1 exist; no frame beyond them is asked for.
    EXPECT_EQ(host.max_frame_asked, 1u);
}

TEST_F(Eval, Constants) {
    // A real constant is a double of eight bytes, and its text is the spelling it was entered
    // with.
    Result d = Evaluate(Real(3.5, "3.5"));
    ASSERT_EQ(d.status, DBG_EVAL_OK);
    EXPECT_EQ(d.code(), 0x89u);
    EXPECT_EQ(+d.r->extra, 8u);
    EXPECT_EQ(d.d(), 3.5);
    EXPECT_EQ(d.text, "3.5");
    // Unsigned constants: a suffix or a value above the signed range.
    EXPECT_EQ(Test(Op(EXPR_OP_GT, Num(-1, "4294967295"), Num(0))), DBG_TEST_TRUE);
    // The blank ahead of the digits must not hide the hexadecimal prefix. An unsigned 0xFFFFFFFF /
    // 2 is 0x7FFFFFFF, whereas a signed -1 / 2 would be 0.
    Result h = Evaluate(Op(EXPR_OP_DIV, Num(-1, " 0xFFFFFFFF"), Num(2)));
    ASSERT_EQ(h.status, DBG_EVAL_OK);
    EXPECT_EQ(h.code(), 0x86u);
    EXPECT_EQ(h.u(), 0x7FFFFFFFu);
    EXPECT_EQ(Evaluate(Num(5, "5u")).code(), 0x86u);
    // A character constant of 65 stays a signed long.
    EXPECT_EQ(Evaluate(Num(65, "'A'")).code(), 0x82u);
}

// ---- operators --------------------------------------------------------------

struct OpCase {
    const char *label;
    std::function<ExprNode *()> make;
    u16 status;
    // code and value count only for status 32, success. The low 32 bits of value are compared, so
    // negative results are written as their bit patterns: -7/2 is -3 and stands as 0xFFFFFFFD.
    u32 code;
    int64_t value;
};

// Status 35 is a division by zero, 33 a failure and 34 an unsupported operation. A division by
// zero on the right of || or && is not reported as such: 1||1/0 and 0&&1/0 never reach it and
// succeed, while 0||1/0 fails with 33.
TEST_F(Eval, OperatorTable) {
    // Two unsigned chars are added without promotion: 200 + 100 is 300 and wraps to 44, unless a
    // long takes part. Shift counts outside the width are not masked as the processor would: 1<<33
    // is 0 and not 2, and -8>>40 keeps the sign and gives -1. Pointer arithmetic counts elements
    // of four bytes, so p+1 adds 4 and q-p, eight bytes apart, is 2.
    const OpCase cases[] = {
        {"uchar+uchar wraps", [] { return Op(EXPR_OP_ADD, Var("guc"), Var("guc2")); }, 32, 0x84, 44},
        {"uchar+long", [] { return Op(EXPR_OP_ADD, Var("guc"), Op(EXPR_OP_ADD, Var("guc2"), Num(0))); }, 32, 0x82, 300},
        {"-ulong", [] { return Op(EXPR_OP_NEGATE, Var("gul")); }, 32, 0x86, 0xFFFFFFFF},
        {"~0", [] { return Op(EXPR_OP_COMPLEMENT, Num(0)); }, 32, 0x82, 0xFFFFFFFF},
        {"!5", [] { return Op(EXPR_OP_NOT, Num(5)); }, 32, 0x86, 0},
        {"!0", [] { return Op(EXPR_OP_NOT, Num(0)); }, 32, 0x86, 1},
        {"7*6", [] { return Op(EXPR_OP_MUL, Num(7), Num(6)); }, 32, 0x82, 42},
        {"-7/2", [] { return Op(EXPR_OP_DIV, Num(-7), Num(2)); }, 32, 0x82, 0xFFFFFFFD},
        {"-7%2", [] { return Op(EXPR_OP_MOD, Num(-7), Num(2)); }, 32, 0x82, 0xFFFFFFFF},
        {"7/0", [] { return Op(EXPR_OP_DIV, Num(7), Num(0)); }, 35, 0, 0},
        {"7.0/0.0", [] { return Op(EXPR_OP_DIV, Real(7.0), Real(0.0)); }, 35, 0, 0},
        {"7%0", [] { return Op(EXPR_OP_MOD, Num(7), Num(0)); }, 35, 0, 0},
        {"7%2.0", [] { return Op(EXPR_OP_MOD, Num(7), Real(2.0)); }, 33, 0, 0},
        {"min/-1", [] { return Op(EXPR_OP_DIV, Cast(prim(0x82), 0, Num(INT32_MIN, "0x80000000")), Num(-1)); }, 32, 0x82, 0x80000000},
        {"1<<33", [] { return Op(EXPR_OP_SHL, Num(1), Num(33)); }, 32, 0x82, 0},
        {"1<<4", [] { return Op(EXPR_OP_SHL, Num(1), Num(4)); }, 32, 0x82, 16},
        {"-8>>40", [] { return Op(EXPR_OP_SHR, Num(-8), Num(40)); }, 32, 0x82, 0xFFFFFFFF},
        {"8>>-1", [] { return Op(EXPR_OP_SHR, Num(8), Num(-1)); }, 32, 0x82, 0},
        {"-8>>1", [] { return Op(EXPR_OP_SHR, Num(-8), Num(1)); }, 32, 0x82, 0xFFFFFFFC},
        {"ulong>>1 logical", [] { return Op(EXPR_OP_SHR, Op(EXPR_OP_NEGATE, Var("gul")), Num(1)); }, 32, 0x86, 0x7FFFFFFF},
        {"1.5==1.5", [] { return Op(EXPR_OP_EQ, Real(1.5), Real(1.5)); }, 32, 0x86, 1},
        {"p==2.0", [] { return Op(EXPR_OP_EQ, Var("gp"), Real(2.0)); }, 33, 0, 0},
        {"-1<1", [] { return Op(EXPR_OP_LT, Num(-1), Num(1)); }, 32, 0x86, 1},
        {"-1<1u", [] { return Op(EXPR_OP_LT, Num(-1), Num(1, "1u")); }, 32, 0x86, 0},
        {"3>=3", [] { return Op(EXPR_OP_GE, Num(3), Num(3)); }, 32, 0x86, 1},
        {"3<=2", [] { return Op(EXPR_OP_LE, Num(3), Num(2)); }, 32, 0x86, 0},
        {"3!=2", [] { return Op(EXPR_OP_NE, Num(3), Num(2)); }, 32, 0x86, 1},
        {"p==q", [] { return Op(EXPR_OP_EQ, Var("gp"), Var("gq")); }, 32, 0x86, 0},
        {"6&3", [] { return Op(EXPR_OP_BITAND, Num(6), Num(3)); }, 32, 0x82, 2},
        {"6|3", [] { return Op(EXPR_OP_BITOR, Num(6), Num(3)); }, 32, 0x82, 7},
        {"6^3", [] { return Op(EXPR_OP_BITXOR, Num(6), Num(3)); }, 32, 0x82, 5},
        {"1||1/0", [] { return Op(EXPR_OP_LOGOR, Num(1), Op(EXPR_OP_DIV, Num(1), Num(0))); }, 32, 0x86, 1},
        {"0&&1/0", [] { return Op(EXPR_OP_LOGAND, Num(0), Op(EXPR_OP_DIV, Num(1), Num(0))); }, 32, 0x86, 0},
        {"0||1/0", [] { return Op(EXPR_OP_LOGOR, Num(0), Op(EXPR_OP_DIV, Num(1), Num(0))); }, 33, 0, 0},
        {"2&&3", [] { return Op(EXPR_OP_LOGAND, Num(2), Num(3)); }, 32, 0x86, 1},
        {"0||0", [] { return Op(EXPR_OP_LOGOR, Num(0), Num(0)); }, 32, 0x86, 0},
        {"p+1", [] { return Op(EXPR_OP_ADD, Var("gp"), Num(1)); }, 32, T_PLONG, A_GARR + 4},
        {"1+p", [] { return Op(EXPR_OP_ADD, Num(1), Var("gp")); }, 32, T_PLONG, A_GARR + 4},
        {"q-1", [] { return Op(EXPR_OP_SUB, Var("gq"), Num(1)); }, 32, T_PLONG, A_GARR + 4},
        {"q-p", [] { return Op(EXPR_OP_SUB, Var("gq"), Var("gp")); }, 32, 0x82, 2},
        {"p-q negative", [] { return Op(EXPR_OP_SUB, Var("gp"), Var("gq")); }, 32, 0x82, 0xFFFFFFFE},
        // An array plus a number: a pointer to the element (levels checked below).
        {"arr+2", [] { return Op(EXPR_OP_ADD, Var("garr"), Num(2)); }, 32, 0x82, A_GARR + 8},
        {"p+q", [] { return Op(EXPR_OP_ADD, Var("gp"), Var("gq")); }, 33, 0, 0},
        {"p*2", [] { return Op(EXPR_OP_MUL, Var("gp"), Num(2)); }, 34, 0, 0},
        {"s+1", [] { return Op(EXPR_OP_ADD, Var("gs"), Num(1)); }, 33, 0, 0},
        {"1.5+1", [] { return Op(EXPR_OP_ADD, Real(1.5), Num(1)); }, 32, 0x89, 0},
    };
    for (const OpCase &c : cases) {
        Result r = Evaluate(c.make());
        EXPECT_EQ(r.status, c.status) << c.label;
        // A failed evaluation has no record to look into. The status comparison above has already
        // reported any difference.
        if (r.status != DBG_EVAL_OK || c.status != DBG_EVAL_OK) continue;
        EXPECT_EQ(r.code(), c.code) << c.label;
        // For a double, the low word of the bytes is no useful number; the sum is checked as a
        // double after the loop.
        if (c.code != 0x89) {
            EXPECT_EQ(r.u(), static_cast<u32>(c.value)) << c.label;
        }
    }
    EXPECT_EQ(Evaluate(Op(EXPR_OP_ADD, Real(1.5), Num(1))).d(), 2.5);
    Result elem = Evaluate(Op(EXPR_OP_ADD, Var("garr"), Num(2)));
    ASSERT_EQ(elem.status, DBG_EVAL_OK);
    // A pointer has two forms. An array plus a number gives the element type with one level, while
    // gp + 1 keeps the pointer type of gp and has no level. Code that asks whether a result is a
    // pointer must look at both the type and the levels.
    EXPECT_EQ(+elem.r->levels, 1);
    EXPECT_EQ(+Evaluate(Op(EXPR_OP_ADD, Var("gp"), Num(1))).r->levels, 0);
}

TEST_F(Eval, OperatorTexts) {
    // The text is built from the tree without blanks. Parentheses come from a PAREN node, as in
    // the next line.
    EXPECT_EQ(Evaluate(Op(EXPR_OP_ADD, Var("gl"), Op(EXPR_OP_MUL, Num(2), Num(3)))).text, "gl+2*3");
    EXPECT_EQ(Evaluate(Op(EXPR_OP_NEGATE, Op(EXPR_OP_PAREN, Var("gl")))).text, "-(gl)");
    EXPECT_EQ(Evaluate(Op(EXPR_OP_SUBSCRIPT, Var("garr"), Num(3))).text, "garr[3]");
    EXPECT_EQ(Evaluate(Op(EXPR_OP_ARROW, Var("gsp"), Var("y"))).text, "gsp->y");
    EXPECT_EQ(Evaluate(Op(EXPR_OP_LOGAND, Var("gl"), Num(1))).text, "gl&&1");
    EXPECT_EQ(Evaluate(Op(EXPR_OP_LE, Var("gl"), Num(1))).text, "gl<=1");
}

TEST_F(Eval, SideEffectsAreRefused) {
    const u16 codes[] = {EXPR_OP_ASSIGN, EXPR_OP_ADD_ASSIGN, EXPR_OP_PREINC, EXPR_OP_POSTDEC,
                         EXPR_OP_CALL,   EXPR_OP_COMMA,      EXPR_OP_SHL_ASSIGN};
    // Each code is refused by all three entry points, each with its own status for unsupported
    // operations. The checks after the loop make sure that a refusal comes before anything is
    // written: no write has reached the host and gl still holds -1.
    for (u16 code : codes) {
        EXPECT_EQ(Validate(Op(code, Var("gl"), Num(1))), DBG_VALID_UNSUPPORTED) << code;
        EXPECT_EQ(Evaluate(Op(code, Var("gl"), Num(1))).status, DBG_EVAL_UNSUPPORTED) << code;
        EXPECT_EQ(Test(Op(code, Var("gl"), Num(1))), DBG_TEST_UNSUPPORTED) << code;
    }
    EXPECT_EQ(host.writes, 0u);
    EXPECT_EQ(host.get32(A_GL), 0xFFFFFFFFu);
}

// ---- access operators -------------------------------------------------------

TEST_F(Eval, AccessOperators) {
    Result m = Evaluate(Op(EXPR_OP_DOT, Var("gs"), Var("y")));
    ASSERT_EQ(m.status, DBG_EVAL_OK);
    // In S, c lies at offset 4 and y at offset 8. Both the dot and the arrow add the member's
    // offset to the address of the structure.
    EXPECT_EQ(+m.r->address, u32(A_GS + 8));
    EXPECT_EQ(m.text, "gs.y");
    Result a = Evaluate(Op(EXPR_OP_ARROW, Var("gsp"), Var("c")));
    ASSERT_EQ(a.status, DBG_EVAL_OK);
    EXPECT_EQ(+a.r->address, u32(A_GS + 4));
    EXPECT_EQ(a.code(), 0x80u);
    // Through a pointer the evaluator holds: the address of the structure.
    Result held = Evaluate(Op(EXPR_OP_ARROW, Op(EXPR_OP_PAREN, Op(EXPR_OP_ADDRESS, Var("gs"))), Var("y")));
    ASSERT_EQ(held.status, DBG_EVAL_OK);
    EXPECT_EQ(+held.r->address, u32(A_GS + 8));
    EXPECT_EQ(held.text, "(&gs)->y");
    EXPECT_EQ(Validate(Op(EXPR_OP_ARROW, Op(EXPR_OP_ADDRESS, Var("gs")), Var("y"))), DBG_VALID);
    Result d = Evaluate(Op(EXPR_OP_INDIRECT, Var("gp")));
    ASSERT_EQ(d.status, DBG_EVAL_OK);
    EXPECT_EQ(+d.r->address, u32(A_GARR));
    EXPECT_EQ(+d.r->extra, 8u);
    Result amp = Evaluate(Op(EXPR_OP_ADDRESS, Var("gl")));
    ASSERT_EQ(amp.status, DBG_EVAL_OK);
    // An address is a value result, kind 3: its bytes lie in the evaluator's memory and hold A_GL.
    // The type stays that of gl, and the one level makes it a pointer.
    EXPECT_EQ(+amp.r->kind, 3);
    EXPECT_EQ(+amp.r->levels, 1);
    EXPECT_EQ(amp.u(), u32(A_GL));
    EXPECT_EQ(amp.text, "&gl");
    // Dereferencing leads from the held value back to a debuggee address, so the result can be
    // read and updated like gl itself.
    Result back = Evaluate(Op(EXPR_OP_INDIRECT, Op(EXPR_OP_ADDRESS, Var("gl"))));
    ASSERT_EQ(back.status, DBG_EVAL_OK);
    EXPECT_EQ(+back.r->address, u32(A_GL));
    // Array and index may stand on either side, and a real index loses its fraction: 2.5 selects
    // element 2, at 2 * 4 = 8 bytes. A pointer gives the same element as the array it points to.
    Result e1 = Evaluate(Op(EXPR_OP_SUBSCRIPT, Var("garr"), Num(2)));
    Result e2 = Evaluate(Op(EXPR_OP_SUBSCRIPT, Num(2), Var("garr")));
    Result e3 = Evaluate(Op(EXPR_OP_SUBSCRIPT, Var("garr"), Real(2.5)));
    Result e4 = Evaluate(Op(EXPR_OP_SUBSCRIPT, Var("gp"), Num(2)));
    ASSERT_EQ(e1.status, DBG_EVAL_OK);
    EXPECT_EQ(+e1.r->address, u32(A_GARR + 8));
    EXPECT_EQ(+e2.r->address, u32(A_GARR + 8));
    EXPECT_EQ(+e3.r->address, u32(A_GARR + 8));
    EXPECT_EQ(+e4.r->address, u32(A_GARR + 8));
    // Through the address of the array: the start is the address held.
    Result e5 = Evaluate(Op(EXPR_OP_SUBSCRIPT, Op(EXPR_OP_ADDRESS, Var("garr")), Num(2)));
    ASSERT_EQ(e5.status, DBG_EVAL_OK);
    EXPECT_EQ(+e5.r->address, u32(A_GARR + 8));
    Result s = Evaluate(Op(EXPR_OP_DOT, Op(EXPR_OP_SUBSCRIPT, Var("gsa"), Num(1)), Var("x")));
    ASSERT_EQ(s.status, DBG_EVAL_OK);
    // x is the first member, so the offset of 12 is the size of one S.
    EXPECT_EQ(+s.r->address, u32(A_GSA + 12));
    Result ch = Evaluate(Op(EXPR_OP_SUBSCRIPT, Var("gstr"), Num(1)));
    ASSERT_EQ(ch.status, DBG_EVAL_OK);
    // The pointer is read first, then the index is added to the address it holds and not to the
    // address of gstr.
    EXPECT_EQ(+ch.r->address, u32(A_WORLD + 1));
}

TEST_F(Eval, AccessOperatorErrors) {
    struct Case {
        const char *label;
        std::function<ExprNode *()> make;
        // Validation tells the causes apart, whereas evaluation knows just two outcomes here: 34
        // for what is unsupported, which validation calls 4, and 33 for all the rest.
        u16 validate;
        u16 evaluate;
    } cases[] = {
        {"&register", [] { return Op(EXPR_OP_ADDRESS, Var("EAX")); }, 3, 33},
        {"&(a+b)", [] { return Op(EXPR_OP_ADDRESS, Op(EXPR_OP_PAREN, Op(EXPR_OP_ADD, Var("gl"), Num(1)))); }, 3, 33},
        {"*void*", [] { return Op(EXPR_OP_INDIRECT, Var("gvp")); }, 5, 33},
        {"*1", [] { return Op(EXPR_OP_INDIRECT, Num(1)); }, 5, 33},
        {"s.nomember", [] { return Op(EXPR_OP_DOT, Var("gs"), Var("nomember")); }, 3, 33},
        {"array->x", [] { return Op(EXPR_OP_ARROW, Var("gsa"), Var("x")); }, 5, 33},
        {"null[1]", [] { return Op(EXPR_OP_SUBSCRIPT, Var("gnull"), Num(1)); }, 2, 33},
        {"1?2:3", [] { return Op(EXPR_OP_CONDITIONAL, Num(1), Num(2)); }, 4, 34},
        {"1[2]", [] { return Op(EXPR_OP_SUBSCRIPT, Num(1), Num(2)); }, 4, 34},
        {"l.x", [] { return Op(EXPR_OP_DOT, Var("gl"), Var("x")); }, 5, 33},
        {".missing", [] { return Op(EXPR_OP_DOT, Var("gs"), nullptr); }, 7, 33},
    };
    for (auto &c : cases) {
        // Two separate trees, since each call frees its own.
        EXPECT_EQ(Validate(c.make()), c.validate) << c.label;
        EXPECT_EQ(Evaluate(c.make()).status, c.evaluate) << c.label;
    }
}

TEST_F(Eval, SelectorAndOffset) {
    // Bit 0x04 of 0x2B is clear: the offset is the address.
    Result flat = Evaluate(Op(EXPR_OP_SEGOFF, Num(0x2B), Num(0x100)));
    ASSERT_EQ(flat.status, DBG_EVAL_OK);
    // The selector takes no part in a flat address: 0x2B:0x100 is simply 0x100, held as a value
    // with one level.
    EXPECT_EQ(flat.u(), 0x100u);
    EXPECT_EQ(flat.code(), 0x82u);
    EXPECT_EQ(+flat.r->levels, 1);
    EXPECT_EQ(flat.text, "43:256");
    // 0x2F has it set: the host converts.
    Result ldt = Evaluate(Op(EXPR_OP_SEGOFF, Num(0x2F), Num(0x100)));
    ASSERT_EQ(ldt.status, DBG_EVAL_OK);
    // The address the host's conversion gives for this pair: 0x20000 + 0x2F00 + 0x100 = 0x23000.
    EXPECT_EQ(ldt.u(), 0x20000u + 0x2F * 0x100u + 0x100u);
}

TEST_F(Eval, ObjectModelOutcomes) {
    host.zub_answers = true;
    host.zub_symbol_flags = 0x01;   // an object whose address is unknown
    EXPECT_EQ(Evaluate(Var("gl")).status, DBG_EVAL_NO_OBJECT);
    // Bit 0x08 says that the object's address is known; only then do the other bits decide. 0x20
    // reports a changed object, 0x10 a failure, and 0x02 lets the evaluation go on. Without any
    // bit the variable is handled as an ordinary one.
    host.zub_symbol_flags = 0x01 | 0x08 | 0x20;
    EXPECT_EQ(Evaluate(Var("gl")).status, DBG_EVAL_OBJECT_CHANGED);
    host.zub_symbol_flags = 0x01 | 0x08 | 0x10;
    EXPECT_EQ(Evaluate(Var("gl")).status, DBG_EVAL_FAILED);
    host.zub_symbol_flags = 0x01 | 0x08 | 0x02;
    EXPECT_EQ(Evaluate(Var("gl")).status, DBG_EVAL_OK);
    host.zub_symbol_flags = 0;
    EXPECT_EQ(Evaluate(Var("gl")).status, DBG_EVAL_OK);
    // A check that tolerated a mismatch without knowing the object's address
    // no longer holds when the same tree is evaluated again.
    ExprNode *tree = Var("gl");
    host.zub_symbol_flags = 0x01 | 0x02;
    char *text = nullptr;
    EvalResultInfo *r = nullptr;
    // Called directly, not through Evaluate, because that would free the tree, and the second call
    // has to meet what the first one left in it.
    EXPECT_EQ(DbgEvaluateExpr(tree, CTX_FUNC, &r, &text, 0), DBG_EVAL_NO_OBJECT);
    host.zub_symbol_flags = 0x01 | 0x08;
    EXPECT_EQ(DbgEvaluateExpr(tree, CTX_FUNC, &r, &text, 0), DBG_EVAL_FAILED);
    EXPECT_EQ(r, nullptr);
    FreeTree(tree);
    // An object-model class without the host's services stays unreachable.
    host.zub_answers = false;
    // Placed after the services stop answering. The member has no fallback to a plain offset; the
    // result is a missing object.
    host.static_var(CTX_FILE, "gom", 0x300, user(T_OM));
    EXPECT_EQ(Evaluate(Op(EXPR_OP_DOT, Var("gom"), Var("a"))).status, DBG_EVAL_NO_OBJECT);
}

// ---- casts --------------------------------------------------------------------

TEST_F(Eval, CastTable) {
    struct Case {
        const char *label;
        std::function<ExprNode *()> make;
        u32 code;
        // Narrowing keeps the low bits: 300 is 0x12C and leaves 0x2C, or 44, and 70000 - 65536 is
        // 4464. Reals lose their fraction toward zero, so -2.9 becomes -2. Widening follows the
        // sign of the source: 0xF0 becomes 0xFFFFFFF0 through a signed char and stays 0xF0 through
        // an unsigned one. A pointer cast to long gives the address it holds.
        u32 value;
    } cases[] = {
        {"(char)300", [] { return Cast(prim(0x80), 0, Num(300)); }, 0x80, 44},
        {"(unsigned char)-1", [] { return Cast(prim(0x84), 0, Num(-1)); }, 0x84, 255},
        {"(short)70000", [] { return Cast(prim(0x81), 0, Num(70000)); }, 0x81, 4464},
        {"(long)2.9", [] { return Cast(prim(0x82), 0, Real(2.9)); }, 0x82, 2},
        {"(long)-2.9", [] { return Cast(prim(0x82), 0, Real(-2.9)); }, 0x82, 0xFFFFFFFE},
        {"(unsigned long)-1.0", [] { return Cast(prim(0x86), 0, Real(-1.0)); }, 0x86, 0xFFFFFFFF},
        {"(long)1e30", [] { return Cast(prim(0x82), 0, Real(1e30)); }, 0x82, 0xFFFFFFFF},
        {"(long)(signed char)", [] { return Cast(prim(0x82), 0, Cast(prim(0x80), 0, Num(0xF0))); }, 0x82, 0xFFFFFFF0},
        {"(long)(unsigned char)", [] { return Cast(prim(0x82), 0, Cast(prim(0x84), 0, Num(0xF0))); }, 0x82, 0xF0},
        {"(long)gp", [] { return Cast(prim(0x82), 0, Var("gp")); }, 0x82, A_GARR},
        {"(long)gstr", [] { return Cast(prim(0x82), 0, Var("gstr")); }, 0x82, A_WORLD},
        {"(char*)0x1000", [] { return Cast(prim(0x84), 1, Num(0x1000)); }, 0x84, 0x1000},
        {"(T)gl", [] { return Cast(user(T_TYPEDEF_T), 0, Var("gl")); }, T_TYPEDEF_T, 0xFFFFFFFF},
        {"(short)gbits", [] { return Cast(prim(0x81), 0, Var("gbits")); }, 0x81, 0xFFFD},
        {"(short)gubits", [] { return Cast(prim(0x81), 0, Var("gubits")); }, 0x81, 5},
        {"(long)EAX", [] { return Cast(prim(0x82), 0, Var("EAX")); }, 0x82, 0x12345678},
        {"(long)ST0", [] { return Cast(prim(0x82), 0, Var("ST0")); }, 0x82, 2},
        {"(long)gU", [] { return Cast(prim(0x82), 0, Var("gU")); }, 0x82, 3},
    };
    for (auto &c : cases) {
        Result r = Evaluate(c.make());
        // Ends the test at the first failing row, because the lines below read through the
        // result's record.
        ASSERT_EQ(r.status, DBG_EVAL_OK) << c.label;
        // A cast to a typedef keeps the typedef as the result's type, so (T)gl has T's own index
        // and not that of long.
        EXPECT_EQ(r.code(), c.code) << c.label;
        u32 v = 0;
        std::memcpy(&v, r.bytes(), r.r->extra < 4 ? r.r->extra : 4);
        EXPECT_EQ(v, c.value) << c.label;
    }
    Result dp = Evaluate(Cast(prim(0x89), 0, Var("gp")));
    // The address is converted as a number; its bits are not taken over as those of a double.
    EXPECT_EQ(dp.d(), double(A_GARR));
    // Without a pointer level, a structure is no possible target of a cast.
    EXPECT_EQ(Evaluate(Cast(user(T_S), 0, Num(1))).status, DBG_EVAL_UNSUPPORTED);
}

TEST_F(Eval, CastTexts) {
    Result p = Evaluate(Cast(prim(0x84), 1, Num(0x1000, "0x1000")));
    // The constant keeps the spelling it was entered with.
    EXPECT_EQ(p.text, "(unsigned char*)0x1000");
    EXPECT_EQ(+p.r->levels, 1);
    EXPECT_EQ(+p.r->extra, 4u);
    // A typedef is shown by the type it names, and gets no '*' without levels.
    EXPECT_EQ(Evaluate(Cast(user(T_TYPEDEF_T), 0, Var("gl"))).text, "(long)gl");
    EXPECT_EQ(Evaluate(Cast(user(T_S), 1, Var("gl"))).text, "(S*)gl");
    // One star is shown however many levels the cast has, so the text does not give the depth of
    // the pointer; the result's levels do.
    EXPECT_EQ(Evaluate(Cast(prim(0x82), 2, Var("gl"))).text, "(long*)gl");
}

TEST_F(Eval, PointerCastsInSixteenBitContexts) {
    host.location_type = 1;
    // In a 16-bit context a pointer is not turned into a long, though the same casts succeed in
    // the table of the 32-bit context.
    EXPECT_EQ(Evaluate(Cast(prim(0x82), 0, Var("gstr"))).status, DBG_EVAL_UNSUPPORTED);
    EXPECT_EQ(Evaluate(Cast(prim(0x82), 0, Var("gp"))).status, DBG_EVAL_UNSUPPORTED);
    Result r = Evaluate(Cast(prim(0x84), 1, Num(1000)));
    ASSERT_EQ(r.status, DBG_EVAL_OK);
    // The pointer made from the number has two bytes here instead of four, so just the low word of
    // the value counts.
    EXPECT_EQ(+r.r->extra, 2u);
    EXPECT_EQ(r.u() & 0xFFFF, 1000u);
}

// ---- type utilities ---------------------------------------------------------

TEST_F(Eval, TypeUtilities) {
    // The type functions take their context and its width from globals that an entry point
    // normally sets. Module type 2 stands for a 32-bit context and 1 for a 16-bit one.
    cev::pContext_Info = CTX_FUNC;
    cev::ModuleType = 2;
    cev::TI u2{1, T_U2};
    // The walk goes on through the typedefs until a type that is no typedef is reached, here
    // unsigned short.
    EXPECT_EQ(cev::GetDataType(u2).index, 0x85u);
    char *name = nullptr;
    ASSERT_EQ(cev::GetTypeName(u2, &name), 0);
    EXPECT_STREQ(name, "unsigned short");
    std::free(name);
    EXPECT_EQ(cev::GetTypeSize(cev::prim(0xA0)), 4u);
    // The far pointer is two bytes larger than the near one because of its selector: 4 + 2 in a
    // 32-bit context, 2 + 2 in a 16-bit one.
    EXPECT_EQ(cev::GetTypeSize(cev::prim(0xC0)), 6u);
    // A flat pointer record has no flag bits and is 4 bytes in a 32-bit context.
    EXPECT_EQ(cev::GetTypeSize(cev::TI{1, T_PLONG}), 4u);
    EXPECT_EQ(cev::GetTypeSize(cev::TI{1, T_SBITS}), 1u);
    cev::ModuleType = 1;
    EXPECT_EQ(cev::GetTypeSize(cev::prim(0xA0)), 2u);
    EXPECT_EQ(cev::GetTypeSize(cev::prim(0xC0)), 4u);
    // Back to 32 bits before the names are built and the later sizes are asked for.
    cev::ModuleType = 2;
    // Pointer to pointer to a structure.
    auto &pp = host.type(0x220, 25, 17);
    cev::TI ps{1, T_PS};
    // The type pointed to is stored at byte 5 of the record. It is itself a pointer to S, so the
    // name gets two stars.
    std::memcpy(&pp[5], &ps, 8);
    ASSERT_EQ(cev::GetTypeName(cev::TI{1, 0x220}, &name), 0);
    EXPECT_STREQ(name, "S**");
    // The name is allocated for the caller, who frees it before the variable is used for the next
    // one.
    std::free(name);
    ASSERT_EQ(cev::GetTypeName(cev::prim(0xC0), &name), 0);
    EXPECT_STREQ(name, "far char *");
    std::free(name);
    // 0x83 has no name. The call reports this by its return value, so there is nothing to free.
    EXPECT_NE(cev::GetTypeName(cev::prim(0x83), &name), 0);
    // wchar_t under double-byte support.
    auto &w = host.type(0x221, 35, 13);
    cev::TI us = cev::prim(0x85);
    // The record is one byte of tag, eight bytes of the underlying type and four bytes of the
    // name's address: 1 + 8 + 4 = 13. Both fields are unaligned, which is why they are copied
    // bytewise.
    std::memcpy(&w[1], &us, 8);
    const char *wn = host.name("wchar_t");
    std::memcpy(&w[9], &wn, 4);
    EXPECT_EQ(cev::GetDataType(cev::TI{1, 0x221}).index, 0x85u);
    cev::DbcsCp = 1;
    // The same record now resolves to 0x50 instead of the unsigned short below it. The name
    // wchar_t makes the difference, and only while double-byte support is on.
    EXPECT_EQ(cev::GetDataType(cev::TI{1, 0x221}).index, 0x50u);
    cev::DbcsCp = 0;
    // A cycle of typedefs ends.
    auto &c1 = host.type(0x222, 35, 13);
    cev::TI self{1, 0x222};
    // The typedef names itself. The walk has to give up after a while, and the size is then 0.
    std::memcpy(&c1[1], &self, 8);
    EXPECT_EQ(cev::GetTypeSize(self), 0u);
}

// ---- result records and queries ---------------------------------------------

class Tree : public Eval {
protected:
    // tr and root belong together: the queries take both, and root is built from tr. Root()
    // overwrites the two, so a test that calls it again must free the old root first; TearDown
    // frees the last one.
    TypeResultInfo tr{};
    TreeNodeInfo *root = nullptr;
    void Root(ExprNode *tree) {
        ASSERT_EQ(Validate(tree, &tr), DBG_VALID);
        ASSERT_EQ(DbgBuildRootNodeInfo(&tr, &root), DBG_ROOT_OK);
    }
    void TearDown() override {
        DbgFreeTreeNodeInfo(root);
        Eval::TearDown();
    }
    // Joins the two parallel arrays of a query into pairs of kind and representation, in the order
    // offered. current receives the index of the default within that list and not the
    // representation itself.
    std::vector<std::pair<u16, u16>> Pairs(const TreeNodeInfo *node, u16 *current = nullptr, std::string *name = nullptr) {
        u16 count = 0, cur = 0, *kinds = nullptr, *reps = nullptr;
        char *tn = nullptr;
        EXPECT_EQ(DbgQueryResultType(&tr, node, &count, &kinds, &reps, &cur, &tn), DBG_RESULT_TYPE_OK);
        std::vector<std::pair<u16, u16>> v;
        for (u16 i = 0; i < count; ++i) v.push_back({kinds[i], reps[i]});
        if (current) *current = cur;
        if (name) *name = tn ? tn : "<null>";
        return v;
    }
};

using P = std::vector<std::pair<u16, u16>>;

TEST_F(Tree, CharPointerCategory) {
    Root(Op(EXPR_OP_ADDRESS, Var("guc")));
    // The 9 is no valid index for three entries, so the 0 checked below must have been written by
    // the query.
    u16 cur = 9;
    // The numbers are those the formatter takes: 6 shows the string, 9 the address in hexadecimal
    // and 10 the address in decimal.
    EXPECT_EQ(Pairs(root, &cur), (P{{0, 6}, {1, 9}, {1, 10}}));
    EXPECT_EQ(cur, 0);
}

TEST_F(Tree, ArrayOfLongs) {
    Root(Var("garr"));
    u16 cur = 0;
    EXPECT_EQ(Pairs(root, &cur), (P{{3, 11}, {1, 9}, {1, 10}}));
    EXPECT_EQ(cur, 0);
    // lower starts at 9 so that a bound the query forgot to write would be noticed.
    u32 count = 0, lower = 9;
    ASSERT_EQ(DbgQueryArrayInfo(&tr, root, &count, &lower), DBG_ARRAY_INFO_OK);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(lower, 0u);
    TreeNodeInfo *e = nullptr;
    // Elements are numbered from 1, whatever the lower bound is. Number 3 lies behind two longs,
    // at offset 8, and its name is x[2]. Number 0 is refused.
    ASSERT_EQ(DbgQueryArrayElementInfo(&tr, root, 3, &e), DBG_ARRAY_ELEMENT_OK);
    EXPECT_EQ(+e->offset, 8u);
    EXPECT_EQ(+e->parent, root);
    EXPECT_STREQ(DbgArrayElementFullName(0, 0, "x", 3), "x[2]");
    DbgFreeTreeNodeInfo(e);
    EXPECT_EQ(DbgQueryArrayElementInfo(&tr, root, 0, &e), DBG_ARRAY_ELEMENT_FAILED);
    u32 n = 0;
    // An array is no structure, and the query says so by its status.
    EXPECT_EQ(DbgQueryStructInfo(&tr, root, &n), DBG_STRUCT_INFO_FAILED);
}

TEST_F(Tree, StructureMembers) {
    Root(Var("gs"));
    EXPECT_EQ(Pairs(root), (P{{2, 0}}));
    u32 count = 0;
    ASSERT_EQ(DbgQueryStructInfo(&tr, root, &count), DBG_STRUCT_INFO_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(+root->object_model, 0);
    TreeNodeInfo *m = nullptr;
    char *name = nullptr;
    // Members are numbered from 1 in the order of their declaration: x, c, y. Number 2 is c at
    // offset 4; 0 and 4 lie outside the three and are refused.
    ASSERT_EQ(DbgQueryStructElementInfo(&tr, root, 2, &m, &name), DBG_STRUCT_ELEMENT_OK);
    EXPECT_STREQ(name, "c");
    EXPECT_EQ(+m->offset, 4u);
    EXPECT_EQ(ti_index(m->type), 0x80u);
    DbgFreeTreeNodeInfo(m);
    EXPECT_EQ(DbgQueryStructElementInfo(&tr, root, 4, &m, &name), DBG_STRUCT_ELEMENT_FAILED);
    EXPECT_EQ(DbgQueryStructElementInfo(&tr, root, 0, &m, &name), DBG_STRUCT_ELEMENT_FAILED);
    EXPECT_STREQ(DbgStructElementFullName(0, 0, "gs", "c"), "gs.c");
    EXPECT_STREQ(DbgDerefPointerFullName(0, 0, "p"), "*p");
    // The parentheses keep the expression together when an operator is put in front of it or
    // behind it.
    EXPECT_STREQ(DbgMakeUnambiguousFullName("a+b"), "(a+b)");
    // A missing part gives a null name and not half of one.
    EXPECT_EQ(DbgStructElementFullName(0, 0, nullptr, "c"), nullptr);
}

TEST_F(Tree, ObjectModelClassNeedsBothFlagBits) {
    // Flags 2 alone do not make an object-model class; 2 and 4 do.
    auto &rec = host.types[T_S];
    // Changes the record in place, before the tree is validated, so the first query already sees
    // the flag.
    rec[1] = 2;
    Root(Var("gs"));
    u32 count = 0;
    ASSERT_EQ(DbgQueryStructInfo(&tr, root, &count), DBG_STRUCT_INFO_OK);
    EXPECT_EQ(+root->object_model, 0);
    rec[1] = 6;
    // The same node is queried again. The query reads the type record anew and writes its finding
    // into the node.
    ASSERT_EQ(DbgQueryStructInfo(&tr, root, &count), DBG_STRUCT_INFO_OK);
    EXPECT_EQ(+root->object_model, 1);
}

TEST_F(Tree, DefaultRepresentations) {
    Root(Var("guc"));
    u16 cur = 9;
    std::string name;
    // An unsigned char is shown as a character, in decimal or in hexadecimal, in this order, with
    // the first as default.
    EXPECT_EQ(Pairs(root, &cur, &name), (P{{0, 5}, {0, 2}, {0, 1}}));
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(name, "unsigned char");
    // Makes representation 1 the default of category 1. The index becomes 2 because 1 is the third
    // entry in the list 5, 2, 1.
    EXPECT_EQ(DbgSetDefaultRep(1, 1), DBG_DEFAULT_REP_OK);
    Pairs(root, &cur);
    EXPECT_EQ(cur, 2);
    // Restores the original default, which the runtime keeps beyond this test.
    EXPECT_EQ(DbgSetDefaultRep(1, 5), DBG_DEFAULT_REP_OK);
    // Category 4 offers 9 and 10 only, so 1 cannot become its default; a category 0 does not
    // exist.
    EXPECT_EQ(DbgSetDefaultRep(4, 1), DBG_DEFAULT_REP_FAILED);
    EXPECT_EQ(DbgSetDefaultRep(0, 1), DBG_DEFAULT_REP_FAILED);
}

TEST_F(Tree, CategoriesAndRepresentationLists) {
    u32 count = 0, *list = nullptr;
    EXPECT_EQ(DbgQueryTypes(&count, &list), DBG_TYPES_OK);
    ASSERT_EQ(count, 17u);
    // The list has 17 places, but just the first seven hold a category; the others are zero and
    // have to be skipped.
    for (u32 i = 0; i < 17; ++i) EXPECT_EQ(list[i], i < 7 ? i + 1 : 0);
    EXPECT_EQ(DbgQueryTypeRepresentations(0, &count, &list), DBG_REPS_FAILED);
    // A refused query also clears the count, so a caller who overlooks the status walks an empty
    // list.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DbgQueryTypeRepresentations(8, &count, &list), DBG_REPS_FAILED);
    // Indexed by category, with an empty entry for the missing category 0.
    const std::vector<u32> expected[] = {{}, {5, 2, 1}, {8, 1}, {2, 1}, {9, 10}, {6, 9, 10}, {11, 9, 10}, {6, 11, 9, 10}};
    for (u32 c = 1; c <= 7; ++c) {
        ASSERT_EQ(DbgQueryTypeRepresentations(c, &count, &list), DBG_REPS_OK);
        EXPECT_EQ(std::vector<u32>(list, list + count), expected[c]) << c;
    }
    // The result-type pairs of a character array follow the same order.
    Root(Var("gbuf"));
    EXPECT_EQ(Pairs(root), (P{{0, 6}, {3, 11}, {1, 9}, {1, 10}}));
}

TEST_F(Tree, OtherResultTypes) {
    Root(Var("genum"));
    EXPECT_EQ(Pairs(root), (P{{0, 2}, {0, 1}}));
    // Root() only overwrites the pointer, so the old node has to be freed here and at each later
    // change.
    DbgFreeTreeNodeInfo(root);
    Root(Var("gd"));
    std::string name;
    EXPECT_EQ(Pairs(root, nullptr, &name), (P{{0, 8}, {0, 1}}));
    EXPECT_EQ(name, "double");
    DbgFreeTreeNodeInfo(root);
    Root(Var("gsp"));
    EXPECT_EQ(Pairs(root, nullptr, &name), (P{{1, 9}, {1, 10}}));
    // The name of a pointer to a structure is built from the tag and a star.
    EXPECT_EQ(name, "S*");
    DbgFreeTreeNodeInfo(root);
    Root(Str("abc"));
    EXPECT_EQ(Pairs(root), (P{{0, 6}}));
}

TEST_F(Tree, StackItemAddress) {
    Result r = Evaluate(Var("gs"));
    TreeNodeInfo node = {};
    node.type = r.r->type;
    // The node stands for the member at offset 8; its address is that of the whole result plus the
    // offset.
    node.offset = 8;
    u32 addr = 0;
    _TYPE_INDEX t = {};
    EXPECT_EQ(DbgCalcStackItemAddress(0, r.r, &node, &addr, &t), DBG_STACK_ITEM_OK);
    EXPECT_EQ(addr, u32(A_GS + 8));
    Result v = Evaluate(Op(EXPR_OP_ADDRESS, Var("gs")));
    EXPECT_EQ(DbgCalcStackItemAddress(0, v.r, &node, &addr, &t), DBG_STACK_ITEM_OK);
    // The status is still success, so a caller has to recognize the missing address by its zero.
    EXPECT_EQ(addr, 0u);   // a value has no debuggee address
}

// ---- formatting -------------------------------------------------------------

TEST_F(Eval, FormatPrimitives) {
    struct Case {
        const char *label;
        std::function<ExprNode *()> make;
        u32 rep;
        u16 status;
        // Null where only the status is of interest: with 40 the representation does not suit the
        // type, and there is no text to compare.
        const char *text;
    } cases[] = {
        {"long -1 hex", [] { return Var("gl"); }, 1, 38, "0xFFFFFFFF"},
        {"long -1 dec", [] { return Var("gl"); }, 2, 38, "-1"},
        {"ulong dec", [] { return Var("gul"); }, 2, 38, "1"},
        {"uchar char", [] { return Cast(prim(0x84), 0, Num(65)); }, 5, 38, "'A'"},
        {"char newline", [] { return Cast(prim(0x80), 0, Num(10)); }, 5, 38, "'\\n'"},
        {"char quote", [] { return Cast(prim(0x80), 0, Num(34)); }, 5, 38, "'\\\"'"},
        {"char 0x01", [] { return Cast(prim(0x80), 0, Num(1)); }, 5, 38, "'\\x01'"},
        {"uchar dec", [] { return Var("guc"); }, 2, 38, "200"},
        {"char dec", [] { return Cast(prim(0x80), 0, Num(200)); }, 2, 38, "-56"},
        {"short hex", [] { return Cast(prim(0x81), 0, Num(-2)); }, 1, 38, "0xFFFE"},
        {"double float", [] { return Var("gd"); }, 8, 38, "1.5000000000000000e+00"},
        {"double hex", [] { return Var("gd"); }, 1, 38, "0x3FF8000000000000"},
        {"float float", [] { return Var("gf"); }, 8, 38, "1.50000000e+00"},
        {"float dec", [] { return Var("gf"); }, 2, 40, nullptr},
        {"long char", [] { return Var("gl"); }, 5, 40, nullptr},
        {"enum", [] { return Var("genum"); }, 2, 38, "2  /* green */"},
        {"bit field", [] { return Var("gbits"); }, 2, 38, "-3"},
        {"unsigned bit field", [] { return Var("gubits"); }, 2, 38, "5"},
        {"typedef", [] { return Var("gU"); }, 2, 38, "3"},
        {"register", [] { return Var("EAX"); }, 1, 38, "0x12345678"},
        {"float register", [] { return Var("ST0"); }, 8, 38, "2.5000000000000000000e+00"},
        {"small register", [] { return Var("F3"); }, 2, 38, "5"},
        {"constant", [] { return Num(-5); }, 2, 38, "-5"},
        {"zero", [] { return Num(0); }, 2, 38, "0"},
        {"long least", [] { return Cast(prim(0x82), 0, Num(INT32_MIN)); }, 2, 38, "-2147483648"},
        {"ulong most", [] { return Cast(prim(0x86), 0, Num(-1)); }, 2, 38, "4294967295"},
        {"short least", [] { return Cast(prim(0x81), 0, Num(-32768)); }, 2, 38, "-32768"},
        {"ushort most", [] { return Cast(prim(0x85), 0, Num(-1)); }, 2, 38, "65535"},
        {"uchar most", [] { return Cast(prim(0x84), 0, Num(-1)); }, 2, 38, "255"},
        {"char least", [] { return Cast(prim(0x80), 0, Num(128)); }, 2, 38, "-128"},
    };
    // The rows run through each type at its limits. The type decides how the same bytes are read:
    // 200 is -56 as a signed char, and -1 is 65535 as an unsigned short. Hexadecimal shows as many
    // digits as the type has bytes, so a short -2 is 0xFFFE, and a double shows its eight stored
    // bytes.
    for (auto &c : cases) {
        u16 st = 0;
        std::string t = Format(c.make(), c.rep, &st);
        EXPECT_EQ(st, c.status) << c.label;
        if (c.text) {
            EXPECT_EQ(t, c.text) << c.label;
        }
    }
}

TEST_F(Eval, FormatPointersAndStrings) {
    u16 st = 0;
    // Representation 6 follows the pointer, while 9 and 10 show the pointer itself: 0x10240 is
    // 66112.
    EXPECT_EQ(Format(Var("gstr"), 6, &st), "\"world\"");
    EXPECT_EQ(st, DBG_FORMAT_OK);
    EXPECT_EQ(Format(Var("gstr"), 9, &st), "0x00010240");
    EXPECT_EQ(Format(Var("gstr"), 10, &st), "66112");
    Format(Var("gnull"), 6, &st);
    // A null pointer has a status of its own, apart from that of an address that cannot be read.
    EXPECT_EQ(st, DBG_FORMAT_NULL_STRING);
    EXPECT_EQ(Format(Var("gbuf"), 6, &st), "\"hello\"");
    EXPECT_EQ(Format(Str("a\"b"), 6, &st), "\"a\\\"b\"");
    EXPECT_EQ(Format(Var("gsp"), 9, &st), "0x00010200");
    // A pointer is not offered in plain decimal, representation 2; its decimal form is 10.
    Format(Var("gstr"), 2, &st);
    EXPECT_EQ(st, DBG_FORMAT_BAD_REP);
    // A 1000-character string is read in two chunks.
    std::string s = Format(Var("gls"), 6, &st);
    EXPECT_EQ(st, DBG_FORMAT_OK);
    EXPECT_EQ(s, "\"" + std::string(1000, 'x') + "\"");
    // A string running to the end of readable memory shows what was read.
    host.put32(A_GLS, MEM_BASE + MEM_SIZE - 3);
    host.put(MEM_BASE + MEM_SIZE - 3, "abc", 3);
    EXPECT_EQ(Format(Var("gls"), 6, &st), "\"abc\"");
    // Here not even the first byte can be read, so there is nothing to show and the formatting
    // fails.
    host.put32(A_GLS, 0x100);   // unreadable
    Format(Var("gls"), 6, &st);
    EXPECT_EQ(st, DBG_FORMAT_FAILED);
}

TEST_F(Eval, FormatSixteenBitPointers) {
    host.location_type = 1;
    host.static_var(CTX_FILE, "gfar", 0x270, prim(0xC0));
    // The low word is the offset 0x0034 and the high word the selector 0x0012. They are shown
    // selector first, and in decimal as 18:52.
    host.put32(0x10270, 0x00120034);
    u16 st = 0;
    EXPECT_EQ(Format(Var("gfar"), 9, &st), "0x0012:0x0034");
    EXPECT_EQ(st, DBG_FORMAT_OK);
    EXPECT_EQ(Format(Var("gfar"), 10, &st), "18:52");
}

TEST_F(Eval, FormatUnreadable) {
    u16 st = 0;
    Result r = Evaluate(Var("gl"));
    // Moves the finished result to an address outside memory. Evaluation has not kept the value;
    // the formatter reads it when it is asked to.
    r.r->address = 0x100;
    TreeNodeInfo node = {};
    node.type = r.r->type;
    // Starts as a pointer that is not null, so that the check below shows the formatter cleared it
    // on failure.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(DbgFormatTreeValue(&node, 2, r.r, &text), DBG_FORMAT_UNREADABLE);
    EXPECT_EQ(text, nullptr);
    host.registers[R_EAX].status = 12;
    Format(Var("EAX"), 1, &st);
    EXPECT_EQ(st, DBG_FORMAT_NO_REGISTER);
    host.registers[R_EAX].status = 10;
    EXPECT_EQ(Format(Var("EAX"), 1, &st), "0x00000000");
}

TEST_F(Eval, DisplayOfLongStringsStaysInItsBuffer) {
    // Every byte takes four characters; the text must end properly inside
    // the 65535-byte display whatever the length.
    for (u32 n : {16380u, 16381u, 16383u, 20000u}) {
        std::vector<u8> bytes(n, 0x01);
        // Filled with a character other than zero, so that the end strlen finds was written by the
        // function.
        std::vector<char> out(65535, '#');
        cev::MakeString(bytes.data(), n, out.data(), 65535);
        size_t len = std::strlen(out.data());
        EXPECT_LT(len, 65535u) << n;
        EXPECT_EQ(out[len - 1], '"') << n;
    }
    // Double-byte pairs, then a lead byte before the end: its escape is the
    // longest piece and must still leave room for the quote.
    cev::DBCSTable[0x81] = 1;
    for (u32 pairs : {32763u, 32764u, 32765u}) {
        // Each pair takes two characters, so 32763 pairs fill 65526 of the 65535 places. The lone
        // lead byte then meets the end of the buffer, a little closer with each further pair.
        std::vector<u8> bytes;
        for (u32 i = 0; i < pairs; ++i) { bytes.push_back(0x81); bytes.push_back('A'); }
        bytes.push_back(0x81);
        std::vector<char> out(65535, '#');
        cev::MakeDBString(bytes.data(), static_cast<u32>(bytes.size()), out.data(), 65535, 1);
        size_t len = std::strlen(out.data());
        EXPECT_LT(len, 65535u) << pairs;
        EXPECT_EQ(out[len - 1], '"') << pairs;
    }
    cev::DBCSTable[0x81] = 0;
}

TEST_F(Eval, DoubleByteStrings) {
    setenv("DEBUGDBCS", "1", 1);
    Init();
    // The initialization has already taken the setting over, so the variable can go at once. The
    // next test's SetUp then starts without double-byte support.
    unsetenv("DEBUGDBCS");
    // A narrow literal keeps a lead byte with its partner.
    EXPECT_EQ(Evaluate(Str("a\x81\x40" "b")).text, "\"a\x81\x40" "b\"");
    // A wide literal: its characters as multibyte text, with the L prefix.
    ExprNode *w = Str("");
    std::free(w->Operand->Value);
    const u16 chars[] = {'h', 0x8140, 'i', 0};
    // Taken from malloc because FreeTree releases the value along with the node.
    w->Operand->Value = static_cast<char *>(std::malloc(sizeof chars));
    std::memcpy(w->Operand->Value, chars, sizeof chars);
    w->Operand->DataType = EXPR_DATA_WSTRING;
    Result r = Evaluate(w);
    ASSERT_EQ(r.status, DBG_EVAL_OK);
    EXPECT_EQ(r.code(), 0x50u);
    // Three characters of two bytes each, without the terminating zero.
    EXPECT_EQ(+r.r->extra, 6u);
    // The wide character 0x8140 is written as its two bytes, lead byte first.
    EXPECT_EQ(r.text, "L\"h\x81\x40i\"");
    TreeNodeInfo node = {};
    node.type = r.r->type;
    node.levels = r.r->levels;
    // Marks the result as a string literal for the formatter, which is given a node made by hand.
    r.r->display = 3;
    char *text = nullptr;
    ASSERT_EQ(DbgFormatTreeValue(&node, 6, r.r, &text), DBG_FORMAT_OK);
    EXPECT_STREQ(text, "L\"h\x81\x40i\"");
    // A debuggee string with a lead byte at its end.
    host.put(A_WORLD, "ab\x81", 4);
    u16 st = 0;
    EXPECT_EQ(Format(Var("gstr"), 6, &st), "\"ab\\x81\\x00\"");
}

// ---- update -------------------------------------------------------------------

class Update : public Eval {
protected:
    // Evaluates the target, then updates it through a node made by hand. A failed evaluation
    // answers 1000 plus its status, which cannot be mistaken for a status of the update. levels of
    // 0xFFFF takes over the levels of the result.
    u16 Set(ExprNode *tree, u32 rep, const char *text, u32 byte_order = 0, u32 offset = 0, u16 levels = 0xFFFF) {
        Result r = Evaluate(tree, CTX_FUNC, byte_order);
        if (r.status != DBG_EVAL_OK) return 1000 + r.status;
        TreeNodeInfo node = {};
        node.type = r.r->type;
        node.levels = levels == 0xFFFF ? r.r->levels : levels;
        node.offset = offset;
        return DbgUpdateTreeValue(CTX_FUNC, r.r, &node, rep, text);
    }
};

TEST_F(Update, Integers) {
    EXPECT_EQ(Set(Var("gl"), 2, "0x10"), DBG_UPDATE_OK);
    EXPECT_EQ(std::memcmp(host.at(A_GL), "\x10\0\0\0", 4), 0);
    // The update has no byte order of its own; it uses the one recorded in the result when the
    // target was evaluated.
    EXPECT_EQ(Set(Var("gl"), 2, "0x10", 1), DBG_UPDATE_OK);
    EXPECT_EQ(std::memcmp(host.at(A_GL), "\0\0\0\x10", 4), 0);
    // An integer that is too large is cut to its size without an error: 300 leaves 44. Just the
    // one byte is written, so guc2 behind it keeps its 100.
    EXPECT_EQ(Set(Var("guc"), 2, "300"), DBG_UPDATE_OK);
    EXPECT_EQ(host.at(A_GUC)[0], 44);
    EXPECT_EQ(host.at(A_GUC2)[0], 100);   // neighbour untouched
    EXPECT_EQ(Set(Var("genum"), 2, "7"), DBG_UPDATE_OK);
    EXPECT_EQ(host.get32(A_GENUM), 7u);
    EXPECT_EQ(Set(Var("gU"), 2, "-1"), DBG_UPDATE_OK);
    EXPECT_EQ(host.at(A_GU)[0], 0xFF);
    // The typedef is an unsigned short, so two bytes become 0xFF and the third is left alone.
    EXPECT_EQ(host.at(A_GU)[2], 0);
    // The new value is itself an expression. An unknown name and an incomplete text are both bad
    // values.
    EXPECT_EQ(Set(Var("gl"), 2, "nosuch"), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(Set(Var("gl"), 2, "1 +"), DBG_UPDATE_BAD_VALUE);
}

TEST_F(Update, StructureMemberThroughItsNode) {
    TypeResultInfo tr{};
    ASSERT_EQ(Validate(Var("gs"), &tr), DBG_VALID);
    TreeNodeInfo *root = nullptr, *member = nullptr;
    ASSERT_EQ(DbgBuildRootNodeInfo(&tr, &root), DBG_ROOT_OK);
    char *name = nullptr;
    // Number 3 is y. Its node supplies the offset 8 and the type, while the result supplies the
    // address of the whole structure.
    ASSERT_EQ(DbgQueryStructElementInfo(&tr, root, 3, &member, &name), DBG_STRUCT_ELEMENT_OK);
    Result r = Evaluate(Var("gs"));
    EXPECT_EQ(DbgUpdateTreeValue(CTX_FUNC, r.r, member, 2, "99"), DBG_UPDATE_OK);
    EXPECT_EQ(host.get32(A_GS + 8), 99u);
    EXPECT_EQ(host.get32(A_GS), 5u);
    char *text = nullptr;
    // Uses the old result once more. The new value appears because the formatter reads the memory
    // again.
    EXPECT_EQ(DbgFormatTreeValue(member, 2, r.r, &text), DBG_FORMAT_OK);
    EXPECT_STREQ(text, "99");
    DbgFreeTreeNodeInfo(member);
    DbgFreeTreeNodeInfo(root);
}

TEST_F(Update, CharacterArrays) {
    EXPECT_EQ(Set(Var("gbuf"), 6, "\"hi\""), DBG_UPDATE_OK);
    // Writes the two characters and the zero and nothing behind them, so the rest of hello is
    // still there after the zero.
    EXPECT_EQ(std::memcmp(host.at(A_GBUF), "hi\0lo", 6), 0);
    EXPECT_EQ(Set(Var("gbuf"), 6, "5"), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(Set(Var("gbuf"), 2, "\"hi\""), DBG_UPDATE_NOT_POSSIBLE);
    // Seven characters and the NUL fill the array; one more does not fit.
    EXPECT_EQ(Set(Var("gbuf"), 6, "\"abcdefg\""), DBG_UPDATE_OK);
    // The count of writes and a copy of the memory are taken first, to show that a string too long
    // is refused before any byte is written.
    u32 writes = host.writes;
    std::vector<u8> before(host.at(A_GBUF), host.at(A_GBUF) + 16);
    EXPECT_EQ(Set(Var("gbuf"), 6, "\"abcdefgh\""), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(host.writes, writes);
    EXPECT_EQ(std::vector<u8>(host.at(A_GBUF), host.at(A_GBUF) + 16), before);
}

TEST_F(Update, CharacterPointers) {
    // With the string representation the text goes where the pointer leads, and the pointer keeps
    // its value. With representation 9 the pointer itself is changed.
    EXPECT_EQ(Set(Var("gstr"), 6, "\"new\""), DBG_UPDATE_OK);
    EXPECT_EQ(std::memcmp(host.at(A_WORLD), "new\0d", 5), 0);
    EXPECT_EQ(host.get32(A_GSTR), u32(A_WORLD));
    EXPECT_EQ(Set(Var("gstr"), 9, "0x1000"), DBG_UPDATE_OK);
    EXPECT_EQ(host.get32(A_GSTR), 0x1000u);
    EXPECT_EQ(Set(Var("gp"), 9, "65792"), DBG_UPDATE_OK);
    EXPECT_EQ(host.get32(A_GP), 65792u);
    // A null pointer leads to no place for the string.
    EXPECT_EQ(Set(Var("gnull"), 6, "\"x\""), DBG_UPDATE_FAILED);
}

TEST_F(Update, BitFields) {
    // The field has three bits and a sign, so it holds -4 to 3. Unlike a whole integer, a value
    // outside is refused and not cut.
    EXPECT_EQ(Set(Var("gbits"), 2, "4"), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(Set(Var("gbits"), 2, "-5"), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(Set(Var("gbits"), 2, "-4"), DBG_UPDATE_OK);   // the field's lowest value
    // The field starts at bit 2. As three bits, -4 is 100, which reads as 4 without its sign.
    EXPECT_EQ((host.at(A_GBITS)[0] >> 2) & 7, 4);
    host.at(A_GBITS)[0] = 0xE3;   // bits around the field set
    EXPECT_EQ(Set(Var("gbits"), 2, "-3"), DBG_UPDATE_OK);
    // -3 is 101 in three bits, or 5. Moved to bit 2 it is 0x14, so the byte becomes 0xF7 and the
    // bits around the field stay set.
    EXPECT_EQ(host.at(A_GBITS)[0], (0xE3 & ~0x1C) | (5 << 2));
    EXPECT_EQ(Set(Var("gubits"), 2, "7"), DBG_UPDATE_OK);
    EXPECT_EQ((host.at(A_GUBITS)[0] >> 2) & 7, 7);
    // Without a sign the range is 0 to 7.
    EXPECT_EQ(Set(Var("gubits"), 2, "8"), DBG_UPDATE_BAD_VALUE);
}

TEST_F(Update, Registers) {
    EXPECT_EQ(Set(Var("EAX"), 6, "1"), DBG_UPDATE_NOT_POSSIBLE);
    // Leaves a byte behind the register's two. The check below expects it to be cleared, so the
    // host gets a value without remains.
    host.registers[R_AX].value[2] = 0x77;
    // Only the low 16 bits fit: 0x2345 is kept, its low byte first.
    EXPECT_EQ(Set(Var("AX"), 2, "0x12345"), DBG_UPDATE_OK);
    EXPECT_EQ(host.registers[R_AX].value[0], 0x45);
    EXPECT_EQ(host.registers[R_AX].value[1], 0x23);
    EXPECT_EQ(host.registers[R_AX].value[2], 0);
    EXPECT_EQ(Set(Var("EAX"), 2, "-2"), DBG_UPDATE_OK);
    u32 eax = 0;
    std::memcpy(&eax, host.registers[R_EAX].value, 4);
    EXPECT_EQ(eax, 0xFFFFFFFEu);
    // A register of 1 to 7 bits gets the value in the top bits of its byte.
    EXPECT_EQ(Set(Var("F3"), 2, "3"), DBG_UPDATE_OK);
    // The register has three bits, so the value moves up by 8 - 3 = 5 places.
    EXPECT_EQ(host.registers[R_F3].value[0], 3 << 5);
    EXPECT_EQ(Set(Var("ST0"), 8, "4"), DBG_UPDATE_OK);
    // Set to zero first because the register supplies ten bytes and a long double takes up more.
    long double x = 0;
    std::memcpy(&x, host.registers[R_ST0].value, 10);
    EXPECT_EQ(x, 4.0L);
}

TEST_F(Update, ValueResults) {
    // A literal exists in the evaluator only, so there is no place in the debuggee that could take
    // the new text.
    EXPECT_EQ(Set(Str("abc"), 2, "\"x\""), DBG_UPDATE_NOT_POSSIBLE);
    EXPECT_EQ(Set(Str("abc"), 6, "\"x\""), DBG_UPDATE_NOT_POSSIBLE);
    // The address of an array holds the target: the string goes there.
    EXPECT_EQ(Set(Op(EXPR_OP_ADDRESS, Var("gbuf")), 6, "\"ok\""), DBG_UPDATE_OK);
    EXPECT_EQ(std::memcmp(host.at(A_GBUF), "ok\0", 3), 0);
    // The cast holds the address A_WORLD, and a character pointer made this way is followed like a
    // pointer variable.
    EXPECT_EQ(Set(Cast(prim(0x84), 1, Num(A_WORLD)), 6, "\"yes\""), DBG_UPDATE_OK);
    EXPECT_EQ(std::memcmp(host.at(A_WORLD), "yes\0", 4), 0);
    EXPECT_EQ(Set(Op(EXPR_OP_ADDRESS, Var("gbuf")), 6, "5"), DBG_UPDATE_BAD_VALUE);
}

TEST_F(Update, KeepsTheHostsResultText) {
    char *text = nullptr;
    EvalResultInfo *r = nullptr;
    ExprNode *tree = Var("gl");
    // Called directly because Evaluate copies the text and would not notice a change. The update
    // has to evaluate the 5 itself, and the text the host still holds must survive that.
    ASSERT_EQ(DbgEvaluateExpr(tree, CTX_FUNC, &r, &text, 0), DBG_EVAL_OK);
    FreeTree(tree);
    TreeNodeInfo node = {};
    node.type = r->type;
    EXPECT_EQ(DbgUpdateTreeValue(CTX_FUNC, r, &node, 2, "5"), DBG_UPDATE_OK);
    EXPECT_STREQ(text, "gl");
    DbgFreeEvalResultInfo(r);
}

}  // namespace

// The evaluator library exports an entry named "main" for its host; this
// program defines its own so that the linker does not take the library's.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Runs with this program's own entry; the runtime's is linked in under the name ceval_main.
    return RUN_ALL_TESTS();
}
