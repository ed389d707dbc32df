// Private state and helpers shared by the preprocessor's modules.
#ifndef PPINT_HPP
#define PPINT_HPP

#include "cpppp.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Token kinds (rows of ppTokenTab).
enum : uint8_t {
    K_IF = 0, K_IFDEF, K_IFNDEF, K_ELIF, K_ELSE, K_ENDIF, K_LINE, K_ERROR,
    K_UNDEF, K_DEFINE, K_PRAGMA, K_INCLUDE,
    K_IDENT = 12, K_ARROW, K_ARROWSTAR, K_DOT, K_DOTSTAR, K_NOT, K_COMPL,
    K_INC, K_DEC, K_PLUS, K_MINUS, K_STAR, K_AMP, K_SLASH, K_PERCENT,
    K_SHR, K_SHL, K_LT, K_LE, K_GT, K_GE, K_EQ, K_NE, K_XOR, K_OR,
    K_ANDAND, K_OROR, K_QUEST, K_COLON, K_COLCOL, K_ASSIGN, K_ADDEQ,
    K_SUBEQ, K_MULEQ, K_DIVEQ, K_MODEQ, K_OREQ, K_XOREQ, K_ANDEQ, K_SHREQ,
    K_SHLEQ, K_COMMA, K_LPAREN, K_RPAREN, K_LBRACE, K_RBRACE, K_LBRACK,
    K_RBRACK, K_ELLIPSIS, K_SEMI,
    K_CHAR = 62, K_WCHAR, K_INT, K_FLOAT, K_STRING, K_WSTRING,
    K_CHAR_EOL, K_WCHAR_EOL, K_STRING_EOL, K_WSTRING_EOL,
    K_DG_LBRACE = 72, K_DG_RBRACE, K_DG_LBRACK, K_DG_RBRACK,
    K_EOI = 76, K_PASTE, K_HASH, K_DG_PASTE, K_DG_HASH, K_COMMENT_PASTE,
    K_NEWLINE = 82, K_HEADER, K_OTHER,
    K_PARM = 85, K_STRINGIZE, K_LITPARM, K_CONCAT, K_MACRO_END, K_ARG_END,
    K_DIRECTIVE, K_MASK, K_UNMASK, K_ENTER_STRING
};

// Dictionary flags.
enum : uint8_t {
    DF_MACRO = 0x01, DF_VARIABLE = 0x02, DF_KEYWORD = 0x04,
    DF_DIRECTIVE = 0x08, DF_ALTWORD = 0x10
};

// Pre-token node.
enum : uint8_t {
    NF_TEMP = 0x01, NF_VISIBLE = 0x02, NF_OUTPUT = 0x04,
    NF_NOEXPAND = 0x08,   // masked: delivered without a macro test
    NF_DIRECTIVE = 0x10   // a '#' that starts a directive line
};
struct cppTokenChain_t {
    cppTokenChain_t* next;
    ppToken tok;
    uint8_t flags;
    ppDicEntry* macro;    // macro-end marker: the macro to enable again
};

struct cppMacroParmList_t {
    cppMacroParmList_t* next;
    uint32_t length;
    const char* text;
    uint32_t usage;
};

struct cppMacroRepList_t {
    cppTokenChain_t* head;
    cppTokenChain_t* tail;
};

// Storage pools.
struct ppPool {
    uint8_t* chunk;
    uint32_t capacity;
    uint32_t used;
    uint32_t chunkSize;
};
extern ppPool gPool, tPool;
extern void** ppSTab;
extern uint32_t ppSTabIx, ppSTabSize;
void* ppPoolAlloc(ppPool* pool, uint32_t size);
inline void* ppAlloc(uint32_t size) {
    size = (size + 3) & ~3u;   // keep pool results aligned for their records
    if (gPool.capacity < gPool.used + size)
        return ppPoolAlloc(&gPool, size);
    void* p = gPool.chunk + gPool.used;
    gPool.used += size;
    return p;
}
char* ppCopyText(const char* text, uint32_t length);
// Storage exhausted outside the pools (message 70 for the place, then the
// front end's abort).
[[noreturn]] void ppNoStorage(uint32_t place);

// Takes a cleared record from a free chain, refilling the chain with a
// batch of records from the general pool when it is empty.
template <class T>
T* ppTakeFree(T*& chain, unsigned batch)
{
    if (!chain) {
        T* block = static_cast<T*>(ppAlloc(batch * sizeof(T)));
        for (unsigned i = 0; i < batch; ++i)
            block[i].next = i + 1 < batch ? &block[i + 1] : nullptr;
        chain = block;
    }
    T* r = chain;
    chain = r->next;
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    return r;
}
void ppFreeAllStorage();
void ppInitppstorStatic();

// Message reporting: returns 1 when the message was issued.
int ppMsg(int id, ppCoords* where, const void* a = nullptr, const void* b = nullptr);
[[noreturn]] void ppInternal(const char* module, const char* func);
extern const int8_t ppMsgSwitch[87];

// Dictionary.
#define PP_BUCKETS 4231
extern ppDicEntry* ppBuckets[PP_BUCKETS];
extern ppDicEntry* ppDicFree;
void ppInitppdicStatic();
ppDicEntry* ppEnterDirective(const char* name, uint8_t code);
ppDicEntry* ppEnterVariableMacro(const char* name);
ppDicEntry* ppEnterDigraph(const char* name, uint8_t value);
ppDicEntry* ppDummyDr();
uint8_t ppAltWordKind(uint8_t feValue);

// Character classes.
enum : uint32_t {
    CT_LEAD = 0x00040000, CT_STOPCHAR = 0x00080000, CT_STOPSTR = 0x00100000,
    CT_STOPFAST = 0x00200000, CT_STOPLINE = 0x00800000,
    CT_STOPBLOCK = 0x01000000, CT_IDSTART = 0x02000000,
    CT_OCT = 0x04000000, CT_HEX = 0x08000000, CT_DEC = 0x10000000,
    CT_READER = 0x20000000, CT_BLANK = 0x40000000, CT_IDCHAR = 0x80000000
};
inline uint32_t ppClass(uint8_t c) { return ch_type[c] & 0x3FFFF; }
void ppResetClasses();
void ppBuildPasteTab(uint8_t out[85][85]);

// File table.
struct ppFileTabEntry {
    int32_t alias;
    ppName name;
    ppName fullName;
    ppName pretokName;
    ppToken fileToken;
    ppToken timeToken;
    uint8_t flags;
};
struct ppFileTable {
    uint32_t capacity, count;
    ppFileTabEntry* entries;
};
extern ppFileTable ppFileTab;
ppFileTabEntry* ppNewFileTabEntry(const char* name, uint32_t length, const ppName* full);
void ppEnterFileTableTimeStamp(ppFileTabEntry* e);
void ppSetFileString(ppFileTabEntry* e, const char* raw, uint32_t length);

// Input frames.
struct ppFileStackEntry {
    int srcHandle;
    ppCoords pos;          // file, line, column adjustment, 0, 0, output line
    uint32_t dataLength;
    char* buffer;
    uint32_t bufferSize;
    uint32_t cur;          // offset of the next character
    uint32_t lineStart;    // offset of the current line's start
    uint32_t physLine;
    ppMargins margins;
    ppMargins sequence;
    uint32_t cutCount;     // bytes cut off the current line, skipped at the next line start
    cppTokenChain_t* pushed;
    uint32_t lineTally;
    uint32_t listFrom;     // offset where the current listing line starts
    uint32_t colOff;       // column cache: offset and its 0-based column
    uint32_t colVal;
    uint32_t synthNewline; // offset of a newline supplied at a missing one, or ~0
    struct ppPretok* pretok; // pretokenized input or output of this frame, or null
    uint8_t flags;         // FR_ bits below
};
// FR_INCLUDE_LINE: the frame's next line end ends an #include line whose
// file was read, so it adds nothing to the expansion text.
// FR_PLAIN: inserted text that the plain reader reads (ppscan.hpp).
enum : uint8_t { FR_INSERTED = 0x01, FR_LISTED = 0x02, FR_INCLUDE_LINE = 0x04, FR_PLAIN = 0x08 };
// Frames are allocated one by one and kept, so a frame's address stays
// valid while others are pushed.
struct ppFileStackDesc {
    uint32_t depth, capacity;
    ppFileStackEntry** base;
};
extern ppFileStackDesc ppFileStack;
inline ppFileStackEntry* ppTop() {
    return ppFileStack.depth ? ppFileStack.base[ppFileStack.depth - 1] : nullptr;
}
ppFileStackEntry* ppNewFileStackEntry(const char* nameForMsg, uint32_t size);
void ppOldInputFile(bool callbacks);
void ppCloseOpenFiles();
int ppInitSourceFile(const char* name, const ppName* full, int included, int system,
                     int mayWrite = 0, int mayRead = 0);
int ppNextInputFile(char** candidates, ppCoords* where, int system);
void ppInitppioStatic();
char* ppCreatePretokenizedFileName(const char* name, uint32_t length);

// Pretokenized files (pppretok.cpp).
enum { PRETOK_TOKEN = 0, PRETOK_RESTART = 1 };
std::string ppHostPath(const char* name);
uint32_t ppOpenSourceFile(const char* name);   // kernel handle, 0 when it cannot be opened
struct ppPretok* ppOpenPretokInput(const char* pretokName, const char* srcName);
bool ppOpenPretokOutput(ppFileStackEntry* f, const char* pretokName, const char* srcName);
void ppClosePretok(ppFileStackEntry* f);
void ppFreePretok(struct ppPretok* p);
void ppReleasePretokData();   // the data of files read, once no token points into it
void ppPretokComplete(ppFileStackEntry* f);   // the frame's source was read to its end
int ppInputToken(ppFileStackEntry* f, ppToken* t);
bool ppPretokAtNewline(const ppFileStackEntry* f);   // a reading frame's next record is a newline
int ppPretokEndOfFrame(ppToken* t);   // shared end-of-frame handling of the tokenizer
bool ppLineEndToken(ppToken* t);
void ppHeldLineEnd(ppToken* t);   // the token of a line end left unread
// Writer: the frame writes a pretokenized file; with its echo switch on,
// every token read from its source is also written.
bool ppPretokWriting(const ppFileStackEntry* f);
bool ppWritesPretok(const ppFileStackEntry* f);   // writing and echo on
bool ppSetEcho(ppFileStackEntry* f, bool on);     // returns the old switch
void ppOutputToken(ppFileStackEntry* f, const ppToken* t);
void ppOutputCode(ppFileStackEntry* f, uint8_t kind, uint32_t line);
void ppOutputNewlineRecord(ppFileStackEntry* f);
uint8_t ppLastOutputCode(const ppFileStackEntry* f);
void ppOutputBytes(ppFileStackEntry* f, const void* bytes, uint32_t n);
void ppOutputSpelling(ppFileStackEntry* f, ppName text);
uint32_t ppOutputPos(const ppFileStackEntry* f);
void ppOutputRewind(ppFileStackEntry* f, uint32_t pos);
uint32_t ppFakeBackPatch(ppFileStackEntry* f);       // returns the field's position
void ppBackPatchConditional(ppFileStackEntry* f, uint32_t at);
void ppNoFlush(ppFileStackEntry* f, int delta);
uint32_t ppStringMark(const ppFileStackEntry* f);
void ppDeleteStringsFromBlock(ppFileStackEntry* f, uint32_t mark);
void ppOutputDefine(ppFileStackEntry* f, const ppToken* name, cppMacroParmList_t* parms,
                    cppMacroRepList_t* list);
void ppOutputUndef(ppFileStackEntry* f, const ppToken* name);
extern uint32_t ppDirectiveEcho;   // the echo switch before the current directive

// Module flags.
struct ppLineFlags {
    uint32_t directiveAllowed;
    uint32_t collecting;
    uint32_t inChar, inString, inComment;
    uint32_t oneLine;
    uint32_t directiveMode;
    uint32_t expansionFlag;
    uint32_t keepNewline;
    uint32_t eosReported;
};
struct ppProcFlags {
    uint32_t skipping;
    uint32_t directiveName;
    uint32_t includeOperand;
    uint32_t collectingRepList;
    uint32_t inDirective;
    uint32_t skipFlag;
    uint32_t listingHeld, expansionHeld, savingExpansion, savingListing;
    uint32_t newlinePending;
    uint32_t maskDepth;
    uint32_t argDepth;
};
extern ppLineFlags lflags;
extern ppProcFlags ppflags;
extern int32_t expmac;
extern uint32_t ppGetTokenRecursive;
extern ppExitRoutine* ppExitTab;
extern uint32_t ppExitTabSize;

// Tokenizer.
int ppRawToken(ppToken* t);          // next pre-token (list or text), kinds only
void ppMapAndConvert(ppToken* t);    // normal-mode mapping and value conversion
cppTokenChain_t* ppNewNode();
void ppFreeNode(cppTokenChain_t* n);
cppTokenChain_t* ppNodeFrom(const ppToken* t, uint8_t flags, bool copyText = true);
void ppPushBack(const ppToken* t, uint8_t flags);
void ppPushNode(cppTokenChain_t* n);
void ppSkipLine(ppToken* t);          // discards the rest of a directive line
void ppInitpptknizeStatic();
uint32_t ppTokenText(const ppToken* t, const char** text);
uint32_t ppDoMarginsAndSequence(ppFileStackEntry* f, uint32_t lineStart);
void ppNoteIdentifier(ppToken* t);   // hash and dictionary look-up of an identifier
extern uint8_t ppLastFlags;          // node flags of the last pre-token
extern uint8_t ppLastFromText;       // the last pre-token was scanned from input text
extern ppDicEntry* ppLastEntry;      // entry found by ppNoteIdentifier
extern uint32_t ppGroupSkip, ppHashAtLineStart;
void ppMacroEnded(cppTokenChain_t* marker);

// Conversion.
int ppGetTokenValue(ppToken* t);
void ppInitpptkncvtStatic();

// Macros.
ppDicEntry* ppDefineDir(ppToken* t);
void ppUndefDir(ppToken* t);
int ppTryExpand(ppDicEntry* e, ppToken* name);
cppMacroParmList_t* ppNewParmNode();
void ppCompleteMacroDefinition(ppDicEntry* e, cppMacroParmList_t* parms,
                               cppMacroRepList_t* list, ppCoords* where);
void ppCompleteMacroUndef(ppDicEntry* e, ppCoords* where);
void ppInitppemacStatic();
void ppPopAllExpansions();
uint32_t ppCountParms(ppDicEntry* e);
extern uint32_t ppMacroDepth;
extern uint32_t ppArgDepth;   // arguments being expanded

// Directives and conditionals.
void ppDirective(ppCoords* where);
struct ppCstackEntry {
    int noElse;
    int notDelivered;
    int constant;
    int taken;
    uint32_t outPos;    // pretokenized output: the chain's last skip distance
    uint32_t strMark;   // string block length when the directive was written
    uint8_t outKind;    // last branch directive written, or 76: none
};
struct ppCondStackDesc {
    uint32_t depth, capacity;
    ppCstackEntry* base;
};
extern ppCondStackDesc ppCondStack;
inline bool ppDelivered() {
    return ppCondStack.depth == 0 || !ppCondStack.base[ppCondStack.depth - 1].notDelivered;
}
void ppInitppcondStatic();
ppCstackEntry* ppPushCondEntry();
void ppPopCondEntry();

// Expansion and listing texts.
// kind: the token's kind before it was mapped to its front-end value (a
// literal closed at the end of its line ends with a closing quote that is
// not in the source).
void ppSaveTokenExp(const ppToken* t, uint8_t kind = 0);
void ppFlushExp();
// Writes the open expansion line and every listing line still queued.
void ppFlushListExp();
// Set while the token after a function-like macro name read from a file is
// looked at, so that the text before it is kept.
extern bool ppExpParenLookahead;
void ppExpGapReset();
void ppExpGapAdd(const char* text, uint32_t length);
// The token at `at`, whose source text starts at raw, owns the text before it.
void ppExpGapOwner(const ppCoords* at, const char* raw);
// A splice of n bytes at p stepped over before the owning token or in it.
void ppExpSplice(const char* p, uint32_t n, bool inToken);
void ppExpGapLineEnd(ppFileStackEntry* f);
// A line end passed while looking for the "(" after a macro name.
void ppExpLookaheadLineEnd(const ppFileStackEntry* f);
void ppSaveSourceTokenExp(const ppToken* t, uint8_t kind);
// Around the expansion of a macro whose name was read from a file.
void ppExpMacroName(const ppToken* t);
void ppExpMacroStarted();
// A listing line of frame f, ended at its line end.
void ppSaveListLine(const ppFileStackEntry* f, const char* text, uint32_t length);
void ppInitppexpStatic();
// A null directive (name null) or an #error line of a delivered group, kept
// in the expansion text: "#", the name and the rest of the line's text.
void ppExpDirectiveLine(const ppCoords* hash, const ppToken* name, const ppToken* rest);
void ppExpPragmaBegin(const ppCoords* hash, const ppToken* name);
bool ppExpPragmaPending();
void ppExpPragmaEnd(bool consumed);

#endif
