// Type utilities: resolving typedefs, sizes, arithmetic classes, near/far,
// reading pointers from the debuggee and type names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ceval.hpp"

namespace cev {

namespace {

// Bound on chains of records (typedefs, pointers, list nodes) so that a
// cyclic or corrupt set of host records cannot hang the evaluator.
constexpr int kMaxChain = 4096;

const char *prim_name(u32 code) {
    switch (code) {
    case 0x80: return "char";
    case 0x81: return "short";
    case 0x82: return "long";
    case 0x84: return "unsigned char";
    case 0x85: return "unsigned short";
    case 0x86: return "unsigned long";
    case 0x88: return "float";
    case 0x89: return "double";
    case 0x8A: return "long double";
    case 0x97: return "void";
    default: return nullptr;
    }
}

}  // namespace

char *dup_text(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    char *r = static_cast<char *>(std::malloc(n + 1));
    if (r) std::memcpy(r, s, n + 1);
    return r;
}

int CompareStrings(const char *a, const char *b) {
    if (!a || !b) return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

const u8 *type_record(TI t) {
    if (t.prim()) return nullptr;
    const u8 *rec = nullptr;
    if (DbgExprGetTypeEntry(pContext_Info, &rec, t) != 0) return nullptr;
    return rec;
}

const u8 *GetTypeNode(TI t, TI *resolved) {
    *resolved = t;
    if (t.prim()) return nullptr;
    const u8 *rec = type_record(t);
    for (int i = 0; rec && rec[0] == K_TYPEDEF && i < kMaxChain; ++i) {
        TI named = rdti(rec + 1);
        if (named.prim()) {
            *resolved = named;
            break;
        }
        const u8 *next = type_record(named);
        if (!next) return nullptr;
        *resolved = named;
        rec = next;
    }
    if (rec && DbcsCp && rec[0] == K_TYPEDEF && CompareStrings(rdname(rec + 9), "wchar_t"))
        *resolved = prim(0x50);
    return rec;
}

const u8 *GetTypeNodeOnly(TI t) {
    TI r;
    return GetTypeNode(t, &r);
}

TI GetDataType(TI t) {
    TI r;
    GetTypeNode(t, &r);
    return r;
}

namespace {

u32 prim_size(u32 code) {
    if (is_ptr_code(code)) {
        switch (ptr_mode(code)) {
        case 0x20: return ctx16() ? 2 : 4;
        case 0x40: return ctx16() ? 4 : 6;
        default: return 6;
        }
    }
    switch (code) {
    case 0x80: case 0x84: return 1;
    case 0x81: case 0x85: return 2;
    case 0x82: case 0x86: case 0x88: return 4;
    case 0x89: return 8;
    case 0x8A: return 16;
    default: return 0;
    }
}

u32 type_size(TI t, int depth) {
    if (t.prim()) return prim_size(t.index);
    if (depth > kMaxChain) return 0;
    const u8 *rec = type_record(t);
    if (!rec) return 0;
    switch (rec[0]) {
    case K_AREA: case K_CHARSTRING: case K_GRAPHIC: case K_STACK: return rd32(rec + 1);
    case K_ARRAY: return rd32(rec + 5);
    case K_BITSTRING: return (rec[5] + rd32(rec + 6) + 7) / 8;
    case K_ENUM: case K_TYPEDEF: return type_size(rdti(rec + 1), depth + 1);
    case K_SCALAR: return type_size(rdti(rec + 5), depth + 1);
    case K_POINTER:
        // A 16:16 pointer and any pointer of a 32-bit context take 4 bytes;
        // a flat pointer record has no flag bits, so the flags alone do not
        // decide its size.
        return (rd32(rec + 1) & 3) || !ctx16() ? 4 : 2;
    case K_STRUCT: return rd32(rec + 15);
    default: return 0;
    }
}

}  // namespace

u32 GetTypeSize(TI t) { return type_size(t, 0); }

u16 get_class_and_size(const WorkSlot *s, char *cls, u32 *size) {
    if (s->levels > 0) {
        *cls = 'P';
        *size = prim_size(0xA0);
        return RC_OK;
    }
    TI r;
    const u8 *rec = GetTypeNode(s->type, &r);
    if (!r.prim() && rec && rec[0] == K_ENUM) {
        // An enumeration computes as the integer type that holds it.
        r = GetDataType(rdti(rec + 1));
        if (!r.prim()) return RC_BAD_TYPE;
    }
    if (!r.prim()) {
        if (!rec || (rec[0] != K_POINTER && rec[0] != K_ARRAY)) return RC_BAD_TYPE;
        *cls = 'P';
        *size = GetTypeSize(r);
        return RC_OK;
    }
    u32 c = r.index;
    if (is_ptr_code(c)) {
        *cls = 'P';
        *size = prim_size(c);
        return RC_OK;
    }
    if (c >= 0x80 && c <= 0x82) *cls = 'S';
    else if ((c >= 0x84 && c <= 0x86) || (c >= 0x98 && c <= 0x9A)) *cls = 'U';
    else if (c >= 0x88 && c <= 0x8A) *cls = 'R';
    else if (c >= 0x8C && c <= 0x8E) *cls = 'I';
    else if (c >= 0x90 && c <= 0x92) *cls = 'B';
    else if (c >= 0x94 && c <= 0x96) *cls = 'C';
    else if (c == 0x97) *cls = 'V';
    else return RC_BAD_TYPE;
    *size = GetTypeSize(r);
    return RC_OK;
}

u16 GetNearFar(TI t, u16 *nf) {
    TI r;
    const u8 *rec = GetTypeNode(t, &r);
    if (r.prim()) {
        if (!is_ptr_code(r.index)) return RC_BAD_TYPE;
        *nf = ptr_mode(r.index) == 0x20 ? 1 : 2;
        return RC_OK;
    }
    if (!rec) return RC_INTERNAL;
    if (rec[0] != K_POINTER) return RC_BAD_TYPE;
    *nf = (rd32(rec + 1) & 2) ? 2 : 1;
    return RC_OK;
}

u16 ReadPointerAddr(u32 addr, u16 nf, u32 *flat) {
    u8 b[8] = {};
    u16 rc;
    if (!ctx16()) {
        if (nf == 1) {
            if ((rc = read_exact(addr, 4, b)) != 0) return rc;
            *flat = rd32(b);
            return RC_OK;
        }
        if ((rc = read_exact(addr, 6, b)) != 0) return rc;
        return DbgExprConvertSegOffToAddr(pContext_Info, rd16(b + 2), rd16(b), flat) ? RC_SERVICE : RC_OK;
    }
    if (nf == 2) {
        if ((rc = read_exact(addr, 4, b)) != 0) return rc;
        return DbgExprConvertSegOffToAddr(pContext_Info, rd16(b + 2), rd16(b), flat) ? RC_SERVICE : RC_OK;
    }
    if ((rc = read_exact(addr, 2, b)) != 0) return rc;
    u16 sel = 0, off = 0;
    if (DbgExprConvertAddrToSegOff(pContext_Info, addr, &sel, &off)) return RC_SERVICE;
    return DbgExprConvertSegOffToAddr(pContext_Info, sel, rd16(b), flat) ? RC_SERVICE : RC_OK;
}

namespace {

const char *record_name(const u8 *rec) {
    switch (rec[0]) {
    case K_ARRAY: return rdname(rec + 29);
    case K_CLASS: {
        const char *n = rdname(rec + 27);
        return n ? n : rdname(rec + 23);
    }
    case K_ENUM: return rdname(rec + 9);
    case K_SET: return rdname(rec + 9);
    case K_STACK: return rdname(rec + 5);
    case K_STRUCT: return rdname(rec + 35);
    case K_SUBRANGE: return rdname(rec + 19);
    default: return nullptr;
    }
}

bool type_name(TI t, std::string &out, int depth) {
    if (depth > kMaxChain) {
        out += "Unknown";
        return true;
    }
    if (t.prim()) {
        const char *n = prim_name(base_code(t.index));
        if (!n || (!is_ptr_code(t.index) && !prim_name(t.index))) return false;
        if (is_ptr_code(t.index)) {
            if (ptr_mode(t.index) != 0x20) out += "far ";
            out += n;
            out += " *";
        } else {
            out += n;
        }
        return true;
    }
    const u8 *rec = type_record(t);
    if (!rec) {
        out += "Unknown";
        return true;
    }
    switch (rec[0]) {
    case K_ARRAY: case K_CLASS: case K_ENUM: case K_SET: case K_STACK: case K_STRUCT: case K_SUBRANGE: {
        const char *n = record_name(rec);
        static const char *const fallback[] = {"Array", "Class", "Enum", "Set", "Stack", "Structure",
                                               "Subrange"};
        int k = rec[0] == K_ARRAY ? 0 : rec[0] == K_CLASS ? 1 : rec[0] == K_ENUM ? 2 : rec[0] == K_SET ? 3
                : rec[0] == K_STACK ? 4 : rec[0] == K_STRUCT ? 5 : 6;
        out += n ? n : fallback[k];
        return true;
    }
    case K_BITSTRING: out += "Bit String"; return true;
    case K_CHARSTRING: out += "Character String"; return true;
    case K_CODELABEL: out += "Code Label"; return true;
    case K_PROC: case K_PROC2: case K_PROC3: out += "Unknown Function()"; return true;
    case K_LABEL: out += "Label"; return true;
    case K_SCALAR: out += "Scalar"; return true;
    case K_POINTER: {
        int stars = 0;
        TI target = t;
        const u8 *r = rec;
        while (r && r[0] == K_POINTER && stars < kMaxChain) {
            ++stars;
            target = rdti(r + 5);
            r = target.prim() ? nullptr : type_record(target);
        }
        if (!type_name(target, out, depth + 1)) out += "Unknown";
        out.append(static_cast<size_t>(stars), '*');
        return true;
    }
    case K_REFERENCE:
        if (!type_name(rdti(rec + 1), out, depth + 1)) out += "Unknown";
        out += "&";
        return true;
    case K_TYPEDEF:
        return type_name(rdti(rec + 1), out, depth + 1);
    default: out += "Unknown"; return true;
    }
}

}  // namespace

bool TypeNameText(TI t, std::string &out) {
    out.clear();
    return type_name(t, out, 0);
}

u16 GetTypeName(TI t, char **out) {
    *out = nullptr;
    std::string s;
    if (!TypeNameText(t, s)) return RC_INTERNAL;
    *out = dup_text(s.c_str());
    return *out ? RC_OK : RC_INTERNAL;
}

bool is_object_class(const u8 *rec) {
    return rec && rec[0] == K_STRUCT && (rd32(rec + 1) & 6) == 6;
}

u16 struct_lists(const u8 *rec, const u8 **types, const u8 **names) {
    const u8 *tl = nullptr, *nl = nullptr;
    if (DbgExprGetTypeEntry(pContext_Info, &tl, rdti(rec + 19)) != 0 ||
        DbgExprGetTypeEntry(pContext_Info, &nl, rdti(rec + 27)) != 0)
        return RC_SERVICE;
    if (tl[0] != K_LIST || tl[1] != 3 || nl[0] != K_LIST || nl[1] != 1) return RC_INTERNAL;
    *types = rdptr(tl + 2);
    *names = rdptr(nl + 2);
    return RC_OK;
}

}  // namespace cev
