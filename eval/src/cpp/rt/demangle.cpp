// The simple reader of mangled type strings: one type from the front of a
// text, looked up by name where it names a class, structure or enumeration.
#include <string>

#include "cxint.hpp"

namespace cppeval {

namespace {

// ok stays false when the text cannot be read. sym is set only for a type found by name, so
// built-in types and pointers leave it null.
struct Item {
    bool ok = false;
    TI ti;
    SymbolItem *sym = nullptr;  // a found type name
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// Stops taking digits once n reaches 100000000, so the result is at most 999999999 and cannot
// overflow. Without a digit it returns 0 and leaves p where it was.
u32 read_number(const char *&p) {
    u32 n = 0;
    while (digit(*p) && n < 100000000u) n = n * 10 + static_cast<u32>(*p++ - '0');
    return n;
}

// The bounded length check keeps a count larger than the remaining text from moving p past the
// terminator; on failure p is unchanged.
bool skip_length(const char *&p, u32 n) {
    if (strnlen(p, n) < n) return false;
    p += n;
    return true;
}

// A qualified name is sought only in the given record, a local one in the enclosing blocks from
// the inside out, and any other at file scope, whatever scope was passed.
SymbolItem *lookup(const std::string &name, ScopeRecord *scope, bool local, bool qualified) {
    if (qualified) return symFindType(name.c_str(), scope);
    if (local) {
        ScopeRecord *s = scope;
        for (u32 step = 0; s && step < WALK_LIMIT; ++step) {
            if (scopeIsBlock(s)) {
                if (SymbolItem *it = symFindType(name.c_str(), s)) return it;
            }
            s = scopeContainer(s);
        }
        return nullptr;
    }
    ScopeRecord *file = scopeFilescope();
    return file ? symFindType(name.c_str(), file) : nullptr;
}

Item read_item(const char *&p, ScopeRecord *scope, bool qualified, u32 depth);

// A class-name item: length, name and an optional template argument list.
bool read_class_name(const char *&p, std::string &out, u32 depth) {
    const char *start = p;
    u32 n = read_number(p);
    if (n == 0 || !skip_length(p, n)) return false;
    // A template's name keeps its length digits and argument list: "3FooXTi_" is looked up whole,
    // while plain "3Foo" is looked up as "Foo".
    if (*p == 'X') {
        ++p;
        while (*p && *p != '_') {
            char c = *p++;
            if (c == 'T') {
                Item arg = read_item(p, nullptr, false, depth + 1);
                (void)arg;
            } else if (c == 'A') {
                u32 len = read_number(p);
                // Skipped by length, so an underscore inside the argument does not end the list.
                if (!skip_length(p, len)) return false;
            }
        }
        if (*p != '_') return false;
        ++p;
    } else {
        start = p - n;
    }
    out.assign(start, static_cast<size_t>(p - start));
    return true;
}

Item read_item(const char *&p, ScopeRecord *scope, bool qualified, u32 depth) {
    Item r;
    if (depth > WALK_LIMIT || !p) return r;
    bool is_unsigned = false;
    if (*p == 'C') return r;
    if (*p == 'S') ++p;
    if (*p == 'U') { is_unsigned = true; ++p; }
    if (*p == 'V' || *p == 'C') return r;
    bool local = false;
    if (*p == 'L') { local = true; ++p; }
    char c = *p;
    if (digit(c) || c == 'E') {
        if (c == 'E') ++p;
        std::string name;
        if (!read_class_name(p, name, depth)) return r;
        SymbolItem *sym = lookup(name, scope, local, qualified);
        if (!sym) return r;
        r.ok = true;
        r.sym = sym;
        r.ti = ti_of(sym->TI);
        return r;
    }
    if (c == 'Q') {
        ++p;
        if (*p < '1' || *p > '9') return r;
        u32 count = static_cast<u32>(*p++ - '0');
        if (*p != '_') return r;
        ++p;
        Item prev;
        for (u32 k = 0; k < count; ++k) {
            // The first part is looked up as an ordinary name, each later one inside the class
            // before it: in "Q2_1A1B", B is sought in A's record.
            Item part = read_item(p, k == 0 ? scope : scopeClass(prev.sym), k != 0, depth + 1);
            if (!part.ok || !part.sym) return Item{};
            prev = part;
        }
        return prev;
    }
    if (c == 'P' || c == 'R' || c == 'A' || c == 'O') {
        // The pointee is not parsed: only its first letter, after an optional U, picks the code.
        // "Pc" and "PUc" add 0x80, "Pi" adds 0x85, and p is left at the pointee.
        u32 mode = P_NEAR;
        if (c == 'O') { mode = P_FAR16; ++p; if (!*p) return r; }
        ++p;
        if (*p == 'U') ++p;
        r.ok = true;
        r.ti = prim(mode + (*p == 'c' ? 0x80u : 0x85u));
        return r;
    }
    u32 code = 0;
    switch (c) {
    case 'c': code = is_unsigned ? P_UCHAR : P_CHAR; break;
    case 's': code = is_unsigned ? P_USHORT : P_SHORT; break;
    case 'w': code = P_USHORT; break;  // the front end's wchar_t: an unsigned short
    case 'i': case 'l': code = is_unsigned ? P_ULONG : P_LONG; break;
    case 'f': code = P_FLOAT; break;
    case 'd': code = P_DOUBLE; break;
    case 'r': code = P_LDOUBLE; break;
    case 'v': code = P_VOID; break;
    default: return r;
    }
    ++p;
    r.ok = true;
    r.ti = prim(code);
    return r;
}

}  // namespace

// On success the caller's scope is replaced, by the file scope for a named type and by null
// otherwise; on failure it is untouched. Text after the first type is ignored.
TI DemangleSimpleType(const char *text, ScopeRecord **scope) {
    if (!text) return TI{};
    const char *p = text;
    Item it = read_item(p, scope ? *scope : nullptr, false, 0);
    if (!it.ok) return TI{};
    if (scope) *scope = it.sym ? scopeFilescope() : nullptr;
    return it.ti;
}

// Drops leading C and V, which read_item rejects, but keeps S and U: "CUi" is read as "Ui".
TI DemanglePlainType(const char *text, ScopeRecord **scope) {
    if (!text) return TI{};
    std::string plain;
    const char *p = text;
    for (; *p == 'C' || *p == 'S' || *p == 'U' || *p == 'V'; ++p)
        if (*p == 'S' || *p == 'U') plain += *p;
    plain += p;
    return DemangleSimpleType(plain.c_str(), scope);
}

// Steps over every dimension to the innermost element, so "A3_A4_i" gives the type of "i".
TI get_type_of_array(const char *text, ScopeRecord *scope) {
    if (!text) return TI{};
    const char *p = text;
    while (*p == 'A') {
        const char *us = std::strchr(p, '_');
        if (!us) return TI{};
        p = us + 1;
    }
    ScopeRecord *s = scope;
    return DemangleSimpleType(p, &s);
}

}  // namespace cppeval
