#include "evalcmd.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "absentforms.hpp"
#include "castmarks.hpp"
#include "cppdecl.hpp"
#include "crefusal.hpp"
#include "evaldecl.hpp"
#include "evalshow.hpp"
#include "exprnode.hpp"
#include "rdrtypes.hpp"

using namespace evalshow;

namespace {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The evaluator's outcome code for debuggee memory that cannot be read.
constexpr u16 kOutcomeUnreadable = 7;

// Nesting of structures and arrays shown; deeper levels show "{...}".
constexpr int kMaxDepth = 8;

crefusal::Operand kind_of(const TypeResultInfo &r);

}  // namespace

struct C_Eval_Commands::Evaluated {
    C_Eval_Commands *owner = nullptr;
    ExprNode *tree = nullptr;
    TypeResultInfo *type = nullptr;
    EvalResultInfo *value = nullptr;
    TreeNodeInfo *root = nullptr;
    // The evaluator's answer on the root's result type, asked once: showing,
    // naming and looking for array elements each need it.
    struct Result_Type {
        bool asked = false;
        u16 status = 0, count = 0, current = 0;
        u16 kinds[8] = {}, reps[8] = {};
        std::string name;
        bool named = false;
    };
    mutable Result_Type root_type;
    ~Evaluated() {
        if (!owner) return;
        owner->slot<DbgFreeTreeNodeInfoFn>(7)(root);
        if (value) owner->slot<DbgFreeEvalResultInfoFn>(17)(value);
        if (type) owner->slot<DbgFreeTypeResultInfoFn>(4)(type);
        if (tree) owner->slot<DbgFreeExprIntRepFn>(2)(tree);
    }
};

u16 C_Eval_Commands::result_type(const Evaluated &e, const TreeNodeInfo *node, u16 *count, u16 **kinds, u16 **reps,
                                 u16 *current, char **name) {
    if (node != e.root) return slot<DbgQueryResultTypeFn>(8)(e.type, node, count, kinds, reps, current, name);
    Evaluated::Result_Type &a = e.root_type;
    if (!a.asked) {
        u16 *k = nullptr, *r = nullptr;
        char *n = nullptr;
        a.asked = true;
        a.status = slot<DbgQueryResultTypeFn>(8)(e.type, node, &a.count, &k, &r, &a.current, &n);
        if (a.count > std::size(a.kinds) || (a.count && (!k || !r))) a.count = 0;
        std::copy(k, k + a.count, a.kinds);
        std::copy(r, r + a.count, a.reps);
        a.named = n != nullptr;
        if (n) a.name.append(n);  // the name is empty until it is asked for
    }
    *count = a.count;
    *kinds = a.kinds;
    *reps = a.reps;
    *current = a.current;
    *name = a.named ? const_cast<char *>(a.name.c_str()) : nullptr;
    return a.status;
}

std::string C_Eval_Commands::unknown_cast(const char *expr, u32 ctx) {
    std::string name = crefusal::cast_name(expr);
    if (name.empty()) return "";
    Evaluated alone;
    std::string error;
    size_t space = name.find(' ');
    // A structure's tag: a cast to a pointer to it is read when the
    // structure is there.
    if (space != std::string::npos) {
        std::string cast = "(" + name + " *)0";
        alone.owner = this;
        if (slot<DbgBuildExprIntRepFn>(0)(cast.c_str(), ctx, &alone.tree) == 0 && alone.tree) return "";
        return "error: No " + name.substr(0, space) + " type named " + name.substr(space + 1) + ".";
    }
    // A variable's name in parentheses is no cast; a name of neither kind is
    // told as the name of no symbol.
    if (evaluate(name.c_str(), ctx, alone, error)) return "";
    return error.find("No symbol \"") != std::string::npos ? error : "";
}

bool C_Eval_Commands::evaluate(const char *expr, u32 ctx, Evaluated &e, std::string &error) {
    e.owner = this;
    const DbgAnyFn *t = table_;
    if (!t || !t[0] || !t[1] || !t[2] || !t[3] || !t[4] || !t[6] || !t[7] || !t[8] || !t[16] || !t[17] || !t[18] ||
        !t[19]) {
        error = "error: no evaluator";
        return false;
    }
    if (slot<DbgBuildExprIntRepFn>(0)(expr, ctx, &e.tree) != 0 || !e.tree) {
        error = absentforms::absent_form(expr, "C");
        if (error.empty()) error = unknown_cast(expr, ctx);
        if (error.empty()) error = crefusal::unread(expr);
        return false;
    }
    u16 st = slot<DbgValidateExprFn>(3)(e.tree, ctx, &e.type);
    // The kind of an operand of the node that refused: a validation of it
    // alone, after the tree's own outcomes were read.
    crefusal::Probe probe = [&](const ExprNode *node) {
        TypeResultInfo *r = nullptr;
        u16 ok = node ? slot<DbgValidateExprFn>(3)(const_cast<ExprNode *>(node), ctx, &r) : 0;
        crefusal::Operand kind = ok == DBG_VALID && r ? kind_of(*r) : crefusal::Operand::Unknown;
        slot<DbgFreeTypeResultInfoFn>(4)(r);
        return kind;
    };
    // The nodes' outcomes tell what was refused, until the reset.
    std::string refused = st == DBG_VALID             ? std::string()
                          : st == DBG_VALID_UNSUPPORTED ? crefusal::unsupported(e.tree, probe, command_)
                                                        : crefusal::invalid(e.tree, probe);
    slot<DbgResetExprIntRepFn>(1)(e.tree);
    if (st != DBG_VALID) {
        if (refused.empty()) refused = crefusal::sizeof_refused(expr);
        error = refused.empty() ? status_text(st) : refused;
        return false;
    }
    char *text = nullptr;
    st = slot<DbgEvaluateExprFn>(16)(e.tree, ctx, &e.value, &text, 0);
    // The evaluator's own outcome, kept in the root until the reset, tells
    // apart what the protocol's status does not.
    u16 outcome = e.tree->Status;
    refused = st == DBG_EVAL_UNSUPPORTED ? crefusal::unsupported(e.tree, probe, command_)
              : st == DBG_EVAL_FAILED      ? crefusal::uncomputed(e.tree, probe)
                                           : "";
    slot<DbgResetExprIntRepFn>(1)(e.tree);
    if (st != DBG_EVAL_OK) {
        std::string at = outcome == kOutcomeUnreadable ? address_of(expr, ctx) : "";
        error = !at.empty()                   ? "error: Cannot access memory at address " + at
                : outcome == kOutcomeUnreadable ? "error: cannot read memory there (a null or invalid pointer)"
                : refused.empty()             ? status_text(st)
                                              : refused;
        return false;
    }
    if (slot<DbgBuildRootNodeInfoFn>(6)(e.type, &e.root) != DBG_ROOT_OK) {
        error = "error: no result";
        return false;
    }
    return true;
}

namespace {

// The kind of the record a type leads to through typedefs; 0 for none.
const _TYPE_ENTRY *resolved(const _TYPE_INDEX &t) {
    _TYPE_INDEX x = t;
    for (int i = 0; i < 64 && x.table; ++i) {
        RDR_Debug_Type *d = x.table->get_type(x.index);
        const _TYPE_ENTRY *e = d ? d->type_entry() : nullptr;
        if (!e || e->kind != 35) return e;
        x = reinterpret_cast<const Type_Typedef *>(e)->type;
    }
    return nullptr;
}

// An operand's kind by the type of its validation alone.
crefusal::Operand kind_of(const TypeResultInfo &r) {
    using crefusal::Operand;
    if (r.levels) return Operand::Pointer;
    if (!r.type.table) {
        u32 code = r.type.index;
        if (code & 0x60) return Operand::Pointer;
        if (code >= 0x88 && code <= 0x8A) return Operand::Real;
        return code >= 0x80 && code <= 0x86 ? Operand::Number : Operand::Other;
    }
    const _TYPE_ENTRY *e = resolved(r.type);
    if (!e) return Operand::Unknown;
    if (e->kind == TT_POINTER || e->kind == TT_ARRAY) return Operand::Pointer;
    if (e->kind == TT_BIT_STRING) return Operand::BitField;
    return e->kind == TT_ENUM ? Operand::Number : Operand::Other;
}

bool is_aggregate(const _TYPE_INDEX &t) {
    const _TYPE_ENTRY *e = resolved(t);
    return e && (e->kind == TT_CLASS || e->kind == TT_STRUCTURE || e->kind == TT_CLASS_DEF);
}

}  // namespace

bool C_Eval_Commands::readable(const char *expr, u32) {
    ExprNode *tree = nullptr;
    if (!table_ || !table_[0] || !table_[2]) return false;
    bool built = slot<DbgBuildExprIntRepFn>(0)(expr, 0, &tree) == 0 && tree;
    if (tree) slot<DbgFreeExprIntRepFn>(2)(tree);
    return built;
}

bool C_Eval_Commands::object_of(const char *expr, u32 ctx, u32 *address, _TYPE_INDEX *type) {
    Evaluated e;
    std::string error;
    if (!evaluate(expr, ctx, e, error) || !e.value) return false;
    const EvalResultInfo &r = *e.value;
    const _TYPE_ENTRY *rec = resolved(r.type);
    std::string text(expr);
    if (r.levels == 0 && rec && rec->kind == TT_POINTER) {
        if (!is_aggregate(reinterpret_cast<const Type_Pointer *>(rec)->target)) return false;
        Evaluated d;
        if (!evaluate(("*(" + text + ")").c_str(), ctx, d, error) || !d.value || d.value->kind != 1) return false;
        *address = d.value->address;
        *type = d.value->type;
        return true;
    }
    if (!is_aggregate(r.type)) return false;
    if (r.levels == 1 && r.kind == 3 && r.address) {
        std::memcpy(address, reinterpret_cast<const void *>(static_cast<std::uintptr_t>(r.address)), 4);
        *type = r.type;
        return true;
    }
    if (r.levels != 0 || r.kind != 1) return false;
    *address = r.address;
    *type = r.type;
    return true;
}

std::string C_Eval_Commands::show(const Evaluated &e, TreeNodeInfo *node, char format, int depth) {
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *name = nullptr;
    // A procedure a pointer led to ("*fp") is its code: its type and address.
    // Only a procedure's record is declared; any other value is shown as it is.
    if (depth == 0 && node == e.root && e.value && e.value->kind == 1 && !node->levels &&
        cppdecl::is_procedure(cppdecl::record_of(node->type))) {
        std::string function = cppdecl::function_type_name(node->type);
        char at[16];
        std::snprintf(at, sizeof at, "0x%x", static_cast<unsigned>(e.value->address));
        if (!function.empty() && function.find("(*") == std::string::npos) return "{" + function + "} " + with_symbol(at);
    }
    if (result_type(e, node, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "<unknown type>";
    // The evaluator's lists are its own buffer, which the members' queries
    // below overwrite: they are copied, into room here for the usual few.
    u16 k_room[8], r_room[8];
    std::vector<u16> k_more, r_more;
    u16 *k = k_room, *r = r_room;
    if (count > std::size(k_room)) {
        k_more.resize(count), r_more.resize(count);
        k = k_more.data(), r = r_more.data();
    }
    std::copy(kinds, kinds + count, k);
    std::copy(reps, reps + count, r);
    if (count == 1 && k[0] == DBG_SHOW_STRUCT) {
        if (depth >= kMaxDepth) return "{...}";
        u32 members = 0;
        if (slot<DbgQueryStructInfoFn>(9)(e.type, node, &members) != DBG_STRUCT_INFO_OK) return "<structure>";
        std::string out = "{";
        for (u32 i = 1; i <= members; ++i) {
            TreeNodeInfo *m = nullptr;
            char *mname = nullptr;
            if (slot<DbgQueryStructElementInfoFn>(12)(e.type, node, i, &m, &mname) != DBG_STRUCT_ELEMENT_OK) break;
            std::string label = mname ? mname : "?";
            if (i > 1) out += ", ";
            out += label + " = " + show(e, m, format, depth + 1);
            slot<DbgFreeTreeNodeInfoFn>(7)(m);
        }
        return out + "}";
    }
    int choice = pick(r, count, current, format);
    // s of what is no string shows it as it is: an array's elements too.
    if (format == 's' && choice < 0) format = 0, choice = pick(r, count, current, 0);
    // A character array reads as a string to its length, zeros included.
    bool offers_array = std::find(k, k + count, DBG_SHOW_ARRAY) != k + count;
    if ((!format || format == 's') && choice >= 0 && r[choice] == DBG_REP_STRING && offers_array &&
        depth < kMaxDepth) {
        u32 n = 0, lower = 0;
        if (slot<DbgQueryArrayInfoFn>(10)(e.type, node, &n, &lower) == DBG_ARRAY_INFO_OK)
            return char_array(n, [&](u32 i, long long &v) {
                TreeNodeInfo *el = nullptr;
                if (slot<DbgQueryArrayElementInfoFn>(13)(e.type, node, i, &el) != DBG_ARRAY_ELEMENT_OK) return false;
                char *text = nullptr;
                bool ok = slot<DbgFormatTreeValueFn>(18)(el, DBG_REP_DECIMAL, e.value, &text) == DBG_FORMAT_OK && text;
                if (ok) v = std::strtoll(text, nullptr, 10);
                slot<DbgFreeTreeNodeInfoFn>(7)(el);
                return ok;
            });
    }
    // A character pointer shows its address and the characters there; a
    // string literal's characters are the evaluator's own.
    bool literal = e.value && e.value->kind == 3 && e.value->display == 3;
    if ((!format || format == 's') && choice >= 0 && r[choice] == DBG_REP_STRING && !offers_array && !literal) {
        char *text = nullptr;
        std::string shown;
        if (slot<DbgFormatTreeValueFn>(18)(node, DBG_REP_POINTER_HEX, e.value, &text) == DBG_FORMAT_OK)
            shown = pointed_text(text);
        if (!shown.empty()) return shown;
    }
    // An array lists its elements: in its own representation when that is
    // the array one, and whenever a format letter other than 's' is given
    // (the letter then applies to the elements).
    bool expand = choice >= 0 && k[choice] == DBG_SHOW_ARRAY;
    for (u16 i = 0; !expand && format && format != 's' && i < count; ++i) expand = k[i] == DBG_SHOW_ARRAY;
    if (expand) {
        if (depth >= kMaxDepth) return "{...}";
        u32 n = 0, lower = 0;
        if (slot<DbgQueryArrayInfoFn>(10)(e.type, node, &n, &lower) != DBG_ARRAY_INFO_OK) return "<array>";
        Element_List out;
        for (u32 i = 1; i <= n && i <= max_elements; ++i) {
            TreeNodeInfo *el = nullptr;
            if (slot<DbgQueryArrayElementInfoFn>(13)(e.type, node, i, &el) != DBG_ARRAY_ELEMENT_OK) break;
            out.add(show(e, el, format, depth + 1));
            slot<DbgFreeTreeNodeInfoFn>(7)(el);
        }
        return out.text(n > max_elements);
    }
    auto fmt = [&](u32 rep, char **text) { return slot<DbgFormatTreeValueFn>(18)(node, rep, e.value, text); };
    auto is_unsigned = [&] { return type_of(e, node, kMaxDepth).find("unsigned") != std::string::npos; };
    std::string text = leaf(r, count, current, format, choice, std::cref(fmt), std::cref(is_unsigned));
    if (evaldecl::bit_field(node)) text = declared_bits(format, text, std::cref(fmt));
    // A value of flags that no one enumerator names, by the flags it has.
    if (!format && evaldecl::own_record(node)) text = cppdecl::flags_or_number(cppdecl::defined_record(node->type), text);
    return depth > 0 && !format && choice >= 0 && r[choice] == DBG_REP_POINTER_HEX ? with_symbol(text) : text;
}

std::string Eval_Commands::fitted_value(const Type_Bit_String *field, const std::string &value, u32 ctx) {
    if (value.size() > 4096) return value;
    std::string number = print(("(long)(" + value + ")").c_str(), ctx);
    char *end = nullptr;
    long long v = std::strtoll(number.c_str(), &end, 10);
    if (number.empty() || !end || *end) return value;
    bool truncated = false;
    long long kept = evaldecl::fitted_bits(field, v, truncated);
    if (truncated) warning = "warning: Value does not fit in " + std::to_string(field->length) + " bits.";
    return std::to_string(kept);
}

std::string Eval_Commands::with_symbol(const std::string &text) const {
    if (!symbol_name || text.size() < 3 || text.compare(0, 2, "0x") != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return text;
    unsigned long address = std::strtoul(text.c_str() + 2, nullptr, 16);
    std::string name = address ? symbol_name(static_cast<u32>(address)) : "";
    return name.empty() ? text : text + " " + name;
}

// An object in memory whose first byte cannot be read has no value to show:
// the error names its address.
bool Eval_Commands::readable_at(u32 address, std::string &error) const {
    unsigned char byte = 0;
    u32 got = 0;
    if (!memory || memory->read(address, 1, &byte, &got) == 0) return true;
    error = access_error(address);
    return false;
}

std::string Eval_Commands::access_error(u32 address) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%x", static_cast<unsigned>(address));
    return std::string("error: Cannot access memory at address ") + at;
}

std::string Eval_Commands::pointed_text(const char *hex) const {
    char *end = nullptr;
    unsigned long address = hex ? std::strtoul(hex, &end, 16) : 0;
    if (!memory || !hex || end == hex || *end) return "";
    return char_pointer(static_cast<u32>(address), [&](u32 at, u32 n, unsigned char *bytes) {
        u32 got = 0;
        u16 st = memory->read(at, n, bytes, &got);
        if (st == 0 || st == 6) return st == 0 ? n : std::min(got, n);
        // A piece that runs into unreadable memory is read byte by byte up to it.
        for (got = 0; got < n; ++got) {
            u32 one = 0;
            if (memory->read(at + got, 1, bytes + got, &one) != 0 || one != 1) break;
        }
        return got;
    });
}

std::string C_Eval_Commands::print(const char *expr, u32 ctx, char format) {
    Evaluated e;
    std::string error;
    if (!evaluate(expr, ctx, e, error)) return error;
    watch_object(e);
    std::string text = shown(e, expr, format);
    return readable_object(e, error) ? text : error;
}

// The address of the object an expression stands for, in hexadecimal
// ("0x4"); empty when it has none or the evaluator cannot take it.
std::string C_Eval_Commands::address_of(const char *expr, u32 ctx) {
    if (locating_ || std::strlen(expr) > 4096) return "";
    locating_ = true;
    Evaluated a;
    std::string error, at;
    if (evaluate(("&(" + std::string(expr) + ")").c_str(), ctx, a, error)) at = show(a, a.root, 'x', 0);
    locating_ = false;
    return at.rfind("0x", 0) == 0 ? at : "";
}

// An object in memory is shown only when its first byte can be read; a show
// that read it already answers that without a read of its own.
void C_Eval_Commands::watch_object(const Evaluated &e) {
    if (memory && e.value && e.value->kind == 1) memory->watch(e.value->address);
}

bool C_Eval_Commands::readable_object(const Evaluated &e, std::string &error) {
    if (!e.value || e.value->kind != 1) return true;
    return (memory && memory->watched_read()) || readable_at(e.value->address, error);
}

// A character constant is an int in C; alone it shows its character too,
// and reads as a character does in the formats that depend on the type (s
// as its natural form, f as its number).
std::string C_Eval_Commands::shown(const Evaluated &e, const char *expr, char format) {
    bool character = character_constant(expr);
    if (character && (format == 's' || format == 'f')) format = format == 's' ? 0 : 'd';
    // A narrow string literal in a format other than s is its array of
    // characters, its terminator the last (else its characters as a
    // character array's); the evaluator holds them.
    const EvalResultInfo *v = e.value;
    if (v && v->kind == 3 && v->display == 3 && v->address && !v->type.table && v->type.index == TB_UCHAR) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(static_cast<std::uintptr_t>(v->address));
        if (!format || format == 's') return literal_characters(bytes, std::size_t(v->extra) + 1);
        return literal_elements(bytes, std::size_t(v->extra) + 1, format);
    }
    // A wide one the same, two bytes a character.
    if (v && v->kind == 3 && v->display == 3 && v->address && !v->type.table && v->type.index == kWideChar)
        return wide_literal(reinterpret_cast<const unsigned char *>(static_cast<std::uintptr_t>(v->address)),
                            std::size_t(v->extra) / 2, format, [&] { return show(e, e.root, format, 0); });
    std::string text = show(e, e.root, format, 0);
    return !format && character ? with_character(text) : text;
}

// The innermost element of an array node (the caller frees it) and the
// array's dimensions, outermost first; null for any other node.
TreeNodeInfo *C_Eval_Commands::element_of(const Evaluated &e, const TreeNodeInfo *node, std::string &dims) {
    return evaldecl::innermost_element(
        const_cast<TreeNodeInfo *>(node), dims, kMaxDepth,
        [&](TreeNodeInfo *at) -> u32 {
            u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
            char *name = nullptr;  // the evaluator's buffer
            if (result_type(e, at, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
                return 0;
            bool array = false;
            for (u16 i = 0; i < count; ++i) array = array || kinds[i] == DBG_SHOW_ARRAY;
            u32 n = 0, lower = 0;
            return array && slot<DbgQueryArrayInfoFn>(10)(e.type, at, &n, &lower) == DBG_ARRAY_INFO_OK ? n : 0;
        },
        [&](TreeNodeInfo *at) {
            TreeNodeInfo *first = nullptr;
            return slot<DbgQueryArrayElementInfoFn>(13)(e.type, at, 1, &first) == DBG_ARRAY_ELEMENT_OK ? first : nullptr;
        },
        [&](TreeNodeInfo *n) { slot<DbgFreeTreeNodeInfoFn>(7)(n); });
}

namespace {

// The structure or enumeration record a type names, through pointers to it;
// null for any other type.
const _TYPE_ENTRY *tagged_record(_TYPE_INDEX type) {
    for (int step = 0; step < kMaxDepth; ++step) {
        const _TYPE_ENTRY *e = cppdecl::record_of(type);
        if (!e || e->kind != TT_POINTER) return e && (e->kind == TT_STRUCTURE || e->kind == TT_ENUM) ? e : nullptr;
        type = reinterpret_cast<const Type_Pointer *>(e)->target;
    }
    return nullptr;
}

// The C name of the element type of an array of no elements ("long",
// "struct pair"); empty for any other node.
std::string zero_length_element(const TreeNodeInfo *node) {
    _TYPE_INDEX element{};
    if (node->levels || !cppdecl::zero_length_array(node->type, &element)) return "";
    const _TYPE_ENTRY *tag = tagged_record(element);
    std::string key = !tag ? "" : tag->kind == TT_ENUM ? "enum " : cppdecl::laid_out_as_union(tag) ? "union " : "struct ";
    return key + cppdecl::type_name(element);
}

}  // namespace

// A type as declared: a bit field as its integer, an array as its element
// type and dimensions ("long [5]"), a structure or enumeration by its key
// word ("struct rec *"); at the top a structure with its members on lines of
// their own, each written as declared ("char name[8]", "int delta : 5"), and
// an enumeration with its enumerators.
std::string C_Eval_Commands::type_of(const Evaluated &e, const TreeNodeInfo *node, int depth) {
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *name = nullptr;
    // A procedure, or a pointer to one, by its record: the evaluator knows
    // no declaration for it.
    std::string function = cppdecl::function_type_name(node->type, node->levels == 500 ? 0 : node->levels);
    if (!function.empty()) return function;
    if (result_type(e, node, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "Unknown";
    std::string t = name ? name : "Unknown";
    if (const Type_Bit_String *b = evaldecl::bit_field(node)) return evaldecl::declared_integer(b);
    // Only a node the evaluator offers to show as an array has elements.
    bool array = std::find(kinds, kinds + count, DBG_SHOW_ARRAY) != kinds + count;
    std::string dims;
    if (TreeNodeInfo *element = array ? element_of(e, node, dims) : nullptr) {
        t = type_of(e, element, depth);
        t = t.find("(*") == std::string::npos ? t + " " + dims : cppdecl::declare(t, dims);
        slot<DbgFreeTreeNodeInfoFn>(7)(element);
        return t;
    }
    std::string zero_length = zero_length_element(node);
    if (!zero_length.empty()) return zero_length + " [0]";
    bool is_struct = count == 1 && kinds[0] == DBG_SHOW_STRUCT;
    if (node->levels && node->levels != 500) t += std::string(node->levels, '*');
    const _TYPE_ENTRY *tag = tagged_record(node->type);
    std::string plain = tag && tag->kind == TT_ENUM ? t : std::string();
    if (tag) t.insert(0, tag->kind == TT_ENUM ? "enum " : cppdecl::laid_out_as_union(tag) ? "union " : "struct ");
    // Only pointer and reference marks at the end are spaced.
    if (!t.empty() && (t.back() == '*' || t.back() == '&' || t.back() == ' ')) t = cppdecl::spaced(std::move(t));
    bool pointer = node->levels || t.back() == '*';
    if (pointer || depth >= kMaxDepth) return t;
    if (tag && tag->kind == TT_ENUM) return cppdecl::enumeration(plain, *reinterpret_cast<const Type_Enumeration *>(tag));
    u32 members = 0;
    if (!is_struct || slot<DbgQueryStructInfoFn>(9)(e.type, const_cast<TreeNodeInfo *>(node), &members) != DBG_STRUCT_INFO_OK)
        return t;
    t += " {\n";
    for (u32 i = 1; i <= members; ++i) {
        TreeNodeInfo *m = nullptr;
        char *mname = nullptr;
        if (slot<DbgQueryStructElementInfoFn>(12)(e.type, const_cast<TreeNodeInfo *>(node), i, &m, &mname) !=
            DBG_STRUCT_ELEMENT_OK)
            break;
        std::string label = mname ? mname : "?";
        std::string dims;
        if (TreeNodeInfo *element = element_of(e, m, dims)) {
            t += "    " + cppdecl::declare(type_of(e, element, kMaxDepth), label + dims) + ";\n";
            slot<DbgFreeTreeNodeInfoFn>(7)(element);
        } else if (std::string zero = zero_length_element(m); !zero.empty()) {
            t += "    " + cppdecl::declare(zero, label + "[0]") + ";\n";
        } else {
            t += "    " + cppdecl::declare(type_of(e, m, kMaxDepth), label) + evaldecl::width_of(m) + ";\n";
        }
        slot<DbgFreeTreeNodeInfoFn>(7)(m);
    }
    return t + "}";
}

namespace {

bool is_decimal_integer(const std::string &text) {
    size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= first) return false;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

void Eval_Commands::fill(Shown &shown, char format, Number_Format number_format,
                         const std::function<std::string(char)> &show, const std::function<std::string()> &type_of) {
    shown.text = show(format);
    shown.type = type_of();
    char n = number_format ? number_format(shown.type, shown.text) : 0;
    // A value shown as a plain decimal integer already is its decimal number.
    bool decimal = n == 'd' && is_decimal_integer(shown.text);
    shown.number = !n ? "" : decimal ? shown.text : show(n);
    shown.number_as = n;
}

bool C_Eval_Commands::print_typed(const char *expr, u32 ctx, char format, Number_Format number_format,
                                  Shown &shown) {
    Evaluated e;
    if (!evaluate(expr, ctx, e, shown.text)) return false;
    watch_object(e);
    // Given by reference, the callbacks are wrapped without an allocation.
    auto show = [&](char f) { return this->shown(e, expr, f); };
    auto name = [&] { return name_of(e, expr, ctx); };
    fill(shown, format, number_format, std::cref(show), std::cref(name));
    std::string error;
    if (readable_object(e, error)) return true;
    shown = {};
    shown.text = error;
    return false;
}

// A pointer to a structure declares the structure, with the pointer's marks
// after it ("struct rec {...} *").
std::string C_Eval_Commands::ptype(const char *expr, u32 ctx) {
    Evaluated e;
    std::string error;
    Command_Named for_command(*this, "ptype");
    if (!evaluate(expr, ctx, e, error)) return error;
    std::string t = array_pointer(e, expr, ctx);
    if (t.empty()) t = type_of(e, e.root, 0);
    std::string named = qualified(t, expr);
    // A pointer to a structure or an enumeration (at any level) shows what
    // it points at declared; the declaration comes from the type's name, so
    // that no pointer is read.
    std::size_t base_end = t.find_last_not_of("* ");
    if (t.back() != '*' || base_end == std::string::npos) return named;
    std::string base = t.substr(0, base_end + 1);
    if (base.rfind("struct ", 0) != 0 && base.rfind("union ", 0) != 0 && base.rfind("enum ", 0) != 0) return named;
    std::string target = ptype(("*(" + base + " *)0").c_str(), ctx);
    if (target.rfind("error: ", 0) == 0 || target == base) return named;
    // The marks of a const or volatile pointee before it, the pointers' after it.
    std::string marks = cppdecl::leading_qualifiers(named);
    return marks + target + named.substr(marks.size() + base.size());
}

// A type's name with the const and volatile marks of the cast that the
// expression is.
std::string C_Eval_Commands::qualified(std::string name, const char *expr) {
    std::string marks = cast_marks(expr);
    if (marks.empty()) return name;
    return cppdecl::with_qualifiers(marks.c_str(), name);
}

// A type's name as C writes it: a structure's with its key word ("struct
// stats", "struct rec *").
std::string C_Eval_Commands::name_of(const Evaluated &e, const char *expr, u32 ctx) {
    std::string t = array_pointer(e, expr, ctx);
    return qualified(t.empty() ? type_of(e, e.root, kMaxDepth) : t, expr);
}

// A pointer to an array as C writes it ("char (*)[8]"): the array's type
// with the pointer before its dimensions; empty for any other result.
std::string C_Eval_Commands::array_pointer(const Evaluated &e, const char *expr, u32 ctx) {
    const _TYPE_ENTRY *rec = e.root->levels == 1 ? cppdecl::record_of(e.root->type) : nullptr;
    if (!rec || rec->kind != TT_ARRAY || std::strlen(expr) > 4096) return "";
    Evaluated array;
    std::string error;
    if (!evaluate(("*(" + std::string(expr) + ")").c_str(), ctx, array, error)) return "";
    return array_pointer_name(type_of(array, array.root, kMaxDepth));
}

std::string C_Eval_Commands::whatis(const char *expr, u32 ctx) {
    Evaluated e;
    std::string error;
    Command_Named for_command(*this, "whatis");
    if (!evaluate(expr, ctx, e, error)) return error;
    return name_of(e, expr, ctx);
}

std::string C_Eval_Commands::set_var(const char *assignment, u32 ctx) {
    std::string target, value;
    warning.clear();
    if (!split_assignment(assignment, target, value)) return "error: expected LVALUE = VALUE";
    Evaluated e;
    std::string error;
    if (!evaluate(target.c_str(), ctx, e, error)) return error;
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *name = nullptr;
    if (result_type(e, e.root, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "error: no value to set";
    if (const Type_Bit_String *field = evaldecl::bit_field(e.root)) value = fitted_value(field, value, ctx);
    int rep = update_rep(reps, count, current, value);
    if (rep < 0) return "error: not a valid value";
    u16 st = slot<DbgUpdateTreeValueFn>(19)(ctx, e.value, e.root, rep, value.c_str());
    return st == DBG_UPDATE_OK ? "" : status_text(st);
}
