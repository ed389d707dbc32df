// Spellings of token values and the keyword table.
#include "../cxxcurs.hpp"
#include "msgtext.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr TokenSpelling E = {"", nullptr};

struct Table {
    TokenSpelling t[TK_MAX];
};

constexpr Table build()
{
    Table tb{};
    for (int i = 0; i < TK_MAX; ++i)
        tb.t[i] = E;
    tb.t[4] = tb.t[5] = tb.t[6] = {"....", nullptr};
    const char* kw1[] = {"break", "case", "continue", "default", "do", "for", "if", "goto",
                         "return", "switch", "throw", "try", "while"};
    for (int i = 0; i < 13; ++i)
        tb.t[35 + i] = {kw1[i], nullptr};
    const char* kw2[] = {"char", "double", "float", "int", "long", "short",
                         "wchar_t", "__int32", "signed", "unsigned", "void"};
    for (int i = 0; i < 11; ++i)
        tb.t[51 + i] = {kw2[i], nullptr};
    const char* kw3[] = {"auto", "class", "const", "enum", "extern", "friend", "inline",
                         "register", "static", "struct", "typedef", "union", "virtual", "volatile"};
    for (int i = 0; i < 14; ++i)
        tb.t[63 + i] = {kw3[i], nullptr};
    const char* kw4[] = {"asm", "catch", "delete", "else", "new", "operator", "overload"};
    for (int i = 0; i < 7; ++i)
        tb.t[78 + i] = {kw4[i], nullptr};
    const char* kw5[] = {"#pragma disjoint", "#pragma isolated_call", "#pragma define",
                         "system dependent pragma", "#pragma nonbase"};
    for (int i = 0; i < 5; ++i)
        tb.t[85 + i] = {kw5[i], nullptr};
    const char* kw6[] = {"private", "protected", "public", "sizeof", "offsetof",
                         "va_start", "template", "this", "_Packed"};
    for (int i = 0; i < 9; ++i)
        tb.t[90 + i] = {kw6[i], nullptr};
    const char* kw7[] = {"_Optlink", "_System", "_Builtin", "_Far16", "_Far32",
                         "_Far16 _Cdecl", "_Pascal", "_Far16 _Pascal", "_Far32 _Pascal",
                         "_Fastcall", "_Seg16", "_Export", "__FUNCTION__"};
    for (int i = 0; i < 13; ++i)
        tb.t[99 + i] = {kw7[i], nullptr};
    const TokenSpelling ops[] = {
        {"*", nullptr},   {"/", nullptr},    {"%", nullptr},      {"+", nullptr},
        {"-", nullptr},   {"<<", nullptr},   {">>", nullptr},     {"&", "bitand"},
        {"^", "xor"},     {"|", "bitor"},    {"=", nullptr},      {"~", "compl"},
        {"<", nullptr},   {">", nullptr},    {",", nullptr},      {"->", nullptr},
        {"++", nullptr},  {"--", nullptr},   {"->*", nullptr},    {"<=", nullptr},
        {">=", nullptr},  {"==", nullptr},   {"!=", "not_eq"},    {"&&", "and"},
        {"||", "or"},     {"!", "not"},      {"*=", nullptr},     {"/=", nullptr},
        {"%=", nullptr},  {"+=", nullptr},   {"-=", nullptr},     {"<<=", nullptr},
        {">>=", nullptr}, {"&=", "and_eq"},  {"^=", "xor_eq"},    {"|=", "or_eq"}};
    for (int i = 0; i < 36; ++i)
        tb.t[115 + i] = ops[i];
    const TokenSpelling punct[] = {
        {"(", nullptr},  {")", nullptr}, {"{", "<%"},    {"}", "%>"},   {"[", "<:"},
        {"]", ":>"},     {"\\", nullptr}, {";", nullptr}, {"'", nullptr}, {":", nullptr},
        {"\"", nullptr}, {"?", nullptr}, {".", nullptr}, {".*", nullptr}, {"::", nullptr},
        {"...", nullptr}, {"#", "%%"},  {"##", "%%%%"}};
    for (int i = 0; i < 18; ++i)
        tb.t[152 + i] = punct[i];
    tb.t[170] = {"+", nullptr};
    tb.t[171] = {">", nullptr};
    return tb;
}

constexpr Table kTable = build();

const Keyword kKeywords[] = {
    {"do", 39},        {"if", 41},         {"for", 40},       {"int", 54},
    {"auto", 63},      {"case", 36},       {"char", 51},      {"else", 81},
    {"enum", 66},      {"goto", 42},       {"long", 55},      {"void", 61},
    {"break", 35},     {"const", 65},      {"float", 53},     {"short", 56},
    {"union", 74},     {"while", 47},      {"double", 52},    {"extern", 67},
    {"return", 43},    {"signed", 59},     {"sizeof", 93},    {"static", 71},
    {"struct", 72},    {"switch", 44},     {"default", 38},   {"typedef", 73},
    {"wchar_t", 57},   {"continue", 37},   {"register", 70},  {"unsigned", 60},
    {"volatile", 76},  {"__offsetof", 94}, {"__vastart", 95}, {"asm", 78},
    {"new", 82},       {"try", 46},        {"this", 97},      {"catch", 79},
    {"class", 64},     {"throw", 45},      {"delete", 80},    {"friend", 68},
    {"inline", 69},    {"public", 92},     {"private", 90},   {"virtual", 75},
    {"operator", 83},  {"template", 96},   {"protected", 91}, {nullptr, 0}};

} // namespace

const TokenSpelling& TokenSpellingOf(int value)
{
    static const TokenSpelling none = E;
    return value >= 0 && value < TK_MAX ? kTable.t[value] : none;
}

const Keyword* const keywordTable = kKeywords;

const char* TokString(int value)
{
    if (value == TKeof)
        return Text(T_EndExpression);
    if (value == 2)
        return Text(T_Token);
    if (value < 0 || value >= TK_MAX)
        return "";
    const TokenSpelling& s = kTable.t[value];
    if (Options.optAltSpellings && s.alternative)
        return s.alternative;
    return s.spelling;
}
