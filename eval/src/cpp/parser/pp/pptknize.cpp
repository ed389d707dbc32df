// The character reader and the tokenizer: ppGetToken and its scanners.
#include "ppscan.hpp"

ppLineFlags lflags;
ppProcFlags ppflags;
int32_t expmac = 0;
uint32_t ppGetTokenRecursive = 0;
ppExitRoutine* ppExitTab = nullptr;
uint32_t ppExitTabSize = 0;

// Set while conditional groups are skipped: a '#' at a directive position
// is returned as kind 78 instead of being processed.
uint32_t ppGroupSkip = 0;
uint32_t ppHashAtLineStart = 0;

static const char* const kTknModule = "eval/src/cpp/parser/pp/pptknize";

// ---------------------------------------------------------------- nodes

static cppTokenChain_t* fcppTokenChain_t = nullptr;

cppTokenChain_t* ppNewNode()
{
    return ppTakeFree(fcppTokenChain_t, 256);
}

void ppFreeNode(cppTokenChain_t* n)
{
    n->next = fcppTokenChain_t;
    fcppTokenChain_t = n;
}

cppTokenChain_t* ppNodeFrom(const ppToken* t, uint8_t flags, bool copyText)
{
    cppTokenChain_t* n = ppNewNode();
    n->tok = *t;
    n->flags = flags;
    if (!copyText)
        return n;
    if (t->token < 95 && !ppTokenTab[t->token].spelling && t->spelling.length)
        n->tok.spelling.text = ppCopyText(t->spelling.text, t->spelling.length);
    if ((t->type == ppTypeString || t->type == ppTypeWideString) && t->value.string.text)
        n->tok.value.string.text = ppCopyText(t->value.string.text, t->value.string.length);
    return n;
}

void ppPushNode(cppTokenChain_t* n)
{
    ppFileStackEntry* f = ppTop();
    n->next = f->pushed;
    f->pushed = n;
}

void ppPushBack(const ppToken* t, uint8_t flags)
{
    ppPushNode(ppNodeFrom(t, flags));
}

uint32_t ppTokenText(const ppToken* t, const char** text)
{
    if (t->token < 95 && ppTokenTab[t->token].spelling) {
        *text = ppTokenTab[t->token].spelling;
        return ppTokenTab[t->token].length;
    }
    *text = t->spelling.text;
    return t->spelling.length;
}

// ---------------------------------------------------------------- reader

// The spelling buffer of tokens that lost characters to splices or trigraphs.
static char* tokenTextBuf = nullptr;
static uint32_t tokenTextCap = 0;

static char* ppTokenTextReserve(uint32_t n)
{
    if (n > tokenTextCap) {
        uint32_t cap = n + 256;
        tokenTextBuf = static_cast<char*>(ppRrealloc(tokenTextBuf, cap));
        tokenTextCap = cap;
    }
    return tokenTextBuf;
}

static inline char ppTrigraph(char c)
{
    switch (c) {
    case '=': return '#';
    case '(': return '[';
    case '/': return '\\';
    case ')': return ']';
    case '\'': return '^';
    case '<': return '{';
    case '>': return '}';
    case '!': return '|';
    case '-': return '~';
    default: return 0;
    }
}

struct Cur {
    ppFileStackEntry* f;
    uint32_t o;
    bool dirty;
};

static inline uint8_t B(const ppFileStackEntry* f, uint32_t o)
{
    return o < f->dataLength ? static_cast<uint8_t>(f->buffer[o]) : 0xEB;
}

// Length of a line splice at o (backslash or "??/", blanks, line end), or 0.
static uint32_t ppSpliceLen(const ppFileStackEntry* f, uint32_t o)
{
    uint32_t p = o;
    if (B(f, p) == '\\')
        ++p;
    else if (!ppOptions.noTrigraphs && B(f, p) == '?' && B(f, p + 1) == '?' && B(f, p + 2) == '/')
        p += 3;
    else
        return 0;
    while (p < f->dataLength && (B(f, p) == ' ' || B(f, p) == '\t'))
        ++p;
    if (p < f->dataLength && B(f, p) == '\n')
        return p + 1 - o;
    if (p + 1 < f->dataLength && B(f, p) == '\r' && B(f, p + 1) == '\n')
        return p + 2 - o;
    return 0;
}

static void ppCountLine(ppFileStackEntry* f);
static uint32_t ppVisualColumn(ppFileStackEntry* f, uint32_t o);

// The file ended without a newline at o, where one was supplied.
static void ppMissingNewline(ppFileStackEntry* f, uint32_t o)
{
    ppCoords w = f->pos;
    w.line2 = w.line;
    w.column = ppVisualColumn(f, o) + f->pos.column;
    w.expColumn = 0;
    ppMsg(18, &w);
    f->synthNewline = ~0u;
}

// Where the splices the scanner steps over go in the expansion text, which
// keeps them when line directives or the listing are on: nowhere, the text
// before a token, or the token's own text.
enum : uint8_t { SPLICE_DROP, SPLICE_GAP, SPLICE_TOKEN };
static uint8_t expSpliceMode = SPLICE_DROP;

// Steps over splices at the cursor, counting the lines they join.
static void ppStepSplices(Cur& c)
{
    for (;;) {
        uint8_t b = B(c.f, c.o);
        if (b != '\\' && b != '?')
            return;
        uint32_t n = ppSpliceLen(c.f, c.o);
        if (!n)
            return;
        if (c.o + n - 1 == c.f->synthNewline)
            ppMissingNewline(c.f, c.o);
        if (expSpliceMode != SPLICE_DROP)
            ppExpSplice(c.f->buffer + c.o, n, expSpliceMode == SPLICE_TOKEN);
        c.o += n;
        c.dirty = true;
        if (c.f->flags & FR_INSERTED)
            continue;
        // The listing shows each physical line on its own.
        if (ppOptions.listing && (c.f->flags & FR_LISTED) && c.o > c.f->listFrom) {
            ppSaveListLine(c.f, c.f->buffer + c.f->listFrom, c.o - c.f->listFrom);
            c.f->listFrom = c.o;
        }
        if (c.o < c.f->dataLength)
            ppCountLine(c.f);
        c.f->lineStart = c.o;
        c.f->pos.column = 0;
        c.f->colOff = c.o;
        c.f->colVal = 0;
    }
}

// Most characters cannot start a splice: those are passed here.
static inline void ppSplices(Cur& c)
{
    uint8_t b = B(c.f, c.o);
    if (b == '\\' || b == '?')
        ppStepSplices(c);
}

// The logical character at the cursor (-1 at the end of the frame's data).
static inline int cur(Cur& c, uint32_t* len = nullptr)
{
    ppSplices(c);
    if (c.o >= c.f->dataLength) {
        if (len)
            *len = 0;
        return -1;
    }
    uint8_t b = static_cast<uint8_t>(c.f->buffer[c.o]);
    if (b == '?' && !ppOptions.noTrigraphs && B(c.f, c.o + 1) == '?') {
        char r = ppTrigraph(static_cast<char>(B(c.f, c.o + 2)));
        if (r) {
            c.dirty = true;
            if (len)
                *len = 3;
            return static_cast<uint8_t>(r);
        }
    }
    if (len)
        *len = 1;
    return b;
}

static inline void adv(Cur& c)
{
    uint32_t len;
    cur(c, &len);
    c.o += len;
}

// Logical characters from a to b as one text (no line counting).
static ppName ppLogicalText(ppFileStackEntry* f, uint32_t a, uint32_t b, const char* tail)
{
    uint32_t extra = tail ? static_cast<uint32_t>(std::strlen(tail)) : 0;
    char* out = ppTokenTextReserve(b - a + extra + 1);
    uint32_t n = 0;
    uint32_t o = a;
    while (o < b) {
        uint32_t sp = ppSpliceLen(f, o);
        if (sp) {
            o += sp;
            continue;
        }
        char ch = f->buffer[o];
        uint32_t len = 1;
        if (ch == '?' && !ppOptions.noTrigraphs && B(f, o + 1) == '?') {
            char r = ppTrigraph(static_cast<char>(B(f, o + 2)));
            if (r) {
                ch = r;
                len = 3;
            }
        }
        out[n++] = ch;
        o += len;
    }
    for (uint32_t i = 0; i < extra; ++i)
        out[n++] = tail[i];
    return ppName{n, out};
}

// The spelling of the token from start to the cursor.
static ppName ppSpelling(Cur& c, uint32_t start, const char* tail = nullptr)
{
    if (!c.dirty && !tail)
        return ppName{c.o - start, c.f->buffer + start};
    return ppLogicalText(c.f, start, c.o, tail);
}

// 0-based visual column of offset o on the frame's current line.
static uint32_t ppVisualColumn(ppFileStackEntry* f, uint32_t o)
{
    uint32_t from = f->lineStart, col = 0;
    if (f->colOff >= f->lineStart && f->colOff <= o) {
        from = f->colOff;
        col = f->colVal;
    }
    uint32_t tw = ppOptions.tabWidth ? ppOptions.tabWidth : 8;
    for (uint32_t i = from; i < o && i < f->dataLength; ++i)
        col = f->buffer[i] == '\t' ? (col / tw + 1) * tw : col + 1;
    f->colOff = o;
    f->colVal = col;
    return col;
}

static void ppCoordsAt(ppFileStackEntry* f, uint32_t o, ppCoords* out)
{
    *out = f->pos;
    out->column = ppVisualColumn(f, o) + 1 + f->pos.column;
    out->line2 = out->line;
    out->expColumn = ppflags.argDepth ? 0 : out->column;
}

void ppGetCoords(ppCoords* out)
{
    ppFileStackEntry* f = ppTop();
    if (!f) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    ppCoordsAt(f, f->cur, out);
}

// A new line of a counted frame.
static void ppCountLine(ppFileStackEntry* f)
{
    ++f->physLine;
    if (f->flags & FR_LISTED)
        ++f->pos.outLine;
    ++f->lineTally;
    if (ppOptions.highestLine && f->pos.line >= ppOptions.highestLine) {
        ppCoords from = f->pos;
        from.line2 = from.line;
        ppCoords to = from;
        to.line = to.line2 = 1;
        ppLine(&from, &to);
        f->pos.line = 1;
    } else {
        ++f->pos.line;
    }
}

bool ppExpParenLookahead = false;

// Consumes the line end at c (a line feed or CR LF) and starts the next line.
static void ppNewLine(Cur& c)
{
    ppFileStackEntry* f = c.f;
    if (c.o == f->synthNewline)
        ppMissingNewline(f, c.o);
    if (B(f, c.o) == '\r')
        ++c.o;
    ++c.o;
    if (f->cutCount) {
        c.o += f->cutCount;
        f->cutCount = 0;
    }
    if (f->flags & FR_INSERTED) {
        if (!lflags.inComment && !ppflags.argDepth)
            lflags.directiveAllowed = 1;
        return;
    }
    if (ppOptions.listing && (f->flags & FR_LISTED)) {
        ppSaveListLine(f, f->buffer + f->listFrom, c.o - f->listFrom);
        f->listFrom = c.o;
    }
    if (c.o < f->dataLength)
        ppCountLine(f);
    if ((f->margins.on || f->sequence.on) && c.o < f->dataLength)
        c.o = ppDoMarginsAndSequence(f, c.o);
    f->lineStart = c.o;
    f->pos.column = 0;
    f->colOff = c.o;
    f->colVal = 0;
    if (!lflags.inComment && !ppflags.argDepth)
        lflags.directiveAllowed = 1;
}

// Cuts the line that starts at s to its margins and sequence columns
// (1-based, inclusive): a newline is put after the last kept column, the
// bytes after it are skipped at the next line start, and the first kept
// byte is returned.
uint32_t ppDoMarginsAndSequence(ppFileStackEntry* f, uint32_t s)
{
    uint32_t L = 0;
    while (s + L < f->dataLength && f->buffer[s + L] != '\n')
        ++L;
    if (L && f->buffer[s + L - 1] == '\r' && s + L < f->dataLength)
        --L;
    uint32_t first = 1, last = L;
    if (f->margins.on) {
        first = f->margins.left ? f->margins.left : 1;
        last = f->margins.right < L ? f->margins.right : L;
        if (L < first) {
            first = L + 1;
            last = L;
        }
    }
    const ppMargins& q = f->sequence;
    if (q.on && q.left <= last && q.right >= first) {
        if (q.left > first) {
            if (q.right >= last) {
                last = q.left - 1;
            } else {
                uint32_t width = q.right - q.left + 1;
                std::memmove(f->buffer + s + q.left - 1, f->buffer + s + q.right, last - q.right);
                last -= width;
            }
        } else if (q.right < last) {
            first = q.right + 1;
        } else if (last >= first) {
            first = L + 1;
            last = L;
        }
    }
    uint32_t cr = s + L < f->dataLength && f->buffer[s + L] == '\r' ? 1 : 0;
    if (s + last < f->dataLength && f->buffer[s + last] != '\n')
        f->buffer[s + last] = '\n';
    f->cutCount = L + cr - last;
    return s + first - 1;
}

static inline bool ppIsLineEnd(Cur& c, int ch)
{
    if (ch == '\n')
        return true;
    if (ch == '\r' && B(c.f, c.o + 1) == '\n')
        return true;
    return false;
}

// ---------------------------------------------------------------- scanners

static bool ppSkippingGroup()
{
    return !ppDelivered();
}

// The character reader as the shared scanners take it.
struct CurReader {
    Cur& c;
    int cur() { return ::cur(c); }
    void adv() { ::adv(c); }
};

static void ppScanPPNumber(Cur& c, ppToken* t, bool floating)
{
    CurReader r{c};
    t->token = ppScanPPNumberWith(r, floating);
}

// A double-byte character: the lead byte and the byte after it as they
// stand, so a trailing byte that looks like a backslash starts no splice;
// a line end after the lead byte is not taken.
static void ppSkipDoubleByte(Cur& c)
{
    adv(c);
    uint8_t n = B(c.f, c.o);
    if (c.o < c.f->dataLength && n != '\n' && !(n == '\r' && B(c.f, c.o + 1) == '\n'))
        ++c.o;
}

// A literal from its opening quote q; returns false when it ended unclosed.
static bool ppScanLiteral(Cur& c, char q)
{
    adv(c);
    for (;;) {
        int ch = cur(c);
        if (ch < 0)
            return false;
        if (ch == q) {
            adv(c);
            return true;
        }
        if (ppIsLineEnd(c, ch))
            return false;
        if (ch == '\\') {
            adv(c);
            int n = cur(c);
            if (n < 0 || ppIsLineEnd(c, n))
                return false;
            adv(c);
            continue;
        }
        if (ppOptions.doubleByte && (ch_type[ch] & CT_LEAD)) {
            ppSkipDoubleByte(c);
            continue;
        }
        adv(c);
    }
}

static void ppFinishLiteral(Cur& c, ppToken* t, uint32_t start, char q, bool closed,
                            uint8_t kind, uint8_t eolKind)
{
    if (closed) {
        t->spelling = ppSpelling(c, start);
        t->token = kind;
        return;
    }
    if (!ppSkippingGroup() && (!ppflags.inDirective || lflags.oneLine)) {
        ppCoords w;
        ppCoordsAt(c.f, c.o, &w);
        ppMsg(q == '\'' ? 85 : 86, &w);
    }
    char tail[2] = {q, 0};
    t->spelling = ppSpelling(c, start, tail);
    t->token = eolKind;
}

static void ppScanHeaderName(Cur& c, ppToken* t, uint32_t start, char close)
{
    adv(c);
    for (;;) {
        int ch = cur(c);
        if (ch < 0 || ppIsLineEnd(c, ch)) {
            char tail[2] = {close, 0};
            t->spelling = ppSpelling(c, start, tail);
            break;
        }
        adv(c);
        if (ch == close) {
            t->spelling = ppSpelling(c, start);
            break;
        }
    }
    t->token = K_HEADER;
}

// A double-byte character in a comment: the lead byte and the byte after
// it, unless that ends the line.

// A block comment from its '*'; ends at "*/", at the end of a file's last
// line or at the end of inserted text.
static void ppScanCComment(Cur& c)
{
    lflags.inComment = 1;
    adv(c);
    for (;;) {
        int ch = cur(c);
        if (ch < 0) {
            ppCoords w;
            ppCoordsAt(c.f, c.o, &w);
            ppMsg(23, &w);
            break;
        }
        if (ch == '*') {
            while (cur(c) == '*')
                adv(c);
            if (cur(c) == '/') {
                adv(c);
                break;
            }
            continue;
        }
        if (ch == '/') {
            adv(c);
            if (cur(c) == '*') {
                ppCoords w;
                ppCoordsAt(c.f, c.o, &w);
                ppError(3, &w, nullptr, nullptr);
            }
            continue;
        }
        if (ppOptions.doubleByte && (ch_type[ch] & CT_LEAD)) {
            ppSkipDoubleByte(c);
            continue;
        }
        if (ppIsLineEnd(c, ch)) {
            uint32_t after = c.o + (ch == '\r' ? 2 : 1);
            if (after >= c.f->dataLength && !(c.f->flags & FR_INSERTED)) {
                ppCoords w;
                ppCoordsAt(c.f, c.o, &w);
                ppMsg(23, &w);
                break;
            }
            ppNewLine(c);
            continue;
        }
        adv(c);
    }
    lflags.inComment = 0;
}

static void ppScanCxxComment(Cur& c)
{
    lflags.inComment = 1;
    adv(c);
    for (;;) {
        int ch = cur(c);
        if (ch < 0 || ppIsLineEnd(c, ch))
            break;
        if (ppOptions.doubleByte && (ch_type[ch] & CT_LEAD))
            ppSkipDoubleByte(c);
        else
            adv(c);
    }
    lflags.inComment = 0;
}

// ---------------------------------------------------------------- tokenizer

static void ppOneChar(ppToken* t, Cur& c, uint32_t start)
{
    t->spelling = ppSpelling(c, start);
    t->token = K_OTHER;
}

// The end of all input.
static void ppEndOfInput(ppToken* t, Cur& c)
{
    ppCoordsAt(c.f, c.o, &t->coords);
    if (t->coords.column)
        --t->coords.column;
    t->coords.expColumn = 0;
    if (!lflags.eosReported) {
        lflags.eosReported = 1;
        for (uint32_t i = 0; i < ppCondStack.depth; ++i)
            ppMsg(19, &t->coords);
        if (!lflags.directiveMode && ppOptions.endSourceCallback)
            ppEndSource(&t->coords);
    }
    t->token = K_EOI;
    t->spelling.length = ppTokenTab[K_EOI].length;
    t->spelling.text = ppTokenTab[K_EOI].spelling;
    t->blanks = 0;
}

// A line end left unread (keep-newline): the newline token or, for a
// one-line stretch read outside directive mode (a pragma's tokens read by
// the front end), its end of input, so that the reader stops there.
void ppHeldLineEnd(ppToken* t)
{
    if (lflags.oneLine && !lflags.directiveMode) {
        t->token = K_EOI;
        t->spelling.text = ppTokenTab[K_EOI].spelling;
        t->spelling.length = ppTokenTab[K_EOI].length;
        return;
    }
    t->token = K_NEWLINE;
    t->spelling.text = "\n";
    t->spelling.length = 1;
}

// The end of the current frame's data: a line end inside a directive line,
// the end of all input for the last frame, else the frame is left.
int ppPretokEndOfFrame(ppToken* t)
{
    ppFileStackEntry* f = ppTop();
    Cur c{f, f->cur, false};
    if ((ppflags.inDirective && !ppGroupSkip) || lflags.oneLine) {
        // The end of inserted text ends a directive line.
        if (lflags.oneLine && !lflags.keepNewline) {
            lflags.oneLine = 0;
            expmac = 1;
            t->token = K_EOI;
            return LEX_TOKEN;
        }
        ppHeldLineEnd(t);
        return LEX_TOKEN;
    }
    if (ppFileStack.depth <= 1) {
        ppEndOfInput(t, c);
        return LEX_TOKEN;
    }
    ppPretokComplete(f);
    ppOldInputFile(true);
    return LEX_RESTART;
}

// After a consumed line end: the end of a one-line stretch or, in directive
// mode, the newline token; false when the line end is white space.
bool ppLineEndToken(ppToken* t)
{
    if (lflags.oneLine) {
        lflags.oneLine = 0;
        expmac = 1;
        t->token = K_EOI;
        return true;
    }
    if (lflags.directiveMode) {
        t->token = K_NEWLINE;
        t->spelling.text = "\n";
        t->spelling.length = 1;
        return true;
    }
    return false;
}

// A directive introducer at a line start: the directive is carried out
// (true), or while groups are skipped the introducer is the token.
static bool ppStartDirective(ppFileStackEntry* f, Cur& c, ppToken* t, uint8_t kind)
{
    lflags.directiveAllowed = 0;
    if (ppGroupSkip) {
        ppHashAtLineStart = 1;
        t->token = kind;
        return false;
    }
    f->cur = c.o;
    ppCoords where = t->coords;
    ppDirective(&where);
    return true;
}

// Scans one token from the current frame's text; kinds only. Apart from
// its caller, which the plain reader serves without this one's frame.
[[gnu::noinline]] static int ppLexText(ppToken* t)
{
    ppFileStackEntry* f = ppTop();
    if (f->pretok && !ppPretokWriting(f))
        return ppInputToken(f, t);
    ppSetOptionClasses();
    Cur c{f, f->cur, false};
    t->blanks = 0;
    t->type = 0;
    uint32_t tw = ppOptions.tabWidth ? ppOptions.tabWidth : 8;
    // The source text before the token, for the expansion text.
    bool gap = ppOptions.expansion && ppGetTokenRecursive == 1 &&
               ((!lflags.directiveMode && !ppflags.argDepth) || ppExpParenLookahead) &&
               (f->flags & FR_LISTED) &&
               !(f->flags & FR_INSERTED) && !ppGroupSkip && ppDelivered();
    bool keepSplices = gap && (ppOptions.lineDirectives || ppOptions.listing);
    struct SpliceModeReset {
        ~SpliceModeReset() { expSpliceMode = SPLICE_DROP; }
    } spliceModeReset;
    ppExpGapReset();
    for (;;) {
        expSpliceMode = keepSplices ? SPLICE_GAP : SPLICE_DROP;
        // White space.
        int ch;
        for (;;) {
            c.dirty = false;
            ch = cur(c);
            if (ch == '\t') {
                t->blanks = (tw + t->blanks) / tw * tw;
                adv(c);
            } else if (ch >= 0 && (ch_type[ch] & CT_BLANK)) {
                ++t->blanks;
                adv(c);
            } else {
                break;
            }
            if (gap) {
                char b = static_cast<char>(ch);
                ppExpGapAdd(&b, 1);
            }
        }
        c.dirty = false;
        uint32_t start = c.o;
        ppCoordsAt(f, c.o, &t->coords);
        if (gap)
            ppExpGapOwner(&t->coords, f->buffer + start);
        if (keepSplices)
            expSpliceMode = SPLICE_TOKEN;
        t->spelling.text = f->buffer + start;
        t->spelling.length = 0;

        if (ch < 0) {
            f->cur = c.o;
            return ppPretokEndOfFrame(t);
        }

        if (lflags.directiveAllowed) {
            if (!(ch == '#' || ch == '/' || (ch == '%' && ppOptions.altWords)))
                lflags.directiveAllowed = 0;
        }

        uint32_t cls = ppClass(static_cast<uint8_t>(ch));
        CurReader rd{c};
        switch (cls) {
        case 1: {   // identifier
            if (ch == 'L') {
                adv(c);
                int n = cur(c);
                if (n == '\'' || n == '"') {
                    bool closed = ppScanLiteral(c, static_cast<char>(n));
                    if (n == '\'')
                        ppFinishLiteral(c, t, start, '\'', closed, K_WCHAR, K_WCHAR_EOL);
                    else
                        ppFinishLiteral(c, t, start, '"', closed, K_WSTRING, K_WSTRING_EOL);
                    break;
                }
            } else {
                adv(c);
            }
            // Plain identifier bytes need no splice or trigraph look.
            for (const uint8_t* b = reinterpret_cast<const uint8_t*>(f->buffer); c.o < f->dataLength; ++c.o) {
                uint8_t n = b[c.o];
                if (n == '\\' || n == '?' || !(ch_type[n] & CT_IDCHAR))
                    break;
            }
            for (;;) {
                int n = cur(c);
                if (n < 0 || !(ch_type[n] & CT_IDCHAR))
                    break;
                adv(c);
            }
            t->spelling = ppSpelling(c, start);
            t->token = K_IDENT;
            lflags.directiveAllowed = 0;
            break;
        }
        case 2:
            ppScanPPNumber(c, t, false);
            t->spelling = ppSpelling(c, start);
            break;
        case 5:
        case 6:
            if (cls == 6 && B(f, c.o + 1) != '\n') {
                adv(c);
                if (lflags.directiveMode) {
                    ppOneChar(t, c, start);
                    break;
                }
                {
                    char b = '\r';
                    ppMsg(32, &t->coords, &b);
                }
                t->blanks = 0;
                continue;
            }
            if (lflags.keepNewline) {
                f->cur = c.o;
                ppHeldLineEnd(t);
                return LEX_TOKEN;
            }
            // A line end that is a token (directive and one-line modes)
            // is written before the new line is counted.
            if ((lflags.directiveMode || lflags.oneLine) && ppWritesPretok(f))
                ppOutputNewlineRecord(f);
            if (gap && ppExpParenLookahead)
                ppExpLookaheadLineEnd(f);
            else if (gap)
                ppExpGapLineEnd(f);
            ppNewLine(c);
            f->cur = c.o;
            t->blanks = 0;
            if (ppLineEndToken(t))
                return LEX_TOKEN;
            ppExpGapReset();
            continue;
        case 12: {   // '#'
            bool allowed = lflags.directiveAllowed;
            adv(c);
            int n = cur(c);
            if (allowed && n != '#') {
                if (ppStartDirective(f, c, t, K_HASH))
                    return LEX_RESTART;
                break;
            }
            lflags.directiveAllowed = 0;
            if (lflags.directiveMode) {
                if (n == '#') {
                    adv(c);
                    t->token = K_PASTE;
                } else {
                    t->token = K_HASH;
                }
                break;
            }
            {
                char b = '#';
                ppMsg(32, &t->coords, &b);
            }
            t->blanks = 0;
            continue;
        }
        case 13: {
            bool closed = ppScanLiteral(c, '\'');
            ppFinishLiteral(c, t, start, '\'', closed, K_CHAR, K_CHAR_EOL);
            break;
        }
        case 14:
            if (ppflags.includeOperand) {
                ppScanHeaderName(c, t, start, '"');
                break;
            }
            {
                bool closed = ppScanLiteral(c, '"');
                ppFinishLiteral(c, t, start, '"', closed, K_STRING, K_STRING_EOL);
            }
            break;
        case 16: {   // '/'
            bool mayPaste = ppOptions.oldStylePaste && ppflags.collectingRepList && t->blanks == 0;
            adv(c);
            int n = cur(c);
            if (n == '*' || n == '/') {
                if (n == '*')
                    ppScanCComment(c);
                else
                    ppScanCxxComment(c);
                if (gap && ppOptions.keepComments)
                    ppExpGapAdd(f->buffer + start, c.o - start);
                else if (gap && ppOptions.removedCommentBlank)
                    ppExpGapAdd(" ", 1);
                if (keepSplices)
                    expSpliceMode = SPLICE_GAP;
                int a = cur(c);
                if (mayPaste && a >= 0 && !(ch_type[a] & CT_BLANK) && a != '\t' && !ppIsLineEnd(c, a)) {
                    t->token = K_COMMENT_PASTE;
                    t->spelling.text = "/**/";
                    t->spelling.length = 4;
                    break;
                }
                ++t->blanks;
                continue;
            }
            lflags.directiveAllowed = 0;
            if (n == '=') { adv(c); t->token = K_DIVEQ; } else t->token = K_SLASH;
            break;
        }
        case 17: {   // '.'
            adv(c);
            int n = cur(c);
            if (n == '*') {
                adv(c);
                t->token = K_DOTSTAR;
            } else if (n >= 0 && (ch_type[n] & CT_DEC)) {
                ppScanPPNumber(c, t, true);
                t->spelling = ppSpelling(c, start);
            } else if (n == '.') {
                uint32_t second = c.o;
                ppCoords sc;
                ppCoordsAt(f, c.o, &sc);
                adv(c);
                int m = cur(c);
                if (m == '.') {
                    adv(c);
                    t->token = K_ELLIPSIS;
                } else if (lflags.directiveMode) {
                    t->token = K_OTHER;
                    t->spelling.text = "..";
                    t->spelling.length = 2;
                } else {
                    // '.' now; the second dot starts the next token.
                    c.o = second;
                    t->token = K_DOT;
                }
                (void)sc;
            } else {
                t->token = K_DOT;
            }
            break;
        }
        case 26:
            if (ppflags.includeOperand) {
                ppScanHeaderName(c, t, start, '>');
                break;
            }
            t->token = ppScanOperator(rd, cls);
            break;
        case 27:
            lflags.directiveAllowed = 0;
            t->token = ppScanOperator(rd, cls);
            break;
        case 4: case 8: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
        case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
            t->token = ppScanOperator(rd, cls);
            break;
        case 28: {   // '%'
            bool allowed = lflags.directiveAllowed;
            adv(c);
            ch = cur(c);
            if (ch == '=') { lflags.directiveAllowed = 0; adv(c); t->token = K_MODEQ; break; }
            if (!ppOptions.altWords || (ch != '>' && ch != '%')) {
                lflags.directiveAllowed = 0;
                t->token = K_PERCENT;
                break;
            }
            if (ch == '>') { lflags.directiveAllowed = 0; adv(c); t->token = K_DG_RBRACE; break; }
            uint32_t second = c.o;
            adv(c);
            int third = cur(c);
            if (third == '%') {
                uint32_t thirdAt = c.o;
                adv(c);
                int fourth = cur(c);
                lflags.directiveAllowed = 0;
                if (fourth == '%') {
                    if (lflags.directiveMode) {
                        adv(c);
                        t->token = K_DG_PASTE;
                        t->spelling.text = "%%%%";
                        t->spelling.length = 4;
                        break;
                    }
                    // Four '%' operators, one at a time.
                    c.o = second;
                    t->token = K_PERCENT;
                    break;
                }
                c.o = thirdAt;
                (void)thirdAt;
            }
            if (allowed && third != '%') {
                if (ppStartDirective(f, c, t, K_DG_HASH))
                    return LEX_RESTART;
                break;
            }
            lflags.directiveAllowed = 0;
            if (lflags.directiveMode && third != '%') {
                t->token = K_DG_HASH;
                break;
            }
            c.o = second;
            t->token = K_PERCENT;
            break;
        }
        default:   // backslash, stray end-of-buffer byte, Ctrl-Z, invalid bytes
            adv(c);
            if (lflags.directiveMode) {
                ppOneChar(t, c, start);
                break;
            }
            {
                char b = static_cast<char>(ch);
                ppMsg(32, &t->coords, &b);
            }
            t->blanks = 0;
            continue;
        }
        if (t->token != K_IDENT)
            lflags.directiveAllowed = 0;
        if (t->token < 95 && ppTokenTab[t->token].spelling && t->token != K_OTHER) {
            t->spelling.text = ppTokenTab[t->token].spelling;
            t->spelling.length = ppTokenTab[t->token].length;
        }
        f->cur = c.o;
        if (ppWritesPretok(f))
            ppOutputToken(f, t);
        return LEX_TOKEN;
    }
}

// ---------------------------------------------------------------- pre-tokens

uint8_t ppLastFlags = 0;
uint8_t ppLastFromText = 0;
ppDicEntry* ppLastEntry = nullptr;
void ppMacroEnded(cppTokenChain_t* marker);

int ppRawToken(ppToken* t)
{
    for (;;) {
        ppFileStackEntry* f = ppTop();
        if (f->pushed) {
            cppTokenChain_t* n = f->pushed;
            if (n->tok.token == K_MACRO_END) {
                f->pushed = n->next;
                ppMacroEnded(n);
                continue;
            }
            if (n->tok.token == K_NEWLINE && lflags.keepNewline) {
                *t = n->tok;
                ppLastFlags = n->flags;
                return 1;
            }
            f->pushed = n->next;
            if (n->flags & NF_DIRECTIVE) {
                ppCoords where = n->tok.coords;
                ppFreeNode(n);
                ppDirective(&where);
                continue;
            }
            *t = n->tok;
            ppLastFlags = n->flags;
            ppLastFromText = 0;
            if (n->flags & NF_TEMP)
                ppFreeNode(n);
            return 1;
        }
        ppLastFlags = 0;
        ppLastFromText = 1;
        int r = PLAIN_LEFT;
        if ((f->flags & FR_PLAIN) && !f->pretok && ppPlainLex) {
            ppSetOptionClasses();
            r = ppLexPlain(f, t);
        }
        if (r == PLAIN_LEFT)
            r = ppLexText(t);
        if (r == LEX_TOKEN)
            return 0;
    }
}

void ppNoteIdentifier(ppToken* t)
{
    if (t->type != ppTypeHashed) {
        t->value.u = ppHash(t->spelling);
        t->type = ppTypeHashed;
    }
    ppLastEntry = ppFindName(t->spelling, t->value.u);
}

void ppMapAndConvert(ppToken* t)
{
    uint8_t k = t->token;
    if (k >= K_CHAR && k <= K_WSTRING_EOL && t->type == 0)
        ppGetTokenValue(t);
    t->token = static_cast<uint8_t>(ppTokenTab[k].feValue);
}

// Rescans the text of a token that cannot reach the front end.
static void ppRescanAsText(const ppToken* t)
{
    const char* text;
    uint32_t n = ppTokenText(t, &text);
    char* z = ppCopyText(text, n);
    ppFileStackEntry* f = ppInsertText(z);
    if (f && f != reinterpret_cast<ppFileStackEntry*>(1)) {
        f->pos = t->coords;
        f->pos.column = t->coords.column ? t->coords.column - 1 : 0;
        f->pos.line2 = f->pos.expColumn = 0;
    }
}

int ppGetToken(ppToken* t)
{
    ++ppGetTokenRecursive;
    for (;;) {
        int fromList = ppRawToken(t);
        uint8_t fl = ppLastFlags;
        uint8_t k = t->token;
        if (k == K_IDENT) {
            ppNoteIdentifier(t);
            ppDicEntry* e = ppLastEntry;
            if (e && (e->flags & DF_MACRO) && expmac > 0 && !(fl & NF_NOEXPAND) &&
                ppflags.maskDepth == 0) {
                bool source = !fromList && ppGetTokenRecursive == 1 && ppOptions.expansion &&
                              !lflags.directiveMode;
                if (source)
                    ppExpMacroName(t);
                if (ppTryExpand(e, t)) {
                    if (source)
                        ppExpMacroStarted();
                    continue;
                }
            }
            if (e && (e->flags & DF_ALTWORD)) {
                // The word stands for its operator in every mode.
                t->token = ppAltWordKind(e->specialCode);
                t->spelling.text = ppTokenTab[t->token].spelling;
                t->spelling.length = ppTokenTab[t->token].length;
                if (!lflags.directiveMode)
                    t->token = static_cast<uint8_t>(ppTokenTab[t->token].feValue);
            } else if (e && (e->flags & DF_DIRECTIVE) && ppflags.directiveName) {
                t->token = e->specialCode;
            } else if (!lflags.directiveMode) {
                t->token = e && (e->flags & DF_KEYWORD) ? e->keywordValue : 7;
            }
        } else if (k == K_ARG_END || k == K_MASK || k == K_UNMASK) {
            // Internal markers reach only the argument expander; one left
            // over when no argument is expanded is dropped.
            if (k == K_ARG_END && ppArgDepth == 0)
                continue;
        } else if (!lflags.directiveMode) {
            if (k == K_NEWLINE)
                continue;
            if (fromList && (k == K_OTHER || (k >= K_PASTE && k <= K_DG_HASH) ||
                             k == K_COMMENT_PASTE)) {
                ppRescanAsText(t);
                continue;
            }
            ppMapAndConvert(t);
        }
        // Text of a group that is read but not delivered (while a
        // pretokenized file is written) is dropped here.
        if (!lflags.directiveMode && !ppGroupSkip && k != K_EOI && !ppDelivered())
            continue;
        // Tokens the pragma callback reads go into the expansion text
        // tentatively (the #pragma handling keeps or drops them).
        if (ppGetTokenRecursive == 2 && lflags.oneLine && !lflags.directiveMode && k != K_EOI &&
            ppExpPragmaPending())
            ppSaveTokenExp(t, k);
        if (ppGetTokenRecursive == 1 && !lflags.directiveMode) {
            if (ppOptions.expansion)
                ppSaveSourceTokenExp(t, k);
            if (t->token < ppExitTabSize && ppExitTab[t->token]) {
                ppToken* r = ppExitTab[t->token](t);
                if (!r)
                    continue;
                if (r != t)
                    *t = *r;
            }
        }
        --ppGetTokenRecursive;
        return 0;
    }
}

void ppSkipLine(ppToken* t)
{
    int32_t savedExp = expmac;
    uint32_t savedMode = lflags.directiveMode;
    expmac = 0;
    lflags.directiveMode = 1;
    while (t->token != K_NEWLINE && t->token != K_EOI)
        ppGetToken(t);
    lflags.directiveMode = savedMode;
    expmac = savedExp;
}

void ppInitpptknizeStatic()
{
    ppExpParenLookahead = false;
    fcppTokenChain_t = nullptr;
    tokenTextBuf = nullptr;
    tokenTextCap = 0;
    ppExitTab = nullptr;
    ppExitTabSize = 0;
    ppGetTokenRecursive = 0;
    ppGroupSkip = 0;
    std::memset(&lflags, 0, sizeof lflags);
    std::memset(&ppflags, 0, sizeof ppflags);
    (void)kTknModule;
}
