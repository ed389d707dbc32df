// The C++ evaluator's host service table over the C++ test program's module,
// read by the module reader, and a stopped debuggee held in memory: the
// argument orders of every slot, the contexts of member functions and their
// classes, symbol searches by flag word, sections, registers, frames, and the
// object-model slots of a host without an object model.
#include <gtest/gtest.h>
#include "../shared/tempdir.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "memtarget.hpp"
#include "records.hpp"
#include "rdrlx.hpp"
#include "rdrtarn.hpp"
#include "tarnfix.hpp"
#include "tarnfsys.hpp"

#include <unistd.h>

#include <filesystem>

namespace {

using namespace cpphost;
using Call = CPP_Eval_Host::Call;

constexpr u32 kBase = 0x30100;    // Shape::add's frame
constexpr u32 kObject = 0x30200;  // the Shape it works on
constexpr u32 kSum = 0x30300;     // what its reference member refers to
constexpr u32 kInAdd = 0x0D;      // line 25, in section 1
constexpr u32 kInBlock = 0x1B;    // line 26, in a block of Shape::add
constexpr u32 kInGet = 0x31;      // line 29
constexpr u32 kInTotal = 0x03;    // line 23
constexpr u32 kInMain = 0x96;     // line 33

// A test program's module and its one unit.
struct Program {
    std::unique_ptr<RDR_Module> module;
    RDR_Object_Module_Reader *omr = nullptr;

    explicit Program(const char *file) {
        static Tarn_File_System fs;
        const char *dir = std::getenv("TARN_DEBUGGEES");
        Tarn_Module_Reader reader(IString(""), fs);
        module.reset(reader.qualified_module(IString((std::string(dir ? dir : ".") + "/" + file).c_str())));
        auto *exe = module ? module->executable_module_reader() : nullptr;
        if (exe && exe->compiled_units().num_items() == 1) omr = exe->compiled_units()[0]->object_module_reader();
    }
};

class CppTable : public ::testing::Test {
protected:
    void SetUp() override {
        omr = program.omr;
        ASSERT_NE(omr, nullptr);
        target.frames = {{kInAdd, kBase}, {kInMain, kBase + 0x80}};
        target.put32(kBase + 8, kObject);        // this
        target.put32(kBase + 12, 2);             // n
        const u32 shape[] = {1, 2, kObject + 40, 10, 6, 2, 5 | (9 << 3), 3, 4, kSum, 7};
        for (u32 i = 0; i < 11; ++i) target.put32(kObject + 4 * i, shape[i]);
        target.put32(0x20004, 2);                // Shape::count
        host = std::make_unique<CPP_Eval_Host>(*omr, target);
        svc = Services{host->services()};
        add = host->context_at("1", kInAdd);
        file = host->file_context();
    }

    Program program{"cppprog.exe"};
    RDR_Object_Module_Reader *omr = nullptr;
    evaltest::Memory_Target target;
    std::unique_ptr<CPP_Eval_Host> host;
    Services svc{nullptr};
    u32 add = 0, file = 0;
};

TEST_F(CppTable, EverySlotButTheUnusedOnesIsServed) {
    for (unsigned i = 0; i < DBG_SERVICE_SLOTS; ++i)
        EXPECT_EQ(host->services()[i] == nullptr, i == 13 || i == 25) << i;
}

TEST_F(CppTable, CallsAreLoggedWithTheirArgumentsInOrder) {
    host->log_calls(true);
    u32 word = 0, flat = 0x00170004, base = 0, is_file = 0;
    u16 half = 0, sel = 0, off = 0;
    u8 buf[16];
    const _SYMBOL_ENTRY *sym = nullptr;
    const _TYPE_ENTRY *entry = nullptr;
    _TYPE_INDEX ti{nullptr, 0x82};
    DbgCallStackEntry frame{};
    EXPECT_EQ(svc.at<SvcGetTypeEntry>(0)(add, ti, &entry), 1);   // built-in types are the engine's
    EXPECT_EQ(svc.at<SvcQueryRegisterId>(1)(add, "EAX", &word), 0);
    EXPECT_EQ(svc.at<SvcGetContextType>(11)(add, &half), 0);
    EXPECT_EQ(svc.at<SvcGetContainingContextInfo>(12)(add, &base, &is_file), 0);
    EXPECT_EQ(svc.at<SvcSearchForSymbolEntry>(16)(add, "this", 1, SEARCH_VARIABLE, &sym), 0);
    EXPECT_EQ(svc.at<SvcGetCallStackEntry>(15)(add, 0, &frame), 0);
    EXPECT_EQ(svc.at<SvcReadMemory>(8)(add, kBase + 8, 4, buf, &word), 0);
    EXPECT_EQ(svc.at<SvcConvertSegOffToAddr>(6)(add, 0x17, 4, &word), 0);
    EXPECT_EQ(svc.at<SvcConvertAddrToSegOff>(7)(add, &flat, &sel, &off), 0);
    EXPECT_EQ(svc.at<SvcSymbolEntryWithinContext>(19)(sym, add), 0);
    const auto w = [](const void *p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); };
    const Call want[] = {
        {0, {add, 0, 0x82, w(&entry)}, ""},
        {1, {add, w("EAX"), w(&word)}, "EAX"},
        {11, {add, w(&half)}, ""},
        {12, {add, w(&base), w(&is_file)}, ""},
        {16, {add, 0, 1, SEARCH_VARIABLE, w(&sym)}, "this"},
        {15, {add, 0, w(&frame)}, ""},
        {8, {add, kBase + 8, 4, w(buf), w(&word)}, ""},
        {6, {add, 0x17, 4, w(&word)}, ""},
        {7, {add, w(&flat), w(&sel), w(&off)}, ""},
        {19, {w(sym), add}, ""},
    };
    const auto &got = host->calls();
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].slot, want[i].slot) << i;
        std::vector<u32> args = want[i].args;
        if (got[i].slot == 1 || got[i].slot == 16) args[1] = got[i].args.size() > 1 ? got[i].args[1] : 0;  // the text's own address
        EXPECT_EQ(got[i].args, args) << "slot " << want[i].slot;
        EXPECT_EQ(got[i].name, want[i].name) << i;
    }
    EXPECT_EQ(flat, 0x00170004u);
    EXPECT_EQ(sel, 0x17);
    EXPECT_EQ(off, 4);
    host->clear_calls();
    host->log_calls(false);
    svc.at<SvcGetContextType>(11)(add, &half);
    EXPECT_TRUE(host->calls().empty());
}

TEST_F(CppTable, MemberFunctionContextsLeadToTheirClass) {
    struct Case {
        u32 offset;
        const char *base_name;
        TYPE_TYPE function_kind;
        u32 static_flag;
    };
    // The symbol's type is the member-function record, or a plain procedure
    // type whose class lists the member function.
    for (const Case &c : {Case{kInAdd, "add", TT_MEMBER_FUNCTION, 0}, Case{kInTotal, "total", TT_MEMBER_FUNCTION, 1},
                          Case{kInGet, "get", TT_PROC2, 0}}) {
        SCOPED_TRACE(c.base_name);
        u32 ctx = host->context_at("1", c.offset);
        u16 kind = 0;
        ASSERT_EQ(svc.at<SvcGetContextType>(11)(ctx, &kind), 0);
        EXPECT_EQ(kind, 2);
        const _SYMBOL_ENTRY *block = nullptr;
        ASSERT_EQ(svc.at<SvcGetBlockSymbol>(18)(ctx, &block), 0);
        ASSERT_EQ(block->kind, ST_MEMBER_FUNCTION);
        auto *mf = reinterpret_cast<const Symbol_Member_Function *>(block);
        EXPECT_STREQ(mf->base_name, c.base_name);
        const Type_Class *cls = svc.class_of(ctx, mf->class_type);
        ASSERT_NE(cls, nullptr);
        EXPECT_STREQ(cls->name, "Shape");
        const _TYPE_ENTRY *ft = svc.type(ctx, mf->function_type);
        ASSERT_NE(ft, nullptr);
        EXPECT_EQ(ft->kind, c.function_kind);
        // The class lists it with its static flag (and, for the plain form, its type).
        auto *listed = reinterpret_cast<const Type_Member_Function *>(svc.member(ctx, cls, [&](const _TYPE_ENTRY *e) {
            auto *m = reinterpret_cast<const Type_Member_Function *>(e);
            return e->kind == TT_MEMBER_FUNCTION && m->demangled_base_name &&
                   std::strcmp(m->demangled_base_name, c.base_name) == 0;
        }));
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->flags & 0x01, c.static_flag);
        if (c.function_kind == TT_PROC2) {
            EXPECT_EQ(+listed->function_type.table, +mf->function_type.table);
            EXPECT_EQ(+listed->function_type.index, +mf->function_type.index);
        }
        // The class is defined at file level; the function's context lies in it.
        u32 class_ctx = 0, outer = 0, is_file = 0;
        ASSERT_EQ(svc.at<SvcSearchForClass>(17)(ctx, mf->class_type, &class_ctx), 0);
        EXPECT_EQ(class_ctx, file);
        ASSERT_EQ(svc.at<SvcGetContainingContextInfo>(12)(ctx, &outer, &is_file), 0);
        EXPECT_EQ(outer, file);
        EXPECT_EQ(is_file, 1u);
    }
    // A block inside add: add encloses it; this is add's, not the block's.
    const u32 block = host->context_at("1", kInBlock);
    const _SYMBOL_ENTRY *block_entry = nullptr;
    ASSERT_EQ(svc.at<SvcGetBlockSymbol>(18)(block, &block_entry), 0);
    EXPECT_EQ(block_entry->kind, ST_BLOCK);
    u32 outer = 0, is_file = 9;
    ASSERT_EQ(svc.at<SvcGetContainingContextInfo>(12)(block, &outer, &is_file), 0);
    EXPECT_EQ(outer, add);
    EXPECT_EQ(is_file, 0u);
    u16 status = 0;
    EXPECT_EQ(svc.symbol(block, "this", SEARCH_VARIABLE, &status), nullptr);
    EXPECT_EQ(status, SVC_NOT_FOUND);
    u16 kind = 0;
    const _SYMBOL_ENTRY *none = nullptr;
    ASSERT_EQ(svc.at<SvcGetContextType>(11)(file, &kind), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_NE(svc.at<SvcGetBlockSymbol>(18)(file, &none), 0);
    EXPECT_NE(svc.at<SvcGetContextType>(11)(0x1234, &kind), 0);   // no context
    // Only classes are placed: not a pointer, not a built-in type, not a foreign table.
    auto *self = reinterpret_cast<const Symbol_Auto *>(svc.symbol(add, "this", SEARCH_VARIABLE));
    ASSERT_NE(self, nullptr);
    u32 out = 0;
    EXPECT_NE(svc.at<SvcSearchForClass>(17)(add, self->type, &out), 0);
    EXPECT_NE(svc.at<SvcSearchForClass>(17)(add, _TYPE_INDEX{nullptr, 0x82}, &out), 0);
    EXPECT_NE(svc.at<SvcSearchForClass>(17)(add, _TYPE_INDEX{reinterpret_cast<RDR_Debug_Type_Table *>(8), 520}, &out), 0);
}

// Where a class is defined, asked again from any of its scopes, of the same
// host or of a later host going on from the same answers, is a context of
// the asking host; a failing search stays a failure after a good one.
TEST_F(CppTable, ClassSearchesAskedAgainAnswerInTheAskingHostsContexts) {
    CPP_Host_Answers kept;
    std::vector<std::unique_ptr<CPP_Eval_Host>> hosts;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hosts.push_back(std::make_unique<CPP_Eval_Host>(*omr, target, 2, &kept));
        CPP_Eval_Host &h = *hosts.back();
        Services s{h.services()};
        const u32 in_add = h.context_at("1", kInAdd), in_block = h.context_at("1", kInBlock);
        const _SYMBOL_ENTRY *block = nullptr;
        ASSERT_EQ(s.at<SvcGetBlockSymbol>(18)(in_add, &block), 0);
        const _TYPE_INDEX shape = reinterpret_cast<const Symbol_Member_Function *>(block)->class_type;
        for (u32 from : {in_add, in_add, in_block, h.file_context()}) {
            u32 where = 0;
            ASSERT_EQ(s.at<SvcSearchForClass>(17)(from, shape, &where), 0);
            EXPECT_EQ(where, h.file_context());
            u16 kind = 0;
            EXPECT_EQ(s.at<SvcGetContextType>(11)(where, &kind), 0);
            EXPECT_EQ(kind, 1);
        }
        auto *self = reinterpret_cast<const Symbol_Auto *>(s.symbol(in_add, "this", SEARCH_VARIABLE));
        ASSERT_NE(self, nullptr);
        u32 out = 0;
        EXPECT_NE(s.at<SvcSearchForClass>(17)(in_add, self->type, &out), 0);
        EXPECT_NE(s.at<SvcSearchForClass>(17)(0x1234, shape, &out), 0);   // no context
    }
}

TEST_F(CppTable, SymbolSearchesFollowTheFlagWord) {
    const u32 outermost = SEARCH_OUTERMOST;
    struct Case {
        bool in_add;
        const char *name;
        u32 flags;
        u16 status;
        SYMBOL_TYPE kind;
    };
    const Case cases[] = {
        {true, "this", SEARCH_VARIABLE, 0, ST_AUTO},
        {true, "n", SEARCH_RELOCATE, 0, ST_AUTO},
        {true, "count__5Shape", SEARCH_VARIABLE, SVC_NOT_FOUND, 0},   // only the context itself
        {false, "count__5Shape", SEARCH_STATIC_MEMBER, 0, ST_STATIC},
        {false, "count__5Shape", SEARCH_STATIC_MEMBER | outermost, 0, ST_STATIC},
        {false, "made__4Base", SEARCH_RELOCATE | outermost, 0, ST_STATIC},
        {false, "count", SEARCH_STATIC_MEMBER, SVC_NOT_FOUND, 0},     // storage names are whole
        {true, "n", SEARCH_STATIC_MEMBER, SVC_NOT_FOUND, 0},          // storage is static
        {false, "Shape", SEARCH_TYPE, 0, ST_TAG},
        {false, "Color", SEARCH_TYPE, 0, ST_TAG},
        {false, "Shape", SEARCH_VARIABLE, SVC_NOT_FOUND, 0},
        {false, "Extent", SEARCH_TYPE, SVC_NOT_FOUND, 0},             // nested: found through Shape
        {true, "this", SEARCH_TYPE, SVC_NOT_FOUND, 0},
        {false, "Shape", 0x1234, 1, 0},                               // no such flag word
    };
    // Asked again, each search answers as the first time; so it does after
    // many other searches, whose answers take the room of the first ones.
    std::vector<const _SYMBOL_ENTRY *> first;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; round == 2 && i < 300; ++i) {
            u16 status = 99;
            EXPECT_EQ(svc.symbol(i % 2 ? add : file, ("no_such_" + std::to_string(i)).c_str(), SEARCH_VARIABLE, &status),
                      nullptr);
            EXPECT_EQ(status, SVC_NOT_FOUND);
        }
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags) + " round " + std::to_string(round));
            u16 status = 99;
            const _SYMBOL_ENTRY *e = svc.symbol(c.in_add ? add : file, c.name, c.flags, &status);
            EXPECT_EQ(status, c.status);
            if (c.status == 0) {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->kind, c.kind);
            }
            if (round == 0) {
                first.push_back(c.status == 0 ? e : nullptr);
            } else if (c.status == 0) {
                EXPECT_EQ(e, first[i]);
            }
        }
    }
    const _SYMBOL_ENTRY *e = nullptr;
    EXPECT_EQ(svc.at<SvcSearchForSymbolEntry>(16)(file, "Shape", 2, SEARCH_TYPE, &e), 1);   // search mode 1 only
    EXPECT_EQ(svc.at<SvcSearchForSymbolEntry>(16)(0x1234, "Shape", 1, SEARCH_TYPE, &e), 1);
    // The type name gives the class.
    auto *tag = reinterpret_cast<const Symbol_Typed_Name *>(svc.symbol(file, "Shape", SEARCH_TYPE));
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(svc.class_of(file, tag->type), nullptr);
    EXPECT_EQ(+svc.class_of(file, tag->type)->size, 44u);
}

TEST_F(CppTable, SectionsFromStaticEntriesAndByNumber) {
    const _SYMBOL_ENTRY *count = svc.symbol(file, "count__5Shape", SEARCH_STATIC_MEMBER);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(svc.static_address(file, count), 0x20004u);
    EXPECT_EQ(svc.read32(file, svc.static_address(file, count)), 2u);
    u32 base = 0;
    EXPECT_EQ(svc.at<SvcMapSection>(5)(file, 2, &base), 0);
    EXPECT_EQ(base, 0x20000u);
    EXPECT_EQ(svc.at<SvcMapSection>(5)(file, 7, &base), 9);          // no such section
    EXPECT_EQ(svc.at<SvcMapSection>(5)(file, 0x7FFF0000, &base), 9); // a word no entry gave
}

TEST_F(CppTable, FramesAndAutomaticsOfTheStoppedThread) {
    u16 n = 0;
    ASSERT_EQ(svc.at<SvcGetNumCallStackItems>(14)(add, &n), 0);
    EXPECT_EQ(n, 2);
    DbgCallStackEntry e{};
    ASSERT_EQ(svc.at<SvcGetCallStackEntry>(15)(add, 0, &e), 0);
    EXPECT_EQ(+e.context, add);
    EXPECT_EQ(+e.base, kBase);
    ASSERT_EQ(svc.at<SvcGetCallStackEntry>(15)(add, 1, &e), 0);
    EXPECT_EQ(e.context, host->context_at("1", kInMain));
    EXPECT_EQ(svc.at<SvcGetCallStackEntry>(15)(add, 2, &e), 9);    // frames are 0 to n - 1
    auto *self = reinterpret_cast<const Symbol_Auto *>(svc.symbol(add, "this", SEARCH_VARIABLE));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(svc.at<SvcSymbolEntryWithinContext>(19)(reinterpret_cast<const _SYMBOL_ENTRY *>(self), add), 0);
    EXPECT_NE(svc.at<SvcSymbolEntryWithinContext>(19)(reinterpret_cast<const _SYMBOL_ENTRY *>(self), file), 0);
    EXPECT_NE(svc.at<SvcSymbolEntryWithinContext>(19)(nullptr, add), 0);
    // this -> the object; its members through the class records.
    const u32 object = svc.read32(add, svc.frame_base(add, 0) + static_cast<u32>(self->frame_offset));
    EXPECT_EQ(object, kObject);
    const Type_Class *shape = svc.class_of(add, self->type);
    struct Member_Case { const char *name; u32 value; };
    for (const Member_Case &m : {Member_Case{"value", 10}, Member_Case{"color", 6}, Member_Case{"ref", kSum}}) {
        const Type_Class_Member *r = svc.data_member(add, shape, m.name);
        ASSERT_NE(r, nullptr) << m.name;
        EXPECT_EQ(svc.read32(add, object + r->offset), m.value) << m.name;
    }
    // The virtual base through its pointer member, and an enumerator of a member's type.
    const Type_Class_Member *vbp = svc.data_member(add, shape, "__vbp6Shared");
    ASSERT_NE(vbp, nullptr);
    EXPECT_EQ(vbp->flags & 0x04, 0x04u);
    EXPECT_EQ(svc.read32(add, svc.read32(add, object + vbp->offset)), 7u);
    EXPECT_EQ(svc.enumerator(add, svc.data_member(add, shape, "color")->member_type, "blue"), 6);
    EXPECT_EQ(svc.enumerator(add, svc.data_member(add, shape, "kind")->member_type, "square"), 2);
    EXPECT_TRUE(svc.write32(add, object + 12, 100));
    EXPECT_EQ(target.get32(kObject + 12), 100u);
}

TEST_F(CppTable, RegistersInTheEnginesBuffers) {
    u32 id = 0;
    u16 cls = 0, bits = 0;
    ASSERT_EQ(svc.at<SvcQueryRegisterId>(1)(add, "ST0", &id), 0);
    EXPECT_EQ(id, 0x80u);
    ASSERT_EQ(svc.at<SvcQueryRegisterInfo>(2)(add, id, &cls, &bits), 0);
    EXPECT_EQ(cls, REG_CLASS_FLOAT);
    EXPECT_EQ(bits, 80);
    EXPECT_NE(svc.at<SvcQueryRegisterId>(1)(add, "this", &id), 0);
    // A read fills 16 bytes: the value, then zeros.
    u8 buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(svc.at<SvcGetRegisterValue>(3)(add, 0, buf), 0);
    const u8 eax[16] = {0x55};
    EXPECT_EQ(std::memcmp(buf, eax, 16), 0);
    // A write takes only the register's own bytes of the engine's value.
    const u8 value[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    svc.at<SvcSetRegisterValue>(4)(add, 0x80, value);
    const u8 st0[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0};
    EXPECT_EQ(std::memcmp(target.st0, st0, 12), 0);
    svc.at<SvcSetRegisterValue>(4)(add, 0, value);
    EXPECT_EQ(target.eax, 0x04030201u);
    EXPECT_NE(svc.at<SvcGetRegisterValue>(3)(add, 5, buf), 0);
}

TEST_F(CppTable, NothingIsAnObjectOfTheObjectModel) {
    u32 flags = 0xFF, word = 0xFF, off = 0xFF;
    _TYPE_INDEX cls{reinterpret_cast<RDR_Debug_Type_Table *>(4), 9}, member{nullptr, 0};
    const _SYMBOL_ENTRY *self = svc.symbol(add, "this", SEARCH_VARIABLE);
    EXPECT_EQ(svc.at<SvcZubObjectTypeCheck>(20)(add, kObject, member, &cls, &flags, &word), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(word, 0u);
    flags = 0xFF;
    EXPECT_EQ(svc.at<SvcZubObjectAddrCheck>(21)(add, kObject, &flags), 0);
    EXPECT_EQ(flags, 0u);
    flags = word = 0xFF;
    EXPECT_EQ(svc.at<SvcZubObjectSymbolCheck>(26)(add, kObject, self, &cls, &flags, &word), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(+cls.table, nullptr);
    // No class's offset in an object is known: the services fail, not answer 0.
    EXPECT_NE(svc.at<SvcZubCalcClassOffset_v1>(22)(add, &cls, &off), 0);
    EXPECT_EQ(off, 0u);
    off = 0xFF;
    EXPECT_NE(svc.at<SvcZubCalcClassOffset_v2>(23)(add, kObject, &cls, &off), 0);
    EXPECT_EQ(off, 0u);
    off = 0xFF;
    EXPECT_NE(svc.at<SvcZubCalcClassOffset_v3>(24)(add, &cls, &cls, &off), 0);
    EXPECT_EQ(off, 0u);
}

TEST_F(CppTable, HostileArgumentsFailWithoutHarm) {
    const _TYPE_ENTRY *e = nullptr;
    const _SYMBOL_ENTRY *s = nullptr;
    auto *self = reinterpret_cast<const Symbol_Auto *>(svc.symbol(add, "this", SEARCH_VARIABLE));
    ASSERT_NE(self, nullptr);
    _TYPE_INDEX beyond{self->type.table, 0xFFFF};
    EXPECT_EQ(svc.at<SvcGetTypeEntry>(0)(add, beyond, &e), 1);
    EXPECT_EQ(svc.at<SvcGetTypeEntry>(0)(add, _TYPE_INDEX{reinterpret_cast<RDR_Debug_Type_Table *>(16), 512}, &e), 1);
    EXPECT_EQ(svc.at<SvcGetTypeEntry>(0)(add, self->type, nullptr), 1);
    EXPECT_EQ(svc.at<SvcSearchForSymbolEntry>(16)(add, nullptr, 1, SEARCH_VARIABLE, &s), 1);
    EXPECT_EQ(svc.at<SvcSearchForSymbolEntry>(16)(add, "this", 1, SEARCH_VARIABLE, nullptr), 1);
    u32 n = 0, v = 0;
    EXPECT_NE(svc.at<SvcReadMemory>(8)(add, 0x50000, 4, &v, &n), 0);
    EXPECT_EQ(svc.at<SvcReadMemory>(8)(add, 0x3FFFE, 4, &v, &n), SVC_PARTIAL_READ);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(svc.at<SvcGetContainingContextInfo>(12)(file, &n, &v), 1);   // nothing encloses the file level
    EXPECT_EQ(svc.at<SvcConvertAddrToSegOff>(7)(add, nullptr, nullptr, nullptr), 1);
}

// Entries asked for again, in another order and among indexes that share the
// host's memory of answers, are each the table's own record; an index without
// a record keeps failing after a neighbour was answered.
TEST_F(CppTable, TypeEntriesAskedAgainAreTheTablesRecords) {
    auto *self = reinterpret_cast<const Symbol_Auto *>(svc.symbol(add, "this", SEARCH_VARIABLE));
    ASSERT_NE(self, nullptr);
    RDR_Debug_Type_Table *table = self->type.table;
    auto record = [&](u32 i) -> const _TYPE_ENTRY * {
        RDR_Debug_Type *t = table->get_type(i);
        return t ? t->type_entry() : nullptr;
    };
    auto ask = [&](u32 i) -> const _TYPE_ENTRY * {
        const _TYPE_ENTRY *e = reinterpret_cast<const _TYPE_ENTRY *>(1);
        u16 st = svc.at<SvcGetTypeEntry>(0)(add, _TYPE_INDEX{table, i}, &e);
        EXPECT_EQ(st == 0, e != nullptr) << i;
        return e;
    };
    const u32 first = self->type.index & ~0xFFu, last = first + 0x200;
    int found = 0;
    for (int round = 0; round < 3; ++round)
        for (u32 k = 0; k < last - first; ++k) {
            u32 i = round == 1 ? last - 1 - k : first + (k * 67) % (last - first);
            const _TYPE_ENTRY *want = record(i);
            EXPECT_EQ(ask(i), want) << "index " << i << " round " << round;
            found += want != nullptr;
        }
    EXPECT_GT(found, 30);
    EXPECT_EQ(ask(0xFFFF), nullptr);
    const _TYPE_ENTRY *e = nullptr;
    EXPECT_EQ(svc.at<SvcGetTypeEntry>(0)(add, _TYPE_INDEX{nullptr, self->type.index}, &e), 1);
}

// A second unit of the module, in a module of its own: a static of a class
// type that only it defines.
struct Other_Unit {
    std::string path;
    std::unique_ptr<RDR_Module> module;
    RDR_Object_Module_Reader *omr = nullptr;

    Other_Unit() {
        tarnfix::Module m;
        tarnfix::Object code, data;
        code.base = 0x10000;
        code.flags = tarnfix::ObjRead | tarnfix::ObjExec | tarnfix::ObjBig;
        code.data.zeros(0x10);
        data.base = 0x20000;
        data.flags = tarnfix::ObjRead | tarnfix::ObjWrite | tarnfix::ObjBig;
        data.data.zeros(0x10);
        m.objects = {code, data};
        m.debug = tarnfix::DebugInfo("NB04");
        tarnfix::DebugUnit u;
        u.name = "other.cpp";
        u.language = tarnfix::HllLangCpp;
        u.contributions = {{1, 0, 0x10}};
        tarnfix::UserType far{tarnfix::UserType::Class, "Far", 4, {{"f", 0x82, 0}}, {}, {}, {}};
        u.types = {far};
        u.globals = {{"elsewhere", 2, 8, {0, "Far"}}};
        m.units.push_back(u);
        std::string name = temp_template("cpp_host_other.");
        int fd = mkstemp(name.data());
        if (fd < 0) return;
        close(fd);
        path = name;
        static Tarn_File_System fs;
        if (!tarnfix::save(tarnfix::write(m).bytes, path)) return;
        Tarn_Module_Reader reader(IString(""), fs);
        module.reset(reader.qualified_module(IString(path.c_str())));
        auto *exe = module ? module->executable_module_reader() : nullptr;
        if (exe && exe->compiled_units().num_items() == 1) omr = exe->compiled_units()[0]->object_module_reader();
    }
    ~Other_Unit() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
};

class Two_Units : public evaltest::Memory_Target {
public:
    std::vector<RDR_Object_Module_Reader *> units;
    int asked = 0;  // how often the module's units were asked for
    std::vector<RDR_Object_Module_Reader *> module_units() override {
        ++asked;
        return units;
    }
};

// The test program's unit and another that defines `elsewhere`, the units of one module.
struct Two_Unit_Module {
    Program program{"cppprog.exe"};
    Other_Unit other;
    Two_Units target;
    Two_Unit_Module() { target.units = {program.omr, other.omr}; }
    bool opened() const { return program.omr && other.omr; }
};

// A file-level search that found nothing in any unit of the module is not
// made again at later stops while what is known of the module's units is
// kept; a name another unit has is found at each stop, and with what is
// known forgotten (the modules changed) the search is made again.
TEST(CppTableUnits, AFileLevelNameNoUnitHasIsSearchedForOnce) {
    Two_Unit_Module m;
    ASSERT_TRUE(m.opened());
    Program &program = m.program;
    Two_Units &target = m.target;
    auto known = std::make_shared<C_Unit_Enumerators>();
    struct Stop {
        bool modules_changed;
        int searches;  // of the module's units, for the missing name
    };
    for (const Stop &stop : {Stop{false, 1}, Stop{false, 0}, Stop{true, 1}, Stop{false, 0}}) {
        if (stop.modules_changed) known = std::make_shared<C_Unit_Enumerators>();
        CPP_Host_Answers answers;
        answers.units = known;
        CPP_Eval_Host host(*program.omr, target, 2, &answers);
        Services svc{host.services()};
        const u32 file = host.file_context();
        u16 status = 0;
        target.asked = 0;
        EXPECT_EQ(svc.symbol(file, "nowhere", SEARCH_VARIABLE, &status), nullptr);
        EXPECT_EQ(status, SVC_NOT_FOUND);
        EXPECT_EQ(target.asked, stop.searches);
        EXPECT_NE(svc.symbol(file, "elsewhere", SEARCH_VARIABLE), nullptr);
        // The same name searched for as something else is a search of its own.
        target.asked = 0;
        EXPECT_EQ(svc.symbol(file, "nowhere", SEARCH_STATIC_MEMBER, &status), nullptr);
        EXPECT_EQ(target.asked, stop.searches);
    }
}

// A file-level name the unit does not declare is a static of another unit,
// with its type from that unit's records.
TEST(CppTableUnits, FileLevelVariablesOfTheModulesOtherUnits) {
    Two_Unit_Module m;
    ASSERT_TRUE(m.opened());
    Program &program = m.program;
    Two_Units &target = m.target;
    target.put32(0x20008, 77);
    // A later host given the first's answers goes on from them (its file
    // level a context of its own): the same entries, the sections of the
    // statics handed out and the other unit's types.
    CPP_Host_Answers kept;
    std::vector<std::unique_ptr<CPP_Eval_Host>> hosts;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hosts.push_back(std::make_unique<CPP_Eval_Host>(*program.omr, target, 2, &kept));
        CPP_Eval_Host *host = hosts.back().get();
        Services svc{host->services()};
        const u32 file = host->file_context();
        const _SYMBOL_ENTRY *e = svc.symbol(file, "elsewhere", SEARCH_VARIABLE);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(svc.read32(file, svc.static_address(file, e)), 77u);
        const Type_Class *far = svc.class_of(file, reinterpret_cast<const Symbol_Static *>(e)->type);
        ASSERT_NE(far, nullptr);
        EXPECT_STREQ(far->name, "Far");
        // Only the file level looks there, and only for variables.
        u16 status = 0;
        EXPECT_EQ(svc.symbol(host->context_at("1", kInAdd), "elsewhere", SEARCH_VARIABLE, &status), nullptr);
        EXPECT_EQ(status, SVC_NOT_FOUND);
        EXPECT_EQ(svc.symbol(file, "Far", SEARCH_TYPE, &status), nullptr);
        EXPECT_EQ(status, SVC_NOT_FOUND);
        // The unit's own names come first.
        e = svc.symbol(file, "count__5Shape", SEARCH_STATIC_MEMBER);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(svc.static_address(file, e), 0x20004u);
    }
}

// CodeView-style records know no member functions: the procedure's this
// leads to the structure, which the file level names.
TEST(CppTableCodeView, ThisLeadsToTheStructure) {
    Program cv("cppprog-cv32.exe");
    ASSERT_NE(cv.omr, nullptr);
    evaltest::Memory_Target target;
    CPP_Eval_Host host(*cv.omr, target);
    Services svc{host.services()};
    const u32 add = host.context_at("1", kInAdd);
    const _SYMBOL_ENTRY *block = nullptr;
    ASSERT_EQ(svc.at<SvcGetBlockSymbol>(18)(add, &block), 0);
    EXPECT_EQ(block->kind, ST_PROC);
    auto *self = reinterpret_cast<const Symbol_Auto *>(svc.symbol(add, "this", SEARCH_VARIABLE));
    ASSERT_NE(self, nullptr);
    const _TYPE_ENTRY *pointer = svc.type(add, self->type);
    ASSERT_TRUE(pointer && pointer->kind == TT_POINTER);
    const _TYPE_INDEX shape = reinterpret_cast<const Type_Pointer *>(pointer)->target;
    const _TYPE_ENTRY *e = svc.type(add, shape);
    ASSERT_TRUE(e && e->kind == TT_STRUCTURE);
    EXPECT_STREQ(reinterpret_cast<const Type_Structure *>(e)->name, "Shape");
    auto *name = reinterpret_cast<const Symbol_Typed_Name *>(svc.symbol(host.file_context(), "Shape", SEARCH_TYPE));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->kind, ST_TYPEDEF);
    u32 where = 0;
    ASSERT_EQ(svc.at<SvcSearchForClass>(17)(add, shape, &where), 0);
    EXPECT_EQ(where, host.file_context());
}

}  // namespace
