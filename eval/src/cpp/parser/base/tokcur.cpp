// The token cursor: a doubly linked list of tokens read from the
// preprocessor in chunks, with a movable current position.
#include "../cxxgen.hpp"
#include "../cxxcurs.hpp"
#include "diag.hpp"
#include "driver.hpp"
#include "msgtext.hpp"
#include "srcfile.hpp"
#include "sysserv.hpp"
#include "textbuf.hpp"

#include <cstring>

TokenCursor Cursor;

namespace {

constexpr int kPoolBlock = 47;

int32_t lastFile = -1;
int32_t lastLine = -1;

bool endsChunk(const Token* t)
{
    switch (t->value()) {
    case TKeof:
    case TKlbrace:
    case TKrbrace:
    case TKsemicolon:
    case TKcolon:
        return true;
    default:
        return (t->flags2 & 1) != 0;
    }
}

} // namespace

Token* TokenCursor::pooled()
{
    if (!freeList) {
        Token* block = static_cast<Token*>(feNew(sizeof(Token) * kPoolBlock));
        for (int i = 0; i < kPoolBlock; ++i) {
            block[i].next = freeList;
            freeList = &block[i];
        }
    }
    Token* t = freeList;
    freeList = t->next;
    std::memset(t, 0, sizeof *t);
    t->seq = nextSeq++;
    return t;
}

void TokenCursor::release(Token* t)
{
    t->next = freeList;
    t->prev = nullptr;
    freeList = t;
}

Token* TokenCursor::first() const
{
    Token* t = curToken ? curToken : lastToken;
    while (t && t->prev)
        t = t->prev;
    return t;
}

void TokenCursor::open(const char* fileName)
{
    ppOptions.extendedLevel = Options.optLanguageLevel != 0;
    ppOptions.signedChar = Options.optCharSigned;
    ppOptions.doubleByte = Options.optMultiByte;
    ppOptions.altWords = Options.optAltSpellings;
    ppOptions.includeDepth = 256;
    ppOptions.highestLine = 32767;
    ppOptions.listing = Options.optSourceListing;
    ppOptions.showUserIncludes = Options.optPreprocessOnly | Options.optPpSwitchC;
    ppOptions.showSystemIncludes = Options.optPreprocessOnly | Options.optPpSwitchB;
    ppOptions.lineDirectives = Options.optPreprocessOnly | Options.optPpSwitchA;
    ppOptions.expansion = Options.optListMacroExpansion;
    ppOptions.keepComments = Options.optPpComments;
    ppInit(fileName);
    if (fileName) {
        EnterSourceFile(fileName);
        if (!Options.optPreprocessOnly)
            InsertPredefinedLines();
        if (globStruct.generateCode)
            SourceFileHdrGenerate(fileName, 0);
    }
    int n = Options.optLanguageC ? kCKeywords : kAllKeywords;
    for (int i = 0; i < n; ++i)
        ppEnterKeyword(keywordTable[i].spelling, keywordTable[i].value);
    if (Options.optCompatible)
        ppEnterKeyword("overload", 84);
    for (const Keyword* k = sysSpecifics.GetKeywords(); k->spelling; ++k)
        ppEnterKeyword(k->spelling, k->value);
    InternSpecialNames();
    curToken = nullptr;
    nextSeq = 1;
    ppOnly = Options.optPreprocessOnly;
}

void TokenCursor::close()
{
    curToken = nullptr;
    ppTerm();
}

void TokenCursor::Clear()
{
    Token* t = first();
    while (t) {
        Token* next = t->next;
        release(t);
        t = next;
    }
    curToken = nullptr;
    lastToken = nullptr;
    endColumn = 1;
}

void TokenCursor::consume(int dropCurrent, int refill)
{
    if (!curToken)
        return;
    Token* t = first();
    while (t && t != curToken) {
        Token* next = t->next;
        release(t);
        t = next;
    }
    if (dropCurrent && curToken->value() != TKeof) {
        Token* next = curToken->next;
        release(curToken);
        curToken = next;
        if (!next)
            lastToken = nullptr;
    }
    if (curToken)
        curToken->prev = nullptr;
    if (!curToken && refill)
        TokFill();
}

void TokenCursor::consumeStream(Token* t)
{
    while (t) {
        Token* next = t->next;
        release(t);
        t = next;
    }
}

Token* TokenCursor::CopyStream(Token* src, Token* coords, int renumber)
{
    Token* head = nullptr;
    Token* tail = nullptr;
    for (; src; src = src->next) {
        Token* c = pooled();
        int32_t seq = c->seq;
        *c = *src;
        c->next = c->prev = nullptr;
        if (coords) {
            c->lexToken.coords = coords->lexToken.coords;
            c->column = coords->column;
        }
        c->seq = renumber ? seq : src->seq;
        if (tail) {
            tail->next = c;
            c->prev = tail;
        } else {
            head = c;
        }
        tail = c;
    }
    return head;
}

void TokenCursor::SetTokenData(Token* t, TokenValues value, void* semantic, int flag)
{
    t->lexToken.token = value;
    if (value == TKint || value == TKlong || value == TKulong) {
        t->intValue = static_cast<int32_t>(reinterpret_cast<intptr_t>(semantic));
        t->lexToken.value.i = t->intValue;
    } else {
        t->semantic = semantic;
    }
    if (curToken && curToken->value() != TKeof) {
        t->lexToken.coords = curToken->lexToken.coords;
        t->column = curToken->column;
    } else {
        std::memset(&t->lexToken.coords, 0, sizeof t->lexToken.coords);
        t->column = 0;
    }
    if (flag == 0)
        t->flags |= 0x80;
}

void TokenCursor::insertAfter(TokenValues value, void* semantic, int flag)
{
    Token* t = pooled();
    SetTokenData(t, value, semantic, flag);
    if (curToken) {
        t->next = curToken->next;
        t->prev = curToken;
        if (curToken->next)
            curToken->next->prev = t;
        else
            lastToken = t;
        curToken->next = t;
    } else {
        lastToken = t;
    }
    curToken = t;
}

void TokenCursor::insertBefore(TokenValues value, void* semantic, int flag)
{
    Token* t = pooled();
    SetTokenData(t, value, semantic, flag);
    if (curToken) {
        t->prev = curToken->prev;
        t->next = curToken;
        if (curToken->prev)
            curToken->prev->next = t;
        curToken->prev = t;
    } else {
        lastToken = t;
    }
    curToken = t;
}

void TokenCursor::insertAs(TokenValues value, void* semantic, int flag)
{
    FE_ASSERT(curToken != nullptr);
    Token* old = pooled();
    int32_t seq = old->seq;
    *old = *curToken;
    old->seq = seq;
    old->prev = curToken;
    old->next = curToken->next;
    if (curToken->next)
        curToken->next->prev = old;
    else
        lastToken = old;
    Token* next = old;
    Token* prev = curToken->prev;
    std::memset(curToken, 0, sizeof *curToken);
    curToken->next = next;
    curToken->prev = prev;
    curToken->seq = nextSeq++;
    Token* keep = curToken;
    SetTokenData(curToken, value, semantic, flag);
    // The synthetic token takes its position from the token it displaced.
    keep->lexToken.coords = old->lexToken.coords;
    keep->column = old->column;
}

void TokenCursor::replaceToken(Token* t, TokenValues value, void* semantic, const char* spelling)
{
    t->lexToken.token = value;
    t->semantic = semantic;
    t->lexToken.spelling.text = spelling;
    t->lexToken.spelling.length = spelling ? static_cast<uint32_t>(std::strlen(spelling)) : 0;
}

void TokenCursor::advance()
{
    FE_ASSERT(curToken != nullptr);
    if (curToken->next)
        curToken = curToken->next;
    else
        TokFill();
}

void TokenCursor::TokFill()
{
    Token placeholder;
    std::memset(&placeholder, 0, sizeof placeholder);
    bool usedPlaceholder = false;
    if (!curToken) {
        curToken = &placeholder;
        usedPlaceholder = true;
        if (TokenTextMark()) {
            tokenText.ReturnSpace(TokenTextMark());
            TokenTextMark() = nullptr;
        }
    }
    Token* former = curToken;
    former->next = nullptr;
    Token* tail = former;
    bool firstOfChunk = true;
    for (;;) {
        Token* t = GetOneToken();
        tail->next = t;
        t->prev = tail;
        tail = t;
        if (t->file() != lastFile || t->line() != lastLine)
            t->flags2 |= 1;
        lastFile = t->file();
        lastLine = t->line();
        if (!firstOfChunk && endsChunk(t))
            break;
        firstOfChunk = false;
    }
    lastToken = tail;
    Token* firstNew = former->next;
    if (usedPlaceholder)
        firstNew->prev = nullptr;
    curToken = firstNew;
}

void TokenCursor::DefineMacro(const char* name, int flag)
{
    ppDefineMacro(name, "1", flag ? 1 : 0);
}

void TokenCursor::UndefineMacro(const char* name)
{
    ppUndefMacro(name);
}

int TokenCursor::DoPPonly()
{
    return ppGetEof();
}
