// Result trees, formatting in each representation, and updates.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cxhost.hpp"
#include "../shared/tempdir.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

using cppeval::EvalResultInfo;
using cppeval::TreeNodeInfo;
using cppeval::TypeResultInfo;

// Fixture that plants typed variables in a simulated debuggee and takes an expression through to a
// result tree. SetUp describes types and symbols to the host h, writes their bytes, and ties each
// expression text to a small code generator. Tests then call eval() to get a root node, read it
// with format() or change it with update(), and hand everything back with done(). Addresses follow
// one pattern: a static at offset 0x130 of segment 1 has its bytes at 0x10130.
class TreeTest : public World {
protected:
    // World::SetUp must run first, since the rest adds to the host state it prepares. Type numbers
    // have to stay unique across the fixture and the tests: 110 to 119 are taken here, while
    // individual tests add 120 and 130 to 134.
    void SetUp() override {
        World::SetUp();
        release();
        // Adds a file-scope static named n, in segment 1 at offset off, with type t. The symbol
        // carries no value; bytes are poked separately at 0x10000 + off.
        auto stat = [&](const char *n, u32 off, TI t) {
            h.var(CTX_FILE, n, Rec(ST_STATIC).ptr(h.name(n)).u32_(1).u32_(off).ti(t).ptr(nullptr).ptr(nullptr));
        };
        h.type(110, Rec(K_BITS).u32_(0).u8_(2).u32_(3));        // signed 3 bits from bit 2
        h.type(111, Rec(K_BITS).u32_(0x08).u8_(6).u32_(3));     // unsigned 3 bits from bit 6
        h.type(112, Rec(K_POINTER).u32_(1).ti(prim(P_CHAR)));
        stat("ch", 0x130, prim(P_CHAR));
        stat("sh", 0x134, prim(P_SHORT));
        // class Bits { long s : 3 (from bit 2); unsigned u : 3 (from bit 6); }
        h.type(114, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(110)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("s")));
        // Field u covers bits 6 to 8, so it crosses from the first byte of the object into the
        // second. Reads and updates of it must handle both bytes.
        h.type(115, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(111)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("u")));
        // The member list must exist under its own type number because the class record refers to
        // it by number. Its two entries match the count of 2 in the class record.
        h.type_list(116, {user(114), user(115)});
        h.type(113, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(2).ti(user(116)).ptr(h.name("Bits")).ptr(nullptr).ptr(nullptr));
        h.type_name(CTX_FILE, "Bits", user(113));
        stat("bits", 0x140, user(113));
        stat("nul", 0x148, user(112));
        stat("cp", 0x14C, user(112));
        // cp points at 0x10300, the same characters the variable name shows as "hello", so cp+1
        // should show "ello".
        h.poke32(0x1014C, 0x10300);
        h.type(117, Rec(K_POINTER).u32_(2).ti(prim(P_LONG)));  // a 16:16 pointer
        stat("fp", 0x150, user(117));
        h.type(118, Rec(K_TYPEDEF).ti(prim(P_USHORT)).ptr(h.name("wchar_t")));
        h.type(119, Rec(K_POINTER).u32_(1).ti(user(118)));
        stat("ws", 0x154, user(119));
        h.poke32(0x10154, 0x10380);
        // Wide text "hi": two bytes a character, low byte first, then a two-byte zero. Read as
        // narrow characters it ends after the h, which one test relies on.
        h.poke(0x10380, "h\0i\0\0\0", 6);
        // The offset is in the low half and the selector in the high half, so this value is
        // expected to print as 0x0017:0x0004.
        h.poke32(0x10150, 0x00170004);
        h.poke(0x10130, "\x0A", 1);
        h.poke(0x10134, "\xFF\xFF", 2);
        // The bytes FF 00 form the word 0x00FF. Bits 2 to 4 are 111, which is -1 for the signed s;
        // bits 6 to 8 are 011, which is 3 for the unsigned u.
        h.poke(0x10140, "\xFF\x00", 2);
        // Each plain variable name becomes an expression that loads the file-scope symbol and
        // returns its type. The lambda takes n by value because it runs later, during eval(), when
        // the loop variable is gone.
        for (const char *n : {"g", "pt", "buf", "name", "color", "d", "ch", "sh", "bits", "nul", "pp", "fp", "ws"})
            program(n, [n](bool) {
                SymbolItem *s = symFindVar(n, scopeFilescope());
                genLoad(s);
                return s ? s->type : nullptr;
            });
        // r is looked up from the current starting scope instead of file scope, and its type is
        // given as text. Its value lives in a register, as the update test checks through
        // h.registers.
        program("r", [](bool) {
            genLoad(symFindVar("r", cx.scope_start));
            return "Ui";
        });
        // Yields a computed constant with no storage behind it. It serves both as replacement text
        // for updates and as a result that cannot itself be updated.
        program("1+2", [](bool) {
            genLoadIntegralConstant(1, nullptr, 1, 4);
            genLoadIntegralConstant(2, nullptr, 1, 4);
            genAdd();
            return "i";
        });
        // Constants used as replacement texts, mainly at the limits of the three-bit fields: 3 and
        // -4 are the signed extremes, 7 is the unsigned maximum, and 4 and 8 lie one above each
        // range.
        for (int v : {3, 4, -4, 7, 8})
            program(std::to_string(v), [v](bool) {
                genLoadIntegralConstant(static_cast<u32>(v), nullptr, 1, 4);
                return "i";
            });
        program("\"xy\"", [](bool) { genString("xy"); return "Uc"; });
        // Pointer arithmetic leaves an address held as an immediate value, not a variable in
        // memory. The type of cp is returned, so the sum is still a character pointer.
        program("cp+1", [](bool) {
            SymbolItem *s = symFindVar("cp", scopeFilescope());
            genLoad(s);
            genLoadIntegralConstant(1, nullptr, 1, 4);
            genPointerAdd();
            return s ? s->type : nullptr;
        });
    }
    // Fetches an evaluator function by its slot number. The function type F and the number i must
    // belong together, as in FormatTreeValueFn with 18.
    template <typename F>
    F slot(unsigned i) { return engine->slot<F>(i); }

    // The four objects one evaluation produces, in the order they are made. They start out null,
    // so a test can check root after a failed step; done() releases them.
    struct Result {
        ExprIntRep *form = nullptr;
        TypeResultInfo *tr = nullptr;
        EvalResultInfo *er = nullptr;
        TreeNodeInfo *root = nullptr;
    };
    // Runs the whole chain: build the expression (slot 0), validate it (3), evaluate it (16) and
    // build the root node (6). The expected success statuses are 2, 32 and 14. The checks do not
    // stop the test, so a caller that depends on root must assert it. A nonzero order asks for the
    // other byte order in the result.
    Result eval(const char *text, u32 order = 0) {
        Result r;
        char *etext = nullptr;
        slot<BuildExprIntRepFn>(0)(text, 0, &r.form);
        EXPECT_EQ(slot<ValidateExprFn>(3)(r.form, CTX_FUNC, &r.tr), 2) << text;
        EXPECT_EQ(slot<EvaluateExprFn>(16)(r.form, CTX_FUNC, &r.er, &etext, order), 32) << text;
        // Without an evaluation result there is nothing to build a tree from, so root stays null.
        if (r.er) { EXPECT_EQ(slot<BuildRootNodeInfoFn>(6)(r.er, &r.root), 14); }
        return r;
    }
    // Releases in the reverse of the order of creation, tree first and expression last, because
    // later objects are built from earlier ones. Child nodes a test has queried are not covered
    // and are freed by the test itself.
    void done(Result &r) {
        slot<FreeTreeNodeInfoFn>(7)(r.root);
        slot<FreeEvalResultInfoFn>(17)(r.er);
        slot<FreeTypeResultInfoFn>(4)(r.tr);
        slot<FreeExprIntRepFn>(2)(r.form);
    }
    // Returns the formatted text on status 38, otherwise "status N", so tables of cases can state
    // successes and refusals in one string column. The optional status pointer receives the raw
    // code as well.
    std::string format(Result &r, TreeNodeInfo *node, u32 rep, u16 *status = nullptr) {
        char *text = nullptr;
        u16 st = slot<FormatTreeValueFn>(18)(node, rep, r.er, &text);
        if (status) *status = st;
        return st == 38 && text ? text : "status " + std::to_string(st);
    }
    // Evaluates text in the function's context and stores the value in the node's place. In these
    // tests 46 means stored, 47 a replacement that was refused, 48 a failed write and 49 a target
    // that cannot be updated.
    u16 update(Result &r, TreeNodeInfo *node, u32 rep, const char *text) {
        return slot<UpdateTreeValueFn>(19)(CTX_FUNC, r.er, node, rep, text);
    }
};

TEST_F(TreeTest, PrimitivesInEachRepresentation) {
    // The same variable under different representation numbers: g is 0x0000002A in 1 and 42 in 2.
    // Hexadecimal width follows the size of the type, hence 0x0A for one byte. The last two rows
    // are refusals: a float form for an integer gives 40, and the string form of a null pointer
    // gives 42.
    struct { const char *var; u32 rep; const char *text; } cases[] = {
        {"g", 1, "0x0000002A"}, {"g", 2, "42"}, {"ch", 5, "'\\n'"}, {"ch", 2, "10"}, {"ch", 1, "0x0A"},
        {"sh", 1, "0xFFFF"}, {"sh", 2, "-1"}, {"d", 8, "2.5000000000000000e+00"}, {"d", 1, "0x4004000000000000"},
        {"color", 2, "5  /* BLUE */"}, {"name", 9, "0x00010300"}, {"name", 10, "66304"}, {"name", 6, "\"hello\""},
        {"r", 1, "0x00001234"}, {"fp", 9, "0x0017:0x0004"}, {"fp", 10, "23:4"}, {"g", 8, "status 40"}, {"nul", 6, "status 42"}};
    for (const auto &c : cases) {
        Result r = eval(c.var);
        ASSERT_NE(r.root, nullptr) << c.var;
        EXPECT_EQ(format(r, r.root, c.rep), c.text) << c.var << " in " << c.rep;
        done(r);
    }
    // A byte above 0x7F that has no printable form: the character form escapes it, and the decimal
    // form shows it as signed, 0xC8 = 200 - 256 = -56.
    h.poke(0x10130, "\xC8", 1);
    Result r = eval("ch");
    EXPECT_EQ(format(r, r.root, 5), "'\\xC8'");
    EXPECT_EQ(format(r, r.root, 2), "-56");
    done(r);
}

TEST_F(TreeTest, RepresentationsOffered) {
    // Expected representations in the order offered, with the kind of each. The last column is an
    // index into that list, not a representation number: for buf it is 1, which selects reps[1] =
    // 6, the string form, ahead of the whole-array form 11.
    struct { const char *var; u16 count; u16 reps[4]; u16 kinds[4]; u16 current; } cases[] = {
        {"g", 2, {2, 1}, {0, 0}, 0}, {"ch", 3, {5, 2, 1}, {0, 0, 0}, 0}, {"d", 2, {8, 1}, {0, 0}, 0},
        {"name", 3, {6, 9, 10}, {0, 1, 1}, 0}, {"pp", 2, {9, 10}, {1, 1}, 0}, {"pt", 1, {0}, {4}, 0},
        {"buf", 4, {11, 6, 9, 10}, {3, 0, 1, 1}, 1}, {"color", 2, {2, 1}, {0, 0}, 0}};
    for (const auto &c : cases) {
        Result r = eval(c.var);
        // current starts at 9, a value no row expects, so a call that leaves it unset is noticed.
        u16 count = 0, *kinds = nullptr, *reps = nullptr, current = 9;
        char *name = nullptr;
        ASSERT_EQ(slot<QueryResultTypeFn>(8)(r.er, r.root, &count, &kinds, &reps, &current, &name), 16) << c.var;
        EXPECT_EQ(count, c.count) << c.var;
        // Bounded by both counts: a wrong count is reported without stopping the test, and neither
        // the returned lists nor the table row may then be read past their ends.
        for (u16 i = 0; i < count && i < c.count; ++i) {
            EXPECT_EQ(reps[i], c.reps[i]) << c.var << i;
            EXPECT_EQ(kinds[i], c.kinds[i]) << c.var << i;
        }
        EXPECT_EQ(current, c.current) << c.var;
        std::free(name);
        done(r);
    }
}

TEST_F(TreeTest, ArraysFromTheirTypeText) {
    // An array of 3 arrays of 4 longs at 0x10400, presented as a whole.
    EvalResultInfo er{};
    // The nesting is carried in the type text, outermost dimension first. The result is filled in
    // by hand, so no expression has to be evaluated.
    er.mangled = const_cast<char *>("A3_A4_i");
    er.array = 1;
    er.type_index = P_LONG;
    er.location = LOC_MEMORY;
    er.address = 0x10400;
    er.status = 32;
    ScopeRecord scope{};
    scope.context = CTX_FUNC;
    er.scope = &scope;
    // Each cell holds its own running number, so the value read reveals which cell was reached:
    // [1][2] is 1 * 4 + 2 = 6.
    for (u32 k = 0; k < 12; ++k) h.poke32(0x10400 + 4 * k, k);
    TreeNodeInfo *root = nullptr;
    ASSERT_EQ(DbgBuildRootNodeInfo(&er, &root), 14);
    u16 count = 0, *kinds, *reps, cur;
    ASSERT_EQ(DbgQueryResultType(&er, root, &count, &kinds, &reps, &cur, nullptr), 16);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(reps[0], 11);
    EXPECT_EQ(kinds[0], 3);
    // lower starts at 9 so that the expected lower bound of 0 must really have been written.
    u32 n = 0, lower = 9;
    EXPECT_EQ(DbgQueryArrayInfo(&er, root, &n, &lower), 20);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(lower, 0u);
    TreeNodeInfo *second = nullptr;
    // Elements are numbered from 1 whatever the lower bound, so 2 means index 1. One row is 4
    // longs, or 16 bytes, which gives the offset; the child's type text is the parent's without
    // its first dimension.
    ASSERT_EQ(DbgQueryArrayElementInfo(&er, root, 2, &second), 26);
    EXPECT_EQ(second->offset, 16u);
    EXPECT_STREQ(second->array_text, "A4_i");
    EXPECT_EQ(DbgQueryArrayInfo(&er, second, &n, &lower), 20);
    EXPECT_EQ(n, 4u);
    TreeNodeInfo *cell = nullptr;
    // Element 3 of the second row is index [1][2].
    ASSERT_EQ(DbgQueryArrayElementInfo(&er, second, 3, &cell), 26);
    char *text = nullptr;
    ASSERT_EQ(DbgFormatTreeValue(cell, 2, &er, &text), 38);
    EXPECT_STREQ(text, "6");  // element [1][2]
    u32 addr = 0;
    _TYPE_INDEX ti;
    EXPECT_EQ(DbgCalcStackItemAddress(CTX_FUNC, &er, cell, &addr, &ti), 56);
    // 0x10400 + 16 for the row + 8 for the cell = 0x10418. The address is built from the offsets
    // along the path from the root, so it has to be asked for while the parents still exist.
    EXPECT_EQ(addr, 0x10418u);
    // Freeing a parent before its children leaves them usable.
    DbgFreeTreeNodeInfo(second);
    // Freeing the parent must clear the child's link to it, otherwise the cell would point at
    // released memory.
    EXPECT_EQ(cell->parent, nullptr);
    DbgFreeTreeNodeInfo(cell);
    DbgFreeTreeNodeInfo(root);
    er.mangled = nullptr;
}

TEST_F(TreeTest, ClassNodes) {
    Result r = eval("pt");
    u32 members = 0, bases = 0, ctx = 0;
    _TYPE_INDEX cls;
    ASSERT_EQ(slot<QueryClassInfoFn>(11)(r.er, r.root, &members, &bases, &ctx, &cls), 22);
    EXPECT_EQ(members, 4u);
    EXPECT_EQ(bases, 0u);
    EXPECT_EQ(ctx, static_cast<u32>(CTX_FUNC));
    TreeNodeInfo *y = nullptr, *count = nullptr;
    char *name = nullptr;
    // Data members are numbered from 1, so 2 is y, the second long at offset 4.
    ASSERT_EQ(slot<QueryClassDataMemInfoFn>(14)(r.er, r.root, 2, &y, &name), 28);
    EXPECT_STREQ(name, "y");
    EXPECT_EQ(y->offset, 4u);
    EXPECT_EQ(format(r, y, 2), "4");
    ASSERT_EQ(slot<QueryClassDataMemInfoFn>(14)(r.er, r.root, 3, &count, &name), 28);
    EXPECT_STREQ(name, "count");
    EXPECT_EQ(format(r, count, 2), "7");
    // One past the last of the four members: status 29 instead of 28.
    EXPECT_EQ(slot<QueryClassDataMemInfoFn>(14)(r.er, r.root, 5, &count, &name), 29);
    EXPECT_EQ(update(r, y, 2, "1+2"), 46);
    // y sits at 0x10200 + 4, so updating through a member node writes at the member's offset and
    // not at the start of the object.
    EXPECT_EQ(h.peek32(0x10204), 3u);
    slot<FreeTreeNodeInfoFn>(7)(y);
    slot<FreeTreeNodeInfoFn>(7)(count);
    done(r);
}

TEST_F(TreeTest, ClassOptionsHideBasesAndClassTypedMembers) {
    // class D : Point { Point p; long n; }
    h.type(130, Rec(K_BASE).u32_(0).u8_(0).ti(user(20)).u32_(0).u8_(1));
    h.type(131, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(20)).u32_(12).u8_(1).ptr(nullptr).ptr(h.name("p")));
    h.type(132, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(24).u8_(1).ptr(nullptr).ptr(h.name("n")));
    h.type_list(133, {user(130), user(131), user(132)});
    h.type(134, Rec(K_CLASS).u32_(0).u32_(28).u32_(0).u16_(3).ti(user(133)).ptr(h.name("D")).ptr(nullptr).ptr(nullptr));
    h.type_name(CTX_FILE, "D", user(134));
    h.var(CTX_FILE, "dd", Rec(ST_STATIC).ptr(h.name("dd")).u32_(1).u32_(0x160).ti(user(134)).ptr(nullptr).ptr(nullptr));
    program("dd", [](bool) {
        SymbolItem *s = symFindVar("dd", scopeFilescope());
        genLoad(s);
        return s ? s->type : nullptr;
    });
    // Evaluates dd afresh on each call so that the counts reflect the settings in force at that
    // moment.
    auto counts = [&](u32 *members, u32 *bases) {
        Result r = eval("dd");
        u32 ctx = 0;
        _TYPE_INDEX cls;
        EXPECT_EQ(slot<QueryClassInfoFn>(11)(r.er, r.root, members, bases, &ctx, &cls), 22);
        done(r);
    };
    // Each row reaches the same result in two ways: by an option text at start, and by a
    // representation number set later. Hiding class-typed members drops p and leaves n, so 2
    // becomes 1; hiding bases turns 1 into 0.
    struct { const char *options; u32 rep, bases, members; } cases[] = {
        {nullptr, 12, 1, 2}, {"NOBASE", 13, 0, 2}, {"PNOCLASS", 14, 1, 1}, {"NOCLASS,NOBASE", 15, 0, 1}};
    Temp_Dir dir("cxopts");
    ASSERT_FALSE(dir.path().empty());
    std::string file = dir.path() + "/trace.txt";
    for (const auto &c : cases) {
        // As trace options of a start of the evaluator.
        if (c.options) {
            // The variables must be set before the Engine is constructed, because the options take
            // effect at its start.
            setenv("DEBUGCX", c.options, 1);
            setenv("DEBUGCX_FILE", file.c_str(), 1);
        }
        {
            Engine started(h);
            unsetenv("DEBUGCX");
            unsetenv("DEBUGCX_FILE");
            u32 members = 0, bases = 0;
            counts(&members, &bases);
            EXPECT_EQ(bases, c.bases) << (c.options ? c.options : "none");
            EXPECT_EQ(members, c.members) << (c.options ? c.options : "none");
        }
        // As the representation of the class display category.
        Engine plain(h);
        ASSERT_EQ(DbgSetDefaultRep(15, c.rep), DBG_DEFAULT_REP_OK);
        u32 members = 0, bases = 0;
        counts(&members, &bases);
        EXPECT_EQ(bases, c.bases) << c.rep;
        EXPECT_EQ(members, c.members) << c.rep;
    }
}

TEST_F(TreeTest, FullNames) {
    // The element number counts from 1 while the text uses the real subscript: element 1 with
    // lower bound 0 is a[0].
    EXPECT_STREQ(DbgArrayElementFullName(0, 0, "a", 1), "a[0]");
    // The outer parentheses let a member suffix be appended and still apply to the base, not to
    // obj inside the cast.
    EXPECT_STREQ(DbgClassBaseClassFullName(0, 0, "obj", "B"), "((B &)obj)");
    EXPECT_STREQ(DbgStructElementFullName(0, 0, "s", "m"), "s.m");
    EXPECT_STREQ(DbgClassDataMemberFullName(0, 0, "o", "m"), "o.m");
    EXPECT_STREQ(DbgDerefPointerFullName(0, 0, "p"), "*p");
    EXPECT_STREQ(DbgMakeUnambiguousFullName("x"), "(x)");
    // A missing parent name yields null, not a partial name.
    EXPECT_EQ(DbgStructElementFullName(0, 0, nullptr, "m"), nullptr);
    EXPECT_STREQ(DbgBuildTypeFullName(CTX_FUNC, to_ti(user(40))), "Point*");
}

TEST_F(TreeTest, UpdatesOfPrimitivesBitFieldsAndStrings) {
    Result g = eval("g");
    EXPECT_EQ(update(g, g.root, 2, "1+2"), 46);
    EXPECT_EQ(h.peek32(0x10100), 3u);
    // A replacement that cannot be evaluated must leave the old value in place, which the next
    // line checks.
    EXPECT_EQ(update(g, g.root, 2, "no such text"), 47);
    EXPECT_EQ(h.peek32(0x10100), 3u);
    done(g);
    Result rev = eval("g", 1);
    EXPECT_EQ(update(rev, rev.root, 2, "1+2"), 46);
    // With order 1 the value 3 is stored as the bytes 00 00 00 03, which peek32 reads back low
    // byte first as 0x03000000.
    EXPECT_EQ(h.peek32(0x10100), 0x03000000u);  // in the result's byte order
    done(rev);
    // Bit fields through the class's member nodes: a signed field takes its
    // lowest value, -4 in three bits, and nothing below it.
    struct { u32 member; const char *text; u16 status; u16 word; } bits[] = {
        {1, "3", 46, 0x000F}, {1, "4", 47, 0x0003}, {1, "-4", 46, 0x0013}, {1, "-5", 47, 0x0003},
        {2, "7", 46, 0x01C3}, {2, "8", 47, 0x0003}, {2, "-1", 47, 0x0003}};
    for (const auto &b : bits) {
        // Reset before each row, since an accepted update changes the word the next row would
        // start from.
        h.poke(0x10140, "\x03\x00", 2);
        Result r = eval("bits");
        u32 members = 0, bases = 0, ctx = 0;
        _TYPE_INDEX cls;
        ASSERT_EQ(slot<QueryClassInfoFn>(11)(r.er, r.root, &members, &bases, &ctx, &cls), 22);
        ASSERT_EQ(members, 2u);
        TreeNodeInfo *field = nullptr;
        char *name = nullptr;
        ASSERT_EQ(slot<QueryClassDataMemInfoFn>(14)(r.er, r.root, b.member, &field, &name), 28);
        EXPECT_EQ(update(r, field, 2, b.text), b.status) << b.member << b.text;
        EXPECT_EQ(h.memory[0x10140] | h.memory[0x10141] << 8, b.word) << b.member << b.text;
        slot<FreeTreeNodeInfoFn>(7)(field);
        done(r);
    }
    // Now the reading side of the same fields: 0xFF >> 2 & 7 is 7, shown as -1 for the signed s,
    // and 0xFF >> 6 is 3 for u.
    h.poke(0x10140, "\xFF\x00", 2);
    Result bf = eval("bits");
    u32 members = 0, bases = 0, ctx = 0;
    _TYPE_INDEX cls;
    slot<QueryClassInfoFn>(11)(bf.er, bf.root, &members, &bases, &ctx, &cls);
    TreeNodeInfo *sf = nullptr, *uf = nullptr;
    char *nm = nullptr;
    slot<QueryClassDataMemInfoFn>(14)(bf.er, bf.root, 1, &sf, &nm);
    slot<QueryClassDataMemInfoFn>(14)(bf.er, bf.root, 2, &uf, &nm);
    EXPECT_EQ(format(bf, sf, 2), "-1");
    EXPECT_EQ(format(bf, uf, 2), "3");
    slot<FreeTreeNodeInfoFn>(7)(sf);
    slot<FreeTreeNodeInfoFn>(7)(uf);
    done(bf);
    Result buf = eval("buf");
    // The string form copies the characters into the array itself, with a terminator. The
    // whole-array form 11 of the same node is no target for an update (49), and a number is no
    // text (47).
    EXPECT_EQ(update(buf, buf.root, 6, "\"xy\""), 46);
    EXPECT_EQ(h.memory[0x10110], 'x');
    EXPECT_EQ(h.memory[0x10111], 'y');
    EXPECT_EQ(h.memory[0x10112], 0);
    EXPECT_EQ(update(buf, buf.root, 11, "\"xy\""), 49);
    EXPECT_EQ(update(buf, buf.root, 6, "3"), 47);
    done(buf);
    Result name = eval("name");
    // For a character pointer the text goes to where it points, 0x10300, not into the pointer
    // variable.
    EXPECT_EQ(update(name, name.root, 6, "\"xy\""), 46);
    EXPECT_EQ(h.memory[0x10300], 'x');
    done(name);
    Result nul = eval("nul");
    EXPECT_EQ(update(nul, nul.root, 6, "\"xy\""), 47);
    done(nul);
    Result sum = eval("1+2");
    EXPECT_EQ(update(sum, sum.root, 2, "3"), 49);  // an immediate
    done(sum);
    Result reg = eval("r");
    EXPECT_EQ(update(reg, reg.root, 2, "7"), 46);
    // A register variable is written back to the register set and not to memory.
    EXPECT_EQ(rd32(h.registers[0].value), 7u);
    done(reg);
    // Stays set for the rest of the test, so this case has to come last. Reading still works, and
    // only the update reports the failure, with 48.
    h.fail_writes = true;
    Result w = eval("g");
    EXPECT_EQ(update(w, w.root, 2, "3"), 48);
    done(w);
}

}  // namespace

namespace {

using cppeval::EvalResultInfo;
using cppeval::TreeNodeInfo;

// The text of a value held by an immediate result of a primitive type.
std::string shown(u32 code, const void *bytes, u32 size, u32 rep, ScopeRecord *scope) {
    EvalResultInfo er{};
    u8 value[16] = {};
    std::memcpy(value, bytes, size);
    er.value = value;
    er.type_index = code;
    er.location = LOC_IMMEDIATE;
    er.size_or_reg = size;
    er.status = 32;
    er.scope = scope;
    TreeNodeInfo node{};
    node.type = to_ti(prim(code));
    char *text = nullptr;
    u16 st = DbgFormatTreeValue(&node, rep, &er, &text);
    er.value = nullptr;
    return st == 38 ? text : "status " + std::to_string(st);
}

// Wide texts go where a wide-character pointer points and into wide-character
// arrays, two bytes a character with a two-byte terminator; with double-byte
// characters in use a narrow text is refused for them.
TEST_F(TreeTest, WideStringUpdates) {
    h.type(120, Rec(K_ARRAY).u32_(0).u32_(8).u32_(0).ti(prim(P_LONG)).ti(prim(P_WCHAR)).ptr(nullptr));
    h.var(CTX_FILE, "wbuf", Rec(ST_STATIC).ptr(h.name("wbuf")).u32_(1).u32_(0x160).ti(user(120)).ptr(nullptr).ptr(nullptr));
    h.var(CTX_FILE, "wnul", Rec(ST_STATIC).ptr(h.name("wnul")).u32_(1).u32_(0x170).ti(user(119)).ptr(nullptr).ptr(nullptr));
    for (const char *n : {"wbuf", "wnul"})
        program(n, [n](bool) {
            SymbolItem *s = symFindVar(n, scopeFilescope());
            genLoad(s);
            return s ? s->type : nullptr;
        });
    // The explicit count of 2 is in characters; the zero bytes inside the text rule out finding
    // its length from a terminator.
    program("L\"xy\"", [](bool) { genWideString("x\0y\0", 2); return "Us"; });
    // Copies raw debuggee bytes with an explicit length, because wide text contains zeros that
    // would end an ordinary string early.
    auto bytes = [&](u32 at, size_t n) {
        std::string b;
        for (size_t k = 0; k < n; ++k) b += static_cast<char>(h.memory[at + static_cast<u32>(k)]);
        return b;
    };
    // The length of 6 is spelled out for the same reason: two characters and a two-byte
    // terminator.
    const std::string wide_xy("x\0y\0\0\0", 6);

    // A filler pattern makes any byte written beyond the terminator visible: of 8 bytes, 6 may
    // change.
    h.poke(0x10380, "AAAAAAAA", 8);
    Result ws = eval("ws");
    EXPECT_EQ(update(ws, ws.root, 6, "L\"xy\""), 46);
    EXPECT_EQ(bytes(0x10380, 8), wide_xy + "AA");  // the pointer's target; nothing past the terminator
    EXPECT_EQ(h.peek32(0x10154), 0x10380u);         // the pointer itself is kept
    done(ws);

    Result wnul = eval("wnul");
    EXPECT_EQ(update(wnul, wnul.root, 6, "L\"xy\""), 47);  // a null pointer takes no text
    done(wnul);

    // Turns on double-byte characters for the cases that follow. This is evaluator-wide state, so
    // it is set back to 0 at the end of the test.
    ses.DbcsCp = 1;
    h.poke(0x10160, "BBBBBBBB", 8);
    Result wb = eval("wbuf");
    EXPECT_EQ(update(wb, wb.root, 6, "L\"xy\""), 46);
    EXPECT_EQ(bytes(0x10160, 8), wide_xy + "BB");
    // Refilled so that the refused update can be seen to have written nothing, not even part of
    // the text.
    h.poke(0x10160, "BBBBBBBB", 8);
    EXPECT_EQ(update(wb, wb.root, 6, "\"xy\""), 47);  // a narrow text into wide characters
    EXPECT_EQ(bytes(0x10160, 8), "BBBBBBBB");
    done(wb);
    h.poke(0x10380, "AAAAAAAA", 8);
    Result ws2 = eval("ws");
    EXPECT_EQ(update(ws2, ws2.root, 6, "\"xy\""), 47);
    EXPECT_EQ(bytes(0x10380, 8), "AAAAAAAA");
    done(ws2);
    ses.DbcsCp = 0;
}

TEST_F(TreeTest, CharacterAndStringLiterals) {
    // Characters that would be ambiguous inside a literal get a backslash, 7 has a named escape,
    // and 0 falls back to the hexadecimal form.
    struct { u8 c; const char *text; } chars[] = {
        {'"', "'\\\"'"}, {'\'', "'\\''"}, {'?', "'\\?'"}, {'\\', "'\\\\'"}, {7, "'\\a'"}, {'A', "'A'"}, {0, "'\\x00'"}};
    ScopeRecord scope{};
    scope.context = CTX_FUNC;
    for (const auto &c : chars) EXPECT_EQ(shown(P_CHAR, &c.c, 1, 5, &scope), c.text) << int(c.c);
    u16 w = 'W';
    EXPECT_EQ(shown(P_WCHAR, &w, 2, 5, &scope), "L'W'");
    float f = 1.5f;
    EXPECT_EQ(shown(P_FLOAT, &f, 4, 8, &scope), "1.50000000e+00");
    EXPECT_EQ(shown(P_FLOAT, &f, 4, 1, &scope), "0x3FC00000");
    // A string of 600 characters is read in two chunks and shown whole.
    h.map(0x12000, 700);
    for (u32 i = 0; i < 600; ++i) h.memory[0x12000 + i] = static_cast<u8>('a' + i % 26);
    // Redirects the variable name to the long text. The pointer has to be changed before eval().
    h.poke32(0x1010C, 0x12000);
    Result r = eval("name");
    h.log.clear();
    std::string text = format(r, r.root, 6);
    // 600 characters and the two quotes.
    EXPECT_EQ(text.size(), 602u);
    EXPECT_EQ(text.front(), '"');
    EXPECT_EQ(text.substr(1, 3), "abc");
    int chunks = 0;
    // Counts the logged requests that start with "8:" and ask for 506 bytes. One such request
    // cannot hold 600 characters and a terminator, but two cover 1012 bytes. The log is cleared
    // just before formatting so that earlier reads do not count.
    for (const auto &l : h.log) chunks += l.rfind("8:", 0) == 0 && l.find(":506") != std::string::npos;
    EXPECT_EQ(chunks, 2);
    // An empty string, with and without double-byte characters.
    h.memory[0x12000] = 0;
    EXPECT_EQ(format(r, r.root, 6), "\"\"");
    ses.DbcsCp = 1;
    EXPECT_EQ(format(r, r.root, 6), "\"\"");
    // A lead byte with its trail byte is kept; one at the end is escaped.
    ses.dbcsTable[0x81] = 1;
    h.poke(0x12000, "\x81\x40x\x81", 5);
    EXPECT_EQ(format(r, r.root, 6), "\"\x81\x40x\\x81\\x00\"");
    ses.dbcsTable[0x81] = 0;
    done(r);
    // A pointer to wchar_t shows a wide string while double bytes are in use.
    Result wide = eval("ws");
    EXPECT_EQ(format(wide, wide.root, 6), "L\"hi\"");
    ses.DbcsCp = 0;
    // The second byte of the wide h is zero, and taken as a narrow character it ends the text
    // after one letter.
    EXPECT_EQ(format(wide, wide.root, 6), "\"h\"");  // without them, narrow characters
    done(wide);
}

// Integers at the ends of their ranges, in decimal and hexadecimal.
TEST_F(TreeTest, IntegersAtTheirBounds) {
    // bits supplies its low-order bytes first, so a one- or two-byte type takes just the low part:
    // 0x8000 as a short is -32768. Hexadecimal output has two digits for each byte of the type, so
    // the long 7 becomes 0x00000007.
    struct { u32 code; u32 bits; u32 size; u32 rep; const char *text; } cases[] = {
        {P_LONG, 0x80000000u, 4, 2, "-2147483648"}, {P_LONG, 0x7FFFFFFFu, 4, 2, "2147483647"},
        {P_LONG, 0, 4, 2, "0"}, {P_LONG, 0xFFFFFFFFu, 4, 2, "-1"}, {P_ULONG, 0xFFFFFFFFu, 4, 2, "4294967295"},
        {P_ULONG, 0xDEADBEEFu, 4, 1, "0xDEADBEEF"}, {P_LONG, 7, 4, 1, "0x00000007"},
        {P_SHORT, 0x8000, 2, 2, "-32768"}, {P_USHORT, 0xFFFF, 2, 2, "65535"}, {P_USHORT, 0xBEEF, 2, 1, "0xBEEF"},
        {P_SHORT, 10, 2, 2, "10"}, {P_CHAR, 0x80, 1, 2, "-128"}, {P_CHAR, 0x7F, 1, 2, "127"},
        {P_UCHAR, 0xFF, 1, 2, "255"}, {P_UCHAR, 0xAB, 1, 1, "0xAB"}, {P_UCHAR, 0, 1, 2, "0"}};
    ScopeRecord scope{};
    scope.context = CTX_FUNC;
    for (const auto &c : cases)
        EXPECT_EQ(shown(c.code, &c.bits, c.size, c.rep, &scope), c.text) << c.code << " " << c.bits << " in " << c.rep;
    double d = -2.5;
    // Same digits as 2.5 (0x4004000000000000) but with the sign bit set, which turns the leading 4
    // into C.
    EXPECT_EQ(shown(P_DOUBLE, &d, 8, 1, &scope), "0xC004000000000000");
}

// A computed pointer is an immediate value holding a debuggee address: its
// characters are read from the debuggee, never from the evaluator's own
// storage; only a string literal's result holds its characters itself.
TEST_F(TreeTest, ComputedPointersShowTheDebuggeesCharacters) {
    Result p = eval("cp+1");
    ASSERT_NE(p.er, nullptr);
    // The point of the case: without an immediate location, the characters would be found through
    // an ordinary variable and the distinction would go untested.
    ASSERT_EQ(p.er->location, LOC_IMMEDIATE);
    // cp holds 0x10300 and a character is one byte wide, so the sum is 0x10301, or 66305, and the
    // text starts at the second letter of "hello".
    struct { Result *r; u32 rep; const char *text; } cases[] = {
        {&p, 6, "\"ello\""}, {&p, 9, "0x00010301"}, {&p, 10, "66305"}};
    for (const auto &c : cases) EXPECT_EQ(format(*c.r, c.r->root, c.rep), c.text) << c.rep;
    done(p);
    // A literal has no debuggee address: only its text is shown.
    Result lit = eval("\"xy\"");
    u16 st = 0;
    EXPECT_EQ(format(lit, lit.root, 6), "\"xy\"");
    // The pointer form would need an address to print, so it is refused with 40. The returned text
    // is ignored because the status is checked directly.
    format(lit, lit.root, 9, &st);
    EXPECT_EQ(st, 40);
    done(lit);
}

}  // namespace
