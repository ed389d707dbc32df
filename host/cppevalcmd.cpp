#include "cppevalcmd.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "absentforms.hpp"
#include "cppdecl.hpp"
#include "evaldecl.hpp"
#include "evalshow.hpp"

using namespace evaldecl;
using namespace evalshow;
using cppeval::u16;
using cppeval::u32;


namespace {

// Nesting of classes, structures and arrays shown; deeper levels show "{...}".
constexpr int kMaxDepth = 8;

// A copy of one of the evaluator's lists of a node (its next answer reuses
// their room), without an allocation for the few entries a node has.
class Copied_List {
public:
    Copied_List(const u16 *from, u16 count) : count_(count) {
        if (count > kFixed) {
            more_.assign(from, from + count);
            data_ = more_.data();
        } else if (count) {
            std::memcpy(fixed_, from, count * sizeof(u16));
        }
    }
    Copied_List(const Copied_List &) = delete;
    Copied_List &operator=(const Copied_List &) = delete;
    const u16 *data() const { return data_; }
    const u16 *begin() const { return data_; }
    const u16 *end() const { return data_ + count_; }
    u16 operator[](std::size_t i) const { return data_[i]; }

private:
    static constexpr u16 kFixed = 8;
    u16 count_;
    u16 fixed_[kFixed] = {};
    std::vector<u16> more_;
    const u16 *data_ = fixed_;
};

// Whether a read through the evaluator's services did not read since the
// memory's forget_unread(); error then names the first address that did not.
bool unread_error(Eval_Target *memory, std::string &error) {
    u32 at = 0;
    if (!memory || !memory->unread(&at)) return false;
    error = Eval_Commands::access_error(at);
    return true;
}

// The reads of each step of an evaluation count for that step alone
// (validation reads objects at constant addresses, and at 0 for those it
// has no address of yet); what did not read before the evaluation is kept
// after it.
class Step_Reads {
public:
    explicit Step_Reads(Eval_Target *memory) : memory_(memory), had_(memory && memory->unread(&earlier_)) { restart(); }
    ~Step_Reads() {
        restart();
        if (had_) memory_->note_unread(earlier_);
    }
    Step_Reads(const Step_Reads &) = delete;
    Step_Reads &operator=(const Step_Reads &) = delete;
    void restart() {
        if (memory_) memory_->forget_unread();
    }
    bool failed(std::string &error) const { return unread_error(memory_, error); }

private:
    Eval_Target *memory_;
    u32 earlier_ = 0;
    bool had_;
};

// The evaluator's answer on a node's result type, its lists copied.
struct Root_Type {
    u16 status = 0, count = 0, current = 0;
    std::optional<Copied_List> kinds, reps;
    std::string name;
    bool named = false;
};

}  // namespace

struct CPP_Eval_Commands::Evaluated {
    CPP_Eval_Commands *owner = nullptr;
    cppeval::ExprIntRep *form = nullptr;
    cppeval::TypeResultInfo *type = nullptr;
    cppeval::EvalResultInfo *value = nullptr;
    cppeval::TreeNodeInfo *root = nullptr;
    // The evaluator's answer on the root's result type, asked once: showing
    // the value and naming its type both need it.
    mutable std::optional<Root_Type> root_type;
    ~Evaluated() {
        if (!owner) return;
        if (root) owner->slot<cppeval::FreeTreeNodeInfoFn>(7)(root);
        if (value) owner->slot<cppeval::FreeEvalResultInfoFn>(17)(value);
        if (type) owner->slot<cppeval::FreeTypeResultInfoFn>(4)(type);
        if (form) owner->slot<cppeval::FreeExprIntRepFn>(2)(form);
    }
};

u16 CPP_Eval_Commands::result_type(const Evaluated &e, cppeval::TreeNodeInfo *node, u16 *count, const u16 **kinds,
                                   const u16 **reps, u16 *current, std::string *name) {
    u16 *k = nullptr, *r = nullptr;
    char *n = nullptr;
    if (node != e.root) {
        u16 st = slot<cppeval::QueryResultTypeFn>(8)(e.value, node, count, &k, &r, current, name ? &n : nullptr);
        *kinds = k;
        *reps = r;
        if (name && n) *name = n;
        std::free(n);
        return st;
    }
    if (!e.root_type) {
        Root_Type &a = e.root_type.emplace();
        a.status = slot<cppeval::QueryResultTypeFn>(8)(e.value, node, &a.count, &k, &r, &a.current, &n);
        if (a.count && (!k || !r)) a.count = 0;
        a.kinds.emplace(k, a.count);
        a.reps.emplace(r, a.count);
        a.named = n != nullptr;
        if (n) a.name = n;
        std::free(n);
    }
    const Root_Type &a = *e.root_type;
    *count = a.count;
    *kinds = a.kinds->data();
    *reps = a.reps->data();
    *current = a.current;
    if (name && a.named) *name = a.name;
    return a.status;
}

// The first read through the evaluator's services that does not read, from
// the outermost command on, names the value's error.
struct CPP_Eval_Commands::Reading {
    CPP_Eval_Commands &c;
    explicit Reading(CPP_Eval_Commands &commands) : c(commands) {
        if (!c.reading_++ && c.memory) c.memory->forget_unread();
    }
    ~Reading() { --c.reading_; }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;
    // Whether all that was shown read; else the error naming where not.
    bool whole(std::string &error) const { return !unread_error(c.memory, error); }
};

// Why an operation failed: the front end's messages, one line each, first
// those labelled "(error) " as "error: TEXT", then those labelled
// "(warning) " as "warning: TEXT" (the first as "error: TEXT" when no error
// came, since the warning is what failed the expression), those labelled
// "(informational) " as "note: TEXT" after the message they explain, any
// other label kept after "error: "; the status's text when it gave none.
std::string CPP_Eval_Commands::failure(u16 st) const {
    const char *m = messages_ ? messages_() : nullptr;
    if (!m || !*m) return status_text(st);
    std::string errors, warnings, all(m);
    // The front end may give one message again for each node it checks
    // (the copies a conversion makes); it is said once.
    std::vector<std::string> said;
    auto add = [&said](std::string &to, const std::string &kind, const std::string &text) {
        if (std::find(said.begin(), said.end(), text) != said.end()) return;
        said.push_back(text);
        to += (to.empty() ? "" : "\n") + kind + text;
    };
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        if (line.rfind("(informational) ", 0) == 0 && line.size() > 16)
            add(errors.empty() && !warnings.empty() ? warnings : errors,
                errors.empty() && warnings.empty() ? "error: " : "note: ", line.substr(16));
        else if (line.rfind("(warning) ", 0) == 0 && line.size() > 10)
            add(warnings, warnings.empty() && errors.empty() ? "error: " : "warning: ", line.substr(10));
        else if (line.rfind("(error) ", 0) == 0 && line.size() > 8)
            add(errors, "error: ", line.substr(8));
        else if (!line.empty())
            add(errors, "error: ", line);
    }
    if (!errors.empty() && warnings.rfind("error: ", 0) == 0) warnings.replace(0, 7, "warning: ");
    std::string out = errors.empty() ? warnings : warnings.empty() ? errors : errors + "\n" + warnings;
    return out.empty() ? status_text(st) : out;
}

bool CPP_Eval_Commands::evaluate(const char *expr, u32 ctx, Evaluated &e, std::string &error, bool type_only) {
    e.owner = this;
    std::string classes;
    if (expr && std::strstr(expr, "union")) {
        classes = unions_as_classes(expr, ctx);
        expr = classes.c_str();
    }
    for (unsigned s : {0u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u}) {
        if (!table_ || !table_[s]) {
            error = "error: no evaluator";
            return false;
        }
    }
    if (slot<cppeval::BuildExprIntRepFn>(0)(expr, ctx, &e.form) != DBG_BUILD_OK || !e.form) {
        error = "error: no storage for the expression's text";
        return false;
    }
    Step_Reads reads(memory);
    u16 st = slot<cppeval::ValidateExprFn>(3)(e.form, ctx, &e.type);
    if (st != DBG_VALID && reads.failed(error)) return false;
    if (st != DBG_VALID) {
        error = failure(st);
        // What the front end could not read or does not know may be a form
        // of C++ the evaluator does not have.
        std::string absent = absentforms::absent_form(expr, "C++");
        for (const char *told : {"Syntax error", "number", "bool", "true", "false", "long", "_cast"})
            if (!absent.empty() && error.find(told) != std::string::npos) {
                error = absent;
                break;
            }
        return false;
    }
    if (type_only) {
        // The validation's result stands for the value; its tree describes
        // the type.
        std::swap(e.value, e.type);
        if (slot<cppeval::BuildRootNodeInfoFn>(6)(e.value, &e.root) == DBG_ROOT_OK) return true;
        error = "error: no result";
        return false;
    }
    char *text = nullptr;
    reads.restart();
    st = slot<cppeval::EvaluateExprFn>(16)(e.form, ctx, &e.value, &text, 0);
    if (st == DBG_EVAL_FAILED && reads.failed(error)) return false;
    if (st != DBG_EVAL_OK || !e.value) {
        error = failure(st);
        return false;
    }
    // A value the evaluation could not read is named by the first address
    // that did not read.
    if (e.value->status == DBG_FORMAT_UNREADABLE) {
        if (!reads.failed(error)) error = "error: the value cannot be read";
        return false;
    }
    if (slot<cppeval::BuildRootNodeInfoFn>(6)(e.value, &e.root) != DBG_ROOT_OK) {
        error = "error: no result";
        return false;
    }
    return true;
}

// {<Base> = {...}, member = value, static member = value}: the bases first,
// then the data members, as the result tree lists them.
std::string CPP_Eval_Commands::show_class(const Evaluated &e, cppeval::TreeNodeInfo *node, char format, int depth,
                                          const std::string &object) {
    if (depth >= kMaxDepth) return "{...}";
    u32 members = 0, bases = 0, ctx = 0;
    _TYPE_INDEX cls{};
    if (slot<cppeval::QueryClassInfoFn>(11)(e.value, node, &members, &bases, &ctx, &cls) != cppeval::STATUS_CLASS_INFO_OK)
        return "<class>";
    std::string out = "{";
    auto add = [&](const std::string &item) { out += (out.size() > 1 ? ", " : "") + item; };
    for (u32 i = 1; i <= bases; ++i) {
        cppeval::TreeNodeInfo *b = nullptr;
        char *name = nullptr;
        u32 is_virtual = 0;
        if (slot<cppeval::QueryClassBaseClassInfoFn>(15)(e.value, node, i, &b, &name, &is_virtual) != cppeval::STATUS_BASE_CLASS_OK)
            break;
        std::string label = "<" + std::string(name ? name : "?") + "> = ";
        std::string scope = object.empty() || !name ? "" : object.substr(0, object.rfind(").") + 2) + name + "::";
        add(label + show(e, b, format, depth + 1, scope));
        slot<cppeval::FreeTreeNodeInfoFn>(7)(b);
    }
    for (u32 i = 1; i <= members; ++i) {
        cppeval::TreeNodeInfo *m = nullptr;
        char *name = nullptr;
        if (slot<cppeval::QueryClassDataMemInfoFn>(14)(e.value, node, i, &m, &name) != cppeval::STATUS_DATA_MEMBER_OK) break;
        bool is_static = m->static_member.table || m->static_member.index;
        std::string label = std::string(is_static ? "static " : "") + (name ? name : "?") + " = ";
        std::string reference = name ? reference_member(e, m, name, object) : "";
        std::string inner = object.empty() || !name ? "" : "(" + object + name + ").";
        add(label + (reference.empty() ? show(e, m, format, depth + 1, inner) : reference));
        slot<cppeval::FreeTreeNodeInfoFn>(7)(m);
    }
    return out + "}";
}

std::string CPP_Eval_Commands::reference_member(const Evaluated &e, cppeval::TreeNodeInfo *member,
                                                const std::string &name, const std::string &object) {
    const _TYPE_ENTRY *own = own_record(member);
    if (!own || own->kind != TT_REFERENCE || object.empty() || !e.value->scope) return "";
    std::string at = referent(object + name, e.value->scope->context);
    return at.empty() ? "" : "@" + at;
}

std::string CPP_Eval_Commands::referent(const std::string &reference, u32 ctx) {
    Reading reading(*this);
    Evaluated a;
    std::string ignored;
    if (!evaluate(("&(" + reference + ")").c_str(), ctx, a, ignored)) return "";
    std::string at = show(a, a.root, 'x', 0);
    return at.rfind("0x", 0) == 0 && at.find(' ') == std::string::npos ? at : "";
}

bool CPP_Eval_Commands::member_is_reference(const char *object, const char *member, u32 ctx) {
    // The object's type is enough: validation reads nothing of the debuggee.
    Evaluated e;
    std::string ignored;
    if (!evaluate(object, ctx, e, ignored, true)) return false;
    // The class and its bases, nearest first, as far as the walk goes.
    std::vector<cppeval::TreeNodeInfo *> classes{e.root}, made;
    bool found = false, reference = false;
    for (std::size_t at = 0; at < classes.size() && at < 64 && !found; ++at) {
        u32 members = 0, bases = 0, cctx = 0;
        _TYPE_INDEX cls{};
        if (slot<cppeval::QueryClassInfoFn>(11)(e.value, classes[at], &members, &bases, &cctx, &cls) !=
            cppeval::STATUS_CLASS_INFO_OK)
            continue;
        for (u32 i = 1; i <= members && !found; ++i) {
            cppeval::TreeNodeInfo *m = nullptr;
            char *name = nullptr;
            if (slot<cppeval::QueryClassDataMemInfoFn>(14)(e.value, classes[at], i, &m, &name) != cppeval::STATUS_DATA_MEMBER_OK)
                break;
            found = name && std::strcmp(name, member) == 0;
            const _TYPE_ENTRY *own = found ? own_record(m) : nullptr;
            reference = own && own->kind == TT_REFERENCE;
            slot<cppeval::FreeTreeNodeInfoFn>(7)(m);
        }
        for (u32 i = 1; i <= bases && !found; ++i) {
            cppeval::TreeNodeInfo *b = nullptr;
            char *name = nullptr;
            u32 is_virtual = 0;
            if (slot<cppeval::QueryClassBaseClassInfoFn>(15)(e.value, classes[at], i, &b, &name, &is_virtual) !=
                cppeval::STATUS_BASE_CLASS_OK)
                break;
            classes.push_back(b);
            made.push_back(b);
        }
    }
    for (cppeval::TreeNodeInfo *b : made) slot<cppeval::FreeTreeNodeInfoFn>(7)(b);
    return reference;
}

std::string CPP_Eval_Commands::show(const Evaluated &e, cppeval::TreeNodeInfo *node, char format, int depth,
                                    const std::string &object) {
    u16 count = 0, current = 0;
    const u16 *kinds = nullptr, *reps = nullptr;
    if (result_type(e, node, &count, &kinds, &reps, &current, nullptr) != DBG_RESULT_TYPE_OK) return "<unknown type>";
    const Copied_List k(kinds, count), r(reps, count);
    if (count == 1 && k[0] == cppeval::SHOW_CLASS) return show_class(e, node, format, depth, object);
    if (count == 1 && k[0] == DBG_SHOW_STRUCT) {
        if (depth >= kMaxDepth) return "{...}";
        u32 members = 0;
        if (slot<cppeval::QueryStructInfoFn>(9)(e.value, node, &members) != DBG_STRUCT_INFO_OK) return "<structure>";
        std::string out = "{";
        for (u32 i = 1; i <= members; ++i) {
            cppeval::TreeNodeInfo *m = nullptr;
            char *mname = nullptr;
            if (slot<cppeval::QueryStructElementInfoFn>(12)(e.value, node, i, &m, &mname) != DBG_STRUCT_ELEMENT_OK) break;
            if (i > 1) out += ", ";
            out += std::string(mname ? mname : "?") + " = " + show(e, m, format, depth + 1);
            slot<cppeval::FreeTreeNodeInfoFn>(7)(m);
        }
        return out + "}";
    }
    int choice = pick(r.data(), count, current, format);
    // s of what is no string shows it as it is: an array's elements too.
    if (format == 's' && choice < 0) format = 0, choice = pick(r.data(), count, current, 0);
    // A character array reads as a string to its length, zeros included.
    bool offers_array = std::find(k.begin(), k.end(), DBG_SHOW_ARRAY) != k.end();
    if ((!format || format == 's') && choice >= 0 && r[choice] == DBG_REP_STRING && offers_array &&
        depth < kMaxDepth) {
        u32 n = 0, lower = 0;
        if (slot<cppeval::QueryArrayInfoFn>(10)(e.value, node, &n, &lower) == DBG_ARRAY_INFO_OK)
            return char_array(n, [&](u32 i, long long &v) {
                cppeval::TreeNodeInfo *el = nullptr;
                if (slot<cppeval::QueryArrayElementInfoFn>(13)(e.value, node, i, &el) != DBG_ARRAY_ELEMENT_OK) return false;
                char *text = nullptr;
                bool ok = slot<cppeval::FormatTreeValueFn>(18)(el, DBG_REP_DECIMAL, e.value, &text) == DBG_FORMAT_OK && text;
                if (ok) v = std::strtoll(text, nullptr, 10);
                slot<cppeval::FreeTreeNodeInfoFn>(7)(el);
                return ok;
            });
    }
    // A character pointer shows its address and the characters there.
    if ((!format || format == 's') && choice >= 0 && r[choice] == DBG_REP_STRING && !offers_array) {
        char *text = nullptr;
        std::string shown;
        if (slot<cppeval::FormatTreeValueFn>(18)(node, DBG_REP_POINTER_HEX, e.value, &text) == DBG_FORMAT_OK)
            shown = pointed_text(text);
        if (!shown.empty()) return shown;
    }
    bool expand = choice >= 0 && k[choice] == DBG_SHOW_ARRAY;
    for (u16 i = 0; !expand && format && format != 's' && i < count; ++i) expand = k[i] == DBG_SHOW_ARRAY;
    if (expand) {
        if (depth >= kMaxDepth) return "{...}";
        u32 n = 0, lower = 0;
        _TYPE_INDEX element{};
        // An array of no elements has none to show, as in C.
        if (slot<cppeval::QueryArrayInfoFn>(10)(e.value, node, &n, &lower) != DBG_ARRAY_INFO_OK)
            return !node->levels && cppdecl::zero_length_array(node->type, &element) ? "{}" : "<array>";
        Element_List out;
        for (u32 i = 1; i <= n && i <= max_elements; ++i) {
            cppeval::TreeNodeInfo *el = nullptr;
            if (slot<cppeval::QueryArrayElementInfoFn>(13)(e.value, node, i, &el) != DBG_ARRAY_ELEMENT_OK) break;
            out.add(show(e, el, format, depth + 1));
            slot<cppeval::FreeTreeNodeInfoFn>(7)(el);
        }
        return out.text(n > max_elements);
    }
    auto fmt = [&](u32 rep, char **text) { return slot<cppeval::FormatTreeValueFn>(18)(node, rep, e.value, text); };
    auto is_unsigned = [&] { return name_of(e, node).find("unsigned") != std::string::npos; };
    // Given by reference, the callbacks are wrapped without an allocation.
    std::string text = leaf(r.data(), count, current, format, choice, std::cref(fmt), std::cref(is_unsigned));
    if (evaldecl::bit_field(node)) text = declared_bits(format, text, std::cref(fmt));
    // An enumerator of a nested enumeration is a member of the enclosing
    // class ("Shape::square").
    bool enumerator = !format && !text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
    if (depth > 0 && !format && choice >= 0 && r[choice] == DBG_REP_POINTER_HEX) return with_symbol(text);
    if (enumerator) return enumeration_scope(e, node) + text;
    // A value of flags that no one enumerator names, by the flags it has.
    const _TYPE_ENTRY *rec = format || !own_record(node) ? nullptr : cppdecl::defined_record(node->type);
    return rec && rec->kind == TT_ENUM ? cppdecl::flags_or_number(rec, text, enumeration_scope(e, node)) : text;
}

// "Shape::" for a node of the enumeration Shape::Kind: the scope that
// holds its enumerators; empty for any other node.
std::string CPP_Eval_Commands::enumeration_scope(const Evaluated &e, cppeval::TreeNodeInfo *node) {
    const _TYPE_ENTRY *rec = own_record(node) ? cppdecl::defined_record(node->type) : nullptr;
    if (!rec || rec->kind != TT_ENUM) return "";
    std::string name = name_of(e, node);
    name.erase(0, cppdecl::leading_qualifiers(name).size());
    std::size_t at = name.rfind("::");
    return at == std::string::npos ? "" : name.substr(0, at + 2);
}

namespace {

// The name an expression is, as "Outer::name" without blanks, outer
// parentheses or a leading "::"; empty when the expression is no name or a
// keyword that stands for a value.
std::string name_alone(const char *expr) {
    std::string_view t = expr ? expr : "";
    // A character that no name, blank or outer parenthesis has: no name (the
    // usual answer, found without the walk below).
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("_: \t()", c)) return "";
    auto trim = [&] {
        std::size_t first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
        t = first == std::string_view::npos ? std::string_view() : t.substr(first, last - first + 1);
    };
    for (trim(); t.size() > 2 && t.front() == '(' && t.back() == ')'; trim()) t = t.substr(1, t.size() - 2);
    std::string name;
    auto after_scope = [&] { return name.size() >= 2 && name.compare(name.size() - 2, 2, "::") == 0; };
    for (std::size_t i = 0; i < t.size();) {
        if (t.compare(i, 2, "::") == 0) {
            if (after_scope()) return "";
            if (i) name += "::";
            i += 2;
        } else if (t[i] == ' ' || t[i] == '\t') {
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '_') {
            if (!name.empty() && !after_scope()) return "";
            std::size_t from = i;
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
            name.append(t.data() + from, i - from);
        } else {
            return "";
        }
    }
    if (name.empty() || after_scope()) return "";
    for (const char *keyword : {"true", "false", "this", "nullptr"})
        if (name == keyword) return "";
    return name;
}

}  // namespace

// An enumerator reads as its name, qualified by its class as the class's
// members are ("Shape::square"): typed qualified it stands as typed; typed
// alone it is the file level's when "::name" finds it, else a member of the
// class whose member function this is.
std::string CPP_Eval_Commands::enumerator_shown(const std::string &name, u32 ctx) {
    if (name.find("::") != std::string::npos) return name;
    Evaluated global, self;
    std::string ignored;
    if (evaluate(("::" + name).c_str(), ctx, global, ignored)) return name;
    // The class alone: validation reads nothing of the object.
    if (!evaluate("*this", ctx, self, ignored, true)) return name;
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *cls = nullptr;
    if (slot<cppeval::QueryResultTypeFn>(8)(self.value, self.root, &count, &kinds, &reps, &current, &cls) != DBG_RESULT_TYPE_OK)
        return name;
    std::string shown = cls && *cls ? std::string(cls) + "::" + name : name;
    std::free(cls);
    return shown;
}

bool CPP_Eval_Commands::readable_object(const Evaluated &e, std::string &error) {
    return !e.value || e.value->location != 1 || readable_at(e.value->address, error);
}

std::string CPP_Eval_Commands::print(const char *expr, u32 ctx, char format) {
    Reading reading(*this);
    Evaluated e;
    std::string error;
    if (!evaluate(expr, ctx, e, error) || !readable_object(e, error)) return error;
    std::string text = shown(e, expr, ctx, format);
    return reading.whole(error) ? text : error;
}

std::string CPP_Eval_Commands::shown(const Evaluated &e, const char *expr, u32 ctx, char format) {
    // A name whose value is a constant of an integral type is an enumerator:
    // the front end gives it the enumeration's underlying type, and it is
    // shown as an enumeration value is, by its name. (The name is looked
    // for only when the value is such a constant.)
    const cppeval::EvalResultInfo &r = *e.value;
    if (!format && r.location == 3 && r.levels == 0 && r.type_table == 0 && !r.string_literal) {
        if (std::string name = name_alone(expr); !name.empty()) {
            std::string number = show(e, e.root, 'd', 0);
            char *end = nullptr;
            std::strtoll(number.c_str(), &end, 10);
            if (!number.empty() && end && !*end) return enumerator_shown(name, ctx);
        }
    }
    // A narrow string literal in a format other than s is its array of
    // characters, its terminator the last; else its characters as a
    // character array's.
    if (r.string_literal && r.value && r.location == 3 && r.type_table == 0 && r.type_index == TB_UCHAR &&
        r.size_or_reg) {
        if (!format || format == 's') return literal_characters(r.value, r.size_or_reg);
        std::size_t n = strnlen(reinterpret_cast<const char *>(r.value), r.size_or_reg - 1) + 1;
        return literal_elements(r.value, n, format);
    }
    // A wide one the same, two bytes a character.
    if (r.string_literal && r.value && r.location == 3 && r.type_table == 0 && r.type_index == kWideChar &&
        r.size_or_reg >= 2) {
        std::size_t n = 0;
        while (n + 1 < r.size_or_reg / 2 && (r.value[2 * n] || r.value[2 * n + 1])) ++n;
        return wide_literal(r.value, n, format, [&] { return show(e, e.root, format, 0, "(" + std::string(expr) + ")."); });
    }
    return show(e, e.root, format, 0, "(" + std::string(expr) + ").");
}

namespace {

// "Q3_5Outer3Mid5Inner" as "Outer::Mid::Inner": the qualified name a
// mangled type text begins with, an enumeration's component marked "E";
// empty when it begins with none.
std::string qualified_name(const char *mangled) {
    if (!mangled || mangled[0] != 'Q' || mangled[1] < '1' || mangled[1] > '9') return "";
    int parts = mangled[1] - '0';
    const char *p = mangled + 2 + (mangled[2] == '_');
    std::string out;
    for (int i = 0; i < parts; ++i) {
        std::size_t n = 0;
        if (*p == 'E') ++p;
        if (*p < '0' || *p > '9') return "";
        while (*p >= '0' && *p <= '9' && n < 4096) n = n * 10 + static_cast<std::size_t>(*p++ - '0');
        if (n == 0 || strnlen(p, n) < n) return "";
        out += (i ? "::" : "") + std::string(p, n);
        p += n;
    }
    return out;
}

// The mangled text of what `levels` pointers lead to ("PQ2_5Shape6Extent"
// of one level as "Q2_5Shape6Extent"), past their const and volatile marks
// and its own; null when it has other marks.
const char *pointed_at(const char *mangled, int levels) {
    auto unmarked = [](const char *p) {
        while (p && (*p == 'C' || *p == 'V')) ++p;
        return p;
    };
    for (int i = 0; mangled && i < levels; ++i) mangled = *unmarked(mangled) == 'P' ? unmarked(mangled) + 1 : nullptr;
    return unmarked(mangled);
}

}  // namespace

// A type's name: an array as its element type and dimensions ("Point [2]"),
// a bit field as the integer it is declared with, a reference as "long &", a
// nested type qualified ("Outer::Mid::Inner").
std::string CPP_Eval_Commands::name_of(const Evaluated &e, cppeval::TreeNodeInfo *node) {
    u16 count = 0, current = 0;
    const u16 *kinds = nullptr, *reps = nullptr;
    std::string t = "Unknown";
    if (result_type(e, node, &count, &kinds, &reps, &current, &t) != DBG_RESULT_TYPE_OK) return "Unknown";
    // The evaluator keeps a pointer to a function as a pointer to a
    // placeholder; the result's type text names it.
    if (node == e.root) {
        std::string function = cppdecl::function_pointer_name(e.value->mangled);
        if (!function.empty()) return function;
    }
    // A pointer to a function from the debug information, by its record.
    std::string function = cppdecl::function_type_name(node->type, node->levels);
    if (!function.empty()) return function;
    std::string dims;
    if (cppeval::TreeNodeInfo *element = element_of(e, node, dims)) {
        t = name_of(e, element);
        t = t.find("(*") == std::string::npos ? t + " " + dims : cppdecl::declare(t, dims);
        slot<cppeval::FreeTreeNodeInfoFn>(7)(element);
        return t;
    }
    _TYPE_INDEX zero_element{};
    if (!node->levels && cppdecl::zero_length_array(node->type, &zero_element))
        return cppdecl::type_name(zero_element) + " [0]";
    // The evaluator names a bit field "Bit String", a reference by what it
    // refers to and a nested class by its own name.
    if (const Type_Bit_String *b = bit_field(node)) t = declared_integer(b);
    const _TYPE_ENTRY *own = own_record(node);
    std::string qualified = own && own->kind == TT_CLASS_DEF ? cppdecl::type_name(node->type)
                            : node == e.root                 ? qualified_name(pointed_at(e.value->mangled, node->levels))
                                                             : "";
    if (!qualified.empty()) t = qualified;
    if (own && own->kind == TT_REFERENCE) t += "&";
    if (node->levels) t += std::string(node->levels, '*');
    // The evaluator's types have no const or volatile; the result's type
    // text keeps them.
    return node == e.root ? cppdecl::with_qualifiers(e.value->mangled, cppdecl::spaced(t)) : cppdecl::spaced(t);
}

// A class as declared: its key word, name and bases, then its data members
// and member functions, under their access labels where the key word is
// class.
std::string CPP_Eval_Commands::class_declaration(const Evaluated &e, cppeval::TreeNodeInfo *node, const std::string &name) {
    u32 members = 0, bases = 0, ctx = 0;
    _TYPE_INDEX cls{};
    if (slot<cppeval::QueryClassInfoFn>(11)(e.value, node, &members, &bases, &ctx, &cls) != cppeval::STATUS_CLASS_INFO_OK)
        return name;
    const _TYPE_ENTRY *rec = cppdecl::defined_record(node->type);
    const Type_Class *c = rec && rec->kind == TT_CLASS ? reinterpret_cast<const Type_Class *>(rec) : nullptr;
    std::string key = c ? cppdecl::class_key(*c) : "class";
    std::string out = key + " " + name + (c ? cppdecl::bases(*c) : "") + " {\n";
    int section = -1;
    auto add = [&](std::uint8_t protection, const std::string &line) {
        if (key == "class" && protection != section)
            out += std::string("  ") + cppdecl::access_word(protection) + ":\n", section = protection;
        out += "    " + line + ";\n";
    };
    for (u32 i = 1; i <= members; ++i) {
        cppeval::TreeNodeInfo *m = nullptr;
        char *mname = nullptr;
        if (slot<cppeval::QueryClassDataMemInfoFn>(14)(e.value, node, i, &m, &mname) != cppeval::STATUS_DATA_MEMBER_OK) break;
        bool is_static = m->static_member.table || m->static_member.index;
        const _TYPE_ENTRY *entry = cppdecl::record_of(is_static ? m->static_member : m->member);
        std::uint8_t protection = entry && entry->kind == TT_CLASS_MEMBER
                                      ? reinterpret_cast<const Type_Class_Member *>(entry)->protection
                                      : std::uint8_t(cppdecl::Public);
        add(protection, (is_static ? "static " : "") + member_declaration(e, m, mname ? mname : "?"));
        slot<cppeval::FreeTreeNodeInfoFn>(7)(m);
    }
    // A blank line parts the data members from the member functions.
    bool gap = members > 0;
    for (const _TYPE_ENTRY *entry : c ? cppdecl::class_entries(*c) : std::vector<const _TYPE_ENTRY *>{}) {
        std::string f = cppdecl::member_function(entry, name);
        if (f.empty()) continue;
        if (gap) out += "\n", gap = false;
        add(reinterpret_cast<const Type_Member_Function *>(entry)->protection, f);
    }
    return out + "}";
}

// A type as ptype declares it: a class or structure with its members, an
// enumeration with its enumerators, an array as its element's declaration
// and its dimensions, anything else by its name.
std::string CPP_Eval_Commands::declared(const Evaluated &e, cppeval::TreeNodeInfo *node) {
    std::string dims;
    if (cppeval::TreeNodeInfo *element = element_of(e, node, dims)) {
        std::string t = declared(e, element);
        t = t.find("(*") == std::string::npos ? t + " " + dims : cppdecl::declare(t, dims);
        slot<cppeval::FreeTreeNodeInfoFn>(7)(element);
        return t;
    }
    std::string name = name_of(e, node);
    if (node->levels || bit_field(node)) return name;
    // A const or volatile class or enumeration has its marks before its key
    // word ("const struct Shape::Extent {...}").
    std::string marks = cppdecl::leading_qualifiers(name);
    return marks + declared_as(e, node, name.substr(marks.size()));
}

std::string CPP_Eval_Commands::declared_as(const Evaluated &e, cppeval::TreeNodeInfo *node, const std::string &name) {
    const _TYPE_ENTRY *rec = own_record(node) ? cppdecl::defined_record(node->type) : nullptr;
    if (rec && rec->kind == TT_ENUM)
        return cppdecl::enumeration(name, *reinterpret_cast<const Type_Enumeration *>(rec), enumeration_scope(e, node), true);
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    if (slot<cppeval::QueryResultTypeFn>(8)(e.value, node, &count, &kinds, &reps, &current, nullptr) != DBG_RESULT_TYPE_OK ||
        count != 1)
        return name;
    if (kinds[0] == cppeval::SHOW_CLASS) return class_declaration(e, node, name);
    u32 members = 0;
    if (kinds[0] != DBG_SHOW_STRUCT || slot<cppeval::QueryStructInfoFn>(9)(e.value, node, &members) != DBG_STRUCT_INFO_OK)
        return name;
    std::string out = (cppdecl::laid_out_as_union(rec) ? "union " : "struct ") + name + " {\n";
    for (u32 i = 1; i <= members; ++i) {
        cppeval::TreeNodeInfo *m = nullptr;
        char *mname = nullptr;
        if (slot<cppeval::QueryStructElementInfoFn>(12)(e.value, node, i, &m, &mname) != DBG_STRUCT_ELEMENT_OK) break;
        out += "    " + member_declaration(e, m, mname ? mname : "?") + ";\n";
        slot<cppeval::FreeTreeNodeInfoFn>(7)(m);
    }
    return out + "}";
}

// The innermost element of an array node (the caller frees it) and the
// array's dimensions, outermost first ("[2][3]"); null for any other node.
cppeval::TreeNodeInfo *CPP_Eval_Commands::element_of(const Evaluated &e, cppeval::TreeNodeInfo *node, std::string &dims) {
    return innermost_element(
        node, dims, kMaxDepth,
        [&](cppeval::TreeNodeInfo *at) -> u32 {
            u16 count = 0, current = 0;
            const u16 *kinds = nullptr, *reps = nullptr;
            if (result_type(e, at, &count, &kinds, &reps, &current, nullptr) != DBG_RESULT_TYPE_OK) return 0;
            bool array = false;
            for (u16 i = 0; i < count; ++i) array = array || kinds[i] == DBG_SHOW_ARRAY;
            u32 n = 0, lower = 0;
            return array && slot<cppeval::QueryArrayInfoFn>(10)(e.value, at, &n, &lower) == DBG_ARRAY_INFO_OK ? n : 0;
        },
        [&](cppeval::TreeNodeInfo *at) {
            cppeval::TreeNodeInfo *first = nullptr;
            return slot<cppeval::QueryArrayElementInfoFn>(13)(e.value, at, 1, &first) == DBG_ARRAY_ELEMENT_OK ? first : nullptr;
        },
        [&](cppeval::TreeNodeInfo *n) { slot<cppeval::FreeTreeNodeInfoFn>(7)(n); });
}

// TYPE LABEL as a member is declared: an array as its element type and the
// label with the dimensions ("Point corners[2]"), a bit field with its width.
std::string CPP_Eval_Commands::member_declaration(const Evaluated &e, cppeval::TreeNodeInfo *node, const std::string &label) {
    std::string dims;
    cppeval::TreeNodeInfo *element = element_of(e, node, dims);
    _TYPE_INDEX zero_element{};
    if (!element && !node->levels && cppdecl::zero_length_array(node->type, &zero_element))
        return cppdecl::declare(cppdecl::type_name(zero_element), label + "[0]");
    if (!element) return cppdecl::declare(name_of(e, node), label) + width_of(node);
    std::string t = cppdecl::declare(name_of(e, element), label) + dims;
    slot<cppeval::FreeTreeNodeInfoFn>(7)(element);
    return t;
}

bool CPP_Eval_Commands::print_typed(const char *expr, u32 ctx, char format, Number_Format number_format,
                                    Shown &shown) {
    Reading reading(*this);
    Evaluated e;
    if (!evaluate(expr, ctx, e, shown.text) || !readable_object(e, shown.text)) return false;
    auto show = [&](char f) { return this->shown(e, expr, ctx, f); };
    auto name = [&] { return root_name(e, expr, ctx); };
    fill(shown, format, number_format, std::cref(show), std::cref(name));
    return reading.whole(shown.text);
}

int CPP_Eval_Commands::names_this(const std::string &expr) const {
    if (this_class.empty()) return 0;
    // Asked at every print: the text without blanks is looked at in place.
    std::string t;
    t.reserve(expr.size());
    for (char c : expr)
        if (c != ' ' && c != '\t') t += c;
    auto bare = [](std::string_view s) {
        while (s.size() > 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
        return s;
    };
    std::string_view v = bare(t);
    if (v == "this") return 1;
    return v.size() > 1 && v[0] == '*' && bare(v.substr(1)) == "this" ? 2 : 0;
}

// The name of a result's type; a pointer to an array ("char (*)[8]") as the
// array's with the pointer before its dimensions, which the evaluator's own
// name of it does not tell. this is a constant pointer to its class.
std::string CPP_Eval_Commands::root_name(const Evaluated &e, const std::string &expr, u32 ctx) {
    if (int form = names_this(expr)) return this_marks + this_class + (form == 1 ? " * const" : "");
    const char *mangled = e.value->mangled;
    if (mangled && std::strcmp(mangled, "Pv") == 0) {
        std::string function = pointed_function_pointer(expr, ctx);
        if (!function.empty()) return function;
    }
    // The address of such an element ("&table[1]").
    std::size_t amp = expr.find_first_not_of(' ');
    if (mangled && std::strcmp(mangled, "PPv") == 0 && amp != std::string::npos && expr[amp] == '&') {
        std::string function = pointed_function_pointer(expr.substr(amp + 1), ctx);
        if (!function.empty()) return cppdecl::declare(function, "*");
    }
    if (e.root->levels == 1 && mangled && std::strncmp(mangled, "PA", 2) == 0 && expr.size() <= 4096) {
        Evaluated array;
        std::string ignored;
        if (evaluate(("*(" + expr + ")").c_str(), ctx, array, ignored, true)) {
            std::string t = array_pointer_name(name_of(array, array.root));
            if (!t.empty()) return t;
        }
    }
    return name_of(e, e.root);
}

// The evaluator reads a pointer to a function as one to void: an element of
// an array of such pointers ("table[1]"), or the one a pointer to it points
// at ("*pp"), is named by the type of the array or the pointer ("long
// (*)(long)"); empty for any other expression.
std::string CPP_Eval_Commands::pointed_function_pointer(const std::string &expr, u32 ctx) {
    std::size_t first = expr.find_first_not_of(' '), last = expr.find_last_not_of(' ');
    if (first == std::string::npos || last - first > 4096) return "";
    std::string t = expr.substr(first, last - first + 1), base;
    if (t.back() == ']') {
        int depth = 0;
        for (std::size_t i = t.size(); i-- > 0 && base.empty();) {
            depth += t[i] == ']' ? 1 : t[i] == '[' ? -1 : 0;
            if (depth == 0) base = i ? t.substr(0, i) : "";
            if (depth == 0 && !i) return "";
        }
    } else if (t[0] == '*') {
        base = t.substr(1);
    }
    Evaluated b;
    std::string ignored;
    if (base.empty() || !evaluate(base.c_str(), ctx, b, ignored, true)) return "";
    // "long (*[2])(long)" or "long (**)(long)": one level less.
    std::string name = name_of(b, b.root);
    std::size_t inner = name.find("(*");
    std::size_t at = inner == std::string::npos ? inner : name.find_first_not_of('*', inner + 1);
    if (at == std::string::npos) return "";
    if (name[at] == '[') {
        std::size_t close = name.find(']', at);
        if (close == std::string::npos || close + 1 >= name.size() || name[close + 1] != ')') return "";
        name.erase(at, close + 1 - at);
    } else if (at - inner > 2) {
        name.erase(inner + 1, 1);
    } else {
        return "";
    }
    return name.find("(*)(") == std::string::npos ? "" : name;
}

// fn over the type of an expression, or of a value of the type an
// expression names: a scalar's or a pointer's as 0 converted, a class's as
// an object at 0; a class's non-static member named through its class
// ("Shape::value") as that member of an object at 0. Validation alone gives
// the types, without reading the debuggee.
std::string CPP_Eval_Commands::with_type(const char *expr, u32 ctx,
                                         const std::function<std::string(const Evaluated &, const std::string &)> &fn) {
    std::string error;
    {
        Evaluated e;
        if (evaluate(expr, ctx, e, error, true)) return fn(e, expr);
    }
    std::vector<std::string> values{"(" + std::string(expr) + ")0", "*(" + std::string(expr) + "*)0"};
    std::string name = name_alone(expr);
    std::size_t scope = name.rfind("::");
    if (scope != std::string::npos) values.push_back("((" + name.substr(0, scope) + " *)0)->" + name.substr(scope + 2));
    for (const std::string &value : values) {
        Evaluated t;
        std::string ignored;
        if (evaluate(value.c_str(), ctx, t, ignored, true)) return fn(t, value);
    }
    return error;
}

// An enumerator is a constant of its enumeration's underlying type to the
// evaluator; the enumeration is the one of the unit that lists it and that
// the name's scope names: its qualifier's, this class's or an enclosing
// one's, else the file level's.
std::string CPP_Eval_Commands::enumeration_named(const char *expr, u32 ctx) {
    std::string name = name_alone(expr);
    if (name.empty() || !enumerations_listing) return "";
    std::size_t at = name.rfind("::");
    std::vector<std::string> enumerations = enumerations_listing(at == std::string::npos ? name : name.substr(at + 2));
    if (enumerations.empty()) return "";
    // A variable of the name is no enumerator: the value an enumerator has
    // is the evaluator's own constant.
    Evaluated e;
    std::string ignored;
    if (!evaluate(expr, ctx, e, ignored)) return "";
    const cppeval::EvalResultInfo &r = *e.value;
    if (r.location != 3 || r.levels || r.type_table || r.string_literal) return "";
    std::vector<std::string> scopes;
    for (std::string s = at == std::string::npos ? this_class : name.substr(0, at); !s.empty();) {
        scopes.push_back(s + "::");
        std::size_t outer = s.rfind("::");
        s = outer == std::string::npos ? "" : s.substr(0, outer);
    }
    scopes.push_back("");
    for (const std::string &scope : scopes)
        for (const std::string &enumeration : enumerations) {
            Evaluated t;
            if (!evaluate(("(" + scope + enumeration + ")0").c_str(), ctx, t, ignored, true)) continue;
            const _TYPE_ENTRY *rec = own_record(t.root) ? cppdecl::defined_record(t.root->type) : nullptr;
            if (rec && rec->kind == TT_ENUM) return scope + enumeration;
        }
    return "";
}

std::string CPP_Eval_Commands::unions_as_classes(const char *expr, u32 ctx) {
    const std::string s = expr;
    if (s.size() > 4096) return s;
    auto laid_out_as_union = [&](const std::string &name) {
        Evaluated t;
        std::string ignored;
        if (!evaluate(("*(" + name + " *)0").c_str(), ctx, t, ignored, true)) return false;
        return cppdecl::laid_out_as_union(own_record(t.root) ? cppdecl::defined_record(t.root->type) : nullptr);
    };
    std::string out;
    std::size_t from = 0;
    each_tag(s, [&](const std::string &key, std::size_t key_at, std::size_t name_at, std::size_t name_end) {
        if (key != "union" || !laid_out_as_union(s.substr(name_at, name_end - name_at))) return;
        out.append(s, from, key_at - from);
        from = name_at;
    });
    return out + s.substr(from);
}

std::string CPP_Eval_Commands::whatis(const char *expr, u32 ctx) {
    std::string enumeration = enumeration_named(expr, ctx);
    if (!enumeration.empty()) expr = enumeration.c_str();
    return with_type(expr, ctx, [&](const Evaluated &e, const std::string &text) { return root_name(e, text, ctx); });
}

// A pointer's type declares what it points at, with the pointer's marks
// after it ("class Widget {...} *").
std::string CPP_Eval_Commands::ptype(const char *expr, u32 ctx) {
    std::string enumeration = enumeration_named(expr, ctx);
    if (!enumeration.empty()) expr = enumeration.c_str();
    return with_type(expr, ctx, [&](const Evaluated &e, const std::string &text) {
        const _TYPE_ENTRY *own = own_record(e.root);
        std::string dims;
        cppeval::TreeNodeInfo *element = element_of(e, e.root, dims);
        if (element) slot<cppeval::FreeTreeNodeInfoFn>(7)(element);
        bool pointer = !element && (e.root->levels || (own && own->kind == TT_POINTER));
        int form = names_this(text);
        if (form == 2) return this_marks + declared(e, e.root);
        if (!pointer || text.size() > 4096) return declared(e, e.root);
        std::string to_array = root_name(e, text, ctx);
        if (to_array.find("(*)[") != std::string::npos) return to_array;
        std::string target = ptype(("*(" + text + ")").c_str(), ctx);
        if (target.rfind("error: ", 0) == 0 || target.find('\n') == std::string::npos) return name_of(e, e.root);
        if (form == 1) return target + " * const";
        return target + (target.back() == '*' ? "*" : " *");
    });
}

std::string CPP_Eval_Commands::set_var(const char *assignment, u32 ctx) {
    std::string target, value;
    warning.clear();
    if (!split_assignment(assignment, target, value)) return "error: expected LVALUE = VALUE";
    Evaluated e;
    std::string error;
    if (!evaluate(target.c_str(), ctx, e, error)) return error;
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *name = nullptr;
    if (slot<cppeval::QueryResultTypeFn>(8)(e.value, e.root, &count, &kinds, &reps, &current, &name) != DBG_RESULT_TYPE_OK)
        return "error: no value to set";
    std::free(name);
    if (const Type_Bit_String *field = bit_field(e.root)) value = fitted_value(field, value, ctx);
    int rep = update_rep(reps, count, current, value);
    if (rep < 0) return "error: not a valid value";
    u16 st = slot<cppeval::UpdateTreeValueFn>(19)(ctx, e.value, e.root, static_cast<u32>(rep), value.c_str());
    return st == DBG_UPDATE_OK ? "" : failure(st);
}

// A class object of the result, or the one a pointer result points at.
bool CPP_Eval_Commands::readable(const char *expr, u32 ctx) {
    cppeval::ExprIntRep *form = nullptr;
    if (!table_ || !table_[0] || !table_[2]) return false;
    bool built = slot<cppeval::BuildExprIntRepFn>(0)(expr, ctx, &form) == DBG_BUILD_OK && form;
    if (form) slot<cppeval::FreeExprIntRepFn>(2)(form);
    return built;
}

bool CPP_Eval_Commands::object_of(const char *expr, u32 ctx, u32 *address, _TYPE_INDEX *type) {
    Evaluated e;
    std::string error;
    if (!evaluate(expr, ctx, e, error)) return false;
    const cppeval::EvalResultInfo &r = *e.value;
    if (r.levels == 1 && r.value) {
        Evaluated d;
        std::string text = std::string("*(") + expr + ")";
        if (!evaluate(text.c_str(), ctx, d, error) || d.value->levels != 0) return false;
        return object_of(text.c_str(), ctx, address, type);
    }
    if (r.levels != 0 || r.location != 1 || !r.type_table) return false;
    u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    if (slot<cppeval::QueryResultTypeFn>(8)(e.value, e.root, &count, &kinds, &reps, &current, nullptr) != DBG_RESULT_TYPE_OK ||
        count != 1 || (kinds[0] != cppeval::SHOW_CLASS && kinds[0] != DBG_SHOW_STRUCT))
        return false;
    *address = r.address;
    *type = _TYPE_INDEX{reinterpret_cast<RDR_Debug_Type_Table *>(static_cast<std::uintptr_t>(r.type_table)),
                        r.type_index};
    return true;
}
