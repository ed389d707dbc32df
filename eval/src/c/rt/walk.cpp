// The tree walk, the work records, the text builder and the leaves of the
// tree: variables (symbols over contexts and frames, registers), numeric
// constants and string literals.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ceval.hpp"

namespace cev {

namespace {

// Bound on outward context walks and call-stack frames against a host whose
// context chain never reaches the file level.
constexpr int kMaxContexts = 4096;
// Deepest nesting of operators the walk follows.
constexpr u32 kMaxNesting = 1000;

// Every expression takes a work record for each node it walks: the records
// freed are kept on a short list and handed out again.
constexpr int kKeptSlots = 64;
WorkSlot *kept_slots[kKeptSlots];
int kept_count = 0;

}  // namespace

WorkSlot *CreateWorkSlot() {
    if (!kept_count) return new (std::nothrow) WorkSlot();
    WorkSlot *s = kept_slots[--kept_count];
    *s = WorkSlot();
    return s;
}

WorkSlot *slot_of(const ExprNode *node) { return node ? static_cast<WorkSlot *>(node->WorkSlot) : nullptr; }

namespace {

void free_name(WorkSlot *s) {
    if (s->name && s->name != s->short_name) std::free(s->name);
    s->name = nullptr;
}

}  // namespace

void FreeWorkSlot(WorkSlot *s) {
    if (!s) return;
    free_name(s);
    if (s->value) std::free(s->value);
#ifndef FE_SYSTEM_BLOCKS
    if (kept_count < kKeptSlots) {
        kept_slots[kept_count++] = s;
        return;
    }
#endif
    delete s;
}

WorkSlot *SetupWorkSlot(ExprNode *node) {
    WorkSlot *s = CreateWorkSlot();
    if (!s) return nullptr;
    FreeWorkSlot(slot_of(node));
    node->WorkSlot = s;
    return s;
}

void FreeWorkSlots(ExprNode *tree) {
    // Along each left chain, with the right children kept on a list of their
    // own, so that no shape of tree needs deep recursion; the list's first
    // entries are on the machine stack, for the trees of everyday expressions.
    constexpr std::size_t kFew = 32;
    ExprNode *few[kFew];
    std::size_t held = 0;
    std::vector<ExprNode *> more;
    if (tree) few[held++] = tree;
    while (held || !more.empty()) {
        ExprNode *n = more.empty() ? few[--held] : more.back();
        if (!more.empty()) more.pop_back();
        for (; n; n = n->Left) {
            FreeWorkSlot(slot_of(n));
            n->WorkSlot = nullptr;
            if (!n->Right) continue;
            if (held < kFew) few[held++] = n->Right;
            else more.push_back(n->Right);
        }
    }
}

char *BuildName(int count, ...) {
    va_list ap;
    va_start(ap, count);
    std::string s;
    for (int i = 0; i < count; ++i) {
        const char *p = va_arg(ap, const char *);
        if (p) s += p;
    }
    va_end(ap);
    if (s.empty()) return nullptr;
    return dup_text(s.c_str());
}

void set_name(WorkSlot *s, char *text) {
    free_name(s);
    s->name = text;
}

void copy_name(WorkSlot *s, const char *text) {
    std::size_t n = std::strlen(text);
    if (n >= WorkSlot::kShortName) return set_name(s, dup_text(text));
    free_name(s);
    std::memcpy(s->short_name, text, n + 1);
    s->name = s->short_name;
}

u16 eval_child(ExprNode *child, WorkSlot **out) {
    *out = nullptr;
    if (!child) return RC_MISSING;
    u16 rc = DoSubTree(child);
    if (rc) return rc;
    *out = slot_of(child);
    return *out ? RC_OK : RC_INTERNAL;
}

u16 eval_children(ExprNode *node, WorkSlot **l, WorkSlot **r) {
    u16 rc = eval_child(node->Left, l);
    if (rc) return rc;
    return eval_child(node->Right, r);
}

// ---- display form of byte strings ------------------------------------------

namespace {

// Appends the escaped form of one byte; returns the characters written.
u32 escape_byte(u8 c, char *out) {
    static const char esc[] = "abtnvfr";
    if (c >= 7 && c <= 13) {
        out[0] = '\\';
        out[1] = esc[c - 7];
        return 2;
    }
    if (c == '"' || c == '\'' || c == '?' || c == '\\') {
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    }
    if (std::isprint(c)) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    std::snprintf(out, 5, "\\x%2.2X", c);
    return 4;
}

// Shared body of both display forms. The longest piece a step may add is 8
// characters (a lead byte and its NUL partner); a step is only taken while it,
// the closing quote and the NUL still fit into cap, so the text always ends
// properly, whatever the input's length.
void make_display(const u8 *bytes, u32 len, char *out, u32 cap, bool dbcs, int wide) {
    constexpr u32 kLimit = 65530;  // no further byte once more characters are held
    u32 n = 0;
    if (wide) out[n++] = 'L';
    out[n++] = '"';
    for (u32 i = 0; i < len && bytes[i]; ++i) {
        if (n > kLimit || n + 8 + 2 > cap) break;
        u8 c = bytes[i];
        if (dbcs && DBCSTable[c]) {
            u8 next = i + 1 < len ? bytes[i + 1] : 0;
            if (next) {
                out[n++] = static_cast<char>(c);
                out[n++] = static_cast<char>(next);
            } else {
                n += static_cast<u32>(std::snprintf(out + n, 9, wide ? "\\x%2.2X%2.2X" : "\\x%2.2X\\x%2.2X", c, 0));
            }
            ++i;
            if (!next) break;
            continue;
        }
        n += escape_byte(c, out + n);
    }
    out[n++] = '"';
    out[n] = 0;
}

}  // namespace

void MakeString(const u8 *bytes, u32 len, char *out, u32 cap) { make_display(bytes, len, out, cap, false, 0); }

void MakeDBString(const u8 *bytes, u32 len, char *out, u32 cap, int wide) {
    make_display(bytes, len, out, cap, true, wide);
}

std::string wide_to_multibyte(const u8 *wide, u32 count) {
    // Each character's bytes, high byte first when it is a double-byte character.
    std::string mb;
    for (u32 i = 0; i < count; ++i) {
        u16 w = rd16(wide + 2 * i);
        if (w > 0xFF) mb += static_cast<char>(w >> 8);
        mb += static_cast<char>(w & 0xFF);
    }
    return mb;
}

// ---- object-model status ----------------------------------------------------

u16 CheckZubStatus(u32 flags, u32 instance, ExprNode *node, TI cls) {
    u16 rc = RC_OK;
    if (flags & 0x01) {
        if (!(flags & 0x08)) {
            rc = RC_NO_OBJECT;
        } else {
            u32 recorded = node->ObjFlags;
            TI rclass = ti_of(node->ClassType);
            if (flags & 0x20) rc = RC_OBJECT_CHANGED;
            else if (flags & 0x10) rc = RC_OBJECT_BAD;
            // A check recorded earlier that tolerated a mismatch but had no
            // address for the object no longer holds.
            else if ((recorded & 0x02) && !(recorded & 0x08) && (recorded & 0x40)) rc = RC_OBJECT_BAD;
            else if (node->ObjectId && node->ObjectId != instance && !(flags & 0x02)) rc = RC_OBJECT_CHANGED;
            else if (rclass.table && rclass.index && !(rclass == cls) && !(flags & 0x02)) rc = RC_OBJECT_CHANGED;
            node->ObjectId = instance;
        }
        node->ObjFlags = flags;
    }
    node->ObjFlags |= 0x40;
    return rc;
}

// ---- leaves -----------------------------------------------------------------

namespace {

u16 do_register_operand(ExprNode *node, const char *name, u32 ctx) {
    u32 id = 0;
    if (DbgExprQueryRegisterId(ctx, name, &id) != 0) return RC_UNKNOWN_NAME;
    TI type;
    u16 rc = register_type(ctx, id, &type);
    if (rc) return rc;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_REGISTER;
    s->type = type;
    s->extra = id;
    if (evaluating()) copy_name(s, name);
    return RC_OK;
}

// Finds the frame whose context holds an automatic symbol; its base.
u16 find_frame(const u8 *sym, u32 found_ctx, u32 *base) {
    u32 examined = found_ctx;
    u32 frames = 0;
    for (u32 i = 0; i < static_cast<u32>(kMaxContexts); ++i) {
        if (i == 1) {
            u16 n = 0;
            if (DbgExprGetNumCallStackItems(pContext_Info, &n) != 0) return RC_SERVICE;
            frames = n;
        }
        // Frames are numbered 0 to N-1.
        if (i >= 1 && i >= frames) return RC_NOT_LIVE;
        DbgCallStackEntry e = {};
        if (DbgExprGetCallStackEntry(examined, static_cast<u16>(i), &e) != 0) return RC_SERVICE;
        u32 c = e.context;
        for (int depth = 0; depth < kMaxContexts; ++depth) {
            examined = c;
            if (DbgExprSymbolEntryWithinContext(sym, c) == 0) {
                *base = e.base;
                return RC_OK;
            }
            u16 kind = 0;
            if (DbgExprGetContextType(c, &kind) != 0) return RC_INTERNAL;
            if (kind == 1) break;
            u32 outer = 0, is_file = 0;
            if (DbgExprGetContainingContextInfo(c, &outer, &is_file) != 0) return RC_INTERNAL;
            c = outer;
        }
    }
    return RC_NOT_LIVE;
}

// The name of an enumerator, found as the tag or typedef of its enumeration:
// a constant of the enumeration's type holding the enumerator's value.
u16 do_enumerator(ExprNode *node, const u8 *sym, const char *name) {
    TI et = GetDataType(rdti(sym + 5));
    const u8 *rec = et.prim() ? nullptr : GetTypeNodeOnly(et);
    if (!rec || rec[0] != K_ENUM) return RC_UNKNOWN_NAME;
    const u8 *list = nullptr;
    if (DbgExprGetTypeEntry(pContext_Info, &list, rdti(rec + 13)) != 0 || list[0] != K_LIST || list[1] != 2)
        return RC_SERVICE;
    const u8 *found = nullptr;
    int guard = 0;
    for (const u8 *n = rdptr(list + 2); n && !found && guard < 65536; n = rdptr(n + 9), ++guard)
        if (CompareStrings(rdname(n), name)) found = n;
    if (!found) return RC_UNKNOWN_NAME;
    u32 size = GetTypeSize(rdti(rec + 1));
    if (size != 1 && size != 2 && size != 4) return RC_UNSUPPORTED;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_VALUE;
    s->type = et;
    s->extra = size;
    if (!validating()) {
        u8 *v = alloc_value(s, size);
        if (!v) return RC_INTERNAL;
        std::memcpy(v, found + 4, size);   // little-endian: the low bytes
    }
    if (evaluating()) copy_name(s, name);
    return RC_OK;
}

u16 do_variable(ExprNode *node, const OperandNode *op) {
    const char *name = op->Name;
    if (!name) return RC_INTERNAL;
    u32 ctx = pContext_Info;
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind) != 0) return RC_INTERNAL;
    bool file_level = kind == 1;
    const u8 *sym = nullptr;
    for (int depth = 0;; ++depth) {
        if (DbgExprSearchForSymbolEntry(ctx, name, DBG_SEARCH_DATA, &sym) == 0) break;
        sym = nullptr;
        if (file_level || depth >= kMaxContexts) {
            if (DbgExprSearchForSymbolEntry(ctx, name, DBG_SEARCH_DATA_LAST, &sym) != 0) sym = nullptr;
            break;
        }
        u32 outer = 0, is_file = 0;
        if (DbgExprGetContainingContextInfo(ctx, &outer, &is_file) != 0) return RC_INTERNAL;
        ctx = outer;
        file_level = is_file != 0;
    }
    if (!sym) return do_register_operand(node, name, ctx);

    WorkSlot tmp;
    tmp.kind = LOC_MEMORY;
    switch (sym[0]) {
    case 2:
        tmp.type = rdti(sym + 9);
        tmp.extra = 8;
        if (!validating()) {
            u32 base = 0;
            u16 rc = find_frame(sym, ctx, &base);
            if (rc) return rc;
            tmp.address = base + rd32(sym + 5);
        }
        break;
    case 3: case 4:
        tmp.type = GetDataType(rdti(sym + 13));
        tmp.extra = sym[0] == 3 ? 16 : 512;
        if (!validating()) {
            u32 base = 0;
            if (DbgExprMapSection(ctx, rdname(sym + 5), &base) != 0) return RC_SERVICE;
            tmp.address = base + rd32(sym + 9);
        }
        break;
    case 9: case 12:
        return do_enumerator(node, sym, name);
    default:
        return RC_UNSUPPORTED;
    }
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = tmp.kind;
    s->type = tmp.type;
    s->extra = tmp.extra;
    s->address = tmp.address;
    if (evaluating()) {
        copy_name(s, name);
        TI cls;
        u32 flags = 0, inst = 0;
        if (DbgExprZubObjectSymbolCheck(ctx, s->address, sym, &cls, &flags, &inst) == 0) {
            u16 rc = CheckZubStatus(flags, inst, node, cls);
            if (rc) return rc;
        }
    }
    return RC_OK;
}

// The constant's own token: the operand text ends with it, after any blanks
// and comments that stood before it.
std::string constant_token(const char *text) {
    if (!text) return {};
    size_t end = std::strlen(text), b = end;
    while (b > 0 && (std::isalnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '.' ||
                     text[b - 1] == '_'))
        --b;
    return std::string(text + b, end - b);
}

// C types an integer constant unsigned when it carries a 'u' suffix or its
// value does not fit a signed long; such a constant is typed unsigned long so
// that it compares and divides as unsigned.
bool constant_is_unsigned(const OperandNode *op) {
    std::string tok = constant_token(op->Value);
    if (tok.empty() || !std::isdigit(static_cast<unsigned char>(tok[0]))) return false;
    bool hex = tok.size() > 1 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X');
    size_t start = hex ? 2 : 0;
    for (size_t i = start; i < tok.size(); ++i) {
        char c = tok[i];
        if (c == 'u' || c == 'U') return true;
        if (!hex && (c == 'e' || c == 'E' || c == '.')) return false;
    }
    return op->Long < 0;
}

u16 do_constant(ExprNode *node, const OperandNode *op) {
    u32 code, size;
    switch (op->DataType) {
    case EXPR_DATA_LONG: code = constant_is_unsigned(op) ? 0x86 : 0x82; size = 4; break;
    case EXPR_DATA_DOUBLE: code = 0x89; size = 8; break;
    case EXPR_DATA_FLOAT: code = 0x88; size = 4; break;
    case EXPR_DATA_LONG_DOUBLE: code = 0x8A; size = 16; break;
    default: return RC_UNSUPPORTED;
    }
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_VALUE;
    s->type = prim(code);
    if (!validating()) {
        u8 *v = alloc_value(s, size);
        if (!v) return RC_INTERNAL;
        switch (op->DataType) {
        case EXPR_DATA_LONG: std::memcpy(v, &op->Long, 4); break;
        case EXPR_DATA_DOUBLE: std::memcpy(v, &op->Double, 8); break;
        case EXPR_DATA_FLOAT: std::memcpy(v, &op->Float, 4); break;
        default: std::memcpy(v, op->Long_Double, 10); break;
        }
    }
    if (evaluating()) {
        char *t = dup_text(op->Value ? op->Value : "");
        if (!t) return RC_INTERNAL;
        set_name(s, t);
    }
    return RC_OK;
}

u32 wide_length(const u8 *p) {
    u32 n = 0;
    while (p[2 * n] || p[2 * n + 1]) ++n;
    return n;
}

u16 do_string(ExprNode *node, const OperandNode *op) {
    const u8 *text = reinterpret_cast<const u8 *>(op->Value ? op->Value : "");
    bool wide = op->DataType == EXPR_DATA_WSTRING;
    u32 len = wide ? 2 * wide_length(text) : static_cast<u32>(std::strlen(reinterpret_cast<const char *>(text)));
    // Up to four characters a byte (eight for a two-byte pair), "L", quotes, NUL.
    u32 cap = len * 4 + 16;
    char *disp = static_cast<char *>(std::malloc(cap));
    if (!disp) return RC_INTERNAL;
    if (!DbcsCp) {
        MakeString(text, len, disp, cap);
    } else if (wide) {
        std::string mb = wide_to_multibyte(text, len / 2);
        MakeDBString(reinterpret_cast<const u8 *>(mb.data()), static_cast<u32>(mb.size()), disp, cap, 1);
    } else {
        MakeDBString(text, len, disp, cap, 0);
    }
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) {
        std::free(disp);
        return RC_INTERNAL;
    }
    set_name(s, disp);
    s->kind = LOC_VALUE;
    s->levels = STRING_LEVELS;
    s->type = prim(wide ? 0x50 : 0x84);
    u32 vsize = wide ? len + 2 : len + 1;
    u8 *v = alloc_value(s, vsize);
    if (!v) return RC_INTERNAL;
    std::memcpy(v, text, vsize);
    s->extra = len;
    return RC_OK;
}

u16 DoOperandNode(ExprNode *node) {
    const OperandNode *op = node->Operand;
    if (!op) return RC_INTERNAL;
    switch (op->Type) {
    case 1: case 5: return do_variable(node, op);
    case 2: return do_constant(node, op);
    case 3: return do_string(node, op);
    default: return RC_UNSUPPORTED;   // character operands (4) included
    }
}

}  // namespace

u16 DoSubTree(ExprNode *node) {
    if (!node) return RC_UNSUPPORTED;
    // Nesting deeper than any expression a user types is refused rather than
    // walked until the stack runs out.
    static u32 depth = 0;
    if (depth >= kMaxNesting) {
        node->Status = RC_INTERNAL;
        return RC_INTERNAL;
    }
    ++depth;
    u16 rc;
    switch (node->Type) {
    case EXPR_NODE_OPERATOR: rc = DoOperatorNode(node); break;
    case EXPR_NODE_OPERAND: rc = DoOperandNode(node); break;
    case EXPR_NODE_TYPECAST: rc = DoTypecast(node); break;
    default: rc = RC_UNSUPPORTED; break;
    }
    --depth;
    node->Status = rc;
    return rc;
}

}  // namespace cev
