// A host for the C evaluator over hand-made type and symbol records, a flat
// debuggee memory, registers, contexts and call-stack frames; plus builders of
// expression trees.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "evalprot.hpp"
#include "exprnode.hpp"

namespace fake {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline _TYPE_INDEX ti(u32 table, u32 index) {
    _TYPE_INDEX t;
    std::uint32_t w[2] = {table, index};
    std::memcpy(static_cast<void *>(&t), w, 8);
    return t;
}
inline _TYPE_INDEX prim(u32 code) { return ti(0, code); }
inline _TYPE_INDEX user(u32 index) { return ti(1, index); }
inline u32 ti_table(const _TYPE_INDEX &t) { u32 w[2]; std::memcpy(w, &t, 8); return w[0]; }
inline u32 ti_index(const _TYPE_INDEX &t) { u32 w[2]; std::memcpy(w, &t, 8); return w[1]; }

// Contexts: 1 the file level, 2 the function on the stack (frame 0),
// 3 a function that is not on the stack, 4 a block inside 2.
enum : u32 { CTX_FILE = 1, CTX_FUNC = 2, CTX_OTHER = 3, CTX_BLOCK = 4 };

enum : u32 { MEM_BASE = 0x10000, MEM_SIZE = 0x20000, SECTION1 = 0x10000, FRAME_BASE = 0x1F004 };

struct Register {
    u16 cls = 1, bits = 32;
    u8 value[12] = {};
    u16 status = 0;   // what GetRegisterValue answers
};

class Host {
public:
    Host();
    ~Host();

    // Types: records by index in table 1.
    std::vector<u8> &type(u32 index, u8 kind, size_t size);
    const char *name(const std::string &s);
    // A list record of kind 18 with nodes; returns the record's index.
    u32 member_list(u32 types_index, u32 names_index, const std::vector<std::pair<std::string, std::pair<_TYPE_INDEX, u32>>> &members);
    u32 struct_type(u32 index, const char *name, u32 size, u32 flags,
                    const std::vector<std::pair<std::string, std::pair<_TYPE_INDEX, u32>>> &members);

    // Symbols.
    void auto_var(u32 ctx, const std::string &name, int32_t offset, _TYPE_INDEX t);
    void static_var(u32 ctx, const std::string &name, u32 offset, _TYPE_INDEX t, u8 kind = 3);
    void type_name(u32 ctx, const std::string &name, _TYPE_INDEX t, u8 kind = 9);

    // Memory.
    u8 *at(u32 addr) { return &mem[addr - MEM_BASE]; }
    void put32(u32 addr, u32 v) { std::memcpy(at(addr), &v, 4); }
    void put16(u32 addr, u16 v) { std::memcpy(at(addr), &v, 2); }
    u32 get32(u32 addr) { u32 v; std::memcpy(&v, at(addr), 4); return v; }
    void put(u32 addr, const void *p, size_t n) { std::memcpy(at(addr), p, n); }

    std::vector<u8> mem;
    std::map<u32, std::vector<u8>> types;
    struct Sym {
        u32 ctx;
        std::string name;
        std::vector<u8> rec;
    };
    std::deque<Sym> syms;
    std::deque<std::string> names;
    std::deque<std::vector<u8>> nodes;
    std::map<std::string, u32> register_ids;
    std::map<u32, Register> registers;
    std::vector<DbgCallStackEntry> frames;
    u16 location_type = 2;
    u32 writes = 0;            // number of memory and register writes
    u32 max_frame_asked = 0;   // highest frame index the evaluator asked for
    u32 zub_symbol_flags = 0;  // object-model answer for every variable (0: not an object)
    bool zub_answers = false;

    DbgAnyFn services[DBG_SERVICE_SLOTS] = {};
    DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};

    static Host *current;
};

// Expression trees built by hand (the parser's output shape).
ExprNode *Var(const char *name);
ExprNode *Num(int32_t v, const char *text = nullptr);
ExprNode *Real(double v, const char *text = nullptr);
ExprNode *Str(const char *s);
ExprNode *Op(u16 code, ExprNode *l, ExprNode *r = nullptr);
ExprNode *Cast(_TYPE_INDEX t, u16 levels, ExprNode *operand, u8 ptrtype = 0);
void FreeTree(ExprNode *n);

// A small stand-in for the parser's build slot: integers (decimal, hex,
// negative), string literals without escapes and plain names.
u16 MiniBuild(const char *text, u32 ctx, ExprNode **tree);
ExprNode *MiniReset(ExprNode *tree);
void MiniFree(ExprNode *tree);

}  // namespace fake
