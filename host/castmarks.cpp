// The const and volatile marks of a cast typed in a C expression, which the
// C evaluator's cast records do not carry, and of the forms that keep them:
// a pointer stepped by numbers, indirection, subscripts, address-of and the
// members of a marked structure.
#include "castmarks.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "quoted.hpp"

namespace {

// Deeper nesting than this is left unmarked rather than followed.
constexpr int kMaxDepth = 64;

bool word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trimmed(const std::string &t) {
    std::size_t first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
    return first == std::string::npos ? "" : t.substr(first, last - first + 1);
}

// The marks with the outermost pointer level taken off ("PCi" to "Ci");
// empty when there is no level to take.
std::string dropped(const std::string &m) {
    std::size_t p = m.find('P');
    return p == std::string::npos ? "" : m.substr(p + 1);
}

// The marks of what a member of a structure with marks m holds: the
// structure's own, which its members share; empty when m is a pointer's.
std::string member(const std::string &m) { return m.find('P') == std::string::npos ? m : ""; }

// The marks of a cast's type name, each pointer level outermost first, then
// the base; empty when it has none.
std::string type_marks(const std::string &type) {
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
    std::string out;
    for (std::size_t k = levels.size(); k-- > 1;) {
        std::sort(levels[k].begin(), levels[k].end());
        out += levels[k] + "P";
    }
    std::sort(levels[0].begin(), levels[0].end());
    return out + levels[0] + "i";
}

// Whether t from i on is an operand a cast takes whole: unary operators and
// casts, then a primary expression and its postfix operators.
bool cast_operand(const std::string &t, std::size_t i) {
    auto unary = [&](std::size_t k) {
        while (k < t.size() && std::strchr(" \t&*-+!~", t[k])) ++k;
        return k;
    };
    auto type_like = [&](std::size_t open, std::size_t end) {
        for (std::size_t k = open + 1; k < end; ++k)
            if (!word(t[k]) && !std::strchr(" \t*", t[k])) return false;
        return true;
    };
    i = unary(i);
    while (i < t.size()) {
        if (t[i] == '(' || t[i] == '[' || opens_literal(t[i])) {
            std::size_t end = t[i] == '(' || t[i] == '[' ? bracket_close(t, i) : literal_close(t, i);
            if (end == std::string::npos) return false;
            i = t[i] == '(' && type_like(i, end) ? unary(end + 1) : end + 1;
        } else if (word(t[i]) || t[i] == ' ' || t[i] == '\t' || t[i] == '.') {
            ++i;
        } else if (t.compare(i, 2, "->") == 0) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the text in a cast's brackets reads as a type name: words, blanks
// and stars, with a star or a word of C's types among them.
bool type_name(const std::string &t) {
    bool typed = false;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '*') typed = true;
        if (!word(t[i])) {
            if (!std::strchr(" \t*", t[i])) return false;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < t.size() && word(t[end])) ++end;
        std::string w = t.substr(i, end - i);
        for (const char *k : {"const", "volatile", "char", "short", "int", "long", "signed", "unsigned", "float",
                              "double", "void", "struct", "union", "enum"})
            typed = typed || w == k;
        i = end;
    }
    return typed;
}

std::string expression_marks(const std::string &t, int depth);

// The marks of one term of a sum: a cast, indirections and address-of
// before it, a bracketed expression and its subscripts and members.
std::string term_marks(const std::string &text, int depth) {
    std::string t = trimmed(text);
    if (t.empty() || depth > kMaxDepth) return "";
    if (t[0] == '*') return dropped(term_marks(t.substr(1), depth + 1));
    if (t[0] == '&' && t.compare(0, 2, "&&") != 0) {
        std::string m = term_marks(t.substr(1), depth + 1);
        return m.empty() ? "" : "P" + m;
    }
    if (t[0] != '(') return "";
    std::size_t close = bracket_close(t, 0);
    if (close == std::string::npos) return "";
    std::string inner = t.substr(1, close - 1);
    std::size_t next = t.find_first_not_of(" \t", close + 1);
    if (next == std::string::npos) return expression_marks(inner, depth + 1);
    // A cast: the marks are its type's, whatever its operand's are.
    if (t[next] != '[' && t[next] != '.' && t.compare(next, 2, "->") != 0) {
        if (inner.find_first_of("()[]\"'") != std::string::npos || !cast_operand(t, close + 1)) return "";
        return type_marks(inner);
    }
    // Subscripts take a pointer level off; a member has the marks of the
    // structure it belongs to.
    std::string m = expression_marks(inner, depth + 1);
    for (std::size_t i = next; i < t.size() && !m.empty();) {
        if (t[i] == ' ' || t[i] == '\t') {
            ++i;
        } else if (t[i] == '[') {
            std::size_t end = bracket_close(t, i);
            if (end == std::string::npos) return "";
            m = dropped(m), i = end + 1;
        } else if (t[i] == '.' || t.compare(i, 2, "->") == 0) {
            m = t[i] == '.' ? member(m) : member(dropped(m));
            i += t[i] == '.' ? 1 : 2;
            i = t.find_first_not_of(" \t", i);
            if (i == std::string::npos || !word(t[i])) return "";
            while (i < t.size() && word(t[i])) ++i;
        } else {
            return "";
        }
    }
    return m;
}

// The marks of an expression: of a term, or of a sum or difference in which
// one term is a marked pointer that numbers step (the marks name a pointer,
// and the caller keeps them only for a result that is one).
std::string expression_marks(const std::string &t, int depth) {
    if (depth > kMaxDepth) return "";
    std::vector<std::string> terms;
    std::size_t from = 0;
    bool operand = false;  // whether an operand ends just before
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == ' ' || c == '\t') continue;
        if (c == '(' || c == '[' || opens_literal(c)) {
            std::size_t open = i;
            i = c == '(' || c == '[' ? bracket_close(t, i) : literal_close(t, i);
            if (i == std::string::npos) return "";
            // A type name in brackets where no operand ends is a cast: an
            // operator after it is unary. A name alone in brackets is taken
            // for a variable ("(n) + 1").
            bool cast = c == '(' && !operand && type_name(t.substr(open + 1, i - open - 1));
            operand = !cast;
            continue;
        }
        if (word(c) || c == ')' || c == ']' || c == '.') {
            operand = true;
            continue;
        }
        if (t.compare(i, 2, "->") == 0 || t.compare(i, 2, "++") == 0 || t.compare(i, 2, "--") == 0) {
            ++i;
            continue;
        }
        bool binary = operand;
        operand = false;
        if ((c == '+' || c == '-') && binary) {
            if (i + 1 < t.size() && t[i + 1] == '=') return "";
            terms.push_back(t.substr(from, i - from));
            from = i + 1;
            continue;
        }
        // Operators of lower precedence than a sum, or assignments, make it
        // no pointer that the marks name.
        if (std::strchr("<>=|^?:,", c) || (c == '!' && t.compare(i, 2, "!=") == 0) || (c == '&' && binary))
            return "";
    }
    if (terms.empty()) return term_marks(t, depth + 1);
    terms.push_back(t.substr(from));
    std::string found;
    for (const std::string &term : terms) {
        std::string m = term_marks(term, depth + 1);
        if (m.find('P') == std::string::npos) continue;
        if (!found.empty()) return "";
        found = m;
    }
    return found;
}

}  // namespace

std::string cast_marks(const char *expr) {
    // Most expressions name neither mark: the text is looked at in place,
    // not copied for it.
    std::string_view text = expr ? expr : "";
    if (text.find("const") == text.npos && text.find("volatile") == text.npos) return "";
    if (text.size() > 4096) return "";
    return expression_marks(std::string(text), 0);
}
