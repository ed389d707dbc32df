// Mangled type strings: built from the debuggee's type indexes and read back
// into type indexes (the simple reader; the front end has the full one).
#include <cstdlib>
#include <cstring>

#include "cxint.hpp"

namespace cppeval {

namespace {

// A text being built: in its own room up to kRoom characters, on the heap
// beyond. Out of memory it stops growing and says so (ok false), so that a
// build fails instead of throwing.
class Text {
public:
    Text() = default;
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() {
        if (p_ != room_) std::free(p_);
    }
    bool ok() const { return ok_; }
    const char *data() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    char back() const { return n_ ? p_[n_ - 1] : '\0'; }
    void clear() { n_ = 0; }
    // Names and counts are a few characters: copied here, not by a call.
    void append(const char *s, std::size_t k) {
        if (!fits(k)) return;
        for (char *d = p_ + n_; k--;) *d++ = *s++, ++n_;
    }
    void append(const char *s) { append(s, std::strlen(s)); }
    void append(const Text &t) { append(t.p_, t.n_); }
    void append(char c) {
        if (fits(1)) p_[n_++] = c;
    }
    void append(std::size_t count, char c) {
        if (!fits(count)) return;
        while (count--) p_[n_++] = c;
    }
    Text &operator+=(const char *s) { return append(s), *this; }
    Text &operator+=(char c) { return append(c), *this; }
    Text &operator+=(const Text &t) { return append(t), *this; }
    void prepend(const char *s, std::size_t k) {
        if (!fits(k)) return;
        std::memmove(p_ + k, p_, n_);
        std::memcpy(p_, s, k);
        n_ += k;
    }

private:
    static constexpr std::size_t kRoom = 64;
    // Whether k more characters fit, after growing the room if need be.
    bool fits(std::size_t k) {
        if (k <= cap_ - n_) return true;
        if (!ok_ || k > NAME_LIMIT * WALK_LIMIT) return ok_ = false;
        std::size_t cap = cap_ * 2 > n_ + k ? cap_ * 2 : n_ + k;
        auto *q = static_cast<char *>(std::malloc(cap));
        if (!q) return ok_ = false;
        std::memcpy(q, p_, n_);
        if (p_ != room_) std::free(p_);
        p_ = q;
        cap_ = cap;
        return true;
    }
    char room_[kRoom];
    char *p_ = room_;
    std::size_t n_ = 0, cap_ = kRoom;
    bool ok_ = true;
};

// State of one build.
struct Builder {
    u32 ctx = 0;                  // pContext_local
    bool in_classdef = false;
    bool incomplete_class_seen = false;
    u32 depth = 0;
};

const char *prim_letters(u32 code) {
    switch (code) {
    case P_CHAR: return "c";
    case P_SHORT: return "s";
    case P_LONG: return "i";
    case P_UCHAR: return "Uc";
    case P_USHORT: return "Us";
    case P_ULONG: return "Ui";
    case P_FLOAT: return "f";
    case P_DOUBLE: return "d";
    case P_LDOUBLE: return "r";
    case P_VOID: return "v";
    default: return "";
    }
}

template <typename Out>
void append_decimal(Out &out, std::size_t v) {
    char digits[20];
    char *p = digits + sizeof digits;
    do *--p = static_cast<char>('0' + v % 10); while (v /= 10);
    out.append(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// Appends a class's name as a mangled name holds it: its length, then its
// text; a name that starts with a digit stands as it is.
template <typename Out>
void append_class_item(Out &out, const char *name) {
    if (!name) return;
    const std::size_t n = std::strlen(name);
    if (!(name[0] >= '0' && name[0] <= '9')) append_decimal(out, n);
    out.append(name, n);
}

// The classes and enumerations judged within the engine's present operation:
// an expression's lookups mangle the same class again and again (for each
// member found, each base, the class itself), each time asking the file
// scope for its name; the host's records do not change within the operation.
struct Judged_Type {
    TI ti;
    u32 ctx = 0;
    bool local = false;
};
constexpr u32 kJudgedTypes = 16;
Judged_Type g_judged[kJudgedTypes];
// How many entries the present operation made (the oldest give way beyond
// kJudgedTypes).
u32 g_judged_count = 0;

u32 judge_locality(TI ti, u32 ctx, bool *local);

// Whether a class or enumeration is local: no type of its name at file
// scope resolves to the same type.
u32 type_is_local(TI ti, bool *local) {
    const u32 ctx = cx.scope_start ? cx.scope_start->context : cx.pContext_Info;
    const u32 made = g_judged_count < kJudgedTypes ? g_judged_count : kJudgedTypes;
    for (u32 k = 0; k < made; ++k)
        if (const Judged_Type &j = g_judged[k]; j.ti == ti && j.ctx == ctx) {
            *local = j.local;
            return 0;
        }
    if (u32 st = judge_locality(ti, ctx, local)) return st;
    // A judgement whose calls left a status is made again when asked again.
    if (cx.rc) return 0;
    Judged_Type &j = g_judged[g_judged_count++ % kJudgedTypes];
    j.ti = ti;
    j.ctx = ctx;
    j.local = *local;
    return 0;
}

u32 judge_locality(TI ti, u32 ctx, bool *local) {
    *local = false;
    const u8 *e = nullptr;
    TI resolved = get_datatype(ctx, ti, &e);
    if (resolved.prim()) return 0;
    const char *name = nullptr;
    if (e && e[0] == K_CLASS) name = host_name(e + 23);
    else if (e && e[0] == K_ENUM) name = host_name(e + 9);
    if (!name) return 0;
    ScopeRecord *file = scopeFilescope();
    if (!file) return RC_INTERNAL;
    const u8 *sym = nullptr;
    u16 st = DbgExprSearchForSymbolEntry(file->context, name, SEARCH_MODE, SEARCH_TYPE, &sym);
    if (st == SVC_NOT_FOUND) { *local = true; return 0; }
    if (st || !sym) return RC_INTERNAL;
    if (sym[0] != ST_TYPEDEF && sym[0] != ST_TAG) { *local = true; return 0; }
    *local = !(get_datatype(ctx, rdti(sym + 5)) == resolved);
    return 0;
}

// Puts a class item before the text.
void prepend_class_item(Text &out, const char *name) {
    char digits[20];
    char *p = digits + sizeof digits;
    const std::size_t n = std::strlen(name);
    out.prepend(name, n);
    if (name[0] >= '0' && name[0] <= '9') return;
    std::size_t v = n;
    do *--p = static_cast<char>('0' + v % 10); while (v /= 10);
    out.prepend(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// Puts "Q" count "_" and the outer class names, or "L", before a class item.
u32 qualify_class_name(Builder &b, Text &name, TI enclosing, bool has_enclosing, TI own) {
    if (has_enclosing) {
        // The outer names, innermost first: each goes before those found so far.
        Text outer;
        u32 count = 1;
        TI at = enclosing;
        for (u32 step = 0;; ++step) {
            if (step > WALK_LIMIT) return RC_INTERNAL;
            const u8 *e = type_entry(b.ctx, at);
            if (!e) return RC_INTERNAL;
            if (e[0] == K_CLASS) {
                const char *n = host_name(e + 23);
                if (!n) return RC_INTERNAL;
                prepend_class_item(outer, n);
                ++count;
                break;
            }
            if (e[0] != K_CLASSDEF) return RC_INTERNAL;
            const u8 *d = type_entry(b.ctx, rdti(e + 2));
            const char *n = d && d[0] == K_CLASS ? host_name(d + 23) : nullptr;
            if (!n) return RC_INTERNAL;
            prepend_class_item(outer, n);
            ++count;
            at = rdti(e + 10);
        }
        // "Q" count "_", the outer names and the item, put before the item.
        outer.append(name);
        name.clear();
        name.append('Q');
        append_decimal(name, count);
        name.append('_');
        name.append(outer);
        return outer.ok() ? 0 : RC_INTERNAL;
    }
    bool local = false;
    if (type_is_local(own, &local)) return RC_INTERNAL;
    if (local) name.prepend("L", 1);
    return 0;
}

bool after_p(const Text &prefix) { return prefix.back() == 'P'; }

// known: the entry of ti when the caller fetched it already; fetched: where
// the entry of ti is handed back, when asked for.
u32 mangle_type_entry(Builder &b, TI ti, Text &prefix, Text &name, const u8 *known = nullptr,
                      const u8 **fetched = nullptr) {
    b.incomplete_class_seen = false;
    if (++b.depth > WALK_LIMIT) return RC_INTERNAL;
    if (ti.prim()) {
        u32 mode = ti.i & P_MODE;
        if (ti.i >= 0x80 && mode == P_NEAR && cx.ModuleType == 1) return 1;
        if (ti.i >= 0x80 && mode) {
            prefix += "P";
            prefix += prim_letters(ti.i & ~P_MODE);
        } else {
            prefix += prim_letters(ti.i);
        }
        return 0;
    }
    const u8 *e = known ? known : type_entry(b.ctx, ti);
    if (fetched) *fetched = e;
    if (!e || e[0] > 35) return RC_INTERNAL;
    switch (e[0]) {
    case K_ARRAY: {
        TI elem = rdti(e + 21);
        u32 esize = gettypesize(0, b.ctx, elem);
        if (esize == 0) return RC_INTERNAL;
        prefix += 'A';
        append_decimal(prefix, rd32(e + 5) / esize);
        prefix += '_';
        return mangle_type_entry(b, elem, prefix, name);
    }
    case K_POINTER:
        if (!(e[1] & 0x02) && cx.ModuleType == 1) return 1;
        prefix += "P";
        return mangle_type_entry(b, rdti(e + 5), prefix, name);
    case K_REF:
        prefix += "R";
        return mangle_type_entry(b, rdti(e + 1), prefix, name);
    case K_TYPEDEF: return mangle_type_entry(b, rdti(e + 1), prefix, name);
    case K_CLASS: {
        if (rdti(e + 15).t != 0 || rd32(e + 5) != 0) {
            const char *n = host_name(e + 23);
            if (!n) return RC_INTERNAL;
            append_class_item(name, n);
            if (b.in_classdef) return 0;
            if (u32 st = qualify_class_name(b, name, TI{}, false, ti)) return st;
            prefix += name;
            name.clear();
            return 0;
        }
        b.incomplete_class_seen = true;
        bool ok = after_p(prefix);
        prefix += "v";
        return ok ? 0 : RC_INTERNAL;
    }
    case K_FUNC10: case K_FUNC15: case K_MEMFUNC: case K_FUNC26: {
        bool ok = after_p(prefix);
        prefix += "v";
        return ok ? 0 : RC_INTERNAL;
    }
    case K_CLASSDEF: {
        TI defined = rdti(e + 2);
        b.in_classdef = true;
        const u8 *d = nullptr;
        u32 st = mangle_type_entry(b, defined, prefix, name, nullptr, &d);
        b.in_classdef = false;
        if (st) return st;
        if (!d) d = type_entry(b.ctx, defined);
        if (!d && !defined.prim()) return RC_INTERNAL;
        if (!b.incomplete_class_seen && !(d && d[0] == K_TYPEDEF) && !name.empty()) {
            if ((st = qualify_class_name(b, name, rdti(e + 10), true, defined))) return st;
            prefix += name;
            name.clear();
        }
        return 0;
    }
    case K_ENUM: {
        if (!b.in_classdef) {
            bool local = false;
            if (type_is_local(ti, &local)) return RC_INTERNAL;
            if (local) name += "L";
        }
        const char *n = host_name(e + 9);
        if (!n) return RC_INTERNAL;
        name += 'E';
        append_class_item(name, n);
        if (!b.in_classdef) {
            prefix += name;
            name.clear();
        }
        return 0;
    }
    case K_STRUCT: {
        const char *n = host_name(e + 35);
        if (!n) return RC_INTERNAL;
        append_class_item(name, n);
        if (!b.in_classdef) {
            prefix += name;
            name.clear();
        }
        return 0;
    }
    case K_MEMPTR: return 1;
    case K_BITS: {
        // A bit field is known to the front end as the int or unsigned int
        // it is declared with; its value is read by the bit-string entry.
        u32 code = bitstring_code(e);
        if (!code) return RC_INTERNAL;
        prefix += code < P_UCHAR ? "i" : "Ui";
        return 0;
    }
    default: return RC_INTERNAL;
    }
}

}  // namespace

void forget_judged_types() { g_judged_count = 0; }

char *make_mangled_class_name(const char *name) {
    if (!name) return nullptr;
    Text item;
    append_class_item(item, name);
    return item.ok() ? make_text(item.data(), item.size()) : nullptr;
}

u32 start_mangled_type(TI ti, int levels, char **out, u32 ctx) {
    *out = nullptr;
    if (cx.rc) return cx.rc;
    Builder b;
    b.ctx = ctx;
    const u8 *e = nullptr;
    if (!ti.prim()) {
        e = type_entry(ctx, ti);
        if (!e) return cx.rc = RC_SERVICE;
        if (e[0] == K_ARRAY && levels > 0) --levels;
    }
    Text prefix, name;
    prefix.append(levels > 0 ? static_cast<size_t>(levels) : 0, 'P');
    u32 st = mangle_type_entry(b, ti, prefix, name, e);
    if (st) return cx.rc = st;
    prefix += name;
    if (!prefix.ok()) return cx.rc = RC_INTERNAL;
    // The text's length is known: no measuring again to copy it.
    *out = make_text(prefix.data(), prefix.size());
    return *out ? 0 : cx.rc = RC_INTERNAL;
}

}  // namespace cppeval
