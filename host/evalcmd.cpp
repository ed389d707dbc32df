#include "evalcmd.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exprnode.hpp"
#include "rdrtypes.hpp"

namespace {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The evaluator's outcome code for debuggee memory that cannot be read.
constexpr u16 kOutcomeUnreadable = 7;

// Nesting of structures and arrays shown; deeper levels show "{...}".
constexpr int kMaxDepth = 8;

// What an evaluator status means, with its number after the text.
std::string meaning(u16 st) {
    switch (st) {
    case DBG_BUILD_FAILED: return "not an expression";
    case DBG_VALID_NO_MEMBER: return "no such member or not addressable";
    case DBG_VALID_UNSUPPORTED: case DBG_EVAL_UNSUPPORTED: return "not supported";
    case DBG_VALID_BAD_TYPE: return "wrong type";
    case DBG_VALID_UNKNOWN_NAME: return "unknown name";
    case DBG_VALID_FAILED: return "the expression is not valid here";
    case DBG_EVAL_FAILED: return "the value cannot be computed (memory or registers could not be read)";
    case DBG_EVAL_DIVIDE_BY_ZERO: return "division by zero";
    case DBG_EVAL_NOT_LIVE: return "not live";
    case DBG_EVAL_NO_OBJECT: return "no object there";
    case DBG_EVAL_OBJECT_CHANGED: return "the object changed since the expression was checked";
    case DBG_FORMAT_UNREADABLE: return "unreadable";
    case DBG_FORMAT_BAD_REP: return "no such representation for this type";
    case DBG_FORMAT_FAILED: return "the value cannot be formatted";
    case DBG_FORMAT_NULL_STRING: return "null";
    case DBG_FORMAT_NO_REGISTER: return "unavailable";
    case DBG_FORMAT_NOTHING_READABLE: return "unreadable string";
    case DBG_UPDATE_BAD_VALUE: return "not a valid value";
    case DBG_UPDATE_FAILED: return "the update failed (memory or registers could not be written)";
    case DBG_UPDATE_NOT_POSSIBLE: return "cannot be set this way";
    default: return "the evaluator failed";
    }
}

// "error: TEXT", with the status number where the text alone is not enough.
std::string status_text(u16 st) {
    std::string m = meaning(st);
    bool plain = st == DBG_BUILD_FAILED || st == DBG_VALID_NO_MEMBER || st == DBG_VALID_UNSUPPORTED ||
                 st == DBG_EVAL_UNSUPPORTED || st == DBG_VALID_BAD_TYPE || st == DBG_VALID_UNKNOWN_NAME ||
                 st == DBG_EVAL_DIVIDE_BY_ZERO || st == DBG_EVAL_NOT_LIVE || st == DBG_UPDATE_BAD_VALUE ||
                 st == DBG_UPDATE_NOT_POSSIBLE || st == DBG_FORMAT_UNREADABLE || st == DBG_FORMAT_NULL_STRING ||
                 st == DBG_FORMAT_NO_REGISTER || st == DBG_FORMAT_NOTHING_READABLE;
    return "error: " + m + (plain ? "" : " (status " + std::to_string(st) + ")");
}

// The representation a format letter asks for, among those offered.
int pick(const u16 *reps, u16 count, u16 current, char format) {
    if (!format) return current < count ? current : (count ? 0 : -1);
    for (u16 i = 0; i < count; ++i) {
        u16 r = reps[i];
        if ((format == 'x' && (r == DBG_REP_HEX || r == DBG_REP_POINTER_HEX)) ||
            (format == 'd' && (r == DBG_REP_DECIMAL || r == DBG_REP_POINTER_DECIMAL)) ||
            (format == 'c' && r == DBG_REP_CHARACTER) || (format == 's' && r == DBG_REP_STRING) ||
            (format == 'f' && r == DBG_REP_FLOAT))
            return i;
    }
    return -1;
}

// "65" as "65 'A'": a decimal value with the character of its low byte.
std::string with_character(const std::string& decimal) {
    char *end = nullptr;
    long long v = std::strtoll(decimal.c_str(), &end, 10);
    if (decimal.empty() || !end || *end) return decimal;
    unsigned char c = static_cast<unsigned char>(v & 0xFF);
    char shown[8];
    if (c >= 32 && c < 127 && c != '\'' && c != '\\') std::snprintf(shown, sizeof shown, "'%c'", c);
    else std::snprintf(shown, sizeof shown, "'\\%03o'", c);
    return decimal + " " + shown;
}

}  // namespace

struct C_Eval_Commands::Evaluated {
    C_Eval_Commands *owner = nullptr;
    ExprNode *tree = nullptr;
    TypeResultInfo *type = nullptr;
    EvalResultInfo *value = nullptr;
    TreeNodeInfo *root = nullptr;
    ~Evaluated() {
        if (!owner) return;
        owner->slot<DbgFreeTreeNodeInfoFn>(7)(root);
        if (value) owner->slot<DbgFreeEvalResultInfoFn>(17)(value);
        if (type) owner->slot<DbgFreeTypeResultInfoFn>(4)(type);
        if (tree) owner->slot<DbgFreeExprIntRepFn>(2)(tree);
    }
};

bool C_Eval_Commands::evaluate(const char *expr, u32 ctx, Evaluated &e, std::string &error) {
    e.owner = this;
    for (unsigned s : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 16u, 17u, 18u, 19u}) {
        if (!table_ || !table_[s]) {
            error = "error: no evaluator";
            return false;
        }
    }
    if (slot<DbgBuildExprIntRepFn>(0)(expr, ctx, &e.tree) != 0 || !e.tree) {
        error = "error: not an expression";
        return false;
    }
    u16 st = slot<DbgValidateExprFn>(3)(e.tree, ctx, &e.type);
    slot<DbgResetExprIntRepFn>(1)(e.tree);
    if (st != DBG_VALID) {
        error = status_text(st);
        return false;
    }
    char *text = nullptr;
    st = slot<DbgEvaluateExprFn>(16)(e.tree, ctx, &e.value, &text, 0);
    // The evaluator's own outcome, kept in the root until the reset, tells
    // apart what the protocol's status does not.
    u16 outcome = e.tree->Status;
    slot<DbgResetExprIntRepFn>(1)(e.tree);
    if (st != DBG_EVAL_OK) {
        error = outcome == kOutcomeUnreadable ? "error: cannot read memory there (a null or invalid pointer)"
                                              : status_text(st);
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

bool is_aggregate(const _TYPE_INDEX &t) {
    const _TYPE_ENTRY *e = resolved(t);
    return e && (e->kind == TT_CLASS || e->kind == TT_STRUCTURE || e->kind == TT_CLASS_DEF);
}

}  // namespace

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
    if (slot<DbgQueryResultTypeFn>(8)(e.type, node, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "<unknown type>";
    std::vector<u16> k(kinds, kinds + count), r(reps, reps + count);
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
    int choice = pick(r.data(), count, current, format);
    // An array lists its elements: in its own representation when that is
    // the array one, and whenever a format letter other than 's' is given
    // (the letter then applies to the elements).
    bool expand = choice >= 0 && k[choice] == DBG_SHOW_ARRAY;
    for (u16 i = 0; !expand && format && format != 's' && i < count; ++i) expand = k[i] == DBG_SHOW_ARRAY;
    if (expand) {
        if (depth >= kMaxDepth) return "{...}";
        u32 n = 0, lower = 0;
        if (slot<DbgQueryArrayInfoFn>(10)(e.type, node, &n, &lower) != DBG_ARRAY_INFO_OK) return "<array>";
        std::string out = "{";
        for (u32 i = 1; i <= n && i <= max_elements; ++i) {
            TreeNodeInfo *el = nullptr;
            if (slot<DbgQueryArrayElementInfoFn>(13)(e.type, node, i, &el) != DBG_ARRAY_ELEMENT_OK) break;
            if (i > 1) out += ", ";
            out += show(e, el, format, depth + 1);
            slot<DbgFreeTreeNodeInfoFn>(7)(el);
        }
        if (n > max_elements) out += ", ...";
        return out + "}";
    }
    bool as_character = false;
    if (choice < 0) {
        if (!format) return "<no value>";
        // A number asked for as a character shows its value and the
        // character of its low byte; any other letter that does not fit the
        // node's type leaves its own representation.
        as_character = format == 'c';
        choice = as_character ? pick(r.data(), count, current, 'd') : -1;
        if (choice < 0) as_character = false, choice = pick(r.data(), count, current, 0);
        if (choice < 0) return "<no value>";
    }
    char *text = nullptr;
    u16 st = slot<DbgFormatTreeValueFn>(18)(node, r[choice], e.value, &text);
    if (st == DBG_FORMAT_OK && text && as_character) return with_character(text);
    if (st == DBG_FORMAT_OK && text) return text;
    return "<" + (st == DBG_FORMAT_OK ? std::string("no text") : status_text(st).substr(7)) + ">";
}

std::string C_Eval_Commands::print(const char *expr, u32 ctx, char format) {
    Evaluated e;
    std::string error;
    if (!evaluate(expr, ctx, e, error)) return error;
    return show(e, e.root, format, 0);
}

std::string C_Eval_Commands::type_of(const Evaluated &e, const TreeNodeInfo *node, int depth) {
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *name = nullptr;
    if (slot<DbgQueryResultTypeFn>(8)(e.type, node, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "Unknown";
    std::string t = name ? name : "Unknown";
    bool is_struct = count == 1 && kinds[0] == DBG_SHOW_STRUCT;
    if (node->levels && node->levels != 500) t += " " + std::string(node->levels, '*');
    if (!is_struct || node->levels || depth >= kMaxDepth) return t;
    u32 members = 0;
    if (slot<DbgQueryStructInfoFn>(9)(e.type, const_cast<TreeNodeInfo *>(node), &members) != DBG_STRUCT_INFO_OK)
        return t;
    t += " {";
    for (u32 i = 1; i <= members; ++i) {
        TreeNodeInfo *m = nullptr;
        char *mname = nullptr;
        if (slot<DbgQueryStructElementInfoFn>(12)(e.type, const_cast<TreeNodeInfo *>(node), i, &m, &mname) !=
            DBG_STRUCT_ELEMENT_OK)
            break;
        std::string label = mname ? mname : "?";
        t += " " + type_of(e, m, depth + 1) + " " + label + ";";
        slot<DbgFreeTreeNodeInfoFn>(7)(m);
    }
    return t + " }";
}

std::string C_Eval_Commands::ptype(const char *expr, u32 ctx) {
    Evaluated e;
    std::string error;
    if (!evaluate(expr, ctx, e, error)) return error;
    return type_of(e, e.root, 0);
}

std::string C_Eval_Commands::set_var(const char *assignment, u32 ctx) {
    std::string a = assignment ? assignment : "";
    // The assignment's '=' is the first one that is no part of ==, !=, <=, >=
    // and stands outside quotes and brackets.
    size_t at = std::string::npos;
    int nest = 0;
    char quote = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (quote) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '(' || c == '[') ++nest;
        else if (c == ')' || c == ']') --nest;
        else if (c == '=' && nest == 0) {
            char before = i ? a[i - 1] : 0, after = i + 1 < a.size() ? a[i + 1] : 0;
            if (after == '=' ) { ++i; continue; }
            if (before == '!' || before == '<' || before == '>' || before == '=') continue;
            at = i;
            break;
        }
    }
    if (at == std::string::npos) return "error: expected LVALUE = VALUE";
    std::string target = a.substr(0, at), value = a.substr(at + 1);
    Evaluated e;
    std::string error;
    if (!evaluate(target.c_str(), ctx, e, error)) return error;
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *name = nullptr;
    if (slot<DbgQueryResultTypeFn>(8)(e.type, e.root, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "error: no value to set";
    // A string literal is written as a string; anything else in the node's own representation.
    size_t first = value.find_first_not_of(" \t");
    bool literal = first != std::string::npos && value[first] == '"';
    int choice = pick(reps, count, current, literal ? 's' : 0);
    u32 rep = choice >= 0 ? u32(reps[choice]) : u32(DBG_REP_DECIMAL);
    // A string goes only where the type offers a string: written into a number
    // its bytes would be taken for the number's value.
    if (literal && rep != DBG_REP_STRING) return "error: not a valid value";
    if (!literal && (rep == DBG_REP_STRING || rep == DBG_REP_ARRAY)) {
        int other = pick(reps, count, current, 'd');
        if (other >= 0) rep = reps[other];
    }
    u16 st = slot<DbgUpdateTreeValueFn>(19)(ctx, e.value, e.root, rep, value.c_str());
    return st == DBG_UPDATE_OK ? "" : status_text(st);
}
