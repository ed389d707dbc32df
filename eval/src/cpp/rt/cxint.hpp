// Internal declarations of the C++ evaluation engine: the evaluation state
// (one record, saved and restored around nested evaluations), the session
// settings, field readers over the host's packed records, and the helpers
// the engine's modules share.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>

#include "cxrt.hpp"
#include "keptblocks.hpp"

namespace cppeval {

using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// Runtime status codes.
inline constexpr u32
    RC_OK = 0, RC_UNSUPPORTED = 1, RC_WRONG_TYPE = 3, RC_DIV_ZERO = 4, RC_NOT_FOUND = 5, RC_READ = 7,
    RC_WRITE = 8, RC_SERVICE = 9, RC_NO_VALUE = 10, RC_RANGE = 11, RC_NULL_STRING = 12, RC_NO_REGISTER = 13,
    RC_UNDERFLOW = 14, RC_STRING = 15, RC_PARSE = 16, RC_OM_FAILED = 17, RC_OM_REBUILD = 18,
    RC_OM_MISMATCH = 19, RC_STRING_UNREADABLE = 20, RC_INTERNAL = 99;

inline constexpr u32 LOC_NONE = 0, LOC_MEMORY = 1, LOC_REGISTER = 2, LOC_IMMEDIATE = 3;

// Primitive codes.
inline constexpr u32
    P_CHAR = 0x80, P_SHORT = 0x81, P_LONG = 0x82, P_UCHAR = 0x84, P_USHORT = 0x85, P_ULONG = 0x86,
    P_FLOAT = 0x88, P_DOUBLE = 0x89, P_LDOUBLE = 0x8A, P_VOID = 0x97, P_WCHAR = 0x50, P_MODE = 0x60,
    P_NEAR = 0x20, P_FAR16 = 0x40;

// A type index as two words.
struct TI {
    u32 t = 0;
    u32 i = 0;
    bool prim() const { return t == 0; }
    bool operator==(const TI &o) const { return t == o.t && i == o.i; }
};
inline TI prim(u32 code) { return TI{0, code}; }
inline TI ti_of(const _TYPE_INDEX &x) { TI r; std::memcpy(static_cast<void *>(&r), &x, 8); return r; }
inline _TYPE_INDEX to_ti(TI x) { _TYPE_INDEX r; std::memcpy(static_cast<void *>(&r), &x, 8); return r; }
inline TI item_ti(const StackItem *s) { return TI{s->type_table, s->type_index}; }
inline void set_item_ti(StackItem *s, TI t) { s->type_table = t.t; s->type_index = t.i; }
inline bool is_ptr_code(u32 c) { return c >= 0x80 && (c & P_MODE) != 0; }

// Field readers over packed host records.
inline u32 rd32(const u8 *p) { u32 v; std::memcpy(&v, p, 4); return v; }
inline u16 rd16(const u8 *p) { u16 v; std::memcpy(&v, p, 2); return v; }
inline TI rdti(const u8 *p) { TI r; std::memcpy(static_cast<void *>(&r), p, 8); return r; }
inline const u8 *rdptr(const u8 *p) { return reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(rd32(p))); }
inline void wr32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }
// The records of one kind that expressions give back, taken again by the next.
template <typename T>
struct Recycled {
    static T *take() { return kept.take(); }
    static T *take_unset() { return kept.take_unset(); }
    static void give(T *p) { kept.give(p); }

private:
    static inline Kept_Blocks<T, 64> kept __attribute__((visibility("hidden")));
};

// Texts and values of a few bytes, which every expression makes and frees:
// a block of up to kSmallBlock bytes is one of those given back. free_block
// keeps any block with at least that room for the next and frees the others;
// every block comes from malloc, so one that leaves by std::free is as sound.
inline constexpr size_t kSmallBlock = 32;
struct Small_Block {
    unsigned char bytes[kSmallBlock];
};
// A zero-filled block of n bytes, or null. The system-block build takes each
// of its own size, so that a use past its end is seen.
inline void *zalloc(size_t n) {
#ifdef FE_SYSTEM_BLOCKS
    return zeroed_block(n);
#else
    return n <= kSmallBlock ? static_cast<void *>(Recycled<Small_Block>::take()) : zeroed_block(n);
#endif
}
// An uncleared block of n bytes, or null, for a caller that fills it.
inline void *block(size_t n) {
#ifdef FE_SYSTEM_BLOCKS
    return std::malloc(n);
#else
    return n <= kSmallBlock ? static_cast<void *>(Recycled<Small_Block>::take_unset()) : std::malloc(n);
#endif
}
inline void free_block(void *p) {
    if (p && malloc_usable_size(p) >= kSmallBlock) Recycled<Small_Block>::give(static_cast<Small_Block *>(p));
    else std::free(p);
}

// A host name: null unless it ends within NAME_LIMIT characters.
inline constexpr u32 NAME_LIMIT = 4096, WALK_LIMIT = 64, LIST_LIMIT = 100000;
const char *host_name(const u8 *p);
// Whether the host name at p is the text name; reads no further than the
// first difference, and never past NAME_LIMIT characters.
inline bool host_name_is(const u8 *p, const char *name) {
    const char *s = reinterpret_cast<const char *>(rdptr(p));
    if (!s || !name) return false;
    for (u32 i = 0; i < NAME_LIMIT; ++i) {
        if (s[i] != name[i]) return false;
        if (!s[i]) return true;
    }
    return false;
}

// Type-entry kinds.
enum : u8 {
    K_AREA = 0, K_ARRAY = 1, K_BASE = 2, K_BITS = 4, K_CHARS = 5, K_CLASS = 6, K_CLASSDEF = 7, K_MEMBER = 8,
    K_LABEL9 = 9, K_FUNC10 = 10, K_ENUM = 11, K_FUNC15 = 15, K_GRAPHIC = 16, K_LABEL = 17, K_LIST = 18,
    K_MEMFUNC = 21, K_MEMPTR = 22, K_POINTER = 25, K_FUNC26 = 26, K_REF = 27, K_SCALAR = 28, K_SET = 29,
    K_STACK = 30, K_STRUCT = 31, K_SUBRANGE = 33, K_TYPEDEF = 35
};

// The state of one evaluation. Nested evaluations (the rebuild of the
// evaluation loop, the new value of an update) save and restore it whole.
struct Cx {
    u32 rc = 0;
    u32 ParserError = 0;
    u32 DivideByZeroError = 0;
    u32 NotAllocated = 0;
    u32 ReverseBytes = 0;
    u32 ValidationPhase = 0;
    u32 pContext_Info = 0;
    ExprIntRep *global_int_rep = nullptr;
    ScopeRecord *scope_start = nullptr;
    ScopeRecord *scope_filescope = nullptr;
    u32 scope_filescope_valid = 0;
    ScopeRecord *scope_base = nullptr;
    StackItem *stack_top = nullptr;
    u16 ModuleType = 2;
    u32 SaveEvalResult = 0;
    u32 ExprType = 0;
    u32 RegisterId = 0;
    u32 AddSymbolHandleToChain = 1;
};
// The engine's own (its library exports neither): reached without the
// global offset table, as every operation tests cx.rc.
extern Cx cx __attribute__((visibility("hidden")));

struct CxSaved {
    Cx saved = cx;
    ~CxSaved() { cx = saved; }
};

// Settings and storage of the session.
struct Session {
    DbgAnyFn service_functions[DBG_SERVICE_SLOTS] = {};
    DbgAnyFn run_time_functions[DBG_RUNTIME_SLOTS] = {};
    u16 CRT_TypeDefaults[16] = {};
    u16 dbcsTable[256] = {};
    u32 DbcsCp = 0;
    u32 DebugCRT = 0, Debugprint = 0, DebugNoBase = 0, DebugNoClass = 0;
    std::FILE *output_file = nullptr;
    char output_file_name[260] = {};
    char *last_text = nullptr;
    std::string messages;     // the front end's messages of the last operation, one a line
};
extern Session ses __attribute__((visibility("hidden")));

// Forgets the messages kept for the host (each validation, test and
// evaluation starts without any).
inline void clear_messages() { ses.messages.clear(); }

// Keeps WHY, or what cx.rc means, as the operation's message when the front
// end gave none, so that no failure reaches the host without words.
void explain_failure(const char *why = nullptr);

inline const char wchar_string[] = "wchar_t";
enum : u16 { wchar_len = 7 };

// Trace: a line to the trace file when tracing (verbose lines with vtrace).
// The setting is tested where the line is, so that an untraced run pays no
// call for each of them.
void trace_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vtrace_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#define trace(...) (::cppeval::ses.DebugCRT ? ::cppeval::trace_line(__VA_ARGS__) : void())
#define vtrace(...) (::cppeval::ses.DebugCRT && ::cppeval::ses.Debugprint ? ::cppeval::vtrace_line(__VA_ARGS__) : void())

// ---- host service wrappers ---------------------------------------------
void reverse(u8 *buf, u32 n);
// The type-entry wrapper, inline where the engine asks: its most frequent
// call of the host.
[[gnu::always_inline]] inline u16 DbgExprGetTypeEntry(u32 ctx, TI ti, const u8 **out) {
    *out = nullptr;
    auto f = reinterpret_cast<SvcGetTypeEntry>(ses.service_functions[0]);
    if (!f) return 1;
    const _TYPE_ENTRY *e = nullptr;
    u16 st = f(ctx, to_ti(ti), &e);
    *out = reinterpret_cast<const u8 *>(e);
    return st;
}
u16 DbgExprQueryRegisterId(u32 ctx, const char *name, u32 *id);
u16 DbgExprQueryRegisterInfo(u32 ctx, u32 id, u16 *cls, u16 *bits);
u16 DbgExprGetRegisterValue(u32 ctx, u32 id, u8 *buf16);
u16 DbgExprSetRegisterValue(u32 ctx, u32 id, const u8 *value);
u16 DbgExprMapSection(u32 ctx, u32 section, u32 *base);
u16 DbgExprConvertSegOffToAddr(u32 ctx, u16 sel, u16 off, u32 *flat);
u16 DbgExprConvertAddrToSegOff(u32 ctx, const u32 *flat, u16 *sel, u16 *off);
u16 DbgExprReadMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread);
u16 DbgExprReadMemory2(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread);
u16 DbgExprWriteMemory(u32 ctx, u32 addr, u32 len, void *data, u32 *nwritten);
u16 DbgExprWriteMemory2(u32 ctx, u32 addr, u32 len, const void *data, u32 *nwritten);
u16 DbgExprGetContextLocationType(u32 ctx, u16 *type);
u16 DbgExprGetContextType(u32 ctx, u16 *type);
u16 DbgExprGetContainingContextInfo(u32 ctx, u32 *enclosing, u32 *is_file);
u16 DbgExprGetCUContextInfo(u32 ctx, void *info);
u16 DbgExprGetNumCallStackItems(u32 ctx, u16 *n);
u16 DbgExprGetCallStackEntry(u32 ctx, u16 frame, u32 *frame_ctx, u32 *frame_base);
u16 DbgExprSearchForSymbolEntry(u32 ctx, const char *name, u32 mode, u32 flags, const u8 **out);
u16 DbgExprSearchForClass(u32 ctx, TI cls, u32 *class_ctx);
u16 DbgExprGetBlockSymbol(u32 ctx, const u8 **out);
u16 DbgExprSymbolEntryWithinContext(const u8 *sym, u32 ctx);
u16 DbgExprZubObjectTypeCheck(u32 ctx, u32 object, TI member, TI *cls, u32 *flags, u32 *class_word);
u16 DbgExprZubObjectAddrCheck(u32 ctx, u32 addr, u16 *flags);
u16 DbgExprZubCalcClassOffset_v1(u32 ctx, TI cls, u32 *off);
u16 DbgExprZubCalcClassOffset_v2(u32 ctx, u32 object, TI cls, u32 *off);
u16 DbgExprZubCalcClassOffset_v3(u32 ctx, TI outer, TI inner, u32 *off);
u16 DbgExprZubObjectSymbolCheck(u32 ctx, u32 addr, const u8 *sym, TI *cls, u32 *flags, u32 *class_word);

// The host's type-entry service, taken once by a walk that fetches entry
// after entry.
inline SvcGetTypeEntry type_entry_service() { return reinterpret_cast<SvcGetTypeEntry>(ses.service_functions[0]); }
// The type entry of the type index held at p (a field of a host record, read
// where it is) through that service, as type_entry fetches it.
[[gnu::always_inline]] inline const u8 *type_entry_at(SvcGetTypeEntry service, u32 ctx, const u8 *p, u16 *st = nullptr) {
    _TYPE_INDEX ti;
    std::memcpy(&ti, p, sizeof ti);
    const _TYPE_ENTRY *e = nullptr;
    u16 s = service ? service(ctx, ti, &e) : 1;
    if (st) *st = s;
    return s == 0 ? reinterpret_cast<const u8 *>(e) : nullptr;
}
// A type entry, or null (status in *st when given).
[[gnu::always_inline]] inline const u8 *type_entry(u32 ctx, TI ti, u16 *st = nullptr) {
    const u8 *e = nullptr;
    u16 s = DbgExprGetTypeEntry(ctx, ti, &e);
    if (st) *st = s;
    return s == 0 ? e : nullptr;
}
// The entry for a dispatch by kind: 0, 9 when the host fails, 99 without an
// entry or past the nesting limit.
u32 dispatch_entry(u32 ctx, TI ti, u32 depth, const u8 **e);

// ---- value stack -------------------------------------------------------
StackItem *AllocateStackItem(int size);
void FreeStackItem(StackItem *item);
StackItem *PushStack(StackItem *item);
StackItem *PopStack();
void ClearStack();
u32 item_context(const StackItem *item);   // the item's context, else scope_start's
u32 start_context();                       // scope_start's context, else pContext_Info

// Bytes of an item's value buffer as the item's fields give it.
u32 value_size(const StackItem *item);
// Grows an item's value buffer to at least n bytes (the bytes kept); false
// out of memory (rc 99).
bool widen(StackItem *item, u32 n);
// The item's value as 32 bits: shorter values extended by their type.
u32 value32(const StackItem *item);
inline bool is_int_code(u32 c) { return (c >= P_CHAR && c <= P_LONG) || (c >= P_UCHAR && c <= P_ULONG); }
inline bool is_float_code(u32 c) { return c >= P_FLOAT && c <= P_LDOUBLE; }
inline bool is_signed_code(u32 c) { return c >= P_CHAR && c <= P_LONG; }
inline u32 code_width(u32 c) { return (c & 3) == 0 ? 1 : (c & 3) == 1 ? 2 : 4; }
i64 read_int(const u8 *p, u32 code);
void write_int(u8 *p, u32 code, i64 v);
// A new immediate long item holding v, or no value.
// An operand that is a bit field becomes the immediate int or unsigned int
// its field holds (the type the front end knows it by); others stay.
void unpack_bits(StackItem *item);
StackItem *long_item(bool has_value, u32 v);

// ---- type-entry helpers ------------------------------------------------
// The walk through typedef and class-definition links behind the two below,
// from the entry of ti already fetched (e null: status st): the last entry
// fetched and the type index where the walk ended.
const u8 *walk_links_from(u32 ctx, TI ti, const u8 *e, u16 st, TI *end);
// A primitive type has no entry to fetch: it ends the walk where it starts.
// Most types are no link: their entry is answered here, without the walk.
[[gnu::always_inline]] inline const u8 *get_typenode(TI *out, u32 ctx, TI ti) {
    *out = ti;
    if (ti.prim()) return nullptr;
    u16 st = 0;
    const u8 *e = type_entry(ctx, ti, &st);
    if (e && e[0] != K_CLASSDEF && e[0] != K_TYPEDEF) return e;
    return walk_links_from(ctx, ti, e, st, out);
}
inline const u8 *get_typenode_only(u32 ctx, TI ti) {
    TI end;
    return get_typenode(&end, ctx, ti);
}
// The type index ti resolves to through the links (TI{} when a request
// failed; rc keeps an earlier status), with the entry of that type as the
// walk fetched it (null for a built-in type or after a failure).
[[gnu::always_inline]] inline TI get_datatype(u32 ctx, TI ti, const u8 **entry) {
    TI end;
    u32 before = cx.rc;
    cx.rc = 0;
    const u8 *e = get_typenode(&end, ctx, ti);
    u32 failed = cx.rc;
    cx.rc = before ? before : failed;
    // A walk that ends at a built-in type ends on the link that names it.
    *entry = end.prim() ? nullptr : e;
    if (!ti.prim() && !e) return TI{};
    return end;
}
inline TI get_datatype(u32 ctx, TI ti) {
    const u8 *e = nullptr;
    return get_datatype(ctx, ti, &e);
}
u32 gettypesize(u32 levels, u32 ctx, TI ti);
// The size of the type of an entry already fetched (null: 0); depth counts
// the links followed to reach it.
u32 entry_size(u32 ctx, const u8 *e, u32 depth = 0);
u32 gettypename(TI ti, char **out, u32 ctx);
// The primitive code a bit string's field is read as (0x80..0x86); 0 for a
// length or bit offset out of range.
u32 bitstring_code(const u8 *entry);
u32 get_bitstring(const u8 *entry, const u8 *value, TI *out_ti, TI ti, const u32 **out, u32 ctx);
u32 get_boolean_value(StackItem *item, int *truth);
u32 getpointeraddr(u32 addr, u32 kind, u32 *out, u32 ctx);
u32 convert16_32(u32 ctx, const u8 *value, u8 *out);
int is_pointer(const char *text, int arrays_excluded);
int compare_std_string(const char *a, const char *b);
char *make_asciiz_string(const char *text);
// A copy of length characters of text and a NUL after them, or null.
char *make_text(const char *text, size_t length);

// ---- registers ---------------------------------------------------------
u32 id_register(u32 ctx, const char *name, u32 *id);
u32 size_register(u32 ctx, u32 id, u32 *size);
u32 datatype_register(u32 ctx, u32 id, TI *out);
u32 value_register(u32 id, u32 *ivalue, u8 *fvalue10, u32 ctx);
u32 updateregister(u32 id, const u8 *value, u16 size, u32 ctx);

// ---- mangled type strings ----------------------------------------------
u32 start_mangled_type(TI ti, int levels, char **out, u32 ctx);
char *make_mangled_class_name(const char *name);
TI DemangleSimpleType(const char *text, ScopeRecord **scope);
// The type a string names without its top-level const and volatile marks,
// which DemangleSimpleType refuses: a value cast to or read through a
// qualified type has its plain type's representation.
TI DemanglePlainType(const char *text, ScopeRecord **scope);
TI get_type_of_array(const char *text, ScopeRecord *scope);

// ---- scopes and symbols ------------------------------------------------
ScopeRecord *new_scope(u32 ctx);
void AddScopeToChain(ScopeRecord *scope);
void FreeScopeChain();
void free_scope_record(ScopeRecord *scope);   // with its symbol chains and class description
// known: the entry of cls as fetched in start_context(), if the caller has it.
ScopeRecord *BuildUpClassScopeChain(TI cls, const u8 *known = nullptr);
// The name of a class or structure entry (null for another entry or none).
const char *class_entry_name(const u8 *e);
// Keeps for scopeClassName the name a caller read from the entry of the
// record's own class (cls), read from start_context(); a copy that cannot be
// made is left to scopeClassName.
void keep_class_name(ScopeRecord *scope, TI cls, const char *name);
ScopeRecord *SearchForClassScopeByType(TI cls);
ScopeRecord *ClassIsGlobal(const char *name, TI cls);
SymbolItem *SearchForTypeByIndex(const char *name, TI ti, ScopeRecord *scope);
SymbolItem *SymbolIsGlobal(const char *name, TI ti);
void AddSymbolToChain(SymbolItem *item, ScopeRecord *scope);
void FreeSymbolChain(SymbolItem *first);
void free_class_info(ClassInfo *info);
// Called before a class description is freed (views made of it go too).
extern void (*on_class_info_freed)(const ClassInfo *info);
SymbolItem *new_symbol(const char *name);
void free_symbol(SymbolItem *item);
// The frame that holds a frame-relative symbol entry, searched from the
// current frame of ctx and then through the call stack: 0 found (its context
// and base out), 1 no frame holds it, 2 a host service failed. walk_out: the
// frames' containing contexts are tested as well.
int find_frame(const u8 *sym, u32 ctx, bool walk_out, u32 *frame_ctx, u32 *base);
// The members of a class or structure type as a type list's first node; null
// (rc set as the lookups say) when the type has none.
// is_class: whether the type is a class (not a structure).
const u8 *member_list_of(u32 ctx, TI cls, TI *resolved, bool *is_class = nullptr);
// The same from the entry a walk through the class's links gave (null: the
// walk failed).
const u8 *member_list_in(u32 ctx, const u8 *e, bool *is_class = nullptr);
// A structure member's type from its element of the structure's type list:
// the element itself, or the type of the class member entry it leads to.
TI structure_member_type(u32 ctx, TI element);
inline const u8 *list_next(const u8 *node, u32 size) { return rdptr(node + size); }

// ---- member walks ------------------------------------------------------
// A member of a class's member list as a walk fetched it.
struct Member_Slot {
    const u8 *node;
    const u8 *entry;   // null: the host gave none, with this status
    u16 status;
    // A data member: what its type holds for the lookup of an enumerator.
    enum : u8 { Unknown, None, Enumeration, Ask } enums;
    const u8 *enumeration;   // Enumeration: the enumeration's entry
    const u8 *enumerators;   // and its first enumerator node
};
// The members of the list from first as fetched in ctx: walked once and kept
// for the rest of the engine's operation (forget_member_walks), as the
// lookups of one expression ask the same class for name after name and the
// host's records do not change meanwhile. Not kept (kept() false) for a list
// too long to keep, one that loops among them; the caller walks it itself.
class Member_Walk {
public:
    // cls: the class (its entry a class entry) whose list it is, by which
    // the walk is found again without reading the class's entry and list.
    // keep false: a walk already kept is taken, none is made.
    Member_Walk(u32 ctx, const u8 *first, TI cls = TI{}, bool keep = true);
    // The walk kept for the class, if any.
    Member_Walk(u32 ctx, TI cls);
    ~Member_Walk();
    Member_Walk(const Member_Walk &) = delete;
    Member_Walk &operator=(const Member_Walk &) = delete;
    bool kept() const { return walk_ != nullptr; }
    Member_Slot *begin() const { return slots_; }
    Member_Slot *end() const { return slots_ + count_; }
    // Where a lookup of the name among the data members starts, once every
    // member's type is learnt: the first data member that may answer it (be
    // named so, or have an enumeration with an enumerator of the name), end()
    // when none may; begin() when a member's type could not be learnt.
    Member_Slot *first_named(const char *name);

private:
    void take(void *walk);
    void *walk_ = nullptr;
    Member_Slot *slots_ = nullptr;
    u32 count_ = 0;
};
// Ends the kept walks and the judgements of which classes are local made
// meanwhile: at each operation of the engine, at each question to the object
// model (which may complete a class's records) and when the scope records go.
void forget_member_walks();
void forget_judged_types();
// Forgets them and gives long walks' room back to the system: when the
// expression is freed, as nothing can use them after it.
void release_member_walks();
// Whether an enumerator of the list from first has the name, and its value.
bool enumerator_among(const u8 *first, const char *name, u32 *value);
// What a data member's type holds for the lookup of an enumerator, learnt
// with the calls a lookup makes (the member's type entry, the links from it,
// the enumerator list): false when that failed (rc set); the lookup is then
// made anew each time (Ask), as its failure is the lookup's.
bool learn_enumerators(u32 ctx, Member_Slot &s);

// ---- loads -------------------------------------------------------------
u32 DoVariableOperand(SymbolItem *sym, u32 *address, u32 *location, u32 *reg);
void checkDynamicType(u32 flags, TI cls, u32 class_word, SymbolItem *sym);

// ---- conversions -------------------------------------------------------
u32 typecastdata(StackItem *src, StackItem **out, const char *target);
u32 typecastdata2(TI target, StackItem *src, u8 **out, u32 *size);
u32 ensure_mangled(StackItem *item, u32 ctx);

// Extended-precision values of the floating codes.
long double load_real(const u8 *p, u32 code);
void store_real(u8 *p, u32 code, long double v);

// The record of the evaluation context (rc 99 and null when the host cannot
// classify it), and the top item presented in the front end's type.
ScopeRecord *context_scope(u32 ctx);
// Marks the record of the evaluation context as a member function's block
// when its block symbol is one.
void mark_start_scope(ScopeRecord *start);
void present_top(const char *type, bool for_validate);

// ---- entry points used across modules ----------------------------------
u16 DbgInitializeRunTime(DbgAnyFn *table, DbgAnyFn *services);
void DbgTerminateRunTime();
// The front end's messages of the last validation, test or evaluation.
extern "C" const char *DbgQueryMessages();
u16 DbgBuildExprIntRep(const char *text, u32 ctx, ExprIntRep **out);
u16 DbgResetExprIntRep(ExprIntRep *form);
u16 DbgFreeExprIntRep(ExprIntRep *form);
u16 DbgValidateExpr(ExprIntRep *form, u32 ctx, TypeResultInfo **out);
void DbgFreeTypeResultInfo(TypeResultInfo *r);
u16 DbgTestExpr(ExprIntRep *form, u32 ctx, u32 byte_order);
u16 DbgEvaluateExpr(ExprIntRep *form, u32 ctx, EvalResultInfo **out, char **text, u32 byte_order);
void DbgFreeEvalResultInfo(EvalResultInfo *r);

// Result tree, formatting and update.
u16 DbgBuildRootNodeInfo(EvalResultInfo *r, TreeNodeInfo **root);
void DbgFreeTreeNodeInfo(TreeNodeInfo *node);
u16 DbgQueryResultType(EvalResultInfo *r, TreeNodeInfo *node, u16 *count, u16 **kinds, u16 **reps,
                       u16 *current, char **type_name);
u16 DbgQueryStructInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 *count);
u16 DbgQueryArrayInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 *count, u32 *lower);
u16 DbgQueryClassInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 *members, u32 *bases, u32 *ctx,
                      _TYPE_INDEX *cls);
u16 DbgQueryStructElementInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child, char **name);
u16 DbgQueryArrayElementInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child);
u16 DbgQueryClassDataMemInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child, char **name);
u16 DbgQueryClassBaseClassInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child, char **name,
                               u32 *is_virtual);
char *DbgStructElementFullName(u32, u32, const char *parent, const char *member);
char *DbgClassDataMemberFullName(u32, u32, const char *parent, const char *member);
char *DbgClassBaseClassFullName(u32, u32, const char *parent, const char *base);
char *DbgArrayElementFullName(u32, u32, const char *parent, u32 n);
char *DbgDerefPointerFullName(u32, u32, const char *text);
char *DbgBuildTypeFullName(u32 ctx, _TYPE_INDEX ti);
u16 DbgQueryTypes(u32 *count, u32 **list);
u16 DbgQueryTypeRepresentations(u32 category, u32 *count, u32 **list);
u16 DbgSetDefaultRep(u32 category, u32 rep);
u16 DbgCalcStackItemAddress(u32 ctx, EvalResultInfo *r, TreeNodeInfo *node, u32 *addr, _TYPE_INDEX *ti);
char *DbgMakeUnambiguousFullName(const char *text);
void UpdateTreeOffsets(TreeNodeInfo *root);
bool live_root(TreeNodeInfo *root);   // a root built and not yet freed
u32 NodeObjectAddress(TreeNodeInfo *node, EvalResultInfo *r, u32 ctx);
u32 StaticMemberAddress(TreeNodeInfo *node, u32 ctx);
u32 ArrayElementCount(const char *text);
u16 DbgFormatTreeValue(TreeNodeInfo *node, u32 rep, EvalResultInfo *r, char **text);
u16 DbgUpdateTreeValue(u32 ctx, EvalResultInfo *r, TreeNodeInfo *node, u32 rep, const char *text);
// The address of the object behind a node for formatting and update; 0
// when it cannot be computed.
u32 node_target_address(TreeNodeInfo *node, EvalResultInfo *r, u32 ctx);
u32 result_context(const EvalResultInfo *r);

}  // namespace cppeval
