// A host for the C++ evaluation engine over hand-made byte-packed type and
// symbol records: contexts, call-stack frames, sections, a sparse memory,
// registers and scripted object-model answers. Every service call is logged.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cxint.hpp"

namespace cxtest {

using cppeval::TI;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline TI user(u32 index) { return TI{1, index}; }
using cppeval::prim;

// A byte-packed record under construction.
struct Rec {
    std::vector<u8> b;
    explicit Rec(u8 kind) { b.push_back(kind); }
    Rec &u8_(u8 v) { b.push_back(v); return *this; }
    Rec &u16_(u16 v) { return raw(&v, 2); }
    Rec &u32_(u32 v) { return raw(&v, 4); }
    Rec &ti(TI t) { return u32_(t.t).u32_(t.i); }
    Rec &ptr(const void *p) { return u32_(static_cast<u32>(reinterpret_cast<std::uintptr_t>(p))); }
    Rec &zero(size_t n) { b.insert(b.end(), n, 0); return *this; }
    Rec &raw(const void *p, size_t n) {
        auto *c = static_cast<const u8 *>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    // Pads to the given size (fields the engine does not read).
    Rec &to(size_t n) { if (b.size() < n) b.resize(n, 0); return *this; }
};

struct Context {
    u32 parent = 0;            // 0 for the file level
    const u8 *block = nullptr; // GetBlockSymbol
    std::vector<std::pair<std::string, const u8 *>> vars, types;
};

struct Register {
    u16 cls = 1, bits = 32;
    u8 value[16] = {};
    u16 status = 0;
};

// Contexts of the standard world: the file level, a function on the stack
// (frame 0), a block inside it, a function not on the stack, and a member
// function of class Point on the stack (frame 1).
enum : u32 { CTX_FILE = 1, CTX_FUNC = 2, CTX_BLOCK = 3, CTX_OTHER = 4, CTX_METHOD = 5 };

class Host {
public:
    Host();
    ~Host();

    // Records: types by index in table 1, symbols and lists anywhere.
    TI type(u32 index, const Rec &r);
    const u8 *keep(const Rec &r);
    const char *name(const std::string &s);
    // A list of sub-kind 3 (type indexes) as type index.
    TI type_list(u32 index, const std::vector<TI> &items);
    // A list of sub-kind 2 (enumerators {name, value, unsigned}).
    TI enum_list(u32 index, const std::vector<std::pair<std::string, int32_t>> &items);
    // A list of sub-kind 1 (names with offsets).
    TI name_list(u32 index, const std::vector<std::pair<std::string, u32>> &items);

    void context(u32 ctx, u32 parent, const u8 *block = nullptr);
    const u8 *var(u32 ctx, const std::string &name, const Rec &r);
    const u8 *type_name(u32 ctx, const std::string &name, TI t);
    void frame(u32 ctx, u32 base) { frames.push_back({ctx, base}); }

    void poke(u32 addr, const void *p, size_t n);
    void poke32(u32 addr, u32 v) { poke(addr, &v, 4); }
    u32 peek32(u32 addr);
    void map(u32 addr, size_t n);   // readable zero bytes

    std::vector<std::string> log;
    std::map<u32, Register> registers;       // by id
    std::map<std::string, u32> register_names;
    std::map<u32, u32> sections;
    std::map<u32, u8> memory;
    std::map<u32, Context> contexts;
    std::map<u32, const u8 *> types;
    std::vector<std::pair<u32, u32>> frames;  // {context, base}
    std::map<std::pair<u32, u32>, u32> class_contexts;  // class index -> defining context
    u16 location_type = 2;
    bool fail_writes = false;
    // Object-model answers: {status, flags, class word, class}.
    struct OmAnswer { u16 status = 1; u32 flags = 0, word = 0; TI cls; };
    OmAnswer om_symbol, om_type;
    u16 om_addr_status = 1;
    u32 om_addr_flags = 0;
    u32 om_offset = 0;
    u16 om_offset_status = 0;  // of the three class-offset services

    // The 27-slot table; tests may clear slots.
    DbgAnyFn table[DBG_SERVICE_SLOTS] = {};

private:
    std::deque<std::vector<u8>> records_;
    std::deque<std::string> names_;
};

extern Host *host;

// Loads the engine library's table and starts it over the host.
struct Engine {
    DbgAnyFn fns[DBG_RUNTIME_SLOTS] = {};
    explicit Engine(Host &h);
    ~Engine();
    template <typename F>
    F slot(unsigned i) const { return reinterpret_cast<F>(fns[i]); }
};

// The driver double: an expression's generation as a function of the
// validation flag, returning the result's mangled type string.
using Program = std::function<const char *(bool validate)>;
void program(const std::string &text, Program p);
void clear_programs();
extern int driver_ready;
extern int driver_frees;

// A standard world: a file-level int g, a long static in a function, an auto
// in a function, a class Point with members, a register variable.
void standard_world(Host &h);

}  // namespace cxtest

#include <gtest/gtest.h>

#include <memory>

namespace cxtest {

// A test over the standard world with the engine started, evaluating in the
// function context with a starting scope record of its own.
class World : public ::testing::Test {
protected:
    Host h;
    std::unique_ptr<Engine> engine;
    cppeval::ScopeRecord *start = nullptr;

    void SetUp() override {
        standard_world(h);
        engine = std::make_unique<Engine>(h);
        begin(CTX_FUNC);
    }
    void TearDown() override {
        release();
        clear_programs();
    }
    // Frees what the last pass left: the stack, the scope chain and the
    // starting record.
    void release() {
        cppeval::ClearStack();
        cppeval::FreeScopeChain();
        if (start) cppeval::free_scope_record(start);
        start = nullptr;
        cppeval::cx = cppeval::Cx{};
    }
    // Starts a pass in ctx as the entry points do.
    void begin(u32 ctx, bool validate = false) {
        release();
        cppeval::cx.pContext_Info = ctx;
        cppeval::cx.ValidationPhase = validate;
        start = cppeval::context_scope(ctx);
    }
    cppeval::StackItem *top() { return cppeval::cx.stack_top; }
    u32 top32() { return top() && top()->value ? cppeval::rd32(top()->value) : 0xDEADBEEF; }
    static cppeval::StackItem *imm(u32 code, const void *bytes, u32 size) {
        cppeval::StackItem *s = cppeval::AllocateStackItem(static_cast<int>(size));
        std::memcpy(s->value, bytes, size);
        s->type_index = code;
        s->location = cppeval::LOC_IMMEDIATE;
        s->size_or_reg = size;
        return s;
    }
    static void push_long(int32_t v) { cppeval::PushStack(imm(cppeval::P_LONG, &v, 4)); }
    static void push_code(u32 code, int64_t v) {
        u8 b[8];
        std::memcpy(b, &v, 8);
        cppeval::PushStack(imm(code, b, cppeval::code_width(code)));
    }
    static void push_real(u32 code, long double v) {
        u8 b[16] = {};
        cppeval::store_real(b, code, v);
        cppeval::PushStack(imm(code, b, code == cppeval::P_FLOAT ? 4 : code == cppeval::P_DOUBLE ? 8 : 16));
    }
};

}  // namespace cxtest
