// The preprocessor's outer interface: start, stop, keywords, predefined
// macros, inserted text and look-ahead.
#include "ppscan.hpp"

#include <tarn/kernel.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>

// Starts and stops the preprocessor and lets the front end feed it text, define macros and look
// ahead. ppInit fills the dictionary and character classes, then puts a first frame on
// ppFileStack, either the primary source or a lone newline; ppGetToken then reads from the top
// frame. ppInsertText and ppDefineMacro push frames of their own, while ppPeekToken, ppExtractText
// and ppGetEof pull tokens through ppGetToken. They share lflags, ppflags and expmac, so a
// function that changes these for a while puts them back. ppTerm ends a run, and a later ppInit
// clears the leftover module state first.
ppOptionRecord ppOptions;

static int ppInitialised = 0;
// Set by ppTerm and acted on by the next ppInit. A second ppInit without a ppTerm between sees
// ppInitialised still set and keeps the dictionary.
static int ppResetNeeded = 0;

static const struct { const char* name; uint8_t code; } kDirectives[] = {
    {"if", 0}, {"ifdef", 1}, {"ifndef", 2}, {"else", 4}, {"elif", 3}, {"endif", 5},
    {"define", 9}, {"undef", 8}, {"include", 11}, {"line", 6}, {"error", 7}, {"pragma", 10},
};

static const struct { const char* name; uint8_t value; } kAltWords[] = {
    {"and", 138}, {"and_eq", 148}, {"bitand", 122}, {"bitor", 124}, {"compl", 126},
    {"not", 140}, {"not_eq", 137}, {"or", 139}, {"or_eq", 150}, {"xor", 123}, {"xor_eq", 149},
};

// Reused by each ppExtractText call, and the returned token's spelling points into it, so the next
// call overwrites that text.
static char* ppExtractBuf = nullptr;
static uint32_t ppExtractCap = 0;

// Drops pointers without freeing what they point to, so it may run only after ppTerm has released
// the storage.
static void ppResetModuleState()
{
    ppInitppstorStatic();
    ppInitppdicStatic();
    ppInitppioStatic();
    ppInitpptknizeStatic();
    ppInitpptkncvtStatic();
    ppInitppemacStatic();
    ppInitppcondStatic();
    ppInitppexpStatic();
    std::memset(&ppFileStack, 0, sizeof ppFileStack);
    std::memset(&ppFileTab, 0, sizeof ppFileTab);
    ppExtractBuf = nullptr;
    ppExtractCap = 0;
    expmac = 0;
    ppResetClasses();
}

// Loads the double-byte lead bytes of the current country's code page into
// the character classes; without ranges the common ones are used.
static void ppInitMBCS()
{
    char ranges[256];
    std::memset(ranges, 0, sizeof ranges);
    TCOUNTRYCODE cc = {0, 0};
    bool have = DosQueryDBCSEnv(sizeof ranges, &cc, ranges) == TRC_OK && (ranges[0] || ranges[1]);
    // The fallback pairs mark 0x81 to 0x9F and 0xE0 to 0xFC as lead bytes; the zero pair ends the
    // list.
    if (!have) {
        static const uint8_t def[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
        std::memcpy(ranges, def, sizeof def);
    }
    // Old marks go first, since ch_type outlives a restart and may still hold another code page's
    // lead bytes.
    for (int i = 0; i < 256; ++i)
        ch_type[i] &= ~CT_LEAD;
    for (int i = 0; i + 1 < 256 && (ranges[i] || ranges[i + 1]); i += 2) {
        // The casts keep bytes from 0x80 up from becoming negative indexes where char is signed.
        // The int counter lets a range ending at 255 finish.
        int lo = static_cast<uint8_t>(ranges[i]), hi = static_cast<uint8_t>(ranges[i + 1]);
        for (int c = lo; c <= hi; ++c)
            ch_type[c] |= CT_LEAD;
    }
}

void ppInit(const char* primary)
{
    if (ppOptions.doubleByte)
        std::setlocale(LC_CTYPE, "");
    if (!ppInitialised) {
        if (ppResetNeeded) {
            ppResetModuleState();
            ppResetNeeded = 0;
        }
        for (const auto& d : kDirectives)
            ppEnterDirective(d.name, d.code);
        ppEnterVariableMacro("__LINE__");
        ppEnterVariableMacro("__FILE__");
        ppEnterVariableMacro("__TIMESTAMP__");
        ppProtectName("defined", 1);
        ppFileTab.count = 0;
    } else {
        ppCloseOpenFiles();
        ppReleasePretokData();
        ppFileTab.count = 0;
        ppCondStack.depth = 0;
        ppPopAllExpansions();
    }
    std::memset(&lflags, 0, sizeof lflags);
    std::memset(&ppflags, 0, sizeof ppflags);
    ppGetTokenRecursive = 0;
    ppGroupSkip = 0;
    if (ppOptions.altWords)
        for (const auto& w : kAltWords)
            ppEnterDigraph(w.name, w.value);
    ppInitMBCS();
    // The bit is cleared as well as set because the option may differ from the previous start.
    if (ppOptions.altWords)
        ch_type['%'] |= CT_STOPFAST;
    else
        ch_type['%'] &= ~CT_STOPFAST;
    // Set at every start, so a width stored in ppOptions before ppInit does not survive.
    ppOptions.tabWidth = 8;
    ch_type['\t'] = 0x21B8000B;
    bool opened = false;
    if (primary) {
        ppName full = {static_cast<uint32_t>(std::strlen(primary)), primary};
        // Cleared so that an open failure that leaves errno alone reports an empty reason, not a
        // stale one.
        errno = 0;
        if (ppInitSourceFile(primary, &full, 0, 0)) {
            ppFileTab.entries[0].flags &= static_cast<uint8_t>(~1);
            opened = true;
        } else {
            const char* et = errno ? std::strerror(errno) : "";
            ppName tx = {static_cast<uint32_t>(std::strlen(et)), et};
            ppMsg(25, nullptr, &full, &tx);
        }
    }
    if (!opened)
        ppInsertText("\n");
    lflags.directiveAllowed = 1;
    expmac = 1;
    ppInitialised = 1;
}

void ppTerm(void)
{
    if (!ppInitialised)
        return;
    ppCloseOpenFiles();
    ppReleasePretokData();
    ppFreeAllStorage();
    // The module statics still hold their old values here; the next ppInit resets them before
    // entering any name.
    ppResetNeeded = 1;
    ppInitialised = 0;
}

// Pushes a copy of the text as a new top frame that takes its position from the interrupted input.
// When no frame can be made it returns the value 1 as a pointer, which must not be dereferenced.
ppFileStackEntry* ppInsertText(const char* text)
{
    uint32_t len = static_cast<uint32_t>(std::strlen(text));
    ppCoords at = {0, 0, 0, 0, 0, 0};
    ppFileStackEntry* below = ppTop();
    // The one frame of a start without a source, unread or read to its end,
    // leaves nothing to continue: every expression text starts at 0, 0, 0
    // (its consumed newline would otherwise move each later text one column).
    bool fresh = below && ppFileStack.depth == 1 && below->pos.line == 0 && below->pos.column == 0 &&
                 (below->cur == below->lineStart || below->cur >= below->dataLength);
    if (below && !fresh) {
        ppGetCoords(&at);
        // The frame's column is one less than the one ppGetCoords gives: 5 becomes 4, and 0 stays
        // 0.
        at.column = at.column ? at.column - 1 : 0;
    }
    ppFileStackEntry* f = ppNewFileStackEntry("<Inserted Text>", len + 1);
    if (!f)
        return reinterpret_cast<ppFileStackEntry*>(1);
    std::memcpy(f->buffer, text, len);
    // The end mark sits at index len, just past dataLength, which is why one byte more than the
    // text is requested.
    f->buffer[len] = static_cast<char>(0xEB);
    f->dataLength = len;
    f->cur = f->lineStart = 0;
    f->pos.file = at.file;
    f->pos.line = at.line;
    f->pos.column = at.column;
    f->pos.line2 = f->pos.expColumn = f->pos.outLine = 0;
    f->flags = ppIsPlainText(text, len) ? FR_INSERTED | FR_PLAIN : FR_INSERTED;
    ppflags.savingExpansion = ppflags.savingListing = 0;
    ppflags.expansionHeld = ppflags.listingHeld = 1;
    lflags.eosReported = 0;
    lflags.directiveAllowed = 1;
    return f;
}

// Lays out name, blank, text and newline in a temporary frame and lets ppDefineDir read it like
// the rest of a #define line. Name "N" with text "1" gives "N 1" and a newline, so dataLength is 1
// + 1 + 2 = 4.
void ppDefineMacro(const char* name, const char* text, uint8_t mark)
{
    // Saved because the definition may be made while another line is half read; that line must go
    // on with its own flags.
    int32_t savedExp = expmac;
    ppLineFlags savedL = lflags;
    ppProcFlags savedP = ppflags;
    uint32_t nl = static_cast<uint32_t>(std::strlen(name));
    uint32_t tl = static_cast<uint32_t>(std::strlen(text));
    ppFileStackEntry* f = ppNewFileStackEntry("<Predefined Macro Text>", nl + tl + 2);
    if (!f)
        return;
    f->flags = FR_INSERTED;
    std::memcpy(f->buffer, name, nl);
    f->buffer[nl] = ' ';
    std::memcpy(f->buffer + nl + 1, text, tl);
    f->buffer[nl + 1 + tl] = '\n';
    f->dataLength = nl + tl + 2;
    f->buffer[f->dataLength] = static_cast<char>(0xEB);
    f->pos.line = 0;
    f->pos.column = 0;
    f->cur = f->lineStart = 0;
    // Counts the new frame too. If it is 3, the loop below closes frames above the third, and the
    // check after it closes the third unless ppDefineDir has already done so. The caller's frames
    // stay.
    uint32_t depth = ppFileStack.depth;
    expmac = 0;
    std::memset(&lflags, 0, sizeof lflags);
    std::memset(&ppflags, 0, sizeof ppflags);
    lflags.directiveMode = 1;
    lflags.keepNewline = 1;
    ppflags.inDirective = 1;
    ppToken t;
    ppDicEntry* e = ppDefineDir(&t);
    if (e)
        e->protect = mark;
    while (ppFileStack.depth > depth)
        ppOldInputFile(false);
    if (ppFileStack.depth == depth)
        ppOldInputFile(false);
    expmac = savedExp;
    lflags = savedL;
    ppflags = savedP;
}

// Clears only the macro bit; the dictionary entry stays, with its other flags. An unknown name is
// ignored silently.
void ppUndefMacro(const char* name)
{
    ppName n = {static_cast<uint32_t>(std::strlen(name)), name};
    ppDicEntry* e = ppFindName(n, ppHash(n));
    if (!e)
        return;
    // Only mark 1 blocks removal; a macro defined with another mark can still be undefined.
    if (e->protect == 1) {
        ppMsg(29, nullptr, &e->name);
        return;
    }
    e->flags &= static_cast<uint8_t>(~DF_MACRO);
}

// Grows the table to value + 1 slots when needed: with 4 slots, value 9 makes 10, and slots 4 to 8
// stay null. Growing may move the table, so a pointer returned earlier can become stale.
ppExitRoutine* ppSetExit(uint8_t value, ppExitRoutine routine)
{
    if (value >= ppExitTabSize) {
        uint32_t n = static_cast<uint32_t>(value) + 1;
        ppExitTab = static_cast<ppExitRoutine*>(ppRrealloc(ppExitTab, n * sizeof(ppExitRoutine)));
        for (uint32_t i = ppExitTabSize; i < n; ++i)
            ppExitTab[i] = nullptr;
        ppExitTabSize = n;
    }
    ppExitTab[value] = routine;
    return ppExitTab;
}

// Affects only the current top frame and is ignored when there is none. While margins are on,
// ppRawDirectiveText refuses to copy that frame's directive lines as read.
ppMargins* ppSetMargins(ppMargins* m)
{
    if (ppTop())
        ppTop()->margins = *m;
    return m;
}

ppMargins* ppSetSequence(ppMargins* m)
{
    if (ppTop())
        ppTop()->sequence = *m;
    return m;
}

// On entry token->token holds the front end's code of the closing token. Text is gathered up to
// and including that token, or to the end of input, and the earlier directiveMode is returned.
int ppExtractText(ppToken* token)
{
    uint8_t term = token->token;
    uint32_t saved = lflags.directiveMode;
    lflags.directiveMode = 1;
    ppFileStackEntry* f = ppTop();
    ppGetCoords(&token->coords);
    token->coords.line2 = token->coords.line;
    (void)f;
    token->blanks = 0;
    uint32_t used = 0;
    bool first = true;
    for (;;) {
        ppToken t;
        ppGetToken(&t);
        if (t.token == K_EOI)
            break;
        const char* text;
        uint32_t n = ppTokenText(&t, &text);
        uint32_t blanks = 0;
        // The first token's blanks are reported in token->blanks, not in the text: "  a + b;"
        // closed by ";" gives blanks 2 and the spelling "a + b;". Blanks before a newline token
        // are dropped.
        if (first) {
            token->blanks = t.blanks;
            first = false;
        } else if (t.token != K_NEWLINE) {
            blanks = t.blanks;
        }
        if (used + blanks + n > ppExtractCap) {
            ppExtractCap = used + blanks + n + 256;
            ppExtractBuf = static_cast<char*>(ppRrealloc(ppExtractBuf, ppExtractCap));
        }
        std::memset(ppExtractBuf + used, ' ', blanks);
        used += blanks;
        std::memcpy(ppExtractBuf + used, text, n);
        used += n;
        // Tested after the append, so the closing token is part of the text. Codes from 95 up are
        // not looked up in ppTokenTab and cannot close it.
        if (t.token < 95 && ppTokenTab[t.token].feValue == term)
            break;
    }
    token->spelling.length = used;
    token->spelling.text = ppExtractBuf ? ppExtractBuf : "";
    lflags.directiveMode = saved;
    return static_cast<int>(saved);
}

// Skips newlines, and reports and discards stray characters, until it finds a token the front end
// can take. What is discarded here is not pushed back.
int ppPeekToken(ppToken* token)
{
    uint32_t saved = lflags.directiveMode;
    lflags.directiveMode = 1;
    for (;;) {
        ppGetToken(token);
        uint8_t k = token->token;
        if (k <= K_EOI)
            break;
        if (k == K_NEWLINE)
            continue;
        // Reported once for each "#": at column 7 the two messages carry columns 7 and 8.
        if (k == K_PASTE) {
            char h = '#';
            ppCoords c = token->coords;
            ppMsg(32, &c, &h);
            ++c.column;
            ++c.expColumn;
            ppMsg(32, &c, &h);
            continue;
        }
        if (k == K_HASH || k == K_OTHER) {
            char h = token->spelling.length ? token->spelling.text[0] : '#';
            ppMsg(32, &token->coords, &h);
            continue;
        }
        if (k == K_DG_HASH || k == K_DG_PASTE) {
            int copies = k == K_DG_HASH ? 1 : 3;
            ppToken p = *token;
            p.token = K_PERCENT;
            p.spelling.text = "%";
            p.spelling.length = 1;
            for (int i = 0; i < copies; ++i)
                ppPushBack(&p, NF_TEMP);
            *token = p;
            break;
        }
        ppInternal("eval/src/cpp/parser/pp/ppinit", "ppPeekToken()");
    }
    lflags.directiveMode = saved;
    // Pushed back while it still carries the scanner's code; the front end's code is filled in
    // afterwards for the caller.
    ppPushBack(token, NF_TEMP);
    token->token = static_cast<uint8_t>(ppTokenTab[token->token].feValue);
    return token->token;
}

// Reads and drops the remaining tokens, then hands over the open expansion line and the queued
// listing lines. If the end token already flushed them, the second flush finds nothing to do.
int ppGetEof(void)
{
    ppToken t;
    do {
        ppGetToken(&t);
    } while (t.token != 1);
    ppFlushListExp();
    return 0;
}
