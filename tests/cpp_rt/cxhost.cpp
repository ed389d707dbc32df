// The fake host's services, the driver double and the standard world.
#include "cxhost.hpp"

#include "cxdriver.hpp"

#include <cstdio>

extern "C" DbgAnyFn cppeval_main(DbgAnyFn *table);

namespace cxtest {

using namespace cppeval;

// The service functions carry no host argument, so they reach their data through this pointer. The
// latest Host built takes it over, and it must be set whenever the engine runs.
Host *host = nullptr;

namespace {

// Declared apart from its body because GCC does not accept the format attribute on a function
// definition.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut, so a log entry with a very long symbol name is shortened.
std::string fmt(const char *f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

TI ti_in(_TYPE_INDEX t) { return ti_of(t); }

// Only table 1 holds types here; an index into another table fails like an unknown one. As in the
// other services, the log entry opens with the slot number in the service table and is written
// before the lookup, so failed calls are logged too, and a failed lookup leaves the output
// untouched.
u16 GetTypeEntry(u32 ctx, _TYPE_INDEX t, const _TYPE_ENTRY **out) {
    TI x = ti_in(t);
    host->log.push_back(fmt("0:%u:%u:%u", ctx, x.t, x.i));
    auto it = x.t == 1 ? host->types.find(x.i) : host->types.end();
    if (it == host->types.end()) return 1;
    *out = reinterpret_cast<const _TYPE_ENTRY *>(it->second);
    return 0;
}

u16 QueryRegisterId(u32 ctx, const char *name, u32 *id) {
    host->log.push_back(fmt("1:%u:%s", ctx, name));
    auto it = host->register_names.find(name);
    if (it == host->register_names.end()) return 1;
    *id = it->second;
    return 0;
}

u16 QueryRegisterInfo(u32 ctx, u32 id, u16 *cls, u16 *bits) {
    host->log.push_back(fmt("2:%u:%u", ctx, id));
    auto it = host->registers.find(id);
    if (it == host->registers.end()) return 1;
    *cls = it->second.cls;
    *bits = it->second.bits;
    return 0;
}

// A scripted non-zero status wins over the stored value. Otherwise 16 bytes are copied whatever
// the register's width, so the buffer must hold 16 even for a 32-bit register.
u16 GetRegisterValue(u32 ctx, u32 id, void *buf) {
    host->log.push_back(fmt("3:%u:%u", ctx, id));
    auto it = host->registers.find(id);
    if (it == host->registers.end()) return 1;
    if (it->second.status) return it->second.status;
    std::memcpy(buf, it->second.value, 16);
    return 0;
}

// Reads 16 bytes from the caller whatever the register's width, and ignores the scripted status
// that GetRegisterValue obeys.
u16 SetRegisterValue(u32 ctx, u32 id, const void *value) {
    host->log.push_back(fmt("4:%u:%u", ctx, id));
    auto it = host->registers.find(id);
    if (it == host->registers.end()) return 1;
    std::memcpy(it->second.value, value, 16);
    return 0;
}

u16 MapSection(u32 ctx, u32 section, u32 *base) {
    host->log.push_back(fmt("5:%u:%u", ctx, section));
    auto it = host->sections.find(section);
    if (it == host->sections.end()) return 1;
    *base = it->second;
    return 0;
}

// An invented mapping that makes the result easy to recognise: selector 2 with offset 0x10 gives
// 0x100210. AddrToSegOff does not invert it; it just splits the address into its high and low 16
// bits.
u16 SegOffToAddr(u32 ctx, u16 sel, u16 off, u32 *flat) {
    host->log.push_back(fmt("6:%u:%u:%u", ctx, sel, off));
    *flat = 0x100000u + sel * 0x100u + off;
    return 0;
}

u16 AddrToSegOff(u32 ctx, const u32 *flat, u16 *sel, u16 *off) {
    host->log.push_back(fmt("7:%u:%u", ctx, *flat));
    *sel = static_cast<u16>(*flat >> 16);
    *off = static_cast<u16>(*flat);
    return 0;
}

// Copies up to the first unmapped byte. In the standard world, 4 bytes at 0x10FFE yield 2 bytes
// and SVC_PARTIAL_READ, because the mapping ends at 0x10FFF; a read starting on an unmapped byte
// returns 1 with a count of 0.
u16 ReadMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    host->log.push_back(fmt("8:%u:%u:%u", ctx, addr, len));
    u32 n = 0;
    for (; n < len; ++n) {
        auto it = host->memory.find(addr + n);
        if (it == host->memory.end()) break;
        static_cast<u8 *>(buf)[n] = it->second;
    }
    *nread = n;
    return n == len ? 0 : n ? SVC_PARTIAL_READ : 1;
}

// Writing creates the bytes it touches, so a write to an unmapped address succeeds and makes it
// readable. With fail_writes set, neither the memory nor the count changes.
u16 WriteMemory(u32 ctx, u32 addr, u32 len, const void *data, u32 *nwritten) {
    host->log.push_back(fmt("9:%u:%u:%u", ctx, addr, len));
    if (host->fail_writes) return 1;
    for (u32 n = 0; n < len; ++n) host->memory[addr + n] = static_cast<const u8 *>(data)[n];
    *nwritten = len;
    return 0;
}

u16 ContextLocationType(u32 ctx, u16 *t) {
    host->log.push_back(fmt("10:%u", ctx));
    if (!host->contexts.count(ctx)) return 1;
    *t = host->location_type;
    return 0;
}

u16 ContextType(u32 ctx, u16 *t) {
    host->log.push_back(fmt("11:%u", ctx));
    auto it = host->contexts.find(ctx);
    if (it == host->contexts.end()) return 1;
    *t = it->second.parent ? 2 : 1;
    return 0;
}

// A file-level context has no parent and therefore fails here. The parent should itself be
// registered: the lookup that fills is_file would otherwise add an empty entry, which then counts
// as a file level.
u16 ContainingContext(u32 ctx, u32 *outer, u32 *is_file) {
    host->log.push_back(fmt("12:%u", ctx));
    auto it = host->contexts.find(ctx);
    if (it == host->contexts.end() || !it->second.parent) return 1;
    *outer = it->second.parent;
    *is_file = host->contexts[*outer].parent == 0;
    return 0;
}

u16 NumCallStackItems(u32 ctx, u16 *n) {
    host->log.push_back(fmt("14:%u", ctx));
    *n = static_cast<u16>(host->frames.size());
    return 0;
}

u16 CallStackEntry(u32 ctx, u16 frame, DbgCallStackEntry *e) {
    host->log.push_back(fmt("15:%u:%u", ctx, frame));
    if (frame >= host->frames.size()) return 1;
    e->context = host->frames[frame].first;
    e->base = host->frames[frame].second;
    return 0;
}

// Looks in the given context alone, never in its parents, so walking outwards is left to the
// caller. An unknown context returns 1 while a missing name returns SVC_NOT_FOUND. Among
// duplicates the first one registered wins.
u16 SearchSymbol(u32 ctx, const char *name, u32 mode, u32 flags, const _SYMBOL_ENTRY **out) {
    host->log.push_back(fmt("16:%u:%s:%u:%x", ctx, name, mode, flags));
    auto it = host->contexts.find(ctx);
    if (it == host->contexts.end()) return 1;
    auto &list = flags == SEARCH_TYPE ? it->second.types : it->second.vars;
    for (auto &[n, rec] : list)
        if (n == name) {
            *out = reinterpret_cast<const _SYMBOL_ENTRY *>(rec);
            return 0;
        }
    return SVC_NOT_FOUND;
}

u16 SearchClass(u32 ctx, _TYPE_INDEX cls, u32 *where) {
    TI c = ti_in(cls);
    host->log.push_back(fmt("17:%u:%u", ctx, c.i));
    auto it = host->class_contexts.find({c.t, c.i});
    if (it == host->class_contexts.end()) return 1;
    *where = it->second;
    return 0;
}

u16 BlockSymbol(u32 ctx, const _SYMBOL_ENTRY **out) {
    host->log.push_back(fmt("18:%u", ctx));
    auto it = host->contexts.find(ctx);
    if (it == host->contexts.end() || !it->second.block) return 1;
    *out = reinterpret_cast<const _SYMBOL_ENTRY *>(it->second.block);
    return 0;
}

// Compares record addresses, not names: a symbol belongs to the context only if it is the very
// record that var() stored and SearchSymbol hands out.
u16 SymbolWithin(const _SYMBOL_ENTRY *sym, u32 ctx) {
    host->log.push_back(fmt("19:%u", ctx));
    auto it = host->contexts.find(ctx);
    if (it == host->contexts.end()) return 1;
    for (auto &[n, rec] : it->second.vars)
        if (rec == reinterpret_cast<const u8 *>(sym)) return 0;
    return 1;
}

// Replays the scripted answer. OmAnswer starts with status 1, so the check fails until a test sets
// the status to 0.
u16 OmTypeCheck(u32 ctx, u32 addr, _TYPE_INDEX, _TYPE_INDEX *cls, u32 *flags, u32 *word) {
    host->log.push_back(fmt("20:%u:%u", ctx, addr));
    auto &a = host->om_type;
    if (a.status) return a.status;
    *cls = to_ti(a.cls);
    *flags = a.flags;
    *word = a.word;
    return 0;
}

u16 OmAddrCheck(u32 ctx, u32 addr, u32 *flags) {
    host->log.push_back(fmt("21:%u:%u", ctx, addr));
    *flags = host->om_addr_flags;
    // Unlike the type and symbol checks, this one has already stored the flags by now, even when
    // the status reports failure.
    return host->om_addr_status;
}

// The three offset services share one scripted offset and status, so only the log tells which of
// them was called.
u16 OmOffset1(u32 ctx, const _TYPE_INDEX *, u32 *off) {
    host->log.push_back(fmt("22:%u", ctx));
    *off = host->om_offset;
    return host->om_offset_status;
}

u16 OmOffset2(u32 ctx, u32 addr, const _TYPE_INDEX *, u32 *off) {
    host->log.push_back(fmt("23:%u:%u", ctx, addr));
    *off = host->om_offset;
    return host->om_offset_status;
}

u16 OmOffset3(u32 ctx, const _TYPE_INDEX *, const _TYPE_INDEX *, u32 *off) {
    host->log.push_back(fmt("24:%u", ctx));
    *off = host->om_offset;
    return host->om_offset_status;
}

u16 OmSymbolCheck(u32 ctx, u32 addr, const _SYMBOL_ENTRY *, _TYPE_INDEX *cls, u32 *flags, u32 *word) {
    host->log.push_back(fmt("26:%u:%u", ctx, addr));
    auto &a = host->om_symbol;
    if (a.status) return a.status;
    *cls = to_ti(a.cls);
    *flags = a.flags;
    *word = a.word;
    return 0;
}

// Erases the signature so that unlike functions fit one table; a slot must be cast back to its
// exact type before it is called.
template <typename F>
DbgAnyFn any(F f) { return reinterpret_cast<DbgAnyFn>(f); }

// The driver double's programs, by expression text.
std::map<std::string, Program> &programs() {
    // A local static is built on first use, so programs can be registered even during static
    // initialisation.
    static std::map<std::string, Program> p;
    return p;
}
// Texts are only appended, never removed, so the number kept in an expression record stays valid
// for the whole run.
std::deque<std::string> program_texts;

// Finds the program through record[1], a text number counted from 1, so that 0 can mean a record
// never built: the first text built gets 1 and is read from index 0. A text without a program
// gives null. With the real front end the callers are compiled out, hence the attribute.
[[maybe_unused]] const char *run(u32 *record, bool validate) {
    if (!record || !record[1]) return nullptr;
    const std::string &text = program_texts[record[1] - 1];
    auto it = programs().find(text);
    return it == programs().end() ? nullptr : it->second(validate);
}

}  // namespace

int driver_ready = 1;
int driver_frees = 0;

// Registering the same text again replaces its program, also for records already built, since the
// lookup is by text at each run.
void program(const std::string &text, Program p) { programs()[text] = std::move(p); }
void clear_programs() { programs().clear(); }

Host::Host() {
    host = this;
    // The position is the service number and must match the number each service logs. Slots 13 and
    // 25 stay null.
    DbgAnyFn t[DBG_SERVICE_SLOTS] = {any(&GetTypeEntry), any(&QueryRegisterId), any(&QueryRegisterInfo),
                                     any(&GetRegisterValue), any(&SetRegisterValue), any(&MapSection),
                                     any(&SegOffToAddr), any(&AddrToSegOff), any(&ReadMemory), any(&WriteMemory),
                                     any(&ContextLocationType), any(&ContextType), any(&ContainingContext), nullptr,
                                     any(&NumCallStackItems), any(&CallStackEntry), any(&SearchSymbol),
                                     any(&SearchClass), any(&BlockSymbol), any(&SymbolWithin), any(&OmTypeCheck),
                                     any(&OmAddrCheck), any(&OmOffset1), any(&OmOffset2), any(&OmOffset3), nullptr,
                                     any(&OmSymbolCheck)};
    std::memcpy(table, t, sizeof t);
}

Host::~Host() {
    // A newer Host may have taken the pointer over, so it is cleared only if it still refers to
    // this one.
    if (host == this) host = nullptr;
}

// Appending to a deque does not move its elements, so the returned address holds until the Host
// dies. Records refer to one another by these addresses, which Rec::ptr stores in 32 bits, so they
// must fit in that.
const u8 *Host::keep(const Rec &r) {
    records_.push_back(r.b);
    return records_.back().data();
}

TI Host::type(u32 index, const Rec &r) {
    types[index] = keep(r);
    return user(index);
}

// The deque matters here as well: a short string may keep its characters inside the object, and
// moving it would leave records pointing at stale text.
const char *Host::name(const std::string &s) {
    names_.push_back(s);
    return names_.back().c_str();
}

TI Host::type_list(u32 index, const std::vector<TI> &items) {
    const u8 *next = nullptr;
    // Built from the last item to the first, because each node holds the address of the next one.
    // An empty list gets a null head.
    for (size_t k = items.size(); k-- > 0;) {
        Rec n(0);
        // Rec always starts with a kind byte, which list nodes do not have.
        n.b.clear();
        n.ti(items[k]).ptr(next);
        next = keep(n);
    }
    Rec l(K_LIST);
    l.u8_(3).ptr(next);
    return type(index, l);
}

// A list of named nodes {name, 32-bit value, sign byte, next}.
static TI named_list(Host &h, u32 index, u8 sub_kind, const std::vector<std::pair<std::string, int64_t>> &items) {
    const u8 *next = nullptr;
    for (size_t k = items.size(); k-- > 0;) {
        Rec n(0);
        n.b.clear();
        // The 64-bit source value keeps the sign that 32 bits would lose: -1 is stored as
        // 0xFFFFFFFF with byte 0, while an unsigned 0xFFFFFFFF has the same bits with byte 1.
        n.ptr(h.name(items[k].first)).u32_(static_cast<u32>(items[k].second)).u8_(items[k].second >= 0).ptr(next);
        next = h.keep(n);
    }
    Rec l(K_LIST);
    l.u8_(sub_kind).ptr(next);
    return h.type(index, l);
}

TI Host::enum_list(u32 index, const std::vector<std::pair<std::string, int32_t>> &items) {
    return named_list(*this, index, 2, {items.begin(), items.end()});
}

TI Host::name_list(u32 index, const std::vector<std::pair<std::string, u32>> &items) {
    return named_list(*this, index, 1, {items.begin(), items.end()});
}

void Host::context(u32 ctx, u32 parent, const u8 *block) {
    contexts[ctx].parent = parent;
    contexts[ctx].block = block;
}

const u8 *Host::var(u32 ctx, const std::string &n, const Rec &r) {
    const u8 *p = keep(r);
    contexts[ctx].vars.push_back({n, p});
    return p;
}

const u8 *Host::type_name(u32 ctx, const std::string &n, TI t) {
    Rec r(ST_TYPEDEF);
    r.ptr(name(n)).ti(t);
    const u8 *p = keep(r);
    contexts[ctx].types.push_back({n, p});
    return p;
}

void Host::poke(u32 addr, const void *p, size_t n) {
    for (size_t i = 0; i < n; ++i) memory[addr + static_cast<u32>(i)] = static_cast<const u8 *>(p)[i];
}

// Reading through operator[] maps an absent byte as zero, so peeking at an unmapped address makes
// it readable afterwards.
u32 Host::peek32(u32 addr) {
    u8 b[4];
    for (u32 i = 0; i < 4; ++i) b[i] = memory[addr + i];
    return rd32(b);
}

// Zeroes bytes that already exist too, so map a range before poking values into it.
void Host::map(u32 addr, size_t n) {
    for (size_t i = 0; i < n; ++i) memory[addr + static_cast<u32>(i)] = 0;
}

Engine::Engine(Host &h) {
    // The entry point returns the initialiser, which then receives the same function array and the
    // host's services.
    auto init = reinterpret_cast<InitializeRunTimeFn>(cppeval_main(fns));
    init(fns, h.table);
}

Engine::~Engine() {
    if (fns[31]) reinterpret_cast<TerminateRunTimeFn>(fns[31])();
}

// CTX_METHOD gets neither a context nor a frame here; a test that uses it has to add both.
void standard_world(Host &h) {
    h.context(CTX_FILE, 0);
    h.context(CTX_FUNC, CTX_FILE);
    h.context(CTX_BLOCK, CTX_FUNC);
    h.context(CTX_OTHER, CTX_FILE);
    h.map(0x10000, 0x1000);
    h.map(0x1D000, 0x3000);
    h.sections[1] = 0x10000;
    // The one frame belongs to the block, whose parent is CTX_FUNC. Automatics are placed relative
    // to this base: i at -8 lies at 0x1EFF8, where 99 is poked below.
    h.frame(CTX_BLOCK, 0x1F000);
    // Color {RED = 0, GREEN = 1, BLUE = 5}
    h.enum_list(31, {{"RED", 0}, {"GREEN", 1}, {"BLUE", 5}});
    h.type(30, Rec(K_ENUM).ti(prim(P_LONG)).ptr(h.name("Color")).ti(user(31)).u32_(0).u8_(1).u32_(5).u8_(1));
    // class Point { long x, y; Color c; static long count; }
    h.type(22, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("x")));
    h.type(23, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(4).u8_(1).ptr(nullptr).ptr(h.name("y")));
    // A static member carries no offset of its own but the qualified name, which matches the
    // file-level variable Point::count registered below.
    h.type(24, Rec(K_MEMBER).u32_(1).u8_(0).ti(prim(P_LONG)).u32_(0).u8_(1).ptr(h.name("Point::count"))
                   .ptr(h.name("count")));
    h.type(25, Rec(K_MEMBER).u32_(0).u8_(0).ti(user(30)).u32_(8).u8_(1).ptr(nullptr).ptr(h.name("c")));
    h.type_list(21, {user(22), user(23), user(24), user(25)});
    h.type(20, Rec(K_CLASS).u32_(0).u32_(12).u32_(0).u16_(4).ti(user(21)).ptr(h.name("Point")).ptr(nullptr).ptr(nullptr));
    h.type(40, Rec(K_POINTER).u32_(1).ti(user(20)).ptr(nullptr));
    h.type(41, Rec(K_ARRAY).u32_(0).u32_(10).u32_(0).ti(prim(P_LONG)).ti(prim(P_CHAR)).ptr(nullptr));
    h.type(10, Rec(K_TYPEDEF).ti(prim(P_LONG)).ptr(h.name("LONG")));
    h.type_name(CTX_FILE, "Point", user(20));
    h.type_name(CTX_FILE, "Color", user(30));
    h.type_name(CTX_FILE, "LONG", user(10));
    // Offsets are relative to section 1, based at 0x10000, so g at 0x100 is the value poked at
    // 0x10100.
    auto stat = [&](u32 ctx, const char *n, u32 off, TI t) {
        h.var(ctx, n, Rec(ST_STATIC).ptr(h.name(n)).u32_(1).u32_(off).ti(t).ptr(nullptr).ptr(nullptr));
    };
    stat(CTX_FILE, "g", 0x100, prim(P_LONG));
    stat(CTX_FILE, "Point::count", 0x104, prim(P_LONG));
    stat(CTX_FILE, "pp", 0x108, user(40));
    stat(CTX_FILE, "name", 0x10C, prim(0xA0));
    stat(CTX_FILE, "buf", 0x110, user(41));
    stat(CTX_FILE, "d", 0x120, prim(P_DOUBLE));
    stat(CTX_FILE, "color", 0x128, user(30));
    stat(CTX_FILE, "pt", 0x200, user(20));
    h.poke32(0x10100, 42);
    h.poke32(0x10104, 7);
    // pp holds the address of pt, whose x, y and c are poked below as 3, 4 and 1 (GREEN).
    h.poke32(0x10108, 0x10200);
    h.poke32(0x1010C, 0x10300);
    h.poke(0x10110, "abc", 4);
    double d = 2.5;
    h.poke(0x10120, &d, 8);
    h.poke32(0x10128, 5);
    h.poke32(0x10200, 3);
    h.poke32(0x10204, 4);
    h.poke32(0x10208, 1);
    h.poke(0x10300, "hello", 6);
    h.var(CTX_FUNC, "i", Rec(ST_AUTO).ptr(h.name("i")).u32_(static_cast<u32>(-8)).ti(prim(P_LONG)));
    h.poke32(0x1EFF8, 99);
    // CTX_OTHER has no frame, so this automatic has no base to be located from.
    h.var(CTX_OTHER, "lost", Rec(ST_AUTO).ptr(h.name("lost")).u32_(4).ti(prim(P_LONG)));
    // The record names its register by text; EAX leads through register_names to id 0 and from
    // there to the value 0x1234.
    h.var(CTX_FUNC, "r", Rec(ST_REGISTER).ptr(h.name("r")).ti(prim(P_ULONG)).ptr(h.name("EAX")));
    h.register_names["EAX"] = 0;
    h.registers[0].bits = 32;
    u32 eax = 0x1234;
    std::memcpy(h.registers[0].value, &eax, 4);
}

}  // namespace cxtest

#ifndef CXHOST_FRONT_END
// The driver double, bound by name in place of the front end.
int exprInit() { return cxtest::driver_ready; }
void exprTerm() {}
char *exprBuild(const char *text, ScopeRecord *, std::uint8_t *lvalue, ExprRecord *rec) {
    auto *record = reinterpret_cast<cppeval::u32 *>(rec);
    std::string t = text ? text : "";
    // Drops one trailing space, so that the text matches the name its program was registered
    // under.
    if (!t.empty() && t.back() == ' ') t.pop_back();
    cxtest::program_texts.push_back(t);
    record[0] = 0x0DB1E;
    record[1] = static_cast<cppeval::u32>(cxtest::program_texts.size());
    *lvalue = 1;
    return const_cast<char *>(cxtest::run(record, true));
}
// Runs the program chosen by exprBuild again, with the validation flag off; the record must have
// been through exprBuild first.
char *exprEval(std::uint8_t *lvalue, ExprRecord *rec) {
    *lvalue = 1;
    return const_cast<char *>(cxtest::run(reinterpret_cast<cppeval::u32 *>(rec), false));
}
// Only counts the call; the record and its stored text stay as they are.
void exprFree(ExprRecord *) { ++cxtest::driver_frees; }
#endif
