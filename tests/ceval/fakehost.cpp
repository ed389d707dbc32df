/*
 * Answers the C evaluator's service calls from tables that a test fills in by hand. A Host puts
 * plain functions into its service slots, and they find their data through Host::current, so a
 * Host must be alive while the evaluator runs. The Host's builders write packed type and symbol
 * records, which the lookups hand out by address, not by copy. The tree functions, which MiniBuild
 * also uses, allocate nodes that FreeTree releases.
 */
#include "fakehost.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace fake {

Host *Host::current = nullptr;

namespace {

Host &H() { return *Host::current; }

// Only table 1 holds records; an index in another table fails. The pointer stays good until type()
// rebuilds the same index.
u16 GetTypeEntry(u32, _TYPE_ENTRY **out, _TYPE_INDEX t) {
    auto it = H().types.find(ti_index(t));
    if (ti_table(t) != 1 || it == H().types.end()) return 1;
    *out = reinterpret_cast<_TYPE_ENTRY *>(it->second.data());
    return 0;
}

u16 QueryRegisterId(u32, const char *name, u32 *id) {
    auto it = H().register_ids.find(name);
    if (it == H().register_ids.end()) return 1;
    *id = it->second;
    return 0;
}

u16 QueryRegisterInfo(u32, u32 id, u16 *cls, u16 *bits) {
    auto it = H().registers.find(id);
    if (it == H().registers.end()) return 1;
    *cls = it->second.cls;
    *bits = it->second.bits;
    return 0;
}

u16 GetRegisterValue(u32, u32 id, u8 *buf) {
    auto it = H().registers.find(id);
    if (it == H().registers.end()) return 1;
    std::memcpy(buf, it->second.value, 12);
    return it->second.status;
}

u16 SetRegisterValue(u32, u32 id, const u8 *buf) {
    auto it = H().registers.find(id);
    if (it == H().registers.end()) return 1;
    std::memcpy(it->second.value, buf, 12);
    ++H().writes;
    return 0;
}

// static_var names its section "1", so a variable at offset 0x20 lies at 0x10020.
u16 MapSection(u32, const char *section, u32 *base) {
    if (!section) return 1;
    if (std::strcmp(section, "1") == 0) { *base = SECTION1; return 0; }
    return 1;
}

// Selector 2 with offset 0x10 gives 0x20000 + 0x200 + 0x10 = 0x20210. AddrToSegOff splits at bit
// 16 instead, so the two do not undo each other.
u16 SegOffToAddr(u32, u16 sel, u32 off, u32 *flat) {
    *flat = 0x20000u + sel * 0x100u + off;
    return 0;
}

u16 AddrToSegOff(u32, u32 flat, u16 *sel, u16 *off) {
    *sel = static_cast<u16>(flat >> 16);
    *off = static_cast<u16>(flat);
    return 0;
}

// A read that starts inside memory but runs past its end is cut short: 8 bytes at 0x2FFFC copy 4,
// set nread to 4 and return 6. A start outside returns 1.
u16 ReadMemory(u32, u32 addr, u32 len, void *buf, u32 *nread) {
    *nread = 0;
    if (addr < MEM_BASE || addr >= MEM_BASE + MEM_SIZE) return 1;
    u32 avail = MEM_BASE + MEM_SIZE - addr;
    u32 n = len < avail ? len : avail;
    std::memcpy(buf, H().at(addr), n);
    *nread = n;
    return n == len ? 0 : 6;
}

u16 WriteMemory(u32, u32 addr, u32 len, const void *buf, u32 *nwritten) {
    *nwritten = 0;
    if (addr < MEM_BASE || len > MEM_SIZE || addr + len > MEM_BASE + MEM_SIZE) return 1;
    std::memcpy(H().at(addr), buf, len);
    *nwritten = len;
    // Counted only after success, together with register writes, so a test can check that an
    // expression changed nothing.
    ++H().writes;
    return 0;
}

u16 LocationType(u32, u16 *lt) {
    *lt = H().location_type;
    return 0;
}

u16 ContextType(u32 ctx, u16 *kind) {
    if (ctx < CTX_FILE || ctx > CTX_BLOCK) return 1;
    *kind = ctx == CTX_FILE ? 1 : 2;
    return 0;
}

u16 Containing(u32 ctx, u32 *outer, u32 *is_file) {
    if (ctx == CTX_FILE || ctx > CTX_BLOCK || ctx == 0) return 1;
    *outer = ctx == CTX_BLOCK ? CTX_FUNC : CTX_FILE;
    *is_file = *outer == CTX_FILE;
    return 0;
}

u16 NumFrames(u32, u16 *n) {
    *n = static_cast<u16>(H().frames.size());
    return 0;
}

u16 FrameEntry(u32, u16 i, DbgCallStackEntry *e) {
    // Recorded before the range check, so a request past the last frame shows up too.
    if (i > H().max_frame_asked) H().max_frame_asked = i;
    if (i >= H().frames.size()) return 1;
    *e = H().frames[i];
    return 0;
}

// Looks in exactly the given context, not in those around it. Kinds 9 and 12 are found only with
// DBG_SEARCH_TYPES and other kinds only with other flags, so a type and a variable may share a
// name. Among equals, the one added first wins.
u16 SearchSymbol(u32 ctx, const char *name, u32 one, u32 flags, u8 **sym) {
    if (one != 1) return 1;
    bool types = flags == DBG_SEARCH_TYPES;
    for (auto &s : H().syms) {
        bool is_type = s.rec[0] == 9 || s.rec[0] == 12;
        if (s.ctx == ctx && s.name == name && is_type == types) {
            *sym = s.rec.data();
            return 0;
        }
    }
    return 1;
}

u16 WithinContext(const u8 *sym, u32 ctx) {
    for (auto &s : H().syms)
        if (s.rec.data() == sym) return s.ctx == ctx ? 0 : 1;
    return 1;
}

u16 ZubSymbolCheck(u32, u32, const u8 *, _TYPE_INDEX *, u32 *flags, u32 *inst) {
    if (!H().zub_answers) return 1;
    *flags = H().zub_symbol_flags;
    *inst = 7;
    return 0;
}

// Erases the signature so that all services fit one slot type; a caller must cast back to the
// exact signature before calling.
template <typename F>
DbgAnyFn fn(F f) { return reinterpret_cast<DbgAnyFn>(f); }

}  // namespace

Host::Host() : mem(MEM_SIZE) {
    current = this;
    services[DBG_SVC_GET_TYPE_ENTRY] = fn(&GetTypeEntry);
    services[DBG_SVC_QUERY_REGISTER_ID] = fn(&QueryRegisterId);
    services[DBG_SVC_QUERY_REGISTER_INFO] = fn(&QueryRegisterInfo);
    services[DBG_SVC_GET_REGISTER_VALUE] = fn(&GetRegisterValue);
    services[DBG_SVC_SET_REGISTER_VALUE] = fn(&SetRegisterValue);
    services[DBG_SVC_MAP_SECTION] = fn(&MapSection);
    services[DBG_SVC_SEGOFF_TO_ADDR] = fn(&SegOffToAddr);
    services[DBG_SVC_ADDR_TO_SEGOFF] = fn(&AddrToSegOff);
    services[DBG_SVC_READ_MEMORY] = fn(&ReadMemory);
    services[DBG_SVC_WRITE_MEMORY] = fn(&WriteMemory);
    services[DBG_SVC_CONTEXT_LOCATION_TYPE] = fn(&LocationType);
    services[DBG_SVC_CONTEXT_TYPE] = fn(&ContextType);
    services[DBG_SVC_CONTAINING_CONTEXT] = fn(&Containing);
    services[DBG_SVC_NUM_CALL_STACK_ITEMS] = fn(&NumFrames);
    services[DBG_SVC_CALL_STACK_ENTRY] = fn(&FrameEntry);
    services[DBG_SVC_SEARCH_SYMBOL] = fn(&SearchSymbol);
    services[DBG_SVC_SYMBOL_WITHIN_CONTEXT] = fn(&WithinContext);
    services[DBG_SVC_ZUB_SYMBOL_CHECK] = fn(&ZubSymbolCheck);
    table[0] = fn(&MiniBuild);
    table[1] = fn(&MiniReset);
    table[2] = fn(&MiniFree);
    DbgCallStackEntry f0 = {CTX_FUNC, FRAME_BASE, {0, 0}};
    frames.push_back(f0);
}

Host::~Host() {
    // An older host destroyed after a newer one was made must not clear the newer one's place.
    if (current == this) current = nullptr;
}

// Replaces a record already at this index with zeros, so bytes a builder does not set read as zero
// or null. The size must be at least 1 for the kind byte.
std::vector<u8> &Host::type(u32 index, u8 kind, size_t size) {
    auto &r = types[index];
    r.assign(size, 0);
    r[0] = kind;
    return r;
}

// A deque does not move its strings when another is appended, so the address stays good for the
// records that hold it.
const char *Host::name(const std::string &s) {
    names.push_back(s);
    return names.back().c_str();
}

namespace {

void w32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }
void wti(u8 *p, _TYPE_INDEX t) { std::memcpy(p, &t, 8); }
// Records hold four-byte pointers, so an address must fit in 32 bits to survive being stored.
void wptr(u8 *p, const void *q) { w32(p, static_cast<u32>(reinterpret_cast<std::uintptr_t>(q))); }

}  // namespace

// Builds two parallel chains in which the nth name belongs to the nth type. A type node has its
// next pointer at 8, after the type; a name node has it at 9, after the name pointer, the member's
// number and one byte. Zero-filled nodes end each chain with null, and an empty member list leaves
// both list records pointing at null.
u32 Host::member_list(u32 types_index, u32 names_index,
                      const std::vector<std::pair<std::string, std::pair<_TYPE_INDEX, u32>>> &members) {
    u8 *first_t = nullptr, *first_n = nullptr, *prev_t = nullptr, *prev_n = nullptr;
    for (auto &m : members) {
        nodes.emplace_back(12, 0);
        u8 *t = nodes.back().data();
        wti(t, m.second.first);
        nodes.emplace_back(13, 0);
        u8 *n = nodes.back().data();
        wptr(n, name(m.first));
        w32(n + 4, m.second.second);
        n[8] = 1;
        if (prev_t) { wptr(prev_t + 8, t); wptr(prev_n + 9, n); }
        else { first_t = t; first_n = n; }
        prev_t = t;
        prev_n = n;
    }
    auto &tl = type(types_index, 18, 6);
    tl[1] = 3;
    wptr(&tl[2], first_t);
    auto &nl = type(names_index, 18, 6);
    nl[1] = 1;
    wptr(&nl[2], first_n);
    return types_index;
}

// Takes three consecutive indexes: a structure at 600 puts its type list at 601 and its name list
// at 602, so the next free index is 603.
u32 Host::struct_type(u32 index, const char *sname, u32 size, u32 flags,
                      const std::vector<std::pair<std::string, std::pair<_TYPE_INDEX, u32>>> &members) {
    member_list(index + 1, index + 2, members);
    auto &r = type(index, 31, 39);
    w32(&r[1], flags);
    u16 count = static_cast<u16>(members.size());
    std::memcpy(&r[13], &count, 2);
    w32(&r[15], size);
    wti(&r[19], user(index + 1));
    wti(&r[27], user(index + 2));
    wptr(&r[35], sname ? name(sname) : nullptr);
    return index;
}

void Host::auto_var(u32 ctx, const std::string &n, int32_t offset, _TYPE_INDEX t) {
    Sym s{ctx, n, std::vector<u8>(17, 0)};
    s.rec[0] = 2;
    wptr(&s.rec[1], name(n));
    w32(&s.rec[5], static_cast<u32>(offset));
    wti(&s.rec[9], t);
    syms.push_back(s);
}

// The kind must be neither 9 nor 12, or SearchSymbol would take the variable for a type.
void Host::static_var(u32 ctx, const std::string &n, u32 offset, _TYPE_INDEX t, u8 kind) {
    Sym s{ctx, n, std::vector<u8>(29, 0)};
    s.rec[0] = kind;
    wptr(&s.rec[1], name(n));
    wptr(&s.rec[5], name("1"));
    w32(&s.rec[9], offset);
    wti(&s.rec[13], t);
    syms.push_back(s);
}

void Host::type_name(u32 ctx, const std::string &n, _TYPE_INDEX t, u8 kind) {
    Sym s{ctx, n, std::vector<u8>(13, 0)};
    s.rec[0] = kind;
    wptr(&s.rec[1], name(n));
    wti(&s.rec[5], t);
    syms.push_back(s);
}

// ---- trees ------------------------------------------------------------------

namespace {

// calloc leaves the pointers null, which FreeTree relies on for parts a node lacks. Memory must
// come from the malloc family because FreeTree uses free.
ExprNode *node(u8 type) {
    auto *n = static_cast<ExprNode *>(std::calloc(1, sizeof(ExprNode)));
    n->Type = type;
    return n;
}

char *dup(const char *s) {
    if (!s) return nullptr;
    char *r = static_cast<char *>(std::malloc(std::strlen(s) + 1));
    std::strcpy(r, s);
    return r;
}

OperandNode *operand(u8 type) {
    auto *o = static_cast<OperandNode *>(std::calloc(1, sizeof(OperandNode)));
    o->Type = type;
    return o;
}

}  // namespace

ExprNode *Var(const char *name) {
    ExprNode *n = node(EXPR_NODE_OPERAND);
    n->Operand = operand(EXPR_OPERAND_IDENTIFIER);
    n->Operand->Name = dup(name);
    n->Operand->Value = dup(name);
    return n;
}

ExprNode *Num(int32_t v, const char *text) {
    // A negative number is written as unary minus over its magnitude.
    if (v < 0 && !text && v != INT32_MIN) return Op(EXPR_OP_NEGATE, Num(-v));
    // INT32_MIN arrives here because its magnitude does not fit in int32_t, and so does a negative
    // value that comes with its own text.
    ExprNode *n = node(EXPR_NODE_OPERAND);
    n->Operand = operand(EXPR_OPERAND_CONSTANT);
    n->Operand->DataType = EXPR_DATA_LONG;
    n->Operand->Long = v;
    std::string t = text ? text : std::to_string(v);
    n->Operand->Value = dup(t.c_str());
    return n;
}

ExprNode *Real(double v, const char *text) {
    ExprNode *n = node(EXPR_NODE_OPERAND);
    n->Operand = operand(EXPR_OPERAND_CONSTANT);
    n->Operand->DataType = EXPR_DATA_DOUBLE;
    n->Operand->Double = v;
    n->Operand->Value = dup(text ? text : "1.0");
    return n;
}

ExprNode *Str(const char *s) {
    ExprNode *n = node(EXPR_NODE_OPERAND);
    n->Operand = operand(EXPR_OPERAND_STRING);
    n->Operand->DataType = EXPR_DATA_STRING;
    n->Operand->Value = dup(s);
    return n;
}

// The new node owns both subtrees, so a subtree must not be used twice or FreeTree would free it
// twice. A unary operator has its operand on the left.
ExprNode *Op(u16 code, ExprNode *l, ExprNode *r) {
    ExprNode *n = node(EXPR_NODE_OPERATOR);
    n->Operator = static_cast<OperatorNode *>(std::calloc(1, sizeof(OperatorNode)));
    n->Operator->Type = code;
    n->Left = l;
    n->Right = r;
    return n;
}

ExprNode *Cast(_TYPE_INDEX t, u16 levels, ExprNode *operand_node, u8 ptrtype) {
    ExprNode *n = node(EXPR_NODE_TYPECAST);
    n->TypeCast = static_cast<TypecastNode *>(std::calloc(1, sizeof(TypecastNode)));
    n->TypeCast->DataType = t;
    n->TypeCast->LevelIndirect = levels;
    n->TypeCast->PointerType = ptrtype ? ptrtype : (levels ? 1 : 0);
    n->Right = operand_node;
    return n;
}

void FreeTree(ExprNode *n) {
    if (!n) return;
    FreeTree(n->Left);
    FreeTree(n->Right);
    if (n->Operand) {
        std::free(n->Operand->Name);
        std::free(n->Operand->Value);
    }
    std::free(n->Operand);
    std::free(n->Operator);
    std::free(n->TypeCast);
    std::free(n);
}

u16 MiniBuild(const char *text, u32, ExprNode **tree) {
    *tree = nullptr;
    std::string t = text ? text : "";
    if (t.empty()) return 1;
    // The size test keeps a lone quote, which is both front and back, from being taken for an
    // empty string.
    if (t.front() == '"' && t.size() >= 2 && t.back() == '"') {
        *tree = Str(t.substr(1, t.size() - 2).c_str());
        return 0;
    }
    bool neg = t[0] == '-';
    std::string digits = neg ? t.substr(1) : t;
    if (!digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0]))) {
        char *end = nullptr;
        // Base 0 reads 0x10 as 16 and 010 as 8; leftover characters, as in 12a, refuse the text.
        unsigned long v = std::strtoul(digits.c_str(), &end, 0);
        if (*end) return 1;
        // Passing the digits as text stops Num from adding a minus of its own: 4294967295 becomes
        // -1 after the casts but stays one constant with its text, and -5 becomes a single
        // negation over 5.
        ExprNode *n = Num(static_cast<int32_t>(static_cast<u32>(v)), digits.c_str());
        *tree = neg ? Op(EXPR_OP_NEGATE, n) : n;
        return 0;
    }
    // A bare minus, or a minus before a name, also gets here and is refused.
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return 1;
    *tree = Var(t.c_str());
    return 0;
}

ExprNode *MiniReset(ExprNode *tree) { return tree; }

void MiniFree(ExprNode *tree) { FreeTree(tree); }

}  // namespace fake
