// Scanners shared by the tokenizer's two readers: the character reader of
// every input (splices, trigraphs) and the plain reader of inserted text that
// has neither. A reader R offers cur() (the character at its position, -1 at
// the end of the data) and adv() (past it); both scanners make the same calls
// in the same order whichever reader they are given.
#ifndef PPSCAN_HPP
#define PPSCAN_HPP
#include "ppint.hpp"

// Past a run of decimal digits: the character after it.
template <class R>
int ppSkipDigits(R& r)
{
    int ch = r.cur();
    while (ch >= 0 && (ch_type[ch] & CT_DEC)) {
        r.adv();
        ch = r.cur();
    }
    return ch;
}

// A pp-number from the reader's position; its kind (64 integer, 65 floating).
template <class R>
uint8_t ppScanPPNumberWith(R& r, bool floating)
{
    int ch = ppSkipDigits(r);
    if (ch == '.') {
        floating = true;
        r.adv();
    } else if (ch == 'E' || ch == 'e') {
        floating = true;
        r.adv();
        ch = r.cur();
        if (ch == '+' || ch == '-')
            r.adv();
    }
    for (;;) {
        ch = ppSkipDigits(r);
        if (ch == '.') {
            floating = true;
            r.adv();
        } else if (ch >= 0 && (ch_type[ch] & CT_IDSTART)) {
            r.adv();
            if ((ch == 'E' || ch == 'e') && floating) {
                int n = r.cur();
                if (n == '+' || n == '-')
                    r.adv();
            }
        } else {
            break;
        }
    }
    return floating ? K_FLOAT : K_INT;
}

// After the first character of an operator that may be doubled or followed
// by '=' (ch is the character after it).
template <class R>
uint8_t ppOpTail(R& r, int ch, int twice, uint8_t kTwice, uint8_t kEq, uint8_t kSingle)
{
    if (twice && ch == twice) {
        r.adv();
        return kTwice;
    }
    if (ch == '=') {
        r.adv();
        return kEq;
    }
    return kSingle;
}

// The operator or punctuator whose first character, of class cls, is at the
// reader, the longest that follows: its kind; 0 for a class that is no such
// character (or needs more than the characters: '.', '/', '%', '#'). '<' is
// taken as an operator: header names are the caller's. Single characters are
// passed without a look at the next one.
template <class R>
uint8_t ppScanOperator(R& r, uint32_t cls)
{
    static const uint8_t single[] = {K_SEMI, K_COMPL, K_RPAREN, K_COMMA,
                                     K_LBRACK, K_RBRACK, K_LBRACE, K_RBRACE};
    if (cls >= 30 && cls <= 37) {
        r.adv();
        return single[cls - 30];
    }
    switch (cls) {
    case 8:
        r.adv();
        return K_QUEST;
    case 27:
        r.adv();
        return K_LPAREN;
    case 4: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26:
    case 29:
        break;
    default:
        return 0;
    }
    r.adv();
    int ch = r.cur();
    switch (cls) {
    case 4: return ppOpTail(r, ch, 0, 0, K_MULEQ, K_STAR);
    case 18: return ppOpTail(r, ch, '&', K_ANDAND, K_ANDEQ, K_AMP);
    case 19: return ppOpTail(r, ch, '|', K_OROR, K_OREQ, K_OR);
    case 20: return ppOpTail(r, ch, 0, 0, K_XOREQ, K_XOR);
    case 23: return ppOpTail(r, ch, 0, 0, K_EQ, K_ASSIGN);
    case 24: return ppOpTail(r, ch, 0, 0, K_NE, K_NOT);
    case 29: return ppOpTail(r, ch, '+', K_INC, K_ADDEQ, K_PLUS);
    case 21:
        if (ch == ':') { r.adv(); return K_COLCOL; }
        if (ch == '>' && ppOptions.altWords) { r.adv(); return K_DG_RBRACK; }
        return K_COLON;
    case 22:
        if (ch == '>') {
            r.adv();
            if (r.cur() == '*') { r.adv(); return K_ARROWSTAR; }
            return K_ARROW;
        }
        if (ch == '-') { r.adv(); return K_DEC; }
        if (ch == '=') { r.adv(); return K_SUBEQ; }
        return K_MINUS;
    case 25:
        if (ch == '=') { r.adv(); return K_GE; }
        if (ch == '>') {
            r.adv();
            if (r.cur() == '=') { r.adv(); return K_SHREQ; }
            return K_SHR;
        }
        return K_GT;
    default:   // 26
        if (ch == '=') { r.adv(); return K_LE; }
        if (ch == '<') {
            r.adv();
            if (r.cur() == '=') { r.adv(); return K_SHLEQ; }
            return K_SHL;
        }
        if (ch == '%' && ppOptions.altWords) { r.adv(); return K_DG_LBRACE; }
        if (ch == ':' && ppOptions.altWords) { r.adv(); return K_DG_LBRACK; }
        return K_LT;
    }
}

// The plain reader over inserted text without tabs, backslashes or "??":
// every byte stands for itself and its column is its offset.
struct ppPlainReader {
    const uint8_t* b;
    uint32_t o, n;
    int cur() const { return o < n ? b[o] : -1; }
    void adv() { ++o; }
};

// Inserted text that the plain reader may read (see ppPlainReader).
bool ppIsPlainText(const char* text, uint32_t length);
// What the tokenizer's scan of the current frame answers: a token (0) or a
// start again at the next frame (1); PLAIN_LEFT from the plain reader where
// the full tokenizer reads on.
enum { LEX_TOKEN = 0, LEX_RESTART = 1, PLAIN_LEFT = 2 };
// The classes of '$' and the carriage return, which follow the options.
inline void ppSetOptionClasses()
{
    ch_type['$'] = ppOptions.extendedLevel ? 0x82000001 : 0x0040000F;
    ch_type['\r'] = ppOptions.crBlank ? 0x40000003 : 0x01F80006;
}
// The next token of a plain frame, or its end, as the character reader would
// make it, with the same effects on the frame and the tokenizer's state;
// PLAIN_LEFT (nothing changed) where the token needs the full tokenizer:
// literals, comments, directives, digraphs, header names, bytes that start
// no token.
int ppLexPlain(ppFileStackEntry* f, ppToken* t);
// The plain reader is used where it applies (tests clear it to compare).
extern bool ppPlainLex;

#endif
