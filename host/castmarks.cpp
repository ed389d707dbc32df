// The const and volatile marks of a cast typed in a C expression, which the
// C evaluator's cast records do not carry.
#include "castmarks.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "quoted.hpp"

std::string cast_marks(const char *expr) {
    // Most expressions name neither mark: the text is looked at in place,
    // not copied for it.
    std::string_view text = expr ? expr : "";
    if (text.find("const") == text.npos && text.find("volatile") == text.npos) return "";
    std::string t = expr;
    if (t.size() > 4096) return "";
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Outer parentheses, and indirections that each take a pointer level
    // off the cast's type ("*(const int *)p" is a const int).
    std::size_t through = 0;
    for (;;) {
        std::size_t first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
        if (first == std::string::npos) return "";
        t = t.substr(first, last - first + 1);
        if (t[0] == '*') {
            t.erase(0, 1), ++through;
            continue;
        }
        if (t[0] != '(' || bracket_close(t, 0) + 1 != t.size()) break;
        t = t.substr(1, t.size() - 2);
    }
    std::size_t close = t[0] == '(' ? bracket_close(t, 0) : std::string::npos;
    if (close == std::string::npos) return "";
    std::string type = t.substr(1, close - 1);
    if (type.find_first_of("()[]\"'") != std::string::npos) return "";
    // The operand binds as tightly as the cast: unary operators and casts,
    // then a primary expression and its postfix operators.
    auto unary = [&](std::size_t i) {
        while (i < t.size() && std::strchr(" \t&*-+!~", t[i])) ++i;
        return i;
    };
    auto type_like = [&](std::size_t open, std::size_t end) {
        for (std::size_t k = open + 1; k < end; ++k)
            if (!word(t[k]) && !std::strchr(" \t*", t[k])) return false;
        return true;
    };
    std::size_t i = unary(close + 1);
    while (i < t.size()) {
        if (t[i] == '(' || t[i] == '[' || opens_literal(t[i])) {
            std::size_t end = t[i] == '(' || t[i] == '[' ? bracket_close(t, i) : literal_close(t, i);
            if (end == std::string::npos) return "";
            i = t[i] == '(' && type_like(i, end) ? unary(end + 1) : end + 1;
        } else if (word(t[i]) || t[i] == ' ' || t[i] == '\t' || t[i] == '.') {
            ++i;
        } else if (t.compare(i, 2, "->") == 0) {
            i += 2;
        } else {
            return "";
        }
    }
    // The marks of the base, then of each pointer level, innermost first.
    std::vector<std::string> levels(1);
    bool marked = false;
    for (std::size_t at = 0; at < type.size();) {
        if (type[at] == '*') {
            levels.emplace_back();
            ++at;
            continue;
        }
        if (!word(type[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < type.size() && word(type[end])) ++end;
        std::string w = type.substr(at, end - at);
        char mark = w == "const" ? 'C' : w == "volatile" ? 'V' : 0;
        if (mark && levels.back().find(mark) == std::string::npos) levels.back() += mark, marked = true;
        at = end;
    }
    if (!marked) return "";
    auto ordered = [](std::string m) {
        std::sort(m.begin(), m.end());
        return m;
    };
    if (through >= levels.size()) return "";
    levels.resize(levels.size() - through);
    std::string out;
    for (std::size_t k = levels.size(); k-- > 1;) out += ordered(levels[k]) + "P";
    return out + ordered(levels[0]) + "i";
}
