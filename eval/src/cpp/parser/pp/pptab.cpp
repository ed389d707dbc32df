// Character classes, the token-kind table and the paste table.
#include "ppint.hpp"

namespace {

// The static class word of a byte.
constexpr uint32_t staticClass(unsigned c)
{
    // The low byte of the word is a class number, such as 18 for '&', and the bits above it are
    // flags. Hex letters differ from the other letters only by 0x08000000, which the digits carry
    // too; 0 to 7 add 0x04000000 to the flags of 8 and 9.
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
        return 0x8A000001;
    if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z') || c == '_')
        return 0x82000001;
    if (c >= '0' && c <= '7')
        return 0x9C200002;
    if (c == '8' || c == '9')
        return 0x98200002;
    switch (c) {
    case 9: case 11: case 12: case ' ': return 0x40000003;
    case '*': return 0x01000004;
    case 10: return 0x01B80005;
    case 13: return 0x01F80006;
    case 0x1A: return 0x21F80007;
    case '?': return 0x21B80008;
    case '\\': return 0x21F80009;
    case 0xEB: return 0x21F8000A;
    case '#': return 0x0060000C;
    case '\'': return 0x0028000D;
    case '"': return 0x0030000E;
    case '/': return 0x00200010;
    case '.': return 0x00200011;
    case '&': return 18; case '|': return 19; case '^': return 20;
    case ':': return 21; case '-': return 22; case '=': return 23;
    case '!': return 24; case '>': return 25; case '<': return 26;
    case '(': return 27; case '%': return 28; case '+': return 29;
    case ';': return 30; case '~': return 31; case ')': return 32;
    case ',': return 33; case '[': return 34; case ']': return 35;
    case '{': return 36; case '}': return 37;
    default: return 0x0040000F;
    }
}

// Filled by a constexpr constructor, so the table exists before any run-time initialiser needs it.
// Member v is cleared first because a constexpr constructor has to initialise its members.
struct StaticClasses {
    uint32_t v[256];
    constexpr StaticClasses() : v()
    {
        for (unsigned i = 0; i < 256; ++i)
            v[i] = staticClass(i);
    }
};
constexpr StaticClasses kStatic;

} // namespace

uint32_t ch_type[256] = {};

namespace {
// Gives ch_type its contents during static initialisation. Until this runs the array is all zero,
// so initialisers in other source files must not count on the classes.
struct ClassInit {
    ClassInit() { ppResetClasses(); }
} classInit;
}

void ppResetClasses()
{
    // This also puts back the static words of '$' and the carriage return, so ppSetOptionClasses
    // has to be called again afterwards if the options ask for other ones.
    std::memcpy(ch_type, kStatic.v, sizeof ch_type);
}

// R takes the length from sizeof, so it works for string literals only, not for pointers. NONE
// rows have a null text but a length of 3: test the pointer before using the length.
#define R(v, s) {v, sizeof(s) - 1, s}
#define NONE(v) {v, 3, nullptr}
// Rows are found by position, so one inserted in the middle shifts all that follow; rows 64 and
// 65, the number kinds, have no fixed text. The first field is not unique: "<%" and "{" both carry
// 154, and only the text tells them apart.
const ppTokenTabRow ppTokenTab[96] = {
    R(0xFF, "if"), R(0xFF, "ifdef"), R(0xFF, "ifndef"), R(0xFF, "elif"),
    R(0xFF, "else"), R(0xFF, "endif"), R(0xFF, "line"), R(0xFF, "error"),
    R(0xFF, "undef"), R(0xFF, "define"), R(0xFF, "pragma"), R(0xFF, "include"),
    NONE(7), R(130, "->"), R(133, "->*"), R(164, "."), R(165, ".*"),
    R(140, "!"), R(126, "~"), R(131, "++"), R(132, "--"), R(118, "+"),
    R(119, "-"), R(115, "*"), R(122, "&"), R(116, "/"), R(117, "%"),
    R(121, ">>"), R(120, "<<"), R(127, "<"), R(134, "<="), R(128, ">"),
    R(135, ">="), R(136, "=="), R(137, "!="), R(123, "^"), R(124, "|"),
    R(138, "&&"), R(139, "||"), R(163, "?"), R(161, ":"), R(166, "::"),
    R(125, "="), R(144, "+="), R(145, "-="), R(141, "*="), R(142, "/="),
    R(143, "%="), R(150, "|="), R(149, "^="), R(148, "&="), R(147, ">>="),
    R(146, "<<="), R(129, ","), R(152, "("), R(153, ")"), R(154, "{"),
    R(155, "}"), R(156, "["), R(157, "]"), R(167, "..."), R(159, ";"),
    NONE(19), NONE(19), NONE(19), NONE(27), NONE(8), NONE(10),
    NONE(19), NONE(19), NONE(8), NONE(10),
    R(154, "<%"), R(155, "%>"), R(156, "<:"), R(157, ":>"),
    R(1, "<GOAL_POST>"), R(77, "##"), R(78, "#"), R(77, "%%%%"), R(78, "%%"),
    R(77, "/**/"), R(82, "\n"), NONE(83), NONE(84), NONE(0xFF),
    R(0xFF, "<stringize>"), R(0xFF, "<literal parm>"), R(0xFF, "<concat>"),
    R(0xFF, "<macro end>"), R(0xFF, "<arg end>"), R(0xFF, "<directive>"),
    R(0xFF, "<mask all>"), R(0xFF, "<unmask all>"), R(0xFF, "<enter string>"),
    {0, 0, nullptr}
};
#undef R
#undef NONE

// Fills t[left][right] with the kind that pasting two tokens gives. The passes run from general to
// specific and later ones overwrite earlier ones, so their order matters: default, listed pairs,
// end-of-line literals, kinds that never paste.
void ppBuildPasteTab(uint8_t t[85][85])
{
    for (int l = 0; l < 85; ++l)
        for (int r = 0; r < 85; ++r)
            t[l][r] = K_EOI;
    // The entries know kinds, not spellings: an identifier before a string gives K_WSTRING
    // whatever the identifier is. Longer tokens can be built in steps through K_OTHER: "." and "."
    // give K_OTHER, and K_OTHER with another "." gives K_ELLIPSIS.
    static const struct { uint8_t l, r, res; } pairs[] = {
        {K_IDENT, K_IDENT, K_IDENT}, {K_IDENT, K_INT, K_IDENT},
        {K_IDENT, K_CHAR, K_WCHAR}, {K_IDENT, K_STRING, K_WSTRING},
        {K_IDENT, K_CHAR_EOL, K_WCHAR_EOL}, {K_IDENT, K_STRING_EOL, K_WSTRING_EOL},
        {K_INT, K_IDENT, K_INT}, {K_INT, K_INT, K_INT},
        {K_INT, K_DOT, K_FLOAT}, {K_INT, K_FLOAT, K_FLOAT}, {K_INT, K_OTHER, K_FLOAT},
        {K_FLOAT, K_IDENT, K_FLOAT}, {K_FLOAT, K_INT, K_FLOAT},
        {K_FLOAT, K_FLOAT, K_FLOAT}, {K_FLOAT, K_OTHER, K_FLOAT},
        {K_FLOAT, K_PLUS, K_OTHER}, {K_FLOAT, K_MINUS, K_OTHER},
        {K_DOT, K_INT, K_FLOAT}, {K_DOT, K_FLOAT, K_FLOAT},
        {K_DOT, K_DOT, K_OTHER}, {K_DOT, K_OTHER, K_ELLIPSIS},
        {K_OTHER, K_DOT, K_ELLIPSIS}, {K_OTHER, K_INT, K_FLOAT},
        {K_PLUS, K_WCHAR, K_OTHER}, {K_MINUS, K_INT, K_OTHER},
        {K_GT, K_STAR, K_OTHER}, {K_ARROW, K_STAR, K_ARROWSTAR},
        {K_DOT, K_STAR, K_DOTSTAR}, {K_NOT, K_ASSIGN, K_NE},
        {K_PLUS, K_PLUS, K_INC}, {K_PLUS, K_ASSIGN, K_ADDEQ},
        {K_MINUS, K_MINUS, K_DEC}, {K_MINUS, K_GT, K_ARROW}, {K_MINUS, K_ASSIGN, K_SUBEQ},
        {K_STAR, K_ASSIGN, K_MULEQ}, {K_AMP, K_AMP, K_ANDAND}, {K_AMP, K_ASSIGN, K_ANDEQ},
        {K_SLASH, K_ASSIGN, K_DIVEQ}, {K_PERCENT, K_GT, K_DG_RBRACE},
        {K_PERCENT, K_ASSIGN, K_MODEQ}, {K_SHR, K_ASSIGN, K_SHREQ},
        {K_SHL, K_ASSIGN, K_SHLEQ}, {K_LT, K_PERCENT, K_DG_LBRACE},
        {K_LT, K_LT, K_SHL}, {K_LT, K_LE, K_SHLEQ}, {K_LT, K_ASSIGN, K_LE},
        {K_LT, K_COLON, K_DG_LBRACK}, {K_GT, K_GT, K_SHR}, {K_GT, K_GE, K_SHREQ},
        {K_GT, K_ASSIGN, K_GE}, {K_XOR, K_ASSIGN, K_XOREQ}, {K_OR, K_OR, K_OROR},
        {K_OR, K_ASSIGN, K_OREQ}, {K_COLON, K_GT, K_DG_RBRACK},
        {K_COLON, K_COLON, K_COLCOL}, {K_ASSIGN, K_ASSIGN, K_EQ},
    };
    for (const auto& p : pairs)
        t[p.l][p.r] = p.res;
    // A left operand of these kinds keeps its kind whatever follows it. The loop needs the kinds
    // from K_CHAR_EOL to K_WSTRING_EOL to have consecutive numbers.
    for (int k = K_CHAR_EOL; k <= K_WSTRING_EOL; ++k)
        for (int r = 0; r < 85; ++r)
            t[k][r] = static_cast<uint8_t>(k);
    // Row and column are both set, and last, so that K_NEWLINE wins even over the rows just filled
    // for the end-of-line literals.
    static const uint8_t never[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                    K_EOI, K_COMMENT_PASTE, K_NEWLINE, K_HEADER};
    for (uint8_t k : never)
        for (int i = 0; i < 85; ++i)
            t[k][i] = t[i][k] = K_NEWLINE;
}

uint8_t ppPasteTab[85][85];

namespace {
struct PasteTabInit {
    PasteTabInit() { ppBuildPasteTab(ppPasteTab); }
} pasteTabInit;
}
