// Expansion text (the preprocessed output) and listing text, handed to the
// front end one line at a time.
#include "ppint.hpp"

#include <cstdio>

static char* expBuf = nullptr;
static uint32_t expUsed = 0, expCap = 0;
static bool expLineOpen = false;
static uint32_t expLine = 0, expFile = 0;
static int32_t lastLine = -1;
static uint32_t lastFile = ~0u;
static char lastChar = ' ';
// Blank columns before the next token that a kept comment already wrote.
static uint32_t blanksWritten = 0;
// A #pragma line is being read (see ppExpPragmaBegin).
static bool pragmaPending = false, pragmaEchoed = false;

void ppInitppexpStatic()
{
    expBuf = nullptr;
    expUsed = expCap = 0;
    expLineOpen = false;
    blanksWritten = 0;
    lastLine = -1;
    lastFile = ~0u;
    lastChar = ' ';
    pragmaPending = pragmaEchoed = false;
}

static void expPut(const char* p, uint32_t n)
{
    if (expUsed + n > expCap) {
        uint32_t cap = expUsed + n + 256;
        expBuf = static_cast<char*>(ppRrealloc(expBuf, cap));
        expCap = cap;
    }
    std::memcpy(expBuf + expUsed, p, n);
    expUsed += n;
}

static void ppEmit(const char* p, uint32_t n)
{
    ppExp(ppName{n, p});
    lastChar = n >= 2 ? p[n - 2] : ' ';
}

// A line directive or a blank line before the line about to be written.
static void ppGenLineSync(uint32_t line, uint32_t file)
{
    bool fileChanged = file != lastFile;
    if (lastLine >= 0 && !fileChanged && static_cast<int32_t>(line) == lastLine + 1)
        return;
    if (!ppOptions.lineDirectives) {
        // Without line directives the lines in between stay as empty lines.
        if (!fileChanged && lastLine >= 0 && static_cast<int32_t>(line) > lastLine + 1 &&
            static_cast<int32_t>(line) - lastLine < 10000)
            for (int32_t i = lastLine + 1; i < static_cast<int32_t>(line); ++i)
                ppEmit("\n", 1);
        return;
    }
    if (lastChar == '\\') {
        ppEmit("\n", 1);
        ++lastLine;
        lastChar = ' ';
    }
    if (!fileChanged && static_cast<int32_t>(line) == lastLine + 2) {
        ppEmit("\n", 1);
        lastChar = ' ';
        return;
    }
    char text[64];
    int n = std::snprintf(text, sizeof text, ppOptions.shortLineDirectives ? "#%u" : "#line %u",
                          line);
    char* out = text;
    uint32_t len = static_cast<uint32_t>(n);
    char big[600];
    if (fileChanged && file < ppFileTab.count) {
        const ppToken& ft = ppFileTab.entries[file].fileToken;
        uint32_t fl = ft.value.string.length;
        if (fl > 500)
            fl = 500;
        std::memcpy(big, text, len);
        big[len++] = ' ';
        big[len++] = '"';
        std::memcpy(big + len, ft.value.string.text, fl);
        len += fl;
        big[len++] = '"';
        out = big;
    }
    out[len++] = '\n';
    ppEmit(out, len);
    lastChar = ' ';
}

void ppFlushExp()
{
    if (!expLineOpen)
        return;
    ppGenLineSync(expLine, expFile);
    expPut("\n", 1);
    ppEmit(expBuf, expUsed);
    lastLine = static_cast<int32_t>(expLine);
    lastFile = expFile;
    expUsed = 0;
    expLineOpen = false;
}

void ppSaveTokenExp(const ppToken* t)
{
    if (t->token == 1) {   // end of input
        ppFlushExp();
        return;
    }
    // Only listed inputs reach the expansion text: the primary source and
    // the includes that the show options name; never inserted text.
    ppFileStackEntry* f = ppTop();
    if (!f || !(f->flags & FR_LISTED))
        return;
    if (!expLineOpen || t->coords.line != expLine || t->coords.file != expFile) {
        ppFlushExp();
        expLineOpen = true;
        expLine = t->coords.line;
        expFile = t->coords.file;
        for (uint32_t i = 1; i < t->coords.column; ++i)
            expPut(" ", 1);
    } else if (t->blanks > blanksWritten) {
        for (uint32_t i = blanksWritten; i < t->blanks; ++i)
            expPut(" ", 1);
    }
    blanksWritten = 0;
    expPut(t->spelling.text, t->spelling.length);
}

// A comment kept in the expansion text, at the place it stood.
void ppSaveCommentExp(const ppToken* at, const char* text, uint32_t length)
{
    ppToken t = *at;
    t.token = 0;
    t.spelling.text = text;
    t.spelling.length = length;
    ppSaveTokenExp(&t);
    blanksWritten = at->blanks + 1;   // the comment counts one blank column
}

// A #pragma line in the expansion text. Its "#pragma" is written when the
// directive is read; the tokens the front end's pragma callback reads
// follow. When the callback consumed the whole line, the line stays up to
// the token last echoed (ppEchoLastPragmaToken) or, without an echo, is
// taken out again; when tokens are left for the token stream, the line
// stays up to the echo or the directive name and the remaining tokens
// follow as they are delivered.
struct ppExpMark {
    bool open;
    uint32_t line, file, used;
};
static ppExpMark pragmaStart, pragmaName, pragmaEcho;

static void ppMarkExp(ppExpMark& m)
{
    m = ppExpMark{expLineOpen, expLine, expFile, expUsed};
}

static void ppRestoreExp(const ppExpMark& m)
{
    expLineOpen = m.open;
    expLine = m.line;
    expFile = m.file;
    expUsed = m.used;
    blanksWritten = 0;
}

// Whether a directive line at hash goes into the expansion text: the
// expansion option is on and the line is read from a listed input.
static bool ppExpKeepsDirective(const ppCoords* hash)
{
    ppFileStackEntry* f = ppTop();
    if (!ppOptions.expansion || !f || !(f->flags & FR_LISTED))
        return false;
    if (expLineOpen && (hash->line != expLine || hash->file != expFile))
        ppFlushExp();
    return true;
}

// Writes "#" at hash and, when given, the directive name of the given kind
// with its own leading blanks.
static void ppExpDirectiveStart(const ppCoords* hash, const ppToken* name, uint8_t kind)
{
    ppToken t;
    std::memset(&t, 0, sizeof t);
    t.coords = *hash;
    t.spelling = ppName{1, "#"};
    ppSaveTokenExp(&t);
    if (!name)
        return;
    t.token = kind;
    t.blanks = name->blanks;
    t.spelling = ppName{ppTokenTab[kind].length, ppTokenTab[kind].spelling};
    ppSaveTokenExp(&t);
}

void ppExpDirectiveLine(const ppCoords* hash, const ppToken* name, const ppToken* rest)
{
    if (!ppExpKeepsDirective(hash))
        return;
    ppExpDirectiveStart(hash, name, name ? static_cast<uint8_t>(name->token) : 0);
    if (rest && rest->spelling.length) {
        ppToken t = *rest;
        t.token = 0;
        t.coords = *hash;
        ppSaveTokenExp(&t);
    }
}

void ppExpPragmaBegin(const ppCoords* hash, const ppToken* name)
{
    pragmaPending = false;
    if (!ppExpKeepsDirective(hash))
        return;
    ppMarkExp(pragmaStart);
    ppExpDirectiveStart(hash, name, K_PRAGMA);
    ppMarkExp(pragmaName);
    pragmaEcho = pragmaName;
    pragmaPending = true;
    pragmaEchoed = false;
}

bool ppExpPragmaPending()
{
    return pragmaPending;
}

void ppEchoLastPragmaToken(void)
{
    if (!pragmaPending)
        return;
    ppMarkExp(pragmaEcho);
    pragmaEchoed = true;
}

void ppExpPragmaEnd(bool consumed)
{
    if (!pragmaPending)
        return;
    pragmaPending = false;
    if (pragmaEchoed)
        ppRestoreExp(pragmaEcho);
    else
        ppRestoreExp(consumed ? pragmaStart : pragmaName);
}

void ppSaveListLine(const char* text, uint32_t length)
{
    if (length)
        ppList(ppName{length, text});
}
