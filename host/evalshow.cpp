#include "evalshow.hpp"

#include <cstdio>
#include <cstdlib>

#include "evalprot.hpp"

namespace evalshow {

namespace {

using u16 = std::uint16_t;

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

}  // namespace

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

namespace {

std::size_t assignment_at(const std::string &a) {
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
            if (after == '=') {
                ++i;
                continue;
            }
            if (before == '!' || before == '<' || before == '>' || before == '=') continue;
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

bool split_assignment(const char *assignment, std::string &target, std::string &value) {
    std::string a = assignment ? assignment : "";
    size_t at = assignment_at(a);
    if (at == std::string::npos) return false;
    target = a.substr(0, at);
    value = a.substr(at + 1);
    return true;
}

int update_rep(const u16 *reps, u16 count, u16 current, const std::string &value) {
    size_t first = value.find_first_not_of(" \t");
    bool literal = first != std::string::npos && value[first] == '"';
    int choice = pick(reps, count, current, literal ? 's' : 0);
    int rep = choice >= 0 ? int(reps[choice]) : int(DBG_REP_DECIMAL);
    // A string goes only where the type offers a string: written into a number
    // its bytes would be taken for the number's value.
    if (literal && rep != DBG_REP_STRING) return -1;
    if (!literal && (rep == DBG_REP_STRING || rep == DBG_REP_ARRAY)) {
        int other = pick(reps, count, current, 'd');
        if (other >= 0) rep = reps[other];
    }
    return rep;
}

std::string leaf(const u16 *reps, u16 count, u16 current, char format, int choice,
                 const std::function<u16(std::uint32_t rep, char **text)> &fmt) {
    bool as_character = false;
    if (choice < 0) {
        if (!format) return "<no value>";
        as_character = format == 'c';
        choice = as_character ? pick(reps, count, current, 'd') : -1;
        if (choice < 0) as_character = false, choice = pick(reps, count, current, 0);
        if (choice < 0) return "<no value>";
    }
    char *text = nullptr;
    u16 st = fmt(reps[choice], &text);
    if (st == DBG_FORMAT_OK && text && as_character) return with_character(text);
    if (st == DBG_FORMAT_OK && text) return text;
    return "<" + (st == DBG_FORMAT_OK ? std::string("no text") : status_text(st).substr(7)) + ">";
}

}  // namespace evalshow
