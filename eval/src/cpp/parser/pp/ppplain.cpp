// The tokenizer's plain reader: expression text inserted without tabs,
// backslashes or "??" has no splice, no trigraph and no tab column, so its
// identifiers, numbers and operators are read straight from the bytes. What
// it gives is what the character reader gives: kinds, spellings, blanks,
// coordinates, the frame's position and column cache, the line flags.
#include "ppscan.hpp"

bool ppPlainLex = true;

bool ppIsPlainText(const char* text, uint32_t length)
{
    if (std::memchr(text, '\t', length) || std::memchr(text, '\\', length))
        return false;
    const char* end = text + length;
    for (auto q = static_cast<const char*>(std::memchr(text, '?', length)); q;
         q = static_cast<const char*>(std::memchr(q + 1, '?', static_cast<size_t>(end - q - 1))))
        if (q + 1 < end && q[1] == '?')
            return false;
    return true;
}

// A token's blanks, value type and coordinates, with the frame's column
// cache at its start: the column of a byte is its offset on the line.
static void setStart(ppFileStackEntry* f, ppToken* t, uint32_t start, uint32_t blanks)
{
    t->blanks = blanks;
    t->type = 0;
    t->coords = f->pos;
    t->coords.column = start - f->lineStart + 1 + f->pos.column;
    t->coords.line2 = t->coords.line;
    t->coords.expColumn = ppflags.argDepth ? 0 : t->coords.column;
    f->colOff = start;
    f->colVal = start - f->lineStart;
}

int ppLexPlain(ppFileStackEntry* f, ppToken* t)
{
    ppPlainReader r{reinterpret_cast<const uint8_t*>(f->buffer), f->cur, f->dataLength};
    uint32_t blanks = 0;
    int ch = r.cur();
    while (ch >= 0 && (ch_type[ch] & CT_BLANK)) {
        ++blanks;
        r.adv();
        ch = r.cur();
    }
    uint32_t start = r.o;
    if (ch < 0) {
        // The end of the data: the frame ends as the character reader ends it.
        ppExpGapReset();
        setStart(f, t, start, blanks);
        t->spelling.text = f->buffer + start;
        t->spelling.length = 0;
        f->cur = start;
        return ppPretokEndOfFrame(t);
    }
    uint8_t kind;
    uint32_t cls = ppClass(static_cast<uint8_t>(ch));
    switch (cls) {
    case 1:
        r.adv();
        if (ch == 'L' && (r.cur() == '\'' || r.cur() == '"'))
            return PLAIN_LEFT;
        while (r.o < r.n && (ch_type[r.b[r.o]] & CT_IDCHAR))
            r.adv();
        kind = K_IDENT;
        break;
    case 2:
        kind = ppScanPPNumberWith(r, false);
        break;
    case 16:   // '/', unless a comment starts
        r.adv();
        ch = r.cur();
        if (ch == '*' || ch == '/')
            return PLAIN_LEFT;
        kind = ppOpTail(r, ch, 0, 0, K_DIVEQ, K_SLASH);
        break;
    case 17:   // '.', '.*' and numbers that start with '.'; not '..'
        r.adv();
        ch = r.cur();
        if (ch == '.')
            return PLAIN_LEFT;
        if (ch == '*') {
            r.adv();
            kind = K_DOTSTAR;
        } else if (ch >= 0 && (ch_type[ch] & CT_DEC)) {
            kind = ppScanPPNumberWith(r, true);
        } else {
            kind = K_DOT;
        }
        break;
    case 26:
        if (ppflags.includeOperand)
            return PLAIN_LEFT;
        kind = ppScanOperator(r, cls);
        break;
    default:
        kind = ppScanOperator(r, cls);
        if (!kind)
            return PLAIN_LEFT;
        break;
    }
    // Taken: the effects of the character reader's scan of the same token.
    ppExpGapReset();
    setStart(f, t, start, blanks);
    t->token = kind;
    if (kind < 95 && ppTokenTab[kind].spelling) {
        t->spelling.text = ppTokenTab[kind].spelling;
        t->spelling.length = ppTokenTab[kind].length;
    } else {
        t->spelling.text = f->buffer + start;
        t->spelling.length = r.o - start;
    }
    lflags.directiveAllowed = 0;
    f->cur = r.o;
    return LEX_TOKEN;
}
