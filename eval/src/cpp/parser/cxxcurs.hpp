// Tokens of the C++ front end and the token cursor over the preprocessor.
#ifndef CXXCURS_HPP
#define CXXCURS_HPP

#include "base/festore.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"

#include <cpppp.hpp>

#include <cstdint>

enum TokenValues : uint8_t {
    TKNONE = 0,
    TKeof = 1,
    TKid = 7,
    TKstring = 8,
    TKwstring = 10,
    TKinvalid = 12,
    TKchar = 15,
    TKwchar = 17,
    TKint = 19,
    TKlong = 20,
    TKuint = 21,
    TKulong = 22,
    TKfloat = 27,
    TKdouble = 28,
    TKldouble = 29,
    KWbreak = 35,
    KWchar = 51, KWdouble, KWfloat, KWint, KWlong, KWshort, KWwchar_t, KWint32, KWsigned,
    KWunsigned, KWvoid,
    KWauto = 63, KWclass, KWconst, KWenum, KWextern, KWfriend, KWinline, KWregister, KWstatic,
    KWstruct, KWtypedef, KWunion, KWvirtual, KWvolatile,
    KWoperator = 83,
    KWsizeof = 93,
    KWtemplate = 96,
    KWthis = 97,
    KWfunction = 111,
    OPfirst = 115,
    OPmul = 115, OPdiv, OPmod, OPplus, OPminus, OPshl, OPshr, OPand, OPxor, OPor, OPassign,
    OPcompl, OPlt, OPgt, OPcomma, OParrow, OPincr, OPdecr, OParrowstar, OPle, OPge, OPeq, OPne,
    OPandand, OPoror, OPnot,
    OPlast = 150,
    TKctor = 151,
    TKlparen = 152, TKrparen, TKlbrace, TKrbrace, TKlbracket, TKrbracket, TKbackslash,
    TKsemicolon, TKquote, TKcolon, TKdquote, TKquestion, TKdot, TKdotstar, TKcoloncolon,
    TKellipsis, TKhash, TKhashhash,
    TKplus2 = 170,
    TKtemplateGt = 171,
    TK_MAX = 173
};

struct Token {
    FE_CLASS_ALLOC(Token)
    uint8_t flags;          // bit 7 hidden (synthetic); bits 0..6 parser marks
    uint8_t flags2;         // bit 0 new line; bit 1 length-prefixed piece; bit 3 member mark
    Token* next;
    Token* prev;
    ppToken lexToken;
    union {
        void* semantic;     // NameTableEntry of an identifier, LiteralTableEntry of a string
        int32_t intValue;   // synthetic integer tokens (values 19, 20, 22)
    };
    int16_t column;
    int32_t seq;

    TokenValues value() const { return static_cast<TokenValues>(lexToken.token); }
    bool IsHidden() const { return flags & 0x80; }
    int32_t file() const { return static_cast<int32_t>(lexToken.coords.file); }
    int32_t line() const { return static_cast<int32_t>(lexToken.coords.line); }
    NameTableEntry* name() const { return static_cast<NameTableEntry*>(semantic); }
    LiteralTableEntry* literal() const { return static_cast<LiteralTableEntry*>(semantic); }
    // Spelling for messages.
    const char* TokToString() const;
    const char* GenerateText() const;
};

class TokenCursor {
public:
    void open(const char* fileName);
    void close();
    void Clear();
    void consume(int dropCurrent, int refill);
    void consumeStream(Token* first);
    Token* CopyStream(Token* first, Token* coords, int renumber);
    void SetTokenData(Token* t, TokenValues value, void* semantic, int flag);
    void insertAfter(TokenValues value, void* semantic, int flag);
    void insertBefore(TokenValues value, void* semantic, int flag);
    void insertAs(TokenValues value, void* semantic, int flag);
    void replaceToken(Token* t, TokenValues value, void* semantic, const char* spelling);
    LiteralTableEntry* StringValue();
    Token* GetOneToken();
    void TokFill();
    void DefineMacro(const char* name, int flag);
    void UndefineMacro(const char* name);
    int DoPPonly();
    char* RebuildSrcLine(int32_t file, int32_t line, int32_t& column);
    void doPragma() {}
    void collectPragmaTokens(Token* t) { t->prev = nullptr; }
    void doPragmaNonbase() {}
    void doPragmaComment() {}
    void doPragmaImplementation() {}

    // Position operations of the parser.
    TokenValues value() const { return curToken ? curToken->value() : TKNONE; }
    Token* current() const { return curToken; }
    void setCurrent(Token* t) { curToken = t; }
    int32_t file() const { return curToken ? curToken->file() : 0; }
    int32_t line() const { return curToken ? curToken->line() : 0; }
    int32_t column() const { return curToken ? curToken->column : 0; }
    int32_t seq() const { return curToken ? curToken->seq : 0; }
    void advance();
    Token* first() const;
    Token* last() const { return lastToken; }
    // Takes the next sequence number (macro numbers share the counter).
    int32_t NextSequence() { return nextSeq++; }

private:
    Token* pooled();
    void release(Token* t);

    Token* curToken = nullptr;
    Token* freeList = nullptr;
    Token* lastToken = nullptr;
    uint8_t ppOnly = 0;
    int32_t nextSeq = 1;
    // Preprocessor column just past the last token read from the text, where
    // the end of input stands.
    uint32_t endColumn = 1;
};

extern TokenCursor Cursor;

// Spelling of a token value (Text 3017 for end of input, 3016 for value 2).
const char* TokString(int value);
// The spelling table: {spelling, alternative spelling}.
struct TokenSpelling {
    const char* spelling;
    const char* alternative;
};
const TokenSpelling& TokenSpellingOf(int value);
// The keyword table entered by open: 35 C keywords, then 16 more.
extern const Keyword* const keywordTable;
constexpr int kCKeywords = 35;
constexpr int kAllKeywords = 51;

void AddPredefinedLine(const char* text);
void InsertPredefinedLines();
// Reads and drops what an abandoned expression left in the preprocessor;
// its messages are not reported.
void DrainPreprocessorInput();
extern bool ppInputEnded;
extern bool drainingInput;
// The first spelling kept in the token-text arena since the list was empty.
char*& TokenTextMark();
class BuildString;
char* StreamString(Token* first, Token* end, int all, int32_t column, int32_t* offset);

#endif
