// Readable texts of tokens for messages.
#include "../cxxcurs.hpp"
#include "msgtext.hpp"
#include "sysserv.hpp"
#include "target.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

char staticText[128];
// The text of a long literal; replaced by the next long one.
char* longText;

// Appends the escaped form of one byte; quote is the delimiter in use.
size_t escape(char* out, unsigned char c, char quote)
{
    switch (c) {
    case '"':
    case '\\':
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    case '\'':
        if (quote == '\'') {
            out[0] = '\\';
            out[1] = '\'';
            return 2;
        }
        out[0] = '\'';
        return 1;
    case 0: std::memcpy(out, "\\0", 2); return 2;
    case 7: std::memcpy(out, "\\a", 2); return 2;
    case 8: std::memcpy(out, "\\b", 2); return 2;
    case 9: std::memcpy(out, "\\t", 2); return 2;
    case 10: std::memcpy(out, "\\n", 2); return 2;
    case 11: std::memcpy(out, "\\v", 2); return 2;
    case 12: std::memcpy(out, "\\f", 2); return 2;
    default:
        if (std::isprint(c)) {
            out[0] = static_cast<char>(c);
            return 1;
        }
        std::snprintf(out, 5, "\\%03o", c);
        return 4;
    }
}

} // namespace

const char* Token::GenerateText() const
{
    switch (static_cast<int>(value())) {
    case 3:
        return "<comment>";
    case TKid:
        return name() ? name()->text : "";
    case 10:
    case 11:
        return "<wide string>";
    case TKinvalid:
        return "<invalid>";
    case 17:
    case 18:
        return "<wide char>";
    case 8:
    case 9: {
        const LiteralTableEntry* lit = literal();
        size_t n = lit ? static_cast<size_t>(lit->length) : 0;
        char* out = staticText;
        if (4 * n >= sizeof staticText) {
            feDelete(longText);
            longText = static_cast<char*>(feNew(4 * n + 12));
            out = longText;
        }
        size_t k = 0;
        out[k++] = '"';
        for (size_t i = 0; i < n; ++i)
            k += escape(out + k, static_cast<unsigned char>(lit->text[i]), '"');
        out[k++] = '"';
        out[k] = '\0';
        return out;
    }
    case 15:
    case 16: {
        uint32_t v = lexToken.value.u;
        size_t k = 0;
        staticText[k++] = '\'';
        if (v == 0)
            k += escape(staticText + k, 0, '\'');
        for (int i = 0; i < 4; ++i) {
            unsigned char b = static_cast<unsigned char>(v >> (8 * i));
            if (b)
                k += escape(staticText + k, b, '\'');
        }
        staticText[k++] = '\'';
        staticText[k] = '\0';
        return staticText;
    }
    case 19:
    case 20:
    case 23:
    case 24:
    case 25:
        FE_ASSERT(lexToken.value.i >= 0);
        std::snprintf(staticText, sizeof staticText, "%ld", static_cast<long>(lexToken.value.i));
        return staticText;
    case 21:
    case 22:
        std::snprintf(staticText, sizeof staticText, "%lu",
                      static_cast<unsigned long>(lexToken.value.u));
        return staticText;
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
        ConvertLongDoubleToCharacter(staticText, "%25.19Lg", lexToken.value.ld);
        return staticText;
    default:
        return "";
    }
}

const char* Token::TokToString() const
{
    if (lexToken.spelling.text && lexToken.spelling.length)
        return lexToken.spelling.text;
    int v = value();
    if (v == 3 || (v >= 7 && v <= 12) || (v >= 15 && v <= 25) || (v >= 27 && v <= 31))
        return GenerateText();
    return TokString(v);
}
