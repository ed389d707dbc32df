// Reading tokens from the preprocessor and joining adjacent strings.
#include "../cxxcurs.hpp"
#include "diag.hpp"
#include "msgtext.hpp"
#include "sysserv.hpp"
#include "target.hpp"
#include "textbuf.hpp"

#include <cstring>

namespace {
const char** predefinedLines;
int predefinedCount;
int predefinedCapacity;
char* firstKeptSpelling;
}

bool ppInputEnded = true;
bool drainingInput;

char*& TokenTextMark()
{
    return firstKeptSpelling;
}

void AddPredefinedLine(const char* text)
{
    if (predefinedCount == predefinedCapacity) {
        const char** grown =
            static_cast<const char**>(feNew(sizeof(char*) * (predefinedCapacity + 8)));
        if (predefinedCount)
            std::memcpy(grown, predefinedLines, sizeof(char*) * predefinedCount);
        feDelete(predefinedLines);
        predefinedLines = grown;
        predefinedCapacity += 8;
    }
    predefinedLines[predefinedCount++] = text;
}

void InsertPredefinedLines()
{
    for (int i = predefinedCount - 1; i >= 0; --i)
        ppInsertText(predefinedLines[i]);
}

Token* TokenCursor::GetOneToken()
{
    Token* t = pooled();
    ppGetToken(&t->lexToken);
    ppToken& lx = t->lexToken;
    ppInputEnded = lx.token == TKeof;
    // The end of input lies past every token before it, so that a message
    // saved there wins over one saved earlier in the text.
    if (ppInputEnded) {
        if (lx.coords.column < endColumn)
            lx.coords.column = endColumn;
    } else {
        endColumn = lx.coords.column + (lx.spelling.length ? lx.spelling.length : 1);
    }
    t->column = static_cast<int16_t>(lx.coords.column - 1);
    lx.coords.file = 0;
    lx.coords.line = 1;
    bool keep = false;
    switch (lx.token) {
    case TKid:
        FE_ASSERT(lx.type == ppTypeHashed);
        t->semantic = nameTable.Find(lx.spelling.text, static_cast<int32_t>(lx.spelling.length),
                                     lx.value.u, 1);
        break;
    case TKstring:
        FE_ASSERT(lx.value.string.length >= 1);
        t->semantic = EncodeLiteral(lx.value.string.text,
                                    static_cast<int32_t>(lx.value.string.length - 1), 1);
        keep = true;
        break;
    case TKwstring: {
        FE_ASSERT(lx.value.string.length >= 2);
        char* copy = encodeString.Allocate(lx.value.string.length);
        std::memcpy(copy, lx.value.string.text, lx.value.string.length);
        t->semantic =
            EncodeLiteral(copy, static_cast<int32_t>(lx.value.string.length - 2), 0);
        keep = true;
        break;
    }
    case TKint:
        switch (lx.type) {
        case ppTypeWideChar:
            lx.token = TKwchar;
            lx.value.u = lx.value.u & 0xFFFF;
            break;
        case ppTypeSignedChar:
            lx.value.i = static_cast<int8_t>(lx.value.u & 0xFF);
            break;
        case ppTypeUnsignedChar:
            lx.token = TKchar;
            lx.value.u = lx.value.u & 0xFF;
            break;
        case ppTypeInt:
            break;
        case ppTypeUnsignedInt:
            lx.token = TKuint;
            break;
        case ppTypeLong:
            lx.token = TKlong;
            break;
        case ppTypeUnsignedLong:
            lx.token = TKulong;
            break;
        default:
            FE_ASSERT(!"integer constant of unknown type");
        }
        keep = true;
        break;
    case TKfloat:
        switch (lx.type) {
        case ppTypeFloat:
            lx.value.ld = lx.value.f;
            break;
        case ppTypeDouble:
            lx.token = TKdouble;
            lx.value.ld = lx.value.d;
            break;
        case ppTypeLongDouble:
            lx.token = TKldouble;
            if (!Options.optLongDouble80)
                lx.value.ld = lx.value.d;
            break;
        default:
            FE_ASSERT(!"floating constant of unknown type");
        }
        keep = true;
        break;
    default:
        break;
    }
    if (keep) {
        FE_ASSERT(lx.spelling.length != 0);
        char* copy = tokenText.Copy(lx.spelling.text, lx.spelling.length);
        if (!firstKeptSpelling)
            firstKeptSpelling = copy;
        lx.spelling.text = copy;
    } else {
        lx.spelling.text = nullptr;
        lx.spelling.length = 0;
    }
    return t;
}

LiteralTableEntry* TokenCursor::StringValue()
{
    // __FUNCTION__ is a narrow string holding the current function's name.
    if (value() == KWfunction) {
        curToken->lexToken.token = TKstring;
        curToken->semantic = GetFunctionName();
    }
    TokenValues kind = value();
    FE_ASSERT(kind == TKstring || kind == TKwstring);
    Token* first = curToken;
    int width = kind == TKstring ? 1 : 2;
    int64_t n = first->literal()->length;
    bool several = false;
    // Pieces may lie beyond the chunk read so far.
    for (Token* t = first;;) {
        if (!t->next) {
            curToken = t;
            TokFill();
            curToken = first;
        }
        if (!t->next || (t->next->value() != TKstring && t->next->value() != TKwstring))
            break;
        t = t->next;
        several = true;
        n += t->literal()->length;
    }
    if (!several)
        return first->literal();
    FE_ASSERT(n < 0x7FFFFFF0);
    char* buf = encodeString.Allocate(static_cast<size_t>(n) + width);
    int64_t used = 0;
    Token* p = first;
    Token* end;
    while (p && (p->value() == TKstring || p->value() == TKwstring)) {
        Token* next = p->next;
        LiteralTableEntry* lit = p->literal();
        if ((p->value() == TKstring ? 1 : 2) == width) {
            std::memcpy(buf + used, lit->text, static_cast<size_t>(lit->length));
            used += lit->length;
        } else {
            error(M_WideStringLiteralCannotJoined, p->file(), p->line(), p->column, nullptr, nullptr, nullptr);
        }
        if (p != first)
            release(p);
        p = next;
    }
    end = p;
    std::memset(buf + used, 0, static_cast<size_t>(width));
    first->next = end;
    if (end)
        end->prev = first;
    else
        lastToken = first;
    curToken = first;
    first->semantic = EncodeLiteral(buf, static_cast<int32_t>(used), 0);
    return first->literal();
}

void DrainPreprocessorInput()
{
    if (ppInputEnded)
        return;
    drainingInput = true;
    try {
        ppToken t;
        for (;;) {
            ppGetToken(&t);
            if (t.token == TKeof)
                break;
        }
    } catch (...) {
    }
    drainingInput = false;
    ppInputEnded = true;
}
