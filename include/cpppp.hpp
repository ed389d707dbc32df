// The C/C++ preprocessor of the C++ evaluator: records, option block,
// operations called by the front end and callbacks it calls by fixed name.
#ifndef CPPPP_HPP
#define CPPPP_HPP

#include <cstdint>

extern "C" {

// Counted text, not zero-terminated.
struct ppName {
    uint32_t length;
    const char* text;
};

// A source position: file number, line, column, line again, expansion
// column, output line.
struct ppCoords {
    uint32_t file;
    uint32_t line;
    uint32_t column;
    uint32_t line2;
    uint32_t expColumn;
    uint32_t outLine;
};

union ppValue {
    int32_t i;
    uint32_t u;
    uint8_t c;
    uint16_t w;
    float f;
    double d;
    long double ld;
    struct {
        uint32_t length;
        const char* text;
    } string;
    uint8_t raw[16];
};

// The token record (60 bytes on i386).
struct ppToken {
    uint8_t token;       // kind inside the preprocessor, front-end value outside
    ppName spelling;
    uint8_t type;        // value type
    ppValue value;
    uint32_t blanks;
    ppCoords coords;
};

// Value types.
enum {
    ppTypeNone = 0,
    ppTypeString = 1,
    ppTypeWideString = 2,
    ppTypeWideChar = 3,
    ppTypeHashed = 4,
    ppTypeSignedChar = 5,
    ppTypeUnsignedChar = 6,
    ppTypeInt = 9,
    ppTypeUnsignedInt = 10,
    ppTypeLong = 11,
    ppTypeUnsignedLong = 12,
    ppTypeFloat = 15,
    ppTypeDouble = 16,
    ppTypeLongDouble = 17
};

// The option record, 32-bit words, zero at load.
struct ppOptionRecord {
    uint32_t oldStylePaste;
    uint32_t noTrigraphs;
    uint32_t altWords;          // alternative operator words and digraphs
    uint32_t extendedLevel;
    uint32_t crBlank;
    uint32_t lengthPrefixed;
    uint32_t signedChar;
    uint32_t floatSwitch;
    uint32_t doubleByte;
    uint32_t usePretokenized;
    uint32_t tabWidth;
    uint32_t marginsOn, leftMargin, rightMargin;
    uint32_t sequenceOn, sequenceLeft, sequenceRight;
    uint32_t redefReplaces;
    uint32_t includeOnce;
    uint32_t includeDepth;      // 0 = no limit
    uint32_t directiveSwitch;   // '#' number is a line marker
    uint32_t highestLine;       // 0 = no limit
    uint32_t substInLiterals;
    uint32_t listing;
    uint32_t expansion;
    uint32_t showUserIncludes;
    uint32_t showSystemIncludes;
    uint32_t removedCommentBlank;
    uint32_t lineDirectives;
    uint32_t shortLineDirectives;
    uint32_t keepComments;
    uint32_t writePretokenized;
    uint32_t pretokOptionWord;
    uint32_t endSourceCallback;
    uint32_t msg[85];           // message switches 0..84
};
extern ppOptionRecord ppOptions;

// Dictionary entry.
struct cppTokenChain_t;
struct cppMacroParmList_t;
struct cppMacroRepList_t;
struct ppDicEntry {
    ppDicEntry* next;
    ppName name;
    cppMacroRepList_t* replacement;
    cppMacroParmList_t* parameters;
    uint8_t keywordValue;
    uint8_t specialCode;
    uint8_t protect;
    uint8_t userInfo;
    uint8_t flags;   // 0x01 macro, 0x02 variable macro, 0x04 keyword,
                     // 0x08 directive name, 0x10 alternative operator word
};

// Margin record (also the sequence columns).
struct ppMargins {
    uint32_t on, left, right;
};

// File information record.
struct ppFileInfo {
    ppName name;
    ppName fullName;
    ppName fileString;
    ppName pretokName;
    ppName timeStamp;
    uint8_t flags;   // bit 0 included, bit 1 system include
};

struct ppFileStackEntry;
typedef ppToken* (*ppExitRoutine)(ppToken*);

// Operations of the preprocessor.
void ppInit(const char* primary);
void ppTerm(void);
ppDicEntry* ppEnterKeyword(const char* name, uint8_t value);
ppDicEntry* ppRemoveKeyword(const char* name);
ppDicEntry* ppProtectName(const char* name, uint8_t mark);
void ppDefineMacro(const char* name, const char* text, uint8_t mark);
void ppUndefMacro(const char* name);
uint32_t ppHash(ppName name);
int ppPeekToken(ppToken* token);
int ppGetToken(ppToken* token);
int ppGetEof(void);
int ppGetMaxFileNo(void);
ppName* ppGetFn(uint32_t fileNo);
ppName* ppGetTimeStamp(uint32_t fileNo);
int ppGetFileInfo(uint32_t fileNo, ppFileInfo* info);
void ppGetCoords(ppCoords* out);
uint8_t* ppGetMacroUserInfo(ppName name);
ppExitRoutine* ppSetExit(uint8_t value, ppExitRoutine routine);
ppMargins* ppSetMargins(ppMargins* m);
ppMargins* ppSetSequence(ppMargins* m);
ppFileStackEntry* ppInsertText(const char* text);
int ppExtractText(ppToken* token);
void ppEchoLastPragmaToken(void);

// Storage.
void* ppRrealloc(void* block, uint32_t size);

// Dictionary.
ppDicEntry* ppFindName(ppName name, uint32_t hash);
int ppEnterName(ppName name, uint32_t hash, ppDicEntry** out);

// Token value conversion (the token's spelling is the literal as written).
int ppGetIntValue(ppToken* t);
int ppGetFloatValue(ppToken* t);
int ppGetCharValue(ppToken* t);
int ppGetLCharValue(ppToken* t);
int ppGetStringValue(ppToken* t);
int ppGetLStringValue(ppToken* t);

// #if expression evaluation: the record holds the first token; returns 1 on
// success with the value and unsigned flag, the record then holding the
// token that ended the expression.
int ppCondExpr(ppToken* t, int32_t* value, int* isUnsigned);

// Tables.
extern uint32_t ch_type[256];
struct ppTokenTabRow {
    uint32_t feValue;
    uint32_t length;
    const char* spelling;
};
extern const ppTokenTabRow ppTokenTab[96];
extern uint8_t ppPasteTab[85][85];

// Insert kinds of the messages: what the two inserts of ppError point at.
enum {
    ppInsNone = 0,
    ppInsName = 1,     // const ppName*
    ppInsNumber = 2,   // const uint32_t*
    ppInsChar = 3      // const char*
};
extern const uint8_t ppMsgInserts[87][2];

// Callbacks that the preprocessor calls by fixed name; the front end
// defines them (the library carries weak defaults, see fe_defaults.cpp).
int ppError(int id, ppCoords* where, const void* insert1, const void* insert2);
void ppAbort(int id);
int ppLine(ppCoords* from, ppCoords* to);
void ppConditional(uint8_t code, uint32_t depth, ppCoords* start, ppCoords* end);
void ppPragma(ppCoords* where);
char** ppUserIncludePath(ppName* name);
char** ppSystemIncludePath(ppName* name);
void ppInclude(ppCoords* at, ppCoords* first);
void ppEndInclude(ppCoords* ended, ppCoords* resume);
void ppEndSource(ppCoords* where);
void ppExp(ppName line);
void ppList(ppName line);
void ppMacroDefined(ppName* name, ppCoords* where, uint32_t parms, uint8_t* userInfo);
void ppMacroRedefined(ppName* name, ppCoords* where, uint32_t parms, uint8_t* userInfo);
void ppMacroUndefed(ppName* name, ppCoords* where, uint8_t* userInfo);
void ppMacroRef(ppName* name, ppCoords* where, uint8_t* userInfo);
void ppMacroBeginExp(ppName* name, ppCoords* where, uint8_t* userInfo);
}

#endif
