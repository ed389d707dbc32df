// The host's service table for the C evaluator served from the readers: a
// fixture module read by the module reader, its unit's symbols and types,
// over a target with memory, registers and call-stack frames.
#include <gtest/gtest.h>
#include "../shared/tempdir.hpp"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ceval.hpp"
#include "evalbytes.hpp"
#include "evalhost.hpp"
#include <filesystem>
#include <memory>

#include "rdrlx.hpp"
#include "rdrtarn.hpp"
#include "evalcmd.hpp"
#include "evalshow.hpp"
#include "memtarget.hpp"
#include "session.hpp"
#include "tarnfix.hpp"
#include "tarnfsys.hpp"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

using Target = evaltest::Memory_Target;

constexpr u32 kBase = 0x30100;

// A one-unit program: main (a parameter, a pointer local, a register local
// and a block with an enumeration local), a global, a structure, a pointer to
// it, an enumeration and a typedef.
tarnfix::Module program(tarnfix::Style style, int version) {
    tarnfix::Module m;
    m.format = tarnfix::Format::Lx;
    tarnfix::Object code;
    code.base = 0x10000;
    code.vsize = 0x1000;
    code.flags = tarnfix::ObjRead | tarnfix::ObjExec | tarnfix::ObjBig;
    code.data.zeros(0x100);
    tarnfix::Object data;
    data.base = 0x20000;
    data.vsize = 0x800;
    data.flags = tarnfix::ObjRead | tarnfix::ObjWrite | tarnfix::ObjBig;
    data.data.zeros(0x10);
    m.objects = {code, data};
    m.entry_object = 1;
    m.entry_offset = 0x10;
    m.stack_object = 2;
    m.stack_offset = 0x800;
    m.auto_data = 2;
    m.debug = tarnfix::DebugInfo("NB04");
    tarnfix::DebugUnit unit;
    unit.name = "main.c";
    unit.style = style;
    unit.version = version;
    unit.contributions = {{1, 0, 0x80}};
    unit.publics = {{"_main", 1, 0x10, 0}};
    unit.files = {"main.c"};
    unit.lines = {{1, 10, 1, 0x10}, {1, 11, 1, 0x20}};
    tarnfix::UserType st{tarnfix::UserType::Struct, "pair", 8, {{"a", 0x82, 0}, {"b", 0x82, 4}}, {}, {}, {}};
    tarnfix::UserType ptr{tarnfix::UserType::Pointer, "ppair", 4, {}, {}, {0, "pair"}, {}};
    tarnfix::UserType en{tarnfix::UserType::Enum, "color", 4, {}, {}, {}, {{"red", 0}, {"blue", 7}}};
    tarnfix::UserType td{tarnfix::UserType::Typedef, "pair_t", 0, {}, {}, {0, "pair"}, {}};
    tarnfix::UserType arr{tarnfix::UserType::Array, "arr4", 16, {}, {}, {0x82, ""}, {}};
    unit.types = {st, ptr, en, td, arr};
    tarnfix::Procedure p;
    p.name = "main";
    p.offset = 0x10;
    p.length = 0x40;
    p.params = {{"argc", {0x82, ""}, 8, -1}};
    p.locals = {{"p", {0, "ppair"}, -4, -1}, {"r", {0x86, ""}, 0, 19}};
    p.blocks = {{0x20, 0x10, {{"inner", {0, "color"}, -8, -1}}}};
    unit.procedures = {p};
    unit.globals = {{"counter", 2, 0, {0x82, ""}}, {"table", 2, 0x10, {0, "arr4"}}};
    m.units.push_back(unit);
    return m;
}

// The module written to a file and opened through the module reader.
struct Opened {
    std::string path;
    std::unique_ptr<RDR_Module> module;
    RDR_Object_Module_Reader *omr = nullptr;

    explicit Opened(const tarnfix::Module &m) {
        static Tarn_File_System fs;
        std::string tmpl = temp_template("ceval_host.");
        int fd = mkstemp(tmpl.data());
        if (fd < 0) return;
        close(fd);
        path = tmpl;
        std::string error;
        if (!tarnfix::save(tarnfix::write(m, &error).bytes, path)) return;
        Tarn_Module_Reader reader(IString(""), fs);
        module.reset(reader.qualified_module(IString(path.c_str())));
        auto *exe = module ? static_cast<LX_Executable_Module_Reader *>(module->executable_module_reader()) : nullptr;
        if (!exe || exe->compiled_units().num_items() < 1) return;
        omr = static_cast<LX_Compiled_Unit &>(*exe->compiled_units()[0]).object_module_reader();
    }
    ~Opened() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
};

class HostEval : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        opened = std::make_unique<Opened>(GetParam() == 0 ? program(tarnfix::Style::Hll, 4)
                                                          : program(tarnfix::Style::Cv, 32));
        omr = opened->omr;
        ASSERT_NE(omr, nullptr);
        // main's block holds offset 0x24; the frame's base is kBase.
        target.frames = {{0x24, kBase}};
        target.put32(0x20000, 1234);          // counter
        target.put32(kBase + 8, 3);           // argc
        target.put32(kBase - 4, 0x20100);     // p
        target.put32(0x20100, 10);            // p->a
        target.put32(0x20104, 20);            // p->b
        target.put32(kBase - 8, 7);           // inner
        for (u32 i = 0; i < 4; ++i) target.put32(0x20010 + 4 * i, i + 1);   // table
        host = std::make_unique<C_Eval_Host>(*omr, target);
        ASSERT_TRUE(session.load(host->services()));
        ctx = host->context_at("1", 0x24);
    }
    fake::Session::Out Run(const char *text, u32 rep = 2, u32 in = 0) { return session.run(text, in ? in : ctx, rep); }

    std::unique_ptr<Opened> opened;
    RDR_Object_Module_Reader *omr = nullptr;
    Target target;
    std::unique_ptr<C_Eval_Host> host;
    fake::Session session;
    u32 ctx = 0;
};

TEST_P(HostEval, ContextsFollowTheUnitsScopes) {
    EXPECT_NE(ctx, host->file_context());
    u16 kind = 0;
    EXPECT_EQ(host->context_kind(ctx, &kind), 0);
    EXPECT_EQ(kind, 2);
    u32 outer = 0, is_file = 9;
    ASSERT_EQ(host->containing(ctx, &outer, &is_file), 0);   // the block's procedure
    EXPECT_EQ(is_file, 0u);
    u32 file = 0;
    ASSERT_EQ(host->containing(outer, &file, &is_file), 0);
    EXPECT_EQ(file, host->file_context());
    EXPECT_EQ(is_file, 1u);
    EXPECT_EQ(host->containing(file, &outer, &is_file), 1);
    EXPECT_EQ(host->context_at("1", 0x7F0), host->file_context());
    EXPECT_EQ(host->context_kind(12345, &kind), 1);
}

// A context names the same scope for every host of the unit, the file level
// included; another unit's file level is another context.
TEST_P(HostEval, AUnitsContextsAreTheSameForEachOfItsHosts) {
    C_Eval_Host again(*omr, target);
    EXPECT_EQ(again.file_context(), host->file_context());
    EXPECT_EQ(again.context_at("1", 0x24), ctx);
    Opened other(program(tarnfix::Style::Hll, 4));
    ASSERT_NE(other.omr, nullptr);
    C_Eval_Host there(*other.omr, target);
    EXPECT_NE(there.file_context(), host->file_context());
}

TEST_P(HostEval, VariablesOfEveryScope) {
    session.check({
        {"counter", 2, "1234"},
        {"argc + 1", 2, "4"},
        {"p->b", 2, "20"},
        {"(*p).a", 2, "10"},
        {"inner", 2, "7  /* blue */"},
        {"counter / argc", 2, "411"},
        {"EAX", 1, "0x00000055"},
    }, ctx);
    // A register variable is not evaluated.
    EXPECT_EQ(Run("r").evaluate, DBG_EVAL_UNSUPPORTED);
    // The block's local is not seen from the procedure's own scope.
    EXPECT_EQ(Run("inner", 2, host->context_at("1", 0x14)).validate, DBG_VALID_UNKNOWN_NAME);
    EXPECT_EQ(Run("argc", 2, host->file_context()).validate, DBG_VALID_UNKNOWN_NAME);
}

TEST_P(HostEval, LocalsOfAFunctionNotOnTheStack) {
    target.frames = {{0x90, kBase}};   // stopped in the other unit's function
    fake::Session::Out o = Run("argc");
    EXPECT_EQ(o.validate, DBG_VALID);
    EXPECT_EQ(o.evaluate, DBG_EVAL_NOT_LIVE);
    EXPECT_EQ(Run("counter").evaluate, DBG_EVAL_OK);
}

TEST_P(HostEval, UpdatesWriteTheDebuggee) {
    fake::Session::Out o = Run("counter");
    ASSERT_EQ(o.evaluate, DBG_EVAL_OK);
    EXPECT_EQ(session.update(ctx, o.r, 2, "argc * 2"), DBG_UPDATE_OK);
    EXPECT_EQ(target.get32(0x20000), 6u);
    EXPECT_EQ(Run("counter + 1").shown, "7");
    fake::Session::Out e = Run("EAX");
    EXPECT_EQ(session.update(ctx, e.r, 2, "0x1234"), DBG_UPDATE_OK);
    EXPECT_EQ(target.eax, 0x1234u);
}

TEST_P(HostEval, SideEffectsLeaveTheDebuggeeAlone) {
    for (const char *text : {"counter = 1", "argc++", "--counter", "counter += argc"}) {
        fake::Session::Out o = Run(text);
        ASSERT_EQ(o.build, 0) << text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_UNSUPPORTED) << text;
    }
    EXPECT_EQ(target.writes, 0u);
    EXPECT_EQ(target.get32(0x20000), 1234u);
}

TEST_P(HostEval, PrintTypeAndSetCommands) {
    C_Eval_Commands cmd(session.table);
    EXPECT_EQ(cmd.print("counter", ctx), "1234");
    EXPECT_EQ(cmd.print("counter", ctx, 'x'), "0x4d2");
    EXPECT_EQ(cmd.print("*p", ctx), "{a = 10, b = 20}");
    EXPECT_EQ(cmd.print("*p", ctx, 'x'), "{a = 0xa, b = 0x14}");
    EXPECT_EQ(cmd.print("table", ctx), "{1, 2, 3, 4}");
    // A format letter applies to the elements of an array, not to its address.
    EXPECT_EQ(cmd.print("table", ctx, 'x'), "{0x1, 0x2, 0x3, 0x4}");
    EXPECT_EQ(cmd.print("table[2] * 10", ctx), "30");
    EXPECT_EQ(cmd.print("p", ctx), "0x20100");
    EXPECT_EQ(cmd.print("p", ctx, 'd'), "131328");
    EXPECT_EQ(cmd.print("nosuch", ctx), "error: No symbol \"nosuch\" in current context.");
    EXPECT_EQ(cmd.print("counter = 1", ctx), "error: print does not change the program: = is refused (set var changes a variable)");
    // ptype declares a structure and an enumeration; whatis names them.
    EXPECT_EQ(cmd.ptype("*p", ctx), "struct pair {\n    long a;\n    long b;\n}");
    EXPECT_EQ(cmd.ptype("p", ctx), "struct pair {\n    long a;\n    long b;\n} *");
    EXPECT_EQ(cmd.ptype("&counter", ctx), "long *");
    EXPECT_EQ(cmd.ptype("inner", ctx), "enum color {red, blue = 7}");
    EXPECT_EQ(cmd.whatis("*p", ctx), "struct pair");
    EXPECT_EQ(cmd.whatis("p", ctx), "struct pair *");
    EXPECT_EQ(cmd.whatis("inner", ctx), "enum color");
    EXPECT_EQ(cmd.set_var("counter = argc + 4", ctx), "");
    EXPECT_EQ(target.get32(0x20000), 7u);
    EXPECT_EQ(cmd.set_var("p->b = counter == 7", ctx), "");
    EXPECT_EQ(target.get32(0x20104), 1u);
    EXPECT_EQ(cmd.set_var("table[1] = -5", ctx), "");
    EXPECT_EQ(cmd.print("table", ctx), "{1, -5, 3, 4}");
    EXPECT_EQ(cmd.set_var("counter == 1", ctx), "error: expected LVALUE = VALUE");
    EXPECT_EQ(cmd.set_var("counter = nosuch", ctx), "error: not a valid value");
    EXPECT_EQ(cmd.set_var("counter = \"abc\"", ctx), "error: not a valid value");
    EXPECT_EQ(target.get32(0x20000), 7u);
}

TEST_P(HostEval, VariablesOfTheSelectedFrameOfARecursion) {
    // main called itself: frame 0 in its block, frame 1 in its own scope
    // with another base, frame 2 in no function of the unit.
    constexpr u32 kOuter = 0x30200;
    target.frames = {{0x24, kBase}, {0x14, kOuter}, {0x90, 0x30300}};
    target.put32(kOuter + 8, 9);   // the outer argc
    C_Eval_Commands cmd(session.table);
    struct Case {
        u16 frame;
        const char *text, *shown;
    };
    for (const Case &c : {Case{0, "argc + 1", "4"}, Case{1, "argc + 1", "10"}, Case{1, "argc", "9"},
                          Case{1, "argc * argc - counter", "-1153"}, Case{1, "inner", "error: No symbol \"inner\" in current context."},
                          Case{2, "argc + 1", "error: No symbol \"argc\" in current context."}, Case{0, "argc", "3"}}) {
        u32 in = host->select_frame(c.frame);
        ASSERT_NE(in, 0u) << c.frame;
        EXPECT_EQ(cmd.print(c.text, in), c.shown) << c.text << " in frame " << c.frame;
    }
    EXPECT_EQ(host->frame_count(), 3u);
    EXPECT_EQ(host->select_frame(3), 0u);   // no such frame: entries count from the innermost again
    EXPECT_EQ(host->frame_count(), 3u);
    host->select_frame(1);
    EXPECT_EQ(host->frame_count(), 2u);
}

// The searches of one stop's hosts of a unit, kept for the next host: each
// kept answer is the one its own scope, flags and name give, and a tag record
// a host made stays readable after that host is gone.
TEST_P(HostEval, SearchesKeptAtAStopAnswerTheNextHostsAsTheirOwn) {
    struct Case {
        bool in_block;
        const char *name;
        u32 flags;
        bool found;
        u8 kind;
    };
    const Case cases[] = {
        {true, "inner", DBG_SEARCH_DATA, true, 0},   {false, "inner", DBG_SEARCH_DATA, false, 0},
        {true, "counter", DBG_SEARCH_DATA, false, 0}, {false, "counter", DBG_SEARCH_DATA, true, 0},
        // Right after a name is found: names that only begin or go on as it does.
        {false, "count", DBG_SEARCH_DATA, false, 0},  {false, "counters", DBG_SEARCH_DATA, false, 0},
        {false, "counter", DBG_SEARCH_DATA, true, 0},
        {false, "pair", DBG_SEARCH_TAGS, true, 12},  {false, "blue", DBG_SEARCH_DATA_LAST, true, 12},
        {false, "blue", DBG_SEARCH_DATA, false, 0},  {false, "counter", DBG_SEARCH_TYPES, false, 0},
        {false, "a_name_longer_than_any_kept_search", DBG_SEARCH_DATA, false, 0},
    };
    C_Host_Answers kept;
    std::map<size_t, std::pair<const u8 *, std::vector<u8>>> first;
    for (int round = 0; round < 2; ++round) {
        C_Eval_Host h(*omr, target, 2, &kept);
        u32 block = h.context_at("1", 0x24), file = h.file_context();
        // More names than the kept answers hold, none of them found.
        for (int i = 0; i < 200; ++i) {
            u8 *sym = nullptr;
            EXPECT_EQ(h.search(file, ("miss" + std::to_string(i)).c_str(), DBG_SEARCH_DATA, &sym), 1);
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case &c = cases[i];
            u8 *sym = nullptr;
            u16 rc = h.search(c.in_block ? block : file, c.name, c.flags, &sym);
            ASSERT_EQ(rc == 0, c.found) << c.name << " in round " << round;
            if (!c.found) continue;
            if (c.kind) {
                EXPECT_EQ(sym[0], c.kind) << c.name;
            }
            // A tag record, read whole after the host that made it is gone.
            std::vector<u8> record = c.kind == 12 ? std::vector<u8>(sym, sym + 13) : std::vector<u8>();
            if (round == 0) {
                first[i] = {sym, record};
            } else {
                EXPECT_EQ(sym, first[i].first) << c.name;
                EXPECT_EQ(record, first[i].second) << c.name;
            }
        }
        EXPECT_EQ(h.search(12345, "counter", DBG_SEARCH_DATA, nullptr), 1);   // no context
    }
}

// The reader tells the unit's structures and enumerations from the records'
// leading bytes; an enumerator searched for at the file level builds the
// enumerations and their lists alone, none of the other records.
TEST_P(HostEval, AnEnumeratorSearchBuildsOnlyTheEnumerations) {
    C_Host_Answers kept;
    kept.enumerators = std::make_shared<C_Unit_Enumerators>();
    C_Eval_Host h(*omr, target, 2, &kept);
    u8 *sym = nullptr;
    ASSERT_EQ(h.search(h.file_context(), "blue", DBG_SEARCH_DATA_LAST, &sym), 0);
    EXPECT_EQ(sym[0], 12);
    const std::vector<RDR_Object_Module_Reader::Tagged_Type> *tagged = omr->tagged_types();
    ASSERT_NE(tagged, nullptr);
    RDR_Debug_Type_Table *table = omr->debug_type_table();
    std::map<unsigned long, TYPE_TYPE> told;
    for (const RDR_Object_Module_Reader::Tagged_Type &t : *tagged) told[t.number] = t.kind;
    std::vector<TYPE_TYPE> built;
    for (unsigned long i = 512; i < 600; ++i)
        if (RDR_Debug_Type *t = table->lookup_type(i)) built.push_back(t->type_entry()->kind);
    std::sort(built.begin(), built.end());
    EXPECT_EQ(built, (std::vector<TYPE_TYPE>{TT_ENUM, TT_LIST}));
    // What the reader told is what each record is, and it told every structure and enumeration.
    for (unsigned long i = 512; i < 600; ++i) {
        RDR_Debug_Type *t = table->get_type(i);
        TYPE_TYPE kind = t && t->type_entry() ? t->type_entry()->kind : 0;
        if (kind == TT_ENUM || kind == TT_STRUCTURE || told.count(i)) {
            EXPECT_EQ(told[i], kind) << i;
        }
    }
    EXPECT_EQ(told.size(), 2u);
}

// What the reader tells of a unit's file-level names without building its
// symbols agrees with the symbols built: every symbol's name and base name
// is among them, a name of none is not, and whether it has variables is
// whether a static or public is there. A second unit has a procedure of a
// mangled name (found by its base name) and no variables.
TEST_P(HostEval, TheFileLevelNamesAgreeWithTheSymbols) {
    tarnfix::Module m = program(GetParam() == 0 ? tarnfix::Style::Hll : tarnfix::Style::Cv, GetParam() == 0 ? 4 : 32);
    tarnfix::DebugUnit other = m.units[0];
    other.name = "other.c";
    other.files = {"other.c"};
    other.publics = {};
    other.globals = {};
    other.types = {};
    other.contributions = {{1, 0x80, 0x80}};
    other.lines = {{1, 3, 1, 0x90}};
    other.procedures = {{}};
    other.procedures[0].name = "f__1XFi";
    other.procedures[0].offset = 0x90;
    other.procedures[0].length = 0x10;
    m.units.push_back(other);
    Opened o(m);
    ASSERT_TRUE(o.module);
    auto *exe = static_cast<LX_Executable_Module_Reader *>(o.module->executable_module_reader());
    ASSERT_EQ(exe->compiled_units().num_items(), 2);
    for (int u = 0; u < 2; ++u) {
        RDR_Object_Module_Reader *r = exe->compiled_units()[u]->object_module_reader();
        ASSERT_NE(r, nullptr);
        const RDR_Object_Module_Reader::File_Level_Names *names = r->file_level_names();
        ASSERT_NE(names, nullptr);
        EXPECT_FALSE(names->may_have("nosuch")) << u;
        bool variables = false;
        int symbols = 0;
        for (const RDR_Symbol *s = r->first_symbol_entry(); s; s = s->next_sibling(), ++symbols) {
            const u8 *e = reinterpret_cast<const u8 *>(s->symbol_entry());
            variables |= e[0] == ST_STATIC || e[0] == ST_PUBLIC;
            if (const char *base = evalbytes::text_at(e + 1)) {
                EXPECT_TRUE(names->may_have(base)) << base;
            }
            const char *name = e[0] == ST_STATIC || e[0] == ST_PUBLIC
                                   ? reinterpret_cast<const Symbol_Static *>(e)->name
                                   : e[0] == ST_PROC ? reinterpret_cast<const Symbol_Procedure *>(e)->name : nullptr;
            if (name) {
                EXPECT_TRUE(names->may_have(name)) << name;
            }
        }
        EXPECT_GT(symbols, 0);
        EXPECT_EQ(names->variables, variables) << u;
        EXPECT_EQ(names->variables, u == 0);
    }
    RDR_Object_Module_Reader *second = exe->compiled_units()[1]->object_module_reader();
    EXPECT_EQ(second->file_level_names()->may_have("f"), GetParam() == 0);
    EXPECT_TRUE(second->file_level_names()->may_have("f__1XFi"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostEval, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == 0 ? "Hll4" : "Cv32"; });

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A character array reads to its length: zeros inside it shown, one final
// zero left out, a run of more than ten of one character counted.
TEST(CharacterArrays, ReadToTheirLength) {
    const std::pair<std::vector<int>, const char *> cases[] = {
        {{'b', 'o', 'l', 't', 0, 0, 0, 0}, "\"bolt\\000\\000\\000\""},
        {{1, 2, 3, 4}, "\"\\001\\002\\003\\004\""},
        {{'a', '"', '\\', '\n', 0}, "\"a\\\"\\\\\\n\""},
        {{'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\"hi\", '\\000' <repeats 12 times>"},
        {{'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'y'}, "'x' <repeats 11 times>, \"y\""},
        {{0}, "\"\""},
    };
    for (const auto &c : cases) {
        std::string shown = evalshow::char_array(static_cast<u32>(c.first.size()), [&](u32 i, long long &v) {
            v = c.first.at(i - 1);
            return true;
        });
        EXPECT_EQ(shown, c.second);
    }
    EXPECT_EQ(evalshow::char_array(3, [](u32 i, long long &v) { v = 'a'; return i < 2; }), "<unreadable>");
}

// Of a long character array 200 characters are shown, then "..."; a run of
// one character counts whole, as long as it is, and what is read stays
// bounded however large the array claims to be.
TEST(CharacterArrays, ShowTwoHundredCharactersARunWhole) {
    std::string two_hundred;
    for (int i = 0; i < 200; ++i) two_hundred += static_cast<char>('a' + i % 2);
    u32 reads = 0;
    auto of = [&](const std::string &text) {
        return [&, text](u32 i, long long &v) {
            ++reads;
            v = i <= text.size() ? static_cast<unsigned char>(text[i - 1]) : 0;
            return true;
        };
    };
    const std::pair<std::string, std::string> cases[] = {
        {std::string(250, '=') + '\0', "'=' <repeats 250 times>"},
        {std::string(250, '='), "'=' <repeats 250 times>"},
        {std::string(250, '=') + "ab", "'=' <repeats 250 times>..."},
        {two_hundred + '\0', "\"" + two_hundred + "\""},
        {two_hundred + "cd", "\"" + two_hundred + "\"..."},
        {"x" + std::string(300, '=') + "y", "\"x\", '=' <repeats 300 times>..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(evalshow::char_array(static_cast<u32>(c.first.size()), of(c.first)), c.second) << c.first.size();
    reads = 0;
    EXPECT_EQ(evalshow::char_array(0xFFFFFFFFu, of("")), "'\\000' <repeats 65536 times>...");
    EXPECT_LE(reads, 65537u);
}

// A character pointer reads to the first zero, at most 200 characters, and
// never past readable memory: a fake memory of 0x100 bytes at 0x1000 counts
// every byte asked for outside it.
TEST(CharacterPointers, ReadToTheirZeroWithinReadableMemory) {
    std::vector<unsigned char> memory(0x100, '=');
    const char tail[] = "end";
    std::memcpy(&memory[0x100 - 3], tail, 3);  // the last bytes, no zero after them
    memory[0x10] = 'h', memory[0x11] = 'i', memory[0x12] = 0;
    u32 outside = 0;
    auto read = [&](u32 at, u32 n, unsigned char *bytes) -> u32 {
        u32 got = 0;
        for (; got < n && at + got >= 0x1000 && at + got < 0x1100; ++got) bytes[got] = memory[at + got - 0x1000];
        outside += n - got;
        return got;
    };
    const std::pair<u32, std::string> cases[] = {
        {0, "0x0"},
        {0x1010, "0x1010 \"hi\""},
        {0x1012, "0x1012 \"\""},
        {0x1013, "0x1013 '=' <repeats 200 times>..."},
        {0x10f0, "0x10f0 '=' <repeats 13 times>, \"end\"<error: Cannot access memory at address 0x1100>"},
        {0x2000, "0x2000 <error: Cannot access memory at address 0x2000>"},
        {0xfffffffe, "0xfffffffe <error: Cannot access memory at address 0xfffffffe>"},
    };
    for (const auto &c : cases) EXPECT_EQ(evalshow::char_pointer(c.first, read), c.second) << std::hex << c.first;
    // Each unreadable stretch was asked for once, and no more than 200 bytes.
    EXPECT_LE(outside, 3u * 64u);
}
