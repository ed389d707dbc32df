// Host records that are wrong: null pointers, types that refer to
// themselves, counts past what the records hold, names without an end. Each
// gives a failure status; none may crash, hang or read out of bounds.
#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

using cppeval::EvalResultInfo;
using cppeval::TreeNodeInfo;

class HostileTest : public World {
protected:
    std::vector<char> endless = std::vector<char>(3 * NAME_LIMIT, 'A');  // no NUL anywhere
    const char *unterminated() { return endless.data(); }

    void SetUp() override {
        World::SetUp();
        // A typedef and a class definition that lead to themselves.
        h.type(120, Rec(K_TYPEDEF).ti(user(120)).ptr(h.name("Loop")));
        h.type(121, Rec(K_CLASSDEF).u8_(0).ti(user(121)).ti(user(121)));
        // A class whose member list node points to itself.
        Rec node(0);
        node.b.clear();
        node.ti(user(22)).zero(4);
        const u8 *n = h.keep(node);
        u8 *self = const_cast<u8 *>(n);
        wr32(self + 8, static_cast<u32>(reinterpret_cast<std::uintptr_t>(n)));
        h.type(123, Rec(K_LIST).u8_(3).ptr(n));
        h.type(122, Rec(K_CLASS).u32_(0).u32_(8).u32_(0).u16_(1).ti(user(123)).ptr(h.name("Cyc")).ptr(nullptr).ptr(nullptr));
        // Names that never end, and null names.
        h.type(124, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(0).ti(user(21)).ptr(unterminated()).ptr(nullptr).ptr(nullptr));
        h.type(125, Rec(K_ENUM).ti(prim(P_LONG)).ptr(nullptr).ti(user(126)).u32_(0).u8_(1).u32_(0).u8_(1));
        h.type(126, Rec(K_LIST).u8_(2).ptr(nullptr));
        h.type(127, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(0).u8_(1).ptr(nullptr).ptr(unterminated()));
        h.type_list(128, {user(127)});
        h.type(129, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(1).ti(user(128)).ptr(h.name("Unnamed")).ptr(nullptr).ptr(nullptr));
        // A structure whose member count is larger than its lists.
        h.type_list(130, {user(22)});
        h.name_list(131, {{"x", 0}});
        h.type(132, Rec(K_STRUCT).u32_(0).zero(8).u16_(1000).u32_(4).ti(user(130)).ti(user(131)).ptr(h.name("S")));
        // A list record without a first node; a member list that is no list.
        h.type(133, Rec(K_LIST).u8_(3).ptr(nullptr));
        h.type(134, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(3).ti(user(133)).ptr(h.name("Empty")).ptr(nullptr).ptr(nullptr));
        h.type(135, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(3).ti(user(20)).ptr(h.name("Odd")).ptr(nullptr).ptr(nullptr));
        // A bit string wider than 32 bits, an array of elements of size 0.
        h.type(136, Rec(K_BITS).u32_(0).u8_(0).u32_(0xFFFFFFFF));
        h.type(137, Rec(K_ARRAY).u32_(0).u32_(0xFFFFFFFF).u32_(0).ti(prim(P_LONG)).ti(prim(P_VOID)).ptr(nullptr));
    }
    ScopeRecord *class_scope(u32 index) {
        ScopeRecord *s = new_scope(CTX_FILE);
        s->CTI = to_ti(user(index));
        AddScopeToChain(s);
        return s;
    }
    EvalResultInfo result(TI t) {
        EvalResultInfo er{};
        er.type_table = t.t;
        er.type_index = t.i;
        er.location = LOC_MEMORY;
        er.address = 0x10200;
        er.status = 32;
        er.scope = start;
        return er;
    }
};

TEST_F(HostileTest, SelfReferentialTypes) {
    for (u32 index : {120u, 121u}) {
        cx.rc = 0;
        EXPECT_EQ(gettypesize(0, CTX_FILE, user(index)), 0u);
        EXPECT_EQ(get_datatype(CTX_FILE, user(index)), TI{});
        char *m = nullptr;
        EXPECT_NE(start_mangled_type(user(index), 0, &m, CTX_FILE), 0u);
        EXPECT_EQ(m, nullptr);
        cx.rc = 0;
        char *n = nullptr;
        EXPECT_NE(gettypename(user(index), &n, CTX_FILE), 0u);
        EvalResultInfo er = result(user(index));
        TreeNodeInfo node{};
        node.type = to_ti(user(index));
        u16 count = 0, *kinds, *reps, cur;
        EXPECT_EQ(DbgQueryResultType(&er, &node, &count, &kinds, &reps, &cur, nullptr), 17);
        char *text = nullptr;
        EXPECT_NE(DbgFormatTreeValue(&node, 2, &er, &text), 38);
    }
    // A member list that loops ends at the walk limit.
    cx.rc = 0;
    ScopeRecord *cyc = class_scope(122);
    EXPECT_EQ(symFindVar("nothing", cyc), nullptr);
    EXPECT_EQ(symFindType("nothing", cyc), nullptr);
    cx.rc = 0;
    EXPECT_NE(typeClassInfo(cyc), nullptr);  // no bases in the loop
}

TEST_F(HostileTest, NamesWithoutAnEndAndNullNames) {
    char *m = nullptr;
    EXPECT_EQ(start_mangled_type(user(124), 0, &m, CTX_FILE), 99u);
    cx.rc = 0;
    EXPECT_EQ(start_mangled_type(user(125), 0, &m, CTX_FILE), 99u);
    cx.rc = 0;
    char *n = nullptr;
    EXPECT_EQ(gettypename(user(124), &n, CTX_FILE), 0u);
    EXPECT_STREQ(n, "Class");  // the kind name stands in
    std::free(n);
    ScopeRecord *s = class_scope(129);
    EXPECT_EQ(symFindVar("x", s), nullptr);
    // A member whose name never ends is no name, however long the one asked.
    for (std::size_t len : {std::size_t(1), std::size_t(NAME_LIMIT - 1), std::size_t(NAME_LIMIT), 2 * std::size_t(NAME_LIMIT)})
        EXPECT_EQ(symFindVar(std::string(len, 'A').c_str(), s), nullptr) << len;
    EXPECT_EQ(scopeClassName(class_scope(124)), nullptr);
    // An enumeration without enumerators formats its number alone.
    EvalResultInfo er = result(user(125));
    h.poke32(0x10200, 1);
    TreeNodeInfo node{};
    node.type = to_ti(user(125));
    char *text = nullptr;
    EXPECT_EQ(DbgFormatTreeValue(&node, 2, &er, &text), 38);
    EXPECT_STREQ(text, "1");
    // A string whose characters never end in readable memory.
    h.map(0x11000, 3000);
    for (u32 i = 0; i < 3000; ++i) h.memory[0x11000 + i] = 'z';
    h.poke32(0x10200, 0x11000);
    EvalResultInfo sp = result(prim(0xA0));
    node.type = to_ti(prim(0xA0));
    EXPECT_EQ(DbgFormatTreeValue(&node, 6, &sp, &text), 38);
    EXPECT_LE(std::strlen(text), 2000u);
    EXPECT_GE(std::strlen(text), 1990u);
}

// A data member whose type leads nowhere fails the lookups that reach it,
// and only those: a name answered by an earlier member is found, however
// many lookups the class had.
TEST_F(HostileTest, AMemberOfABrokenTypeFailsTheLookupsThatReachIt) {
    std::vector<TI> members;
    const char *names[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "bad", "after"};
    for (u32 k = 0; k < 10; ++k) {
        TI type = k == 8 ? user(120) : prim(P_LONG);  // the typedef that leads to itself
        h.type(271 + k, Rec(K_MEMBER).u32_(0).u8_(0).ti(type).u32_(4 * k).u8_(1).ptr(nullptr).ptr(h.name(names[k])));
        members.push_back(user(271 + k));
    }
    h.type_list(270, members);
    h.type(269, Rec(K_CLASS).u32_(0).u32_(40).u32_(0).u16_(10).ti(user(270)).ptr(h.name("Broken")).ptr(nullptr).ptr(nullptr));
    ScopeRecord *s = class_scope(269);
    for (int round = 0; round < 2; ++round) {
        SymbolItem *m3 = symFindVar("m3", s);
        ASSERT_NE(m3, nullptr) << round;
        EXPECT_EQ(m3->address, 12u);
        EXPECT_EQ(cx.rc, 0u) << round;
        EXPECT_EQ(symFindVar("after", s), nullptr) << round;
        EXPECT_NE(cx.rc, 0u) << round;
        cx.rc = 0;
    }
}

TEST_F(HostileTest, CountsPastTheRecords) {
    EvalResultInfo er = result(user(132));
    TreeNodeInfo node{};
    node.type = to_ti(user(132));
    u32 count = 0;
    EXPECT_EQ(DbgQueryStructInfo(&er, &node, &count), 18);
    EXPECT_EQ(count, 1000u);
    TreeNodeInfo *child = nullptr;
    char *name = nullptr;
    EXPECT_EQ(DbgQueryStructElementInfo(&er, &node, 1, &child, &name), 24);
    EXPECT_STREQ(name, "x");
    DbgFreeTreeNodeInfo(child);
    EXPECT_EQ(DbgQueryStructElementInfo(&er, &node, 2, &child, &name), 25);
    EXPECT_EQ(DbgQueryStructElementInfo(&er, &node, 999, &child, &name), 25);
    // Class nodes: numbers past the lists.
    EvalResultInfo ce = result(user(134));
    TreeNodeInfo cn{};
    cn.type = to_ti(user(134));
    u32 members = 0, bases = 0, ctx = 0;
    _TYPE_INDEX cls;
    EXPECT_EQ(DbgQueryClassInfo(&ce, &cn, &members, &bases, &ctx, &cls), 22);
    EXPECT_EQ(members, 0u);
    EXPECT_EQ(DbgQueryClassDataMemInfo(&ce, &cn, 1, &child, &name), 29);
    u32 vflag = 0;
    EXPECT_EQ(DbgQueryClassBaseClassInfo(&ce, &cn, 1, &child, &name, &vflag), 31);
    cn.type = to_ti(user(135));
    EXPECT_EQ(DbgQueryClassInfo(&ce, &cn, &members, &bases, &ctx, &cls), 23);
    // An array whose elements have no size, a bit string past 32 bits.
    TreeNodeInfo an{};
    an.type = to_ti(user(137));
    EXPECT_EQ(DbgQueryArrayInfo(&er, &an, &count, nullptr), 21);
    EXPECT_EQ(DbgQueryArrayElementInfo(&er, &an, 1, &child), 27);
    an.array_text = const_cast<char *>("A");
    EXPECT_EQ(DbgQueryArrayInfo(&er, &an, &count, nullptr), 21);
    an.array_text = nullptr;
    TI pt;
    const u32 *v = nullptr;
    u8 bytes[8] = {};
    EXPECT_EQ(get_bitstring(h.types[136], bytes, &pt, user(136), &v, CTX_FILE), 1u);
    EXPECT_EQ(gettypesize(0, CTX_FILE, user(136)), 0u);
}

TEST_F(HostileTest, NullEntriesAndMissingServices) {
    // The host claims success without giving an entry.
    ses.service_functions[0] = reinterpret_cast<DbgAnyFn>(+[](u32, _TYPE_INDEX, const _TYPE_ENTRY **out) -> u16 {
        *out = nullptr;
        return 0;
    });
    EXPECT_EQ(gettypesize(0, CTX_FILE, user(20)), 0u);
    char *m = nullptr;
    EXPECT_NE(start_mangled_type(user(20), 0, &m, CTX_FILE), 0u);
    cx.rc = 0;
    char *n = nullptr;
    EXPECT_EQ(gettypename(user(20), &n, CTX_FILE), 99u);
    EvalResultInfo er = result(user(20));
    TreeNodeInfo node{};
    node.type = to_ti(user(20));
    u16 count = 0, *kinds, *reps, cur;
    EXPECT_EQ(DbgQueryResultType(&er, &node, &count, &kinds, &reps, &cur, nullptr), 17);
    // A host symbol search that succeeds without an entry, and null slots.
    ses.service_functions[16] = reinterpret_cast<DbgAnyFn>(
        +[](u32, const char *, u32, u32, const _SYMBOL_ENTRY **out) -> u16 { *out = nullptr; return 0; });
    cx.rc = 0;
    EXPECT_EQ(symFindVar("g", scopeFilescope()), nullptr);
    for (unsigned i = 0; i < DBG_SERVICE_SLOTS; ++i) ses.service_functions[i] = nullptr;
    cx.rc = 0;
    ScopeRecord *file = new_scope(CTX_FILE);
    EXPECT_EQ(symFindVar("g", file), nullptr);
    EXPECT_EQ(symFindType("Point", file), nullptr);
    genLoadIntegralConstant(1, nullptr, 1, 4);
    EXPECT_EQ(cx.rc, 0u);
    free_scope_record(file);
    // Null arguments to the evaluator table.
    EXPECT_EQ(DbgValidateExpr(nullptr, CTX_FILE, nullptr), 7);
    EXPECT_EQ(DbgEvaluateExpr(nullptr, CTX_FILE, nullptr, nullptr, 0), 33);
    EXPECT_EQ(DbgTestExpr(nullptr, CTX_FILE, 0), 11);
    EXPECT_EQ(DbgFormatTreeValue(nullptr, 2, nullptr, nullptr), 41);
    EXPECT_EQ(DbgBuildRootNodeInfo(nullptr, nullptr), 15);
    TreeNodeInfo *root = nullptr;
    EXPECT_EQ(DbgQueryStructInfo(nullptr, root, nullptr), 19);
}

}  // namespace
