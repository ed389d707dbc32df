// Symbol lookup, scope records, class descriptions and the loads that use
// them.
#include <malloc.h>

#include <string>
#include <vector>

#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

using SymbolsTest = World;

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes the program holds from the allocator (the sanitizer's own when it
// stands in for the system's).
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST_F(SymbolsTest, VariablesOfBlockAndFileScopes) {
    SymbolItem *i = symFindVar("i", start);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->storage, LOC_MEMORY);
    EXPECT_EQ(i->address, 0x1EFF8u);  // frame base of the frame whose context encloses it
    EXPECT_STREQ(i->type, "i");
    EXPECT_EQ(symFindVar("i", start), i);  // from the chain
    ScopeRecord *file = scopeFilescope();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(scopeIsFile(file), 1);
    EXPECT_EQ(scopeIsBlock(file), 0);
    EXPECT_EQ(scopeIsBlock(start), 1);
    SymbolItem *g = symFindVar("g", file);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->address, 0x10100u);
    // A register name at file scope; in a block scope it is no variable.
    SymbolItem *eax = symFindVar("EAX", file);
    ASSERT_NE(eax, nullptr);
    EXPECT_EQ(eax->storage, LOC_REGISTER);
    EXPECT_EQ(eax->TI.index, P_ULONG);
    EXPECT_EQ(symFindVar("EAX", start), nullptr);
    EXPECT_EQ(symFindVar("nothing", file), nullptr);
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(symFindVar(nullptr, file), nullptr);
    EXPECT_EQ(cx.rc, 99u);
    EXPECT_EQ(symName(g), g->name);  // still answers while rc is set
    EXPECT_EQ(symScope(g), nullptr);
}

TEST_F(SymbolsTest, LocalsHaveNoAddressWhileValidating) {
    begin(CTX_FUNC, true);
    SymbolItem *i = symFindVar("i", start);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->address, 0u);
    genLoad(i);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->value, nullptr);
    EXPECT_EQ(top()->type_index, P_LONG);
    // A static whose address the bridge knows is read in Validate too.
    SymbolItem *g = symFindVar("g", scopeFilescope());
    genLoad(g);
    EXPECT_EQ(top32(), 42u);
}

TEST_F(SymbolsTest, LoadsOfStaticsAutomaticsRegistersAndConstants) {
    genLoad(symFindVar("i", start));
    EXPECT_EQ(top32(), 99u);
    EXPECT_EQ(top()->location, LOC_MEMORY);
    EXPECT_EQ(top()->address, 0x1EFF8u);
    genLoad(symFindVar("r", start));
    EXPECT_EQ(top32(), 0x1234u);
    EXPECT_EQ(top()->location, LOC_REGISTER);
    EXPECT_EQ(top()->size_or_reg, 0u);
    ClearStack();
    // An automatic of a function that is not on the call stack.
    begin(CTX_OTHER);
    genLoad(symFindVar("lost", start));
    EXPECT_EQ(cx.rc, 10u);
    begin(CTX_FUNC);
    genLoadIntegralConstant(0xFFFFFFFF, nullptr, 1, 2);
    EXPECT_EQ(top()->type_index, P_SHORT);
    EXPECT_EQ(rd16(top()->value), 0xFFFF);
    genLoadIntegralConstant(1, nullptr, 1, 3);
    EXPECT_EQ(cx.rc, 99u);
    begin(CTX_FUNC);
    genLoadRealConstant(2.5L, 10);
    EXPECT_EQ(cx.rc, 99u);
    begin(CTX_FUNC);
    genLoadNULL();
    EXPECT_EQ(top()->type_index, 0xB7u);
    EXPECT_EQ(top32(), 0u);
    EXPECT_EQ(genStore(nullptr), 1);
    EXPECT_EQ(cx.rc, 1u);
    EXPECT_EQ(genStoreIndirect(), 0);
}

TEST_F(SymbolsTest, A16To16PointerIsLoadedAsAFlatAddress) {
    h.type(140, Rec(K_POINTER).u32_(2).ti(prim(P_LONG)));
    h.var(CTX_FILE, "fp", Rec(ST_STATIC).ptr(h.name("fp")).u32_(1).u32_(0x150).ti(user(140)).ptr(nullptr).ptr(nullptr));
    h.poke32(0x10150, 0x00170004);  // selector 0x17, offset 4
    h.log.clear();
    genLoad(symFindVar("fp", scopeFilescope()));
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(top32(), 0x101704u);  // what the host converts 0x17:4 to
    bool asked = false;
    for (const auto &l : h.log) asked = asked || (l.rfind("6:", 0) == 0 && l.find(":23:4") != std::string::npos);
    EXPECT_TRUE(asked);
}

TEST_F(SymbolsTest, AddressesOfVariables) {
    SymbolItem *g = symFindVar("g", scopeFilescope());
    genLoadAddress(g);
    EXPECT_EQ(top()->location, LOC_IMMEDIATE);
    EXPECT_EQ(top()->levels, 1u);
    EXPECT_EQ(top32(), 0x10100u);
    SymbolItem *buf = symFindVar("buf", scopeFilescope());
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf->type, "A10_c");
    genLoadAddress(buf);
    EXPECT_EQ(top()->location, LOC_MEMORY);
    EXPECT_EQ(top()->address, 0x10110u);
    genLoadAddress(symFindVar("r", start));
    EXPECT_EQ(cx.rc, 1u);
}

TEST_F(SymbolsTest, MembersThroughAPointerAndTheClassScope) {
    ScopeRecord *file = scopeFilescope();
    SymbolItem *point = symFindType("Point", file);
    ASSERT_NE(point, nullptr);
    EXPECT_STREQ(point->type, "5Point");
    ScopeRecord *cls = scopeClass(point);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(scopeIsClass(cls), 1);
    EXPECT_STREQ(scopeClassName(cls), "Point");
    EXPECT_EQ(scopeClassName(start), nullptr);
    EXPECT_EQ(cx.rc, 0u);
    SymbolItem *y = symFindVar("y", cls);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->address, 4u);
    SymInfo *info = symInfo(y);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->offset, 4u);
    EXPECT_EQ(info->size, 4u);
    // pp->y: the pointer, then the member at its offset.
    genLoad(symFindVar("pp", file));
    genLoadMember(4, y);
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(top32(), 4u);
    EXPECT_EQ(top()->address, 0x10204u);
    ClearStack();
    // The static member lives where its storage name says.
    SymbolItem *count = symFindVar("count", cls);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->address, 0x10104u);
    EXPECT_EQ(symInfo(count)->flags & 1, 1);
    genLoad(count);
    EXPECT_EQ(top32(), 7u);
    ClearStack();
    // An enumerator of a member's enumeration is a constant.
    SymbolItem *blue = symFindVar("BLUE", cls);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->storage, LOC_IMMEDIATE);
    genLoad(blue);
    EXPECT_EQ(top32(), 5u);
    ClearStack();
    // *pp through genLoadIndirect with the target's type text.
    genLoad(symFindVar("pp", file));
    genLoadIndirect(0, "5Point");
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(top()->type_index, 20u);
    EXPECT_EQ(top()->address, 0x10200u);
    EXPECT_EQ(rd32(top()->value + 4), 4u);
    genLoadIndirect(0, "Fv");
    EXPECT_EQ(cx.rc, 1u);
}

// Bit fields are known to the front end as int or unsigned int with their
// bits; loaded, they keep their bit-string type (for display and update)
// until an operation takes them, which sees the field's value.
TEST_F(SymbolsTest, BitFieldMembers) {
    // struct Bits { unsigned f : 3; int g : 5; long big : 20 at bit 5; } at 0x10140
    h.type(52, Rec(K_BITS).u32_(0x08).u8_(0).u32_(3).u8_(1));
    h.type(53, Rec(K_BITS).u32_(0).u8_(3).u32_(5).u8_(1));
    h.type(54, Rec(K_BITS).u32_(0).u8_(0).u32_(40).u8_(1));
    h.type(55, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(52)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("f")));
    h.type(56, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(53)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("g")));
    h.type(57, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(54)).u32_(4).u8_(1).ptr(nullptr).ptr(h.name("bad")));
    h.type_list(51, {user(55), user(56), user(57)});
    h.type(50, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(3).ti(user(51)).ptr(h.name("Bits")).ptr(nullptr).ptr(nullptr));
    h.type_name(CTX_FILE, "Bits", user(50));
    h.var(CTX_FILE, "bits", Rec(ST_STATIC).ptr(h.name("bits")).u32_(1).u32_(0x140).ti(user(50)).ptr(nullptr).ptr(nullptr));
    h.poke32(0x10140, 5 | (0x1B << 3));  // f = 5, g = binary 11011 = -5
    ScopeRecord *file = scopeFilescope();
    SymbolItem *bits = symFindType("Bits", file);
    ASSERT_NE(bits, nullptr);
    ScopeRecord *cls = scopeClass(bits);
    ASSERT_NE(cls, nullptr);
    struct Case { const char *name; const char *type; u8 offset, width; u32 code, value; } cases[] = {
        {"f", "Ui", 0, 3, P_ULONG, 5}, {"g", "i", 3, 5, P_LONG, static_cast<u32>(-5)}};
    for (const Case &c : cases) {
        SymbolItem *m = symFindVar(c.name, cls);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_STREQ(m->type, c.type);
        SymInfo *info = symInfo(m);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->flags, 0x02) << c.name;
        EXPECT_EQ(info->bitOffset, c.offset) << c.name;
        EXPECT_EQ(info->bitWidth, c.width) << c.name;
        genLoadAddress(symFindVar("bits", file));
        genLoadMember(0, m);
        ASSERT_EQ(cx.rc, 0u);
        EXPECT_EQ(top()->location, LOC_MEMORY);
        EXPECT_EQ(top()->type_index, m->TI.index);
        genLoadIntegralConstant(0, nullptr, c.code == P_LONG, 4);
        genConvert(c.type);
        genAdd();
        ASSERT_EQ(cx.rc, 0u) << c.name;
        EXPECT_EQ(top()->type_index, c.code) << c.name;
        EXPECT_EQ(top32(), c.value) << c.name;
        ClearStack();
    }
    // A bit string longer than 32 bits has no integral form.
    EXPECT_EQ(symFindVar("bad", cls), nullptr);
    cx.rc = 0;
}

// A class asked for name after name answers each as its members do in list
// order: the first member of the name, or of an enumeration holding an
// enumerator of the name, gives the item; a name none has is no error. The
// answers last one pass: records changed since are read anew.
TEST_F(SymbolsTest, ClassMembersAnswerInListOrder) {
    // class Wide { long GREEN; Color tint; long BLUE; long m0..m5; long last; }
    std::vector<TI> members;
    auto member = [&](u32 index, const char *name, TI type, u32 offset) {
        h.type(index, Rec(K_MEMBER).u32_(0).u8_(0).ti(type).u32_(offset).u8_(1).ptr(nullptr).ptr(h.name(name)));
        members.push_back(user(index));
    };
    member(260, "GREEN", prim(P_LONG), 0);
    member(261, "tint", user(30), 4);
    member(262, "BLUE", prim(P_LONG), 8);
    for (u32 k = 0; k < 6; ++k) member(263 + k, ("m" + std::to_string(k)).c_str(), prim(P_LONG), 12 + 4 * k);
    member(269, "last", prim(P_LONG), 36);
    h.type_list(259, members);
    h.type(258, Rec(K_CLASS).u32_(0).u32_(40).u32_(0).u16_(10).ti(user(259)).ptr(h.name("Wide")).ptr(nullptr).ptr(nullptr));
    h.type_name(CTX_FILE, "Wide", user(258));
    auto wide = [&] {
        SymbolItem *t = symFindType("Wide", scopeFilescope());
        return t ? scopeClass(t) : nullptr;
    };
    ScopeRecord *cls = wide();
    ASSERT_NE(cls, nullptr);
    // storage 0: no such member.
    struct Case { const char *name; u32 storage, value; } cases[] = {
        {"__vfp", 0, 0}, {"m4", LOC_MEMORY, 28}, {"BLUE", LOC_IMMEDIATE, 5}, {"GREEN", LOC_MEMORY, 0},
        {"RED", LOC_IMMEDIATE, 0}, {"last", LOC_MEMORY, 36}, {"nothing", 0, 0}, {"tint", LOC_MEMORY, 4}};
    for (const Case &c : cases) {
        SymbolItem *it = symFindVar(c.name, cls);
        EXPECT_EQ(cx.rc, 0u) << c.name;
        if (!c.storage) {
            EXPECT_EQ(it, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(it, nullptr) << c.name;
        EXPECT_EQ(it->storage, c.storage) << c.name;
        u32 value = c.storage == LOC_MEMORY ? it->address : rd32(reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(it->address)));
        EXPECT_EQ(value, c.value) << c.name;
    }
    // The next pass reads the class again.
    member(269, "final", prim(P_LONG), 36);
    begin(CTX_FUNC);
    cls = wide();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(symFindVar("last", cls), nullptr);
    SymbolItem *renamed = symFindVar("final", cls);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->address, 36u);
}

TEST_F(SymbolsTest, TypeNamesAndEnumerations) {
    ScopeRecord *file = scopeFilescope();
    SymbolItem *l = symFindType("LONG", file);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->TI.index, P_LONG);
    EXPECT_EQ(l->isType, 1u);
    EXPECT_EQ(symFindType("LONG", file), l);
    SymbolItem *color = symFindType("Color", file);
    ASSERT_NE(color, nullptr);
    EXPECT_STREQ(color->type, "E5Color");
    EnumInfo *e = typeEnumInfo(color);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->length, 4);
    EXPECT_EQ(e->flags, 0x02);  // not signed: values 0 to 5
    h.type(30, Rec(K_ENUM).ti(prim(P_LONG)).ptr(h.name("Color")).ti(user(31)).u32_(static_cast<u32>(-1)).u8_(0).u32_(5).u8_(1));
    EXPECT_EQ(typeEnumInfo(color)->flags, 0x03);
    EXPECT_STREQ(typeSizeT(), "Ui");
    EXPECT_STREQ(typePtrdiffT(), "Si");
}

// An enumerator outside any class: the host answers the variable search
// with the type name of the enumeration that holds it, and the item is the
// constant; a type name whose enumeration lacks the name gives nothing.
TEST_F(SymbolsTest, EnumeratorsOfFileScopeEnumerations) {
    ScopeRecord *file = scopeFilescope();
    for (const char *n : {"GREEN", "BLUE", "PURPLE"})
        h.var(CTX_FILE, n, Rec(ST_TYPEDEF).ptr(h.name("Color")).ti(user(30)));
    struct { const char *name; u32 value; } cases[] = {{"GREEN", 1}, {"BLUE", 5}};
    for (const auto &c : cases) {
        SymbolItem *it = symFindVar(c.name, file);
        ASSERT_NE(it, nullptr) << c.name;
        EXPECT_EQ(it->storage, u32(LOC_IMMEDIATE)) << c.name;
        EXPECT_EQ(ti_of(it->TI), prim(P_LONG)) << c.name;
        EXPECT_STREQ(it->type, "i") << c.name;
        ASSERT_NE(it->address, 0u) << c.name;
        EXPECT_EQ(rd32(reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(it->address))), c.value) << c.name;
    }
    EXPECT_EQ(symFindVar("PURPLE", file), nullptr);
    EXPECT_EQ(cx.rc, 0u);
}

TEST_F(SymbolsTest, ClassDescriptions) {
    // class D : B2, B1 { ... }, with a virtual base V through __vbp1V.
    h.type(90, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(0).ti(user(21)).ptr(h.name("B1")).ptr(nullptr).ptr(nullptr));
    h.type(91, Rec(K_CLASS).u32_(0).u32_(4).u32_(0).u16_(0).ti(user(21)).ptr(h.name("V")).ptr(nullptr).ptr(nullptr));
    h.type(92, Rec(K_BASE).u32_(0).u8_(0).ti(user(90)).u32_(8).u8_(1));
    h.type(93, Rec(K_BASE).u32_(0).u8_(0).ti(user(20)).u32_(0).u8_(1));
    h.type(94, Rec(K_BASE).u32_(1).u8_(0).ti(user(91)).u32_(0).u8_(1));
    h.type(95, Rec(K_POINTER).u32_(1).ti(user(91)));
    h.type(96, Rec(K_MEMBER).u32_(4).u8_(0).ti(user(95)).u32_(12).u8_(1).ptr(nullptr).ptr(h.name("__vbp1V")));
    h.type_list(97, {user(93), user(92), user(94), user(96)});
    h.type(98, Rec(K_CLASS).u32_(0).u32_(20).u32_(0).u16_(4).ti(user(97)).ptr(h.name("D")).ptr(nullptr).ptr(nullptr));
    h.type_name(CTX_FILE, "D", user(98));
    h.type_name(CTX_FILE, "B1", user(90));
    h.type_name(CTX_FILE, "V", user(91));
    SymbolItem *d = symFindType("D", scopeFilescope());
    ASSERT_NE(d, nullptr);
    ClassInfo *info = typeClassInfo(d->scope);
    ASSERT_NE(info, nullptr) << cx.rc;
    EXPECT_EQ(info->size, 20u);
    EXPECT_EQ(info->flags, CLASS_IS_CLASS);
    EXPECT_EQ(typeClassInfo(d->scope), info);
    // The list holds the bases in reverse order.
    BaseNode *b = info->bases;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->isVirtual, 1u);
    EXPECT_EQ(b->offset, 12u);
    ASSERT_NE(b->next, nullptr);
    EXPECT_EQ(b->next->offset, 8u);
    EXPECT_EQ(ti_of(b->next->scope->CTI), user(90));
    ASSERT_NE(b->next->next, nullptr);
    EXPECT_EQ(ti_of(b->next->next->scope->CTI), user(20));
    EXPECT_EQ(b->next->next->next, nullptr);
    // The description read each base's name: the base's import asks for it
    // without a second question to the host.
    h.log.clear();
    struct Named { BaseNode *base; const char *name; } named[] = {{b, "V"}, {b->next, "B1"}, {b->next->next, "Point"}};
    for (const Named &n : named) EXPECT_STREQ(scopeClassName(n.base->scope), n.name);
    EXPECT_TRUE(h.log.empty()) << h.log.front();
    // An empty class, described with its size (a class of size 0 is one
    // the front end does not know the definition of) and no members to
    // find; a declared class without definition.
    h.type(99, Rec(K_CLASS).u32_(0).u32_(1).u32_(0).u16_(0).ti(TI{}).ptr(h.name("E")).ptr(nullptr).ptr(nullptr));
    h.type(100, Rec(K_CLASS).u32_(0).u32_(0).u32_(0).u16_(0).ti(TI{}).ptr(h.name("U")).ptr(nullptr).ptr(nullptr));
    ScopeRecord *es = new_scope(CTX_FILE), *us = new_scope(CTX_FILE);
    es->CTI = to_ti(user(99));
    us->CTI = to_ti(user(100));
    AddScopeToChain(es);
    AddScopeToChain(us);
    ClassInfo *empty = typeClassInfo(es);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 1u);
    EXPECT_EQ(empty->flags, CLASS_IS_CLASS);
    EXPECT_EQ(empty->bases, nullptr);
    EXPECT_EQ(typeClassInfo(es), empty);
    EXPECT_EQ(symFindVar("__vfp", es), nullptr);
    EXPECT_EQ(cx.rc, 0u);
    EXPECT_EQ(typeClassInfo(us), nullptr);
    EXPECT_EQ(typeClassInfo(nullptr), nullptr);
    EXPECT_EQ(cx.rc, 99u);
}

TEST_F(SymbolsTest, MemberFunctionBlocksLeadToTheirClass) {
    // Point::move, a non-static member function on the stack as frame 1.
    h.type(101, Rec(K_MEMFUNC).u32_(0).u8_(0).u8_(0).ti(user(102)).u32_(0).ptr(h.name("move")).ptr(h.name("Point::move()")).ptr(h.name("move")));
    h.type(102, Rec(K_FUNC15).u32_(0));
    const u8 *proc = h.keep(Rec(ST_MEMBER_FUNCTION).ptr(h.name("move")).ptr(nullptr).u32_(0).ti(user(20)).ti(user(101)).to(49));
    h.context(CTX_METHOD, CTX_FILE, proc);
    h.context(6, CTX_METHOD);  // a block inside the member function
    h.var(CTX_METHOD, "this", Rec(ST_AUTO).ptr(h.name("this")).u32_(8).ti(user(40)));
    h.frame(6, 0x1E000);
    h.poke32(0x1E008, 0x10200);
    h.class_contexts[{1, 20}] = CTX_FILE;
    begin(6);
    ScopeRecord *method = scopeContainer(start);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->memberFunc, 1);
    EXPECT_EQ(method->Static, 0);
    EXPECT_EQ(scopeIsMemberFunc(method), 1);
    auto *self = static_cast<SymbolItem *>(method->vars);
    ASSERT_NE(self, nullptr);
    EXPECT_STREQ(self->name, "this");
    ScopeRecord *cls = scopeContainer(method);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(ti_of(cls->CTI), user(20));
    EXPECT_EQ(scopeIsFile(scopeContainer(cls)), 1);
    // this->x through the class record.
    genLoad(self);
    EXPECT_EQ(top32(), 0x10200u);
    genLoadMember(0, symFindVar("x", cls));
    EXPECT_EQ(top32(), 3u);
}

TEST_F(SymbolsTest, AFreedExpressionGivesALongClassWalkBack) {
    // class Long { long m0..m299; }: its lookups keep the walk of its list
    // until the expression that asked goes.
    constexpr u32 kMembers = 300;
    std::vector<TI> members;
    for (u32 k = 0; k < kMembers; ++k) {
        h.type(1000 + k, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(4 * k).u8_(1).ptr(nullptr).ptr(
                             h.name(("m" + std::to_string(k)).c_str())));
        members.push_back(user(1000 + k));
    }
    h.type_list(999, members);
    h.type(998, Rec(K_CLASS).u32_(0).u32_(4 * kMembers).u32_(0).u16_(kMembers).ti(user(999)).ptr(h.name("Long"))
                    .ptr(nullptr).ptr(nullptr));
    h.type_name(CTX_FILE, "Long", user(998));
    SymbolItem *t = symFindType("Long", scopeFilescope());
    ASSERT_NE(t, nullptr);
    const std::size_t before = heap_in_use();
    SymbolItem *last = symFindVar("m299", scopeClass(t));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->address, 4 * (kMembers - 1));
    const std::size_t walking = heap_in_use(), walk = kMembers * sizeof(Member_Slot);
    EXPECT_GE(walking, before + walk);
    ExprIntRep *form = nullptr;
    ASSERT_EQ(DbgBuildExprIntRep("m0", 0, &form), 0);
    DbgFreeExprIntRep(form);
    EXPECT_LE(heap_in_use() + walk * 9 / 10, walking);
}

TEST_F(SymbolsTest, ObjectModelOutcomes) {
    ExprIntRep form{};
    cx.global_int_rep = &form;
    SymbolItem sym{};
    struct { u32 flags, kept, word, held; u32 rc; } cases[] = {
        {0x0B, 0, 0, 0, 18}, {0x09, 0, 5, 7, 19}, {0x01, 0, 0, 0, 17}, {0x29, 0, 0, 0, 19},
        {0x19, 0, 0, 0, 18}, {0x0B, 0x08, 0, 0, 0}, {0x00, 0, 0, 0, 0}};
    for (const auto &c : cases) {
        cx.rc = 0;
        form.om_flags = c.kept;
        sym.classWord = c.held;
        checkDynamicType(c.flags, TI{}, c.word, &sym);
        EXPECT_EQ(cx.rc, c.rc) << std::hex << c.flags;
        EXPECT_EQ(form.om_flags, (c.flags & 1 ? c.flags : c.kept) | 0x40);
    }
    cx.global_int_rep = nullptr;
}

}  // namespace
