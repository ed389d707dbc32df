/*
 * Turns the type records of the debug information into C++ text: type names, declarators,
 * enumerations and member function signatures. A type index is resolved by record_of to a raw
 * record, and the record's kind decides which structure it is cast to before its fields are read.
 * Names are built by recursion: name_of follows pointers, references and nested definitions, and
 * for pointers to functions it goes through function_type_name and procedure, which come back to
 * it for the result and the parameters. What cannot be named travels upward as "?" or as an empty
 * string, on which callers choose another form. Record chains and lists are walked under fixed
 * limits, since they may loop.
 */
#include "cppdecl.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "evaldecl.hpp"
#include "rdrfmt.hpp"
#include "rt/demangle.hpp"

namespace cppdecl {

namespace {

// Type records lead to each other; hostile debug information may loop.
constexpr int kMaxSteps = 16;

const char *text_or(const char *text, const char *other) { return text && *text ? text : other; }

// "(int,char*)" as "(int, char *)"; "()" as "(void)".
std::string parameters(const std::string &list) {
    if (list.empty()) return "(void)";
    std::string out, part;
    // Depth inside brackets: only a comma at depth 0 parts two parameters. In
    // "int(*)(int,int),long" the first comma is met at depth 1 and kept, so the parts are
    // "int(*)(int,int)" and "long".
    int nest = 0;
    auto flush = [&] {
        size_t first = part.find_first_not_of(' ');
        out += (out.empty() ? "" : ", ") + spaced(first == std::string::npos ? "" : part.substr(first));
        part.clear();
    };
    for (char c : list) {
        if (c == '(' || c == '<' || c == '[') ++nest;
        if (c == ')' || c == '>' || c == ']') --nest;
        if (c == ',' && nest == 0) flush();
        else part += c;
    }
    // No comma follows the last parameter, so it is added here.
    flush();
    return "(" + out + ")";
}

// The evaluators' names of the built-in types.
const char *builtin(std::uint32_t code) {
    // An empty text from builtin_integer means the code is no integer type; the floating types are
    // told apart below.
    if (*evaldecl::builtin_integer(code)) return evaldecl::builtin_integer(code);
    return code == TB_FLOAT ? "float" : code == TB_DOUBLE ? "double" : code == TB_LDOUBLE ? "long double" : "?";
}

// depth counts the records followed so far; past kMaxSteps the name becomes "?", which ends a
// chain that loops. procedure treats a "?" anywhere in its text as a failure.
std::string name_of(const _TYPE_INDEX &type, int depth) {
    if (depth > kMaxSteps) return "?";
    if (!type.table) {
        // Without a table the index is itself the type: the bits outside the pointer mode mask
        // give the base, and a mode that is not zero makes it a pointer to that base, written with
        // one star whatever the mode.
        std::string base = builtin(type.index & ~TB_POINTER_MODE_MASK);
        return type.index & TB_POINTER_MODE_MASK ? base + " *" : base;
    }
    const _TYPE_ENTRY *e = record_of(type);
    if (!e) return "?";
    switch (e->kind) {
        case TT_CLASS: {
            auto *c = reinterpret_cast<const Type_Class *>(e);
            return text_or(c->demangled_name, text_or(c->name, "?"));
        }
        case TT_CLASS_DEF: {
            // The readers qualify nested classes; a nested enumeration is
            // qualified here.
            auto *d = reinterpret_cast<const Type_Class_Def *>(e);
            if (d->qualified_name) return d->qualified_name;
            std::string inner = name_of(d->defined_type, depth + 1);
            return d->enclosing_class.table ? name_of(d->enclosing_class, depth + 1) + "::" + inner : inner;
        }
        case TT_STRUCTURE: return text_or(reinterpret_cast<const Type_Structure *>(e)->name, "?");
        case TT_ENUM: return text_or(reinterpret_cast<const Type_Enumeration *>(e)->name, "?");
        case TT_TYPEDEF: return text_or(reinterpret_cast<const Type_Typedef *>(e)->name, "?");
        case TT_POINTER: {
            // A pointer to a function is declared around it: "long (*)(long)".
            std::string function = depth < kMaxSteps ? function_type_name(type) : "";
            // Empty when the chain of pointers does not end in a procedure, or when a part of that
            // procedure has no name; the pointer is then named by its target and a star.
            if (!function.empty()) return function;
            return spaced(name_of(reinterpret_cast<const Type_Pointer *>(e)->target, depth + 1) + "*");
        }
        case TT_REFERENCE: return spaced(name_of(reinterpret_cast<const Type_Reference *>(e)->target, depth + 1) + "&");
        default: return "?";
    }
}

}  // namespace

std::string spaced(std::string t) {
    size_t end = t.find_last_not_of("*& ");
    if (end == std::string::npos || end + 1 == t.size()) return t;
    // Blanks between the marks are dropped, so "long * *" gives "long **" and a text already
    // spaced comes out unchanged. name_of relies on this, since it adds a mark and calls this
    // again at each level.
    std::string marks;
    for (size_t i = end + 1; i < t.size(); ++i)
        if (t[i] != ' ') marks += t[i];
    return t.substr(0, end + 1) + " " + marks;
}

std::string with_qualifiers(const char *mangled, const std::string &name) {
    // A quick way out for texts without marks. A C or V inside a class name passes too, as in
    // "5Color"; the walk below then stops at the digit with no marks collected, and the name is
    // rebuilt as it was.
    if (!mangled || !std::strpbrk(mangled, "CV")) return name;
    // The marks of each pointer or reference level, outermost first, and
    // those of what the last one leads to.
    std::vector<std::pair<char, std::string>> levels;
    std::string marks;
    auto mark = [&](const char *word) { marks += marks.empty() ? word : std::string(" ") + word; };
    // In the mangled text the marks of a level stand before its letter, so they gather in marks
    // and are stored when the letter comes; what is left at the end belongs to the base. "PCPi"
    // gives the levels (*, none) and (*, const), and a base without marks.
    const char *p = mangled;
    for (std::size_t n = 0; *p && n < 4096; ++n) {
        if (*p == 'C') mark("const"), ++p;
        else if (*p == 'V') mark("volatile"), ++p;
        else if (*p == 'P' || *p == 'R') levels.emplace_back(*p == 'P' ? '*' : '&', marks), marks.clear(), ++p;
        else if (*p == 'O' && p[1] == 'P') levels.emplace_back('*', marks), marks.clear(), p += 2;
        else break;
    }
    // The base's own marks may follow its sign ("CUVc").
    if (*p == 'S' || *p == 'U') ++p;
    if (*p == 'V') mark("volatile"), ++p;
    // The base must be a name with a length, or a letter other than these four. For the others,
    // such as the A of an array or the F of a function, the name is returned untouched, since it
    // need not be a base followed by stars.
    bool simple = std::isalpha(static_cast<unsigned char>(*p)) ? std::strchr("AFMX", *p) == nullptr
                                                               : std::isdigit(static_cast<unsigned char>(*p)) != 0;
    std::size_t end = name.find_last_not_of("*& ");
    if (!simple || end == std::string::npos) return name;
    std::size_t stars = 0;
    for (std::size_t i = end + 1; i < name.size(); ++i) stars += name[i] != ' ';
    // Marks can be placed only when the name shows exactly as many stars and ampersands as the
    // text has levels; otherwise it is left alone rather than marked at the wrong level.
    if (stars != levels.size()) return name;
    std::string out = (marks.empty() ? "" : marks + " ") + name.substr(0, end + 1);
    // C++ writes the innermost level first, the reverse of the mangled order. For "PCPi" and "long
    // **" the text grows from "long" to "long * const" and then to "long * const *".
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        out += out.back() == '*' || out.back() == '&' ? std::string(1, level->first) : std::string(" ") + level->first;
        if (!level->second.empty()) out += " " + level->second;
    }
    return out;
}

bool zero_length_array(const _TYPE_INDEX &type, _TYPE_INDEX *element) {
    const _TYPE_ENTRY *e = type.table ? record_of(type) : nullptr;
    // element is written only when the answer is true; after false it holds what the caller put
    // there.
    if (!e || e->kind != TT_ARRAY || reinterpret_cast<const Type_Array *>(e)->size != 0) return false;
    *element = reinterpret_cast<const Type_Array *>(e)->element_type;
    return true;
}

std::string leading_qualifiers(const std::string &name) {
    std::size_t at = 0;
    // Repeats until neither word matches, so both orders are taken: "volatile const Shape" gives
    // "volatile const ". The blank in each word keeps a name such as "constant" from matching, and
    // a word with nothing after it is not counted.
    for (bool more = true; more;) {
        more = false;
        for (const char *word : {"const ", "volatile "})
            if (name.compare(at, std::strlen(word), word) == 0 && name.size() > at + std::strlen(word))
                at += std::strlen(word), more = true;
    }
    return name.substr(0, at);
}

std::string function_pointer_name(const char *mangled) {
    if (!mangled || std::strlen(mangled) > 4096) return "";
    const char *p = mangled;
    while (*p == 'P' || *p == 'A' || (*p >= '0' && *p <= '9') || *p == '_') ++p;
    // At least one pointer or array must come before the F, so a bare function type "Fi_i" gives
    // nothing, and so does a text with const or volatile marks before the F.
    if (p == mangled || *p != 'F') return "";
    // The demangler reads the type as the one parameter of a function "x".
    std::string name = "x__F" + std::string(mangled);
    char *rest = nullptr;
    std::unique_ptr<DemangledName> d(Demangle(name.c_str(), rest, DemangleParameters));
    std::string t = d && d->text() ? d->text() : "";
    // Accepted only when the whole text was read and came back as "x(...)". Taking off the two
    // characters in front and the one behind turns "x(int(*)(int))" into "int(*)(int)".
    if (t.size() < 4 || t.compare(0, 2, "x(") != 0 || t.back() != ')' || (rest && *rest)) return "";
    t = t.substr(2, t.size() - 3);
    // "int(*)(const int&,char*)" as "int (*)(const int &, char *)", an
    // empty parameter list as "(void)".
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        char before = out.empty() ? ' ' : out.back();
        // A blank goes before an opening parenthesis, star or ampersand only after a name or a
        // closing angle bracket, so the star in "(*" and the second of two stars stay joined to
        // what precedes them.
        bool word = std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '>';
        if ((c == '(' || c == '*' || c == '&') && word) out += ' ';
        // Only the opening half is written here; the closing parenthesis is copied in the next
        // round, making "(void)".
        if (c == '(' && before == ')' && i + 1 < t.size() && t[i + 1] == ')') {
            out += "(void";
            continue;
        }
        out += c;
        if (c == ',') out += ' ';
    }
    return out;
}

std::string declare(const std::string &type, const std::string &label) {
    size_t inner = type.find("(*");
    // The label goes inside the parentheses when only stars stand between "(*" and ")". For "long
    // (*)(long)" and "fn", inner is 5 and after is 7, which gives "long (*fn)(long)".
    if (inner != std::string::npos && !label.empty() && type.back() != '*' && type.back() != '&') {
        size_t after = type.find_first_not_of('*', inner + 1);
        if (after != std::string::npos && type[after] == ')') return type.substr(0, after) + label + type.substr(after);
    }
    // With an empty label a type that does not end in a mark keeps a blank at its end: "long"
    // gives "long ", while "char *" stays as it is. procedure and member_function rely on this
    // when they append the next part directly.
    return type + (!type.empty() && (type.back() == '*' || type.back() == '&') ? "" : " ") + label;
}

std::vector<_TYPE_INDEX> parameter_types(const Type_Procedure &p) {
    std::vector<_TYPE_INDEX> out;
    // The limit also ends a list whose nodes lead back to themselves. A list that cannot be read,
    // or is of another kind, gives no types.
    constexpr std::size_t kMostParameters = 256;
    const _TYPE_ENTRY *list = record_of(p.parameter_list);
    auto *l = list && list->kind == TT_LIST ? reinterpret_cast<const Type_List *>(list) : nullptr;
    if (l && l->sub_kind == TL_TYPES)
        for (auto *n = static_cast<const List_Node_Type *>(l->first); n && out.size() < kMostParameters; n = n->next)
            out.push_back(n->type);
    else if (l && l->sub_kind == TL_FLAGGED_TYPES)
        for (auto *n = static_cast<const List_Node_Flagged_Type *>(l->first); n && out.size() < kMostParameters;
             n = n->next)
            out.push_back(n->type);
    return out;
}

std::string procedure(const _TYPE_INDEX &type, const std::string &declarator,
                      const std::function<std::string(const _TYPE_INDEX &, std::size_t)> &name) {
    const _TYPE_ENTRY *e = record_of(type);
    if (!is_procedure(e)) return "";
    // A parameter or the result may be a pointer to a procedure, named by
    // this again: records that lead back to themselves end here.
    static thread_local int nesting = 0;
    // Counted by an object so that each return below undoes it. The depth in name_of does not help
    // here, because type_name starts again at 0 for every parameter and result; this count is what
    // bounds a loop through a function type.
    struct Nested {
        Nested() { ++nesting; }
        ~Nested() { --nesting; }
    } nested;
    if (nesting > kMaxSteps) return "";
    auto *p = reinterpret_cast<const Type_Procedure *>(e);
    std::string params;
    std::vector<_TYPE_INDEX> types = parameter_types(*p);
    for (std::size_t i = 0; i < types.size(); ++i)
        params += (i ? ", " : "") + (name ? name(types[i], i) : type_name(types[i]));
    std::string result = type_name(p->return_type);
    std::string out = declare(result, declarator) + "(" + (params.empty() ? "void" : params) + ")";
    // One part without a name makes the whole text empty, so that callers can fall back instead of
    // showing a declaration with a hole in it.
    return out.find('?') == std::string::npos ? out : "";
}

std::string function_type_name(const _TYPE_INDEX &type, unsigned levels) {
    _TYPE_INDEX t = type;
    for (int step = 0; step < kMaxSteps; ++step) {
        const _TYPE_ENTRY *e = record_of(t);
        if (!e) return "";
        // Each pointer passed adds one to levels, on top of those the caller asked for. A pointer
        // to a pointer to a procedure arrives here with 2 and reads "long (**)(long)"; a procedure
        // itself arrives with 0 and reads "long (long)". A chain that ends in a built-in type has
        // no record and has already returned empty.
        if (e->kind != TT_POINTER) {
            if (levels > static_cast<unsigned>(kMaxSteps)) return "";
            return procedure(t, levels ? "(" + std::string(levels, '*') + ")" : "");
        }
        t = reinterpret_cast<const Type_Pointer *>(e)->target;
        ++levels;
    }
    return "";
}

const char *access_word(std::uint8_t protection) {
    // Any value other than Public and Protected reads as private.
    return protection == Public ? "public" : protection == Protected ? "protected" : "private";
}

bool is_procedure(const _TYPE_ENTRY *e) { return e && (e->kind == TT_PROC || e->kind == TT_PROC2 || e->kind == TT_PROC3); }

const _TYPE_ENTRY *record_of(const _TYPE_INDEX &type) {
    RDR_Debug_Type *d = type.table ? type.table->get_type(type.index) : nullptr;
    return d ? d->type_entry() : nullptr;
}

const _TYPE_ENTRY *defined_record(const _TYPE_INDEX &type) {
    const _TYPE_ENTRY *e = record_of(type);
    for (int step = 0; e && e->kind == TT_CLASS_DEF && step < kMaxSteps; ++step)
        e = record_of(reinterpret_cast<const Type_Class_Def *>(e)->defined_type);
    // A chain still at a nested definition after the last step gives null, so callers never
    // receive a TT_CLASS_DEF record.
    return e && e->kind == TT_CLASS_DEF ? nullptr : e;
}

_TYPE_INDEX function_type_of(const _SYMBOL_ENTRY *e) {
    // Any symbol that is no member function is read as a procedure symbol, so callers must pass a
    // non-null entry of a function. When the member-function record cannot be read, the index is
    // returned as found.
    if (e->kind != ST_MEMBER_FUNCTION) return reinterpret_cast<const Symbol_Procedure *>(e)->type;
    _TYPE_INDEX t = reinterpret_cast<const Symbol_Member_Function *>(e)->function_type;
    const _TYPE_ENTRY *m = record_of(t);
    return m && m->kind == TT_MEMBER_FUNCTION ? reinterpret_cast<const Type_Member_Function *>(m)->function_type : t;
}

std::string type_name(const _TYPE_INDEX &type) { return name_of(type, 0); }

std::string enumeration(const std::string &name, const Type_Enumeration &e, const std::string &scope, bool holder_shown) {
    // C++ names the integer type that holds its values after its name.
    std::string holder = holder_shown ? type_name(e.element_type) : "";
    std::string out = "enum " + name + (holder.empty() || holder == "?" ? "" : " : " + holder) + " {";
    const _TYPE_ENTRY *list = record_of(e.enumerator_list);
    auto *l = list && list->kind == TT_LIST ? reinterpret_cast<const Type_List *>(list) : nullptr;
    // The value an enumerator gets when none is written. For values 0, 5, 6 and -2 it is 0, 5, 6
    // and 7 at each comparison, so only the second and the last show their value.
    long long next = 0;
    int count = 0;
    for (auto *n = l && l->sub_kind == TL_NAMES_VALUES ? static_cast<const List_Node_Named *>(l->first) : nullptr;
         n && count < 4096; n = n->next, ++count) {
        // The sign byte is 0 for a negative value.
        long long value = n->sign ? static_cast<long long>(n->value) : static_cast<std::int32_t>(n->value);
        out += std::string(count ? ", " : "") + scope + text_or(n->name, "?");
        if (value != next) out += " = " + std::to_string(value);
        next = value + 1;
    }
    return out + "}";
}

std::string flag_enumerators(const Type_Enumeration &e, std::uint32_t value, const std::string &scope) {
    const _TYPE_ENTRY *list = record_of(e.enumerator_list);
    auto *l = list && list->kind == TT_LIST ? reinterpret_cast<const Type_List *>(list) : nullptr;
    auto *first = l && l->sub_kind == TL_NAMES_VALUES ? static_cast<const List_Node_Named *>(l->first) : nullptr;
    // Flags: no enumerator negative (the sign byte is 0 for one), none of
    // more than one bit; two may name the same bit, the first is shown.
    int count = 0;
    // A number and the one below it share no bit only when it is 0 or has a single bit: 4 and 3
    // give 0, while 6 and 5 give 4, which makes this no enumeration of flags.
    for (auto *n = first; n && count < 4096; n = n->next, ++count)
        if (!n->sign || (n->value & (n->value - 1))) return "";
    // A list that reached the limit is refused because the walk below has no limit of its own: it
    // is entered only for a list known to end.
    if (!first || count >= 4096 || value == 0) return "";
    std::string out;
    for (auto *n = first; n; n = n->next)
        if (n->value && (value & n->value) == n->value) {
            out += (out.empty() ? "(" : " | ") + scope + text_or(n->name, "?");
            // Each bit is removed once named, so a second enumerator of the same bit no longer
            // matches, and what remains has no name. With red = 1 and blue = 2, the value 11 gives
            // "(red | blue | unknown: 0x8)".
            value &= ~n->value;
        }
    if (value) {
        char rest[16];
        std::snprintf(rest, sizeof rest, "0x%x", static_cast<unsigned>(value));
        out += (out.empty() ? "(unknown: " : " | unknown: ") + std::string(rest);
    }
    return out + ")";
}

std::string flags_or_number(const _TYPE_ENTRY *rec, const std::string &text, const std::string &scope) {
    if (!rec || rec->kind != TT_ENUM || text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return text;
    char *end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number; an enumerator's name or a number with something after it is
    // returned as it came.
    if (!end || end == text.c_str() || *end) return text;
    // A negative number is taken by its 32-bit pattern, so "-2147483648" is looked up as the top
    // bit alone.
    std::string flags = flag_enumerators(*reinterpret_cast<const Type_Enumeration *>(rec), static_cast<std::uint32_t>(value), scope);
    return flags.empty() ? text : flags;
}

std::vector<const _TYPE_ENTRY *> class_entries(const Type_Class &c) {
    std::vector<const _TYPE_ENTRY *> out;
    const _TYPE_ENTRY *list = record_of(c.member_list);
    if (!list || list->kind != TT_LIST) return out;
    auto *l = reinterpret_cast<const Type_List *>(list);
    if (l->sub_kind != TL_TYPES) return out;
    // Entries whose record cannot be read are left out, so a place in the result need not be the
    // place in the list. The entries are of mixed kinds, and callers must check the kind before a
    // cast.
    for (auto *n = static_cast<const List_Node_Type *>(l->first); n && out.size() < 65536; n = n->next)
        if (const _TYPE_ENTRY *e = record_of(n->type)) out.push_back(e);
    return out;
}

bool laid_out_as_union(const _TYPE_ENTRY *record) {
    constexpr int kMostMembers = 65536;
    int members = 0;
    auto bits = [](const _TYPE_INDEX &type) {
        const _TYPE_ENTRY *e = record_of(type);
        return e && e->kind == TT_BIT_STRING;
    };
    // Members of no size (an array of no elements, an empty aggregate) lie at
    // the offset of what follows in a structure too: only members that take
    // room tell a union.
    auto takes_room = [](const _TYPE_INDEX &type) {
        const _TYPE_ENTRY *e = record_of(type);
        // Built-in types have no record, and they take room.
        if (!e) return true;
        switch (e->kind) {
        case TT_ARRAY: return reinterpret_cast<const Type_Array *>(e)->size != 0;
        case TT_STRUCTURE: return reinterpret_cast<const Type_Structure *>(e)->size != 0;
        case TT_CLASS: return reinterpret_cast<const Type_Class *>(e)->size != 0;
        default: return true;
        }
    };
    if (record && record->kind == TT_STRUCTURE) {
        auto *r = reinterpret_cast<const Type_Structure *>(record);
        const _TYPE_ENTRY *names = record_of(r->name_list), *types = record_of(r->type_list);
        if (!names || names->kind != TT_LIST || !types || types->kind != TT_LIST) return false;
        auto *n = static_cast<const List_Node_Named *>(reinterpret_cast<const Type_List *>(names)->first);
        auto *t = static_cast<const List_Node_Type *>(reinterpret_cast<const Type_List *>(types)->first);
        // The nodes cast above are followed only after this check, since the sub-kind tells their
        // real layout.
        if (reinterpret_cast<const Type_List *>(names)->sub_kind != TL_NAMES_OFFSETS ||
            reinterpret_cast<const Type_List *>(types)->sub_kind != TL_TYPES)
            return false;
        // Names with offsets and types are two lists in step, one node of each for a member. Here
        // value is the member's offset, so two integers at 0 and 4 end the walk at the second with
        // false.
        for (int listed = 0; n && t && listed < kMostMembers; n = n->next, t = t->next, ++listed) {
            if (n->value != 0 || bits(t->type)) return false;
            members += takes_room(t->type);
        }
        // One member at offset 0 looks the same in a structure and in a union, so it takes two
        // with room to tell.
        return members >= 2;
    }
    if (!record || record->kind != TT_CLASS) return false;
    for (const _TYPE_ENTRY *e : class_entries(*reinterpret_cast<const Type_Class *>(record))) {
        if (e->kind == TT_BASE_CLASS) return false;
        if (e->kind != TT_CLASS_MEMBER) continue;
        auto *m = reinterpret_cast<const Type_Class_Member *>(e);
        // Flag 0x01: a static member, which has no offset in the object.
        if (m->flags & 0x01) continue;
        if (m->offset != 0 || bits(m->member_type)) return false;
        members += takes_room(m->member_type);
    }
    return members >= 2;
}

const char *class_key(const Type_Class &c) {
    if (laid_out_as_union(reinterpret_cast<const _TYPE_ENTRY *>(&c))) return "union";
    for (const _TYPE_ENTRY *e : class_entries(c)) {
        // Entries of other kinds keep Public and so never decide the key word.
        std::uint8_t p = Public;
        if (e->kind == TT_CLASS_MEMBER) p = reinterpret_cast<const Type_Class_Member *>(e)->protection;
        if (e->kind == TT_BASE_CLASS) p = reinterpret_cast<const Type_Base_Class *>(e)->protection;
        if (e->kind == TT_MEMBER_FUNCTION) p = reinterpret_cast<const Type_Member_Function *>(e)->protection;
        if (p != Public) return "class";
    }
    return "struct";
}

std::string bases(const Type_Class &c) {
    std::string out;
    for (const _TYPE_ENTRY *e : class_entries(c)) {
        if (e->kind != TT_BASE_CLASS) continue;
        auto *b = reinterpret_cast<const Type_Base_Class *>(e);
        // Flag 0x1: a virtual base; an object-model base (0x2) is none.
        out += std::string(out.empty() ? " : " : ", ") + access_word(b->protection) + " " +
               (b->flags & 0x1 ? "virtual " : "") + type_name(b->class_type);
    }
    return out;
}

std::string member_function(const _TYPE_ENTRY *entry, const std::string &class_name) {
    if (!entry || entry->kind != TT_MEMBER_FUNCTION) return "";
    auto *f = reinterpret_cast<const Type_Member_Function *>(entry);
    // These values stand when the mangled name is absent or does not demangle as a member
    // function; the empty list then reads "(void)".
    std::string name = text_or(f->demangled_base_name, text_or(f->name, "?")), params = "()";
    bool is_const = false;
    char *rest = nullptr;
    std::unique_ptr<DemangledName> d(
        f->name ? Demangle(f->name, rest, DemangleParameters | DemangleQualifiers) : nullptr);
    if (d && d->kind() == DemangledName::MemberFunction) {
        name = d->unqualified();
        std::string text = d->text();
        // The list ends at the last closing parenthesis, so a const after it stays out of params
        // and is asked of the demangled name instead.
        size_t open = text.find('(', name.size()), close = text.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open)
            params = text.substr(open, close - open + 1);
        is_const = d->is_const();
    }
    // The last part of the class name, "Mid" for "Outer::Mid", which is the name a constructor
    // bears. Constructors and destructors are shown without a result type.
    std::string simple = class_name.substr(class_name.rfind(':') == std::string::npos ? 0 : class_name.rfind(':') + 1);
    bool structor = name == simple || (!name.empty() && name[0] == '~');
    const _TYPE_ENTRY *type = record_of(f->function_type);
    std::string result;
    if (!structor && is_procedure(type))
        result = declare(type_name(reinterpret_cast<const Type_Procedure *>(type)->return_type), "");
    // Flag 0x1: a static member function; 0x10: one with a virtual-table slot.
    // A destructor takes nothing: "~Shape()".
    std::string list = name[0] == '~' ? "()" : parameters(params.substr(1, params.size() - 2));
    // result ends in a blank or a pointer or reference mark, or is empty, so the name can follow
    // directly: "static " and "long " and "count" and "(void)" give "static long count(void)".
    std::string out =
        std::string(f->flags & 0x01 ? "static " : "") + (f->flags & 0x10 ? "virtual " : "") + result + name + list;
    return is_const ? out + " const" : out;
}

}  // namespace cppdecl
