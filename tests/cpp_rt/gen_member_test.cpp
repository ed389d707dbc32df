// Member access through the real front end on the fake host: members of a
// class, of its bases, of a virtual base reached through the pointer the
// object holds, static members, and the refusals of wrong accesses.
#include <cstdio>
#include <cstring>

#include "genrun.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

// class B1 { long id; };  class Mx { short tag; };  class V { long shared; };
// class D : B1, Mx, virtual V { V* __vbp1V; long value; static long count; }
// laid out as id 0, tag 4, __vbp1V 8, value 12, V at 16 (size 20);
// D dobj at 0x10400, D* dp = &dobj, D* dnull = 0.
void class_world(Host &h) {
    auto member = [&](u32 index, u32 flags, TI type, u32 offset, const char *storage, const char *name) {
        h.type(index, Rec(K_MEMBER).u32_(flags).u8_(0).ti(type).u32_(offset).u8_(1)
                          .ptr(storage ? h.name(storage) : nullptr).ptr(h.name(name)));
    };
    auto cls = [&](u32 index, u32 size, u16 count, u32 list, const char *name) {
        h.type(index, Rec(K_CLASS).u32_(0).u32_(size).u32_(0).u16_(count).ti(user(list)).ptr(h.name(name))
                          .ptr(nullptr).ptr(nullptr));
        h.type_name(CTX_FILE, name, user(index));
    };
    member(201, 0, prim(P_LONG), 0, nullptr, "id");
    h.type_list(202, {user(201)});
    cls(200, 4, 1, 202, "B1");
    member(211, 0, prim(P_SHORT), 0, nullptr, "tag");
    h.type_list(212, {user(211)});
    cls(210, 2, 1, 212, "Mx");
    member(221, 0, prim(P_LONG), 0, nullptr, "shared");
    h.type_list(222, {user(221)});
    cls(220, 4, 1, 222, "V");
    h.type(231, Rec(K_BASE).u32_(0).u8_(0).ti(user(200)).u32_(0).u8_(1));
    h.type(232, Rec(K_BASE).u32_(0).u8_(0).ti(user(210)).u32_(4).u8_(1));
    h.type(233, Rec(K_BASE).u32_(1).u8_(0).ti(user(220)).u32_(0).u8_(1));
    h.type(234, Rec(K_POINTER).u32_(1).ti(user(220)));
    member(235, 4, user(234), 8, nullptr, "__vbp1V");
    member(236, 0, prim(P_LONG), 12, nullptr, "value");
    member(237, 1, prim(P_LONG), 0, "D::count", "count");
    h.type_list(238, {user(231), user(232), user(233), user(235), user(236), user(237)});
    cls(230, 20, 6, 238, "D");
    h.type(239, Rec(K_POINTER).u32_(1).ti(user(230)));
    auto stat = [&](const char *n, u32 off, TI t) {
        h.var(CTX_FILE, n, Rec(ST_STATIC).ptr(h.name(n)).u32_(1).u32_(off).ti(t).ptr(nullptr).ptr(nullptr));
    };
    stat("dobj", 0x400, user(230));
    stat("dp", 0x440, user(239));
    stat("dnull", 0x444, user(239));
    stat("D::count", 0x448, prim(P_LONG));
    h.poke32(0x10400, 11);
    h.poke32(0x10404, 22);
    h.poke32(0x10408, 0x10410);
    h.poke32(0x1040C, 44);
    h.poke32(0x10410, 55);
    h.poke32(0x10440, 0x10400);
    h.poke32(0x10444, 0);
    h.poke32(0x10448, 66);
    // class Box { long n; long cells[3]; } box at 0x10500, Box* bp = &box.
    h.type(241, Rec(K_ARRAY).u32_(0).u32_(12).u32_(0).ti(prim(P_LONG)).ti(prim(P_LONG)).ptr(nullptr));
    member(242, 0, prim(P_LONG), 0, nullptr, "n");
    member(243, 0, user(241), 4, nullptr, "cells");
    h.type_list(244, {user(242), user(243)});
    cls(240, 16, 2, 244, "Box");
    h.type(245, Rec(K_POINTER).u32_(1).ti(user(240)));
    stat("box", 0x500, user(240));
    stat("bp", 0x540, user(245));
    for (u32 i = 0; i < 4; ++i) h.poke32(0x10500 + 4 * i, 10 + i);
    h.poke32(0x10540, 0x10500);
    // struct R { long a; short b; } written as a structure record, as a C
    // header's struct comes into a C++ unit: its type list holds the members'
    // types, its name list their names and offsets; R rv at 0x10580.
    h.type_list(251, {prim(P_LONG), prim(P_SHORT)});
    h.name_list(252, {{"a", 0}, {"b", 4}});
    h.type(250, Rec(K_STRUCT).u32_(0).zero(8).u16_(2).u32_(8).ti(user(251)).ti(user(252)).ptr(h.name("R")));
    h.type_name(CTX_FILE, "R", user(250));
    stat("rv", 0x580, user(250));
    h.poke32(0x10580, 7);
    h.poke32(0x10584, 8);
}

class GenMember : public GenWorld {
protected:
    void SetUp() override {
        GenWorld::SetUp();
        class_world(h);
    }
};

TEST_F(GenMember, MembersOfTheClassItsBasesAndItsVirtualBase) {
    struct { const char *text; const char *mangled; u32 value; u32 address; } cases[] = {
        {"dobj.value", "i", 44, 0x1040C},   {"dp->value", "i", 44, 0x1040C},
        {"dobj.id", "i", 11, 0x10400},      {"dp->id", "i", 11, 0x10400},
        {"dobj.tag", "s", 22, 0x10404},     {"dp->tag", "s", 22, 0x10404},
        {"dobj.shared", "i", 55, 0x10410},  {"dp->shared", "i", 55, 0x10410},
        {"(*dp).shared", "i", 55, 0x10410}, {"(&dobj)->value", "i", 44, 0x1040C},
        {"pt.y", "i", 4, 0x10204},          {"pp->c", "E5Color", 1, 0x10208},
        {"dobj.count", "i", 66, 0x10448},   {"dnull->count", "i", 66, 0x10448},
        // A derived object cast to a base class is its base part.
        {"((Mx)dobj).tag", "s", 22, 0x10404}, {"((B1)dobj).id", "i", 11, 0x10400},
        {"((V)dobj).shared", "i", 55, 0x10410}, {"((Mx)*dp).tag", "s", 22, 0x10404},
    };
    for (const auto &c : cases) {
        Run r = run(c.text);
        EXPECT_EQ(r.valid, 2) << c.text;
        ASSERT_NE(r.tr, nullptr) << c.text;
        EXPECT_STREQ(r.tr->mangled, c.mangled) << c.text;
        EXPECT_EQ(r.eval, 32) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        unsigned size = c.mangled[0] == 's' ? 2 : 4;
        EXPECT_EQ(value(r.er, size), c.value) << c.text;
        EXPECT_EQ(r.er->location, LOC_MEMORY) << c.text;
        EXPECT_EQ(r.er->address, c.address) << c.text;
        EXPECT_EQ(cx.stack_top, nullptr) << c.text;
        done(r);
    }
}

// An array member used whole is that array: its own type at the member's
// address, as an array variable is; its elements are reached through it.
TEST_F(GenMember, ArrayMembersAreArrays) {
    for (const char *text : {"box.cells", "bp->cells", "(*bp).cells"}) {
        Run r = run(text);
        EXPECT_EQ(r.valid, 2) << text;
        EXPECT_EQ(r.eval, 32) << text;
        ASSERT_NE(r.er, nullptr) << text;
        EXPECT_STREQ(r.er->mangled, "A3_i") << text;
        EXPECT_EQ(item_ti(r.er), user(241)) << text;
        EXPECT_EQ(r.er->levels, 1u) << text;
        EXPECT_EQ(r.er->location, LOC_MEMORY) << text;
        EXPECT_EQ(r.er->address, 0x10504u) << text;
        done(r);
    }
    struct { const char *text; u32 value; } elements[] = {
        {"box.cells[2]", 13}, {"bp->cells[0]", 11}, {"*box.cells", 11}, {"*(bp->cells + 1)", 12}};
    for (const auto &c : elements) {
        Run r = run(c.text);
        EXPECT_EQ(r.eval, 32) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(value(r.er), c.value) << c.text;
        done(r);
    }
}

// A structure record is a class of its members for the front end.
TEST_F(GenMember, StructureRecordsAreClasses) {
    struct { const char *text; u32 value; unsigned size; } cases[] = {
        {"rv.a", 7, 4}, {"rv.b", 8, 2}, {"(&rv)->b", 8, 2}, {"sizeof(R)", 8, 4}, {"sizeof(rv.b)", 2, 4}};
    for (const auto &c : cases) {
        Run r = run(c.text);
        EXPECT_EQ(r.valid, 2) << c.text;
        EXPECT_EQ(r.eval, 32) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(value(r.er, c.size), c.value) << c.text;
        done(r);
    }
    Run whole = run("rv");
    EXPECT_EQ(whole.eval, 32);
    ASSERT_NE(whole.er, nullptr);
    EXPECT_EQ(item_ti(whole.er), user(250));
    done(whole);
}

// Addresses of members: the object's address plus the offset within it,
// through the virtual base's pointer for a member of the virtual base.
TEST_F(GenMember, AddressesOfMembers) {
    struct { const char *text; u32 address; } cases[] = {
        {"&dobj.value", 0x1040C}, {"&dp->tag", 0x10404}, {"&dp->shared", 0x10410}, {"&pt.c", 0x10208}};
    for (const auto &c : cases) {
        Run r = run(c.text);
        EXPECT_EQ(r.valid, 2) << c.text;
        ASSERT_NE(r.er, nullptr) << c.text;
        EXPECT_EQ(value(r.er, 4), c.address) << c.text;
        done(r);
    }
}

// A pointer value pushed as it is: the operand of the adjustments below.
class PointerValue : public eExprWith0Operands {
public:
    PointerValue(u32 v) : eExprWith0Operands(nullptr, 0, 0, 0), value(v) {}
    void Semantic(long, eExprHandle &) override {}
    int WhatAmI() override { return integerExpr; }
    void Generate(GenKind kind, long, long) override {
        if (kind != NO_LOAD) genLoadIntegralConstant(value, nullptr, 0, 4);
    }
    u32 value;
};

// The adjustments between pointers to a derived class and its bases: a base
// at a non-zero offset moves the address, a virtual base is found through
// the pointer the object holds, a null pointer stays null and nothing is
// read behind it unless the node knows the pointer is not null.
TEST_F(GenMember, BaseAndDerivedPointerAdjustments) {
    enum Kind { ToBase, ToVirtual, ToDerived };
    struct { Kind kind; int32_t offset; u32 pointer; bool noNullTest; u32 value; } cases[] = {
        {ToBase, 4, 0x10400, false, 0x10404},   {ToBase, 4, 0, false, 0},
        {ToBase, 4, 0, true, 4},                {ToVirtual, 0, 0x10400, false, 0x10410},
        {ToVirtual, 0, 0, false, 0},            {ToVirtual, 4, 0x10400, true, 0x10414},
        {ToDerived, 4, 0x10404, false, 0x10400}, {ToDerived, 4, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.offset);
        begin(CTX_FUNC);
        eExprHandle node;
        if (c.kind == ToDerived) {
            ePtrBtoD *n = new ePtrBtoD(nullptr, 0, 0, 0);
            n->expr = new PointerValue(c.pointer);
            n->offset = c.offset;
            node = n;
        } else {
            ePtrDtoB *n = new ePtrDtoB(nullptr, 0, 0, 0);
            n->expr = new PointerValue(c.pointer);
            n->offset = c.offset;
            if (c.kind == ToVirtual) {
                n->vbpOffset = 8;
                n->SetFlag(0x8000);
            }
            node = n;
        }
        if (c.noNullTest) node->DontCheckForNull(1);
        h.log.clear();
        node->Generate(LOAD_VALUE, 0, 0);
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top32(), c.value);
        EXPECT_EQ(top()->link, nullptr);
        for (const auto &line : h.log) {
            unsigned ctx = 0, addr = 0, len = 0;
            if (std::sscanf(line.c_str(), "8:%u:%u:%u", &ctx, &addr, &len) != 3) continue;
            EXPECT_EQ(addr, 0x10408u) << line;
        }
        // Generated for effect, nothing is pushed.
        ClearStack();
        node->Generate(NO_LOAD, 0, 0);
        EXPECT_EQ(top(), nullptr);
        release();
    }
}

// Wrong accesses give their messages (the message file is absent here, so
// the diagnostics name their numbers) to the host, none on the process's
// error stream, and no result.
TEST_F(GenMember, WrongAccessesAreRefused) {
    struct { const char *text; int message; } cases[] = {
        {"g.x", 3060}, {"g->x", 3056}, {"pp.x", 3060}, {"pt->x", 3056}, {"dobj.nothing", 0}, {"dp->x", 0}};
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        Run r = run(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_NE(r.valid, 2) << c.text;
        if (c.message) {
            EXPECT_NE(ses.messages.find("Message " + std::to_string(c.message)), std::string::npos) << c.text;
        }
        EXPECT_EQ(cx.stack_top, nullptr) << c.text;
        done(r);
    }
}

// The address of a non-static member makes a member-pointer value, which
// the evaluator does not show: as the whole expression its type is the
// answer and the expression is unsupported, with no front-end message but
// the evaluator's own words; as an
// operand its value would be built by copies into a temporary, which an
// evaluated expression refuses with a message. Nothing is left behind.
TEST_F(GenMember, MemberPointerValuesAreRefused) {
    struct { const char *text; u16 valid; int message; } cases[] = {
        {"&D::id", 4, 0}, {"&D::value", 4, 0}, {"&B1::id", 4, 0}, {"dobj.*&D::value", 7, 3349},
        {"&D::id == 0", 7, 3349}};
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        Run r = run(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_EQ(r.valid, c.valid) << c.text;
        if (c.message) EXPECT_NE(ses.messages.find("Message " + std::to_string(c.message)), std::string::npos) << c.text;
        else EXPECT_EQ(ses.messages, "A pointer to member has no value that the debugger can show.") << c.text;
        EXPECT_EQ(cx.stack_top, nullptr) << c.text;
        done(r);
    }
}

}  // namespace
