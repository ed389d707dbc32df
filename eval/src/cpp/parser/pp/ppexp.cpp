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
// The source text before the token last read from a file, back to the
// previous token or the line start: blanks and tabs as written, comments
// when they are kept, one blank for a removed comment when that option is
// on. A source token is written with it in place of its blank count.
static char* gapBuf = nullptr;
static uint32_t gapUsed = 0, gapCap = 0;
static ppCoords gapOwner;
static bool gapOwned = false;
// The owning token's source text and the bytes of the splices in it, which
// the expansion text keeps when they are kept before tokens.
static const char* gapRaw = nullptr;
static uint32_t gapRawSplices = 0;
// The open line was ended by a line end read as white space, or is a
// directive line; otherwise a source token on a later line (after a comment
// or an invocation that spans lines) continues it.
static bool expLineEnded = false, expLineDirective = false;
// The line of the file passed at its end while looking for the "(" after a
// macro name: a token on a later line does not continue it.
static uint32_t lookaheadEndFile = ~0u, lookaheadEndLine = 0;
// The source text before a macro name read from a file, kept while the
// name is looked at: the text stays before the expansion, whose first token
// is then written without its own blanks (preSpaces).
static char* nameBuf = nullptr;
static uint32_t nameUsed = 0, nameCap = 0;
static ppCoords nameOwner;
static bool nameOwned = false, preSpaces = false;
// The invocation, moved to the line where it ends, whose expanded tokens
// (they carry the name's position) continue the open line.
static bool invMoved = false;
static uint32_t invLine = 0, invFile = 0;
// A #pragma line is being read (see ppExpPragmaBegin).
static bool pragmaPending = false, pragmaEchoed = false;
// Listing lines queued while the expansion is on, in the order read, each
// with its file and line: a listing line is handed over just before the
// expansion line of the same or a later source line, so that every line
// comes with its listing line first.
struct ppQueuedList {
    uint32_t file, line, start, length;
};
static char* listBuf = nullptr;
static uint32_t listUsed = 0, listCap = 0;
static ppQueuedList* listQueue = nullptr;
static uint32_t listCount = 0, listQueueCap = 0;

void ppInitppexpStatic()
{
    expBuf = nullptr;
    expUsed = expCap = 0;
    expLineOpen = false;
    lastLine = -1;
    lastFile = ~0u;
    lastChar = ' ';
    pragmaPending = pragmaEchoed = false;
    gapBuf = nullptr;
    gapUsed = gapCap = 0;
    gapOwned = false;
    expLineEnded = expLineDirective = false;
    lookaheadEndFile = ~0u;
    invMoved = false;
    nameBuf = nullptr;
    nameUsed = nameCap = 0;
    nameOwned = preSpaces = false;
    listBuf = nullptr;
    listUsed = listCap = 0;
    listQueue = nullptr;
    listCount = listQueueCap = 0;
}

// Appends to a growable text in the general pool. The text at least
// doubles when it grows, so that a long line (a large expansion) costs
// linear time, not a copy per 256 bytes.
static void textPut(char*& buf, uint32_t& used, uint32_t& cap, const char* p, uint32_t n)
{
    if (!n)
        return;
    if (used + n > cap) {
        uint64_t want = uint64_t(used) + n + (used > 256 ? used : 256);
        cap = want > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(want);
        buf = static_cast<char*>(ppRrealloc(buf, cap));
    }
    std::memcpy(buf + used, p, n);
    used += n;
}

static void expPut(const char* p, uint32_t n)
{
    textPut(expBuf, expUsed, expCap, p, n);
}

// Hands over the queued listing lines up to the last one of `file` at or
// before `line` (all of them when `file` is ~0u).
static void ppReleaseList(uint32_t file, uint32_t line)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < listCount; ++i)
        if (file == ~0u || (listQueue[i].file == file && listQueue[i].line <= line))
            n = i + 1;
    if (!n)
        return;
    for (uint32_t i = 0; i < n; ++i)
        ppList(ppName{listQueue[i].length, listBuf + listQueue[i].start});
    std::memmove(listQueue, listQueue + n, (listCount - n) * sizeof *listQueue);
    listCount -= n;
    if (!listCount)
        listUsed = 0;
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
    // Without line directives the blank lines of the input are written as
    // they are read (ppExpGapLineEnd).
    if (!ppOptions.lineDirectives)
        return;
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
    ppReleaseList(expFile, expLine);
    ppGenLineSync(expLine, expFile);
    expPut("\n", 1);
    // A kept comment that spans lines makes several lines, each handed
    // over on its own.
    uint32_t from = 0, lines = 0;
    for (uint32_t i = 0; i < expUsed; ++i)
        if (expBuf[i] == '\n') {
            ppReleaseList(expFile, expLine + lines);
            ppEmit(expBuf + from, i + 1 - from);
            from = i + 1;
            ++lines;
        }
    lastLine = static_cast<int32_t>(expLine + lines - 1);
    lastFile = expFile;
    expUsed = 0;
    expLineOpen = false;
}

// The source text before the token last read from a file, back to the
// previous token or the line start: blanks and tabs as written, comments
// when they are kept, one blank for a removed comment when that option is
// on. A source token is written with it in place of its blank count.

void ppExpGapReset()
{
    gapUsed = 0;
    gapOwned = false;
    gapRawSplices = 0;
}

void ppExpGapAdd(const char* text, uint32_t length)
{
    textPut(gapBuf, gapUsed, gapCap, text, length);
}

void ppExpGapOwner(const ppCoords* at, const char* raw)
{
    gapOwner = *at;
    gapOwned = true;
    gapRaw = raw;
    gapRawSplices = 0;
}

void ppExpSplice(const char* p, uint32_t n, bool inToken)
{
    if (inToken)
        gapRawSplices += n;
    else
        ppExpGapAdd(p, n);
}

static void ppExpNewLine(const ppCoords& at);

// A line end read as white space: the text after the line's last token
// belongs to that line.
void ppExpGapLineEnd(ppFileStackEntry* f)
{
    if (f->flags & FR_INCLUDE_LINE) {
        f->flags &= static_cast<uint8_t>(~FR_INCLUDE_LINE);
        expLineEnded = true;
        ppExpGapReset();
        return;
    }
    // The end of a #pragma line whose tokens went to the token stream: the
    // text after its last token stays on it.
    if (lflags.oneLine && expLineOpen && expLineDirective && f->pos.file == expFile &&
        f->pos.line == expLine) {
        expPut(gapBuf, gapUsed);
        expLineEnded = true;
        ppExpGapReset();
        return;
    }
    bool blankLine = !expLineOpen || expLineEnded || expLineDirective;
    if (!blankLine && gapUsed && f->pos.file == expFile)
        expPut(gapBuf, gapUsed);
    if (blankLine && !ppOptions.lineDirectives) {
        // A line without tokens: with line directives it is left out (the
        // directives keep the line numbers), otherwise written as read.
        // The line is handed over with the next one, after its listing line.
        ppCoords at = f->pos;
        ppExpNewLine(at);
        expPut(gapBuf, gapUsed);
    }
    expLineEnded = true;
    ppExpGapReset();
}

// Opens the expansion line for a token at `at` unless the token continues
// the open line: the same line, or a later one reached without a line end
// read as white space (a comment or an invocation that spans lines).
// Returns whether a new line was opened.

void ppExpLookaheadLineEnd(const ppFileStackEntry* f)
{
    lookaheadEndFile = f->pos.file;
    lookaheadEndLine = f->pos.line;
}

static bool ppExpLineFor(const ppCoords& at)
{
    bool passed = expLineOpen && expFile == lookaheadEndFile && expLine <= lookaheadEndLine;
    if (expLineOpen && at.file == expFile &&
        (at.line == expLine || (!expLineEnded && !passed && !expLineDirective))) {
        expLineEnded = false;
        return false;
    }
    // Blank lines passed in the look-ahead are written as read when no line
    // directives keep the line numbers.
    if (passed && at.file == expFile && !ppOptions.lineDirectives)
        for (uint32_t l = expLine + 1; l < at.line; ++l) {
            ppCoords blank = at;
            blank.line = l;
            ppExpNewLine(blank);
        }
    ppExpNewLine(at);
    return true;
}

static void ppExpNewLine(const ppCoords& at)
{
    ppFlushExp();
    expLineOpen = true;
    expLine = at.line;
    expFile = at.file;
    if (at.file == lookaheadEndFile && at.line > lookaheadEndLine)
        lookaheadEndFile = ~0u;   // past the look-ahead's lines
    expLineEnded = expLineDirective = false;
}

static bool ppSameCoords(const ppCoords& a, const ppCoords& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ppExpMacroName(const ppToken* t)
{
    nameOwned = gapOwned && ppSameCoords(gapOwner, t->coords);
    if (nameOwned) {
        nameUsed = 0;
        textPut(nameBuf, nameUsed, nameCap, gapBuf, gapUsed);
        nameOwner = t->coords;
    }
}

void ppExpMacroStarted()
{
    ppFileStackEntry* f = ppTop();
    gapOwned = false;
    lookaheadEndFile = ~0u;   // the line ends passed belong to the invocation
    if (!nameOwned || !f || !(f->flags & FR_LISTED))
        return;
    nameOwned = false;
    ppExpLineFor(nameOwner);
    expPut(nameBuf, nameUsed);
    preSpaces = true;
    invMoved = false;
    // With line directives or the listing, an invocation that ends on a
    // later line ends the name's line there and its expansion starts the
    // line of the invocation's end, so the text after it keeps its line.
    if ((ppOptions.lineDirectives || ppOptions.listing) && f->pos.file == nameOwner.file &&
        f->pos.line > nameOwner.line) {
        bool blank = true;
        for (uint32_t i = 0; i < expUsed && blank; ++i)
            blank = expBuf[i] == ' ' || expBuf[i] == '\t';
        if (blank && ppOptions.lineDirectives) {
            expUsed = 0;   // a line without text is left out
            expLineOpen = false;
        }
        ppCoords end = nameOwner;
        end.line = f->pos.line;
        ppExpNewLine(end);
        invMoved = true;
        invLine = nameOwner.line;
        invFile = nameOwner.file;
    }
}

static bool ppClosedAtLineEnd(uint8_t kind)
{
    return kind >= K_CHAR_EOL && kind <= K_WSTRING_EOL;
}

void ppSaveSourceTokenExp(const ppToken* t, uint8_t kind)
{
    const char* text;
    uint32_t length;
    const char* raw = nullptr;
    uint32_t rawSplices = 0;
    // Tokens of text that is not listed (inserted text) with no kept text
    // waiting add nothing; the end of input flushes.
    if (!gapOwned && !nameOwned && t->token != 1) {
        const ppFileStackEntry* top = ppTop();
        if (!top || !(top->flags & FR_LISTED))
            return;
    }
    // Each kept text is written once, before the token it was read with.
    if (gapOwned && ppSameCoords(gapOwner, t->coords)) {
        text = gapBuf;
        length = gapUsed;
        gapOwned = false;
        raw = gapRaw;
        rawSplices = gapRawSplices;
    } else if (nameOwned && ppSameCoords(nameOwner, t->coords)) {
        text = nameBuf;
        length = nameUsed;
        nameOwned = false;
    } else {
        ppSaveTokenExp(t, kind);
        return;
    }
    ppFileStackEntry* f = ppTop();
    if (!f || !(f->flags & FR_LISTED))
        return;
    ppExpLineFor(t->coords);
    preSpaces = invMoved = false;
    expPut(text, length);
    uint32_t n = t->spelling.length;
    if (n && ppClosedAtLineEnd(kind))
        --n;   // the source text has no closing quote
    // A token joined by splices is written as read, splices included,
    // unless it also holds a trigraph (its source is then longer).
    if (rawSplices && !std::memchr(raw, '?', n + rawSplices))
        expPut(raw, n + rawSplices);
    else
        expPut(t->spelling.text, n);
}

void ppSaveTokenExp(const ppToken* t, uint8_t kind)
{
    if (t->token == 1) {   // end of input
        ppFlushListExp();
        return;
    }
    // Only listed inputs reach the expansion text: the primary source and
    // the includes that the show options name; never inserted text.
    ppFileStackEntry* f = ppTop();
    if (!f || !(f->flags & FR_LISTED))
        return;
    // A token that is not the first of an expansion after its name's text
    // starts a new line when its line differs.
    bool moved = invMoved && t->coords.line == invLine && t->coords.file == invFile;
    bool fresh = preSpaces ? !moved && ppExpLineFor(t->coords)
                 : !moved && (!expLineOpen || t->coords.line != expLine ||
                              t->coords.file != expFile);
    if (fresh && !preSpaces)
        ppExpNewLine(t->coords);
    if (!preSpaces) {
        uint32_t n = fresh ? (t->coords.column ? t->coords.column - 1 : 0) : t->blanks;
        for (uint32_t i = 0; i < n; ++i)
            expPut(" ", 1);
    }
    preSpaces = false;
    uint32_t n = t->spelling.length;
    if (n && ppClosedAtLineEnd(kind) && !ppOptions.removedCommentBlank)
        --n;
    expPut(t->spelling.text, n);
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
static ppCoords pragmaHash;

static bool ppRawDirectiveText(const ppFileStackEntry* f, const ppCoords* hash, uint32_t stop);

// Copies the #pragma line as read from its start up to the frame's
// position, when the position is in the source.
static bool ppPragmaAsRead()
{
    const ppFileStackEntry* f = ppTop();
    if (!f || f->pushed || (f->pretok && !ppPretokWriting(f)) || (f->flags & FR_INSERTED))
        return false;
    return ppRawDirectiveText(f, &pragmaHash, f->cur);
}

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
    expLineDirective = true;
    if (!name)
        return;
    t.token = kind;
    t.blanks = name->blanks;
    t.spelling = ppName{ppTokenTab[kind].length, ppTokenTab[kind].spelling};
    ppSaveTokenExp(&t);
}

// Writes the directive line at the frame's line start as read, up to `stop`
// (the line end when past it), with comments removed (one blank for each
// with that option) or kept by the options. False, and nothing written,
// when the line holds a splice, a trigraph, an unclosed comment or margins.
static bool ppRawDirectiveText(const ppFileStackEntry* f, const ppCoords* hash, uint32_t stop)
{
    if (f->margins.on || f->sequence.on || stop < f->lineStart)
        return false;
    const char* b = f->buffer;
    uint32_t e = f->lineStart;
    while (e < f->dataLength && b[e] != '\n')
        ++e;
    if (e > f->lineStart && b[e - 1] == '\r')
        --e;
    for (uint32_t o = f->lineStart; o < e; ++o)
        if ((b[o] == '\\' && o + 1 == e) || (b[o] == '?' && o + 1 < e && b[o + 1] == '?'))
            return false;
    if (stop < e)
        e = stop;
    ppExpNewLine(*hash);
    uint32_t o = f->lineStart;
    char quote = 0;
    while (o < e) {
        char c = b[o], n = o + 1 < e ? b[o + 1] : 0;
        if (quote) {
            if (c == '\\' && n) {
                expPut(b + o, 2);
                o += 2;
                continue;
            }
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && (n == '*' || n == '/')) {
            uint32_t end = e;
            if (n == '*') {
                end = o + 2;
                while (end + 1 < e && !(b[end] == '*' && b[end + 1] == '/'))
                    ++end;
                if (end + 1 >= e) {
                    expUsed = 0;
                    expLineOpen = false;
                    return false;
                }
                end += 2;
            }
            if (ppOptions.keepComments)
                expPut(b + o, end - o);
            else if (ppOptions.removedCommentBlank)
                expPut(" ", 1);
            o = end;
            continue;
        }
        expPut(b + o, 1);
        ++o;
    }
    expLineDirective = true;
    return true;
}

void ppExpDirectiveLine(const ppCoords* hash, const ppToken* name, const ppToken* rest)
{
    if (!ppExpKeepsDirective(hash))
        return;
    if (ppRawDirectiveText(ppTop(), hash, ~0u))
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
    pragmaHash = *hash;
    if (!ppPragmaAsRead())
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
    ppExpMark written;
    ppMarkExp(written);
    // The line as read up to the token last read; the tokens written for
    // it are replaced. Without the source position (tokens pushed back or
    // a line that cannot be copied) the written tokens stay.
    ppRestoreExp(pragmaStart);
    if (!ppPragmaAsRead())
        ppRestoreExp(written);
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

void ppSaveListLine(const ppFileStackEntry* f, const char* text, uint32_t length)
{
    if (!length)
        return;
    if (!ppOptions.expansion) {
        ppList(ppName{length, text});
        return;
    }
    if (listCount == listQueueCap) {
        listQueueCap += 10;
        listQueue = static_cast<ppQueuedList*>(
            ppRrealloc(listQueue, listQueueCap * sizeof *listQueue));
    }
    listQueue[listCount++] = ppQueuedList{f->pos.file, f->pos.line, listUsed, length};
    textPut(listBuf, listUsed, listCap, text, length);
}

void ppFlushListExp()
{
    ppFlushExp();
    ppReleaseList(~0u, 0);
}
