// Directive dispatch, conditional compilation, #line, #include, #error and
// #pragma.
#include "ppint.hpp"

#include <vector>

ppCondStackDesc ppCondStack = {0, 0, nullptr};
ppName ppCondDirName = {0, ""};

static ppName kNone = {0, ""};

static ppName ppSpell(const ppToken* t)
{
    if (t->token == K_NEWLINE || t->token == K_EOI)
        return kNone;
    ppName n;
    n.length = ppTokenText(t, &n.text);
    return n;
}

static ppName ppFixed(uint8_t kind)
{
    return ppName{ppTokenTab[kind].length, ppTokenTab[kind].spelling};
}

void ppInitppcondStatic()
{
    std::memset(&ppCondStack, 0, sizeof ppCondStack);
}

uint32_t ppDirectiveEcho = 0;

static ppCstackEntry* ppNewCstackEntry()
{
    if (ppCondStack.depth == ppCondStack.capacity) {
        ppCondStack.capacity += 32;
        ppCondStack.base = static_cast<ppCstackEntry*>(
            ppRrealloc(ppCondStack.base, ppCondStack.capacity * sizeof(ppCstackEntry)));
    }
    ppCstackEntry* e = &ppCondStack.base[ppCondStack.depth++];
    e->taken = 0;
    e->noElse = 1;
    e->notDelivered = 0;
    e->constant = 0;
    e->outPos = 0;
    e->strMark = 0;
    e->outKind = K_EOI;
    return e;
}

ppCstackEntry* ppPushCondEntry()
{
    return ppNewCstackEntry();
}

static ppCstackEntry* ppCTop()
{
    return ppCondStack.depth ? &ppCondStack.base[ppCondStack.depth - 1] : nullptr;
}

static void ppPopCond()
{
    if (ppCondStack.depth)
        --ppCondStack.depth;
}

void ppPopCondEntry()
{
    ppPopCond();
}

// ------------------------------------------- conditionals in pretokenized output

// The frame whose pretokenized file the current conditional goes into, or
// null.
static ppFileStackEntry* ppWritingFrame()
{
    ppFileStackEntry* f = ppTop();
    return ppPretokWriting(f) ? f : nullptr;
}

// Fills in the chain's pending skip distance so that it reaches the record
// written next.
static void ppCloseSkip(ppFileStackEntry* f, ppCstackEntry* e)
{
    ppBackPatchConditional(f, e->outPos);
    ppNoFlush(f, -1);
}

// Opens the next group of a chain in the output: its skip distance.
static void ppOpenSkip(ppFileStackEntry* f, ppCstackEntry* e, uint8_t code)
{
    e->outKind = code;
    e->outPos = ppFakeBackPatch(f);
}

// After an #if or #elif line was written and evaluated: a condition that
// depends on no macro leaves no line (or becomes an #else after written
// branches); otherwise the line gets its skip distance. Returns the code
// now written, or K_EOI when nothing was.
static uint8_t ppFinishConditionalOutput(ppFileStackEntry* f, ppCstackEntry* e, uint8_t code,
                                         int32_t value, uint32_t start, uint32_t line)
{
    if (e->constant) {
        ppOutputRewind(f, start);
        ppDeleteStringsFromBlock(f, e->strMark);
        if (value == 0 || e->outKind == K_EOI) {
            if (e->outKind == K_EOI)
                ppNoFlush(f, -1);
            return K_EOI;
        }
        code = K_ELSE;
        ppOutputCode(f, K_ELSE, line);
    }
    ppOpenSkip(f, e, code);
    return code;
}

static void ppReport(uint8_t code, uint32_t depth, ppCoords* start, ppCoords* end)
{
    if (ppOptions.msg[0])
        ppConditional(code, depth, start, end);
}

// Reads the token after a complete directive; extra tokens give message 21.
static void ppCheckEnd(ppToken* t, uint8_t dirKind)
{
    ppGetToken(t);
    if (t->token != K_NEWLINE && t->token != K_EOI) {
        ppName d = ppFixed(dirKind);
        ppName s = ppSpell(t);
        ppMsg(21, &t->coords, &d, &s);
        ppSkipLine(t);
    }
}

// Scans to the next conditional directive (code 0 to 5) or the end of input;
// with conditional reports on, `where` follows the # of each directive met.
static void ppSkipToConditional(ppToken* t, ppCoords* where)
{
    uint32_t savedSkip = ppGroupSkip;
    ppGroupSkip = 1;
    for (;;) {
        lflags.keepNewline = 0;
        ppCTop()->notDelivered = 1;
        ppHashAtLineStart = 0;
        do {
            ppGetToken(t);
        } while (!(ppHashAtLineStart && (t->token == K_HASH || t->token == K_DG_HASH)) &&
                 t->token != K_EOI);
        lflags.keepNewline = 1;
        lflags.directiveAllowed = 0;
        ppCTop()->notDelivered = 0;
        if (t->token == K_EOI)
            break;
        if (ppOptions.msg[0])
            *where = t->coords;
        ppHashAtLineStart = 0;
        ppflags.directiveName = 1;
        ppGetToken(t);
        ppflags.directiveName = 0;
        if (t->token <= K_ENDIF)
            break;
        if (t->token == K_NEWLINE)
            continue;
    }
    ppGroupSkip = savedSkip;
}

// The end of input met while skipping closes the chain with an #endif.
static void ppSyntheticEndif(ppToken* t)
{
    ppToken nl = *t;
    nl.token = K_NEWLINE;
    nl.spelling.text = "\n";
    nl.spelling.length = 1;
    ppPushBack(&nl, NF_TEMP);
    t->token = K_ENDIF;
    t->spelling = ppFixed(K_ENDIF);
}

enum SkipKind { SK_IF, SK_ELIF, SK_ELSE };

// With conditional reports on, the directive a skipping loop passes over is
// reported once its line has been discarded: an #elif that ends a group as
// met (3, only after a taken group) and as evaluated (6), any other with
// its own code. An #endif here closed a nested chain whose entry is gone.
static void ppReportSkipped(ppToken* t, ppCoords* where, SkipKind kind)
{
    if (!ppOptions.msg[0])
        return;
    uint8_t code = t->token;
    uint32_t depth = ppCondStack.depth + (code == K_ENDIF ? 1 : 0);
    if (code == K_ELIF && kind == SK_ELIF)
        ppConditional(3, depth, where, where);
    ppSkipLine(t);
    if (code == K_ELIF && kind != SK_ELSE) {
        ppCoords at = t->coords;
        ppConditional(6, depth, &at, &at);
    } else {
        ppConditional(code, depth, where, &t->coords);
    }
}

// Skips groups from the directive in t: the rest of an #if, #ifdef, #ifndef
// or #elif group up to the chain's next #elif, #else or #endif (SK_IF); the
// groups after a taken one up to the #else or #endif (SK_ELIF); an #else
// group up to its #endif (SK_ELSE). Nested chains are skipped whole.
static void ppSkipGroups(ppToken* t, ppCoords* where, SkipKind kind)
{
    for (;;) {
        ppReportSkipped(t, where, kind);
        ppSkipToConditional(t, where);
        switch (t->token) {
        case K_IF:
        case K_IFDEF:
        case K_IFNDEF: {
            ppNewCstackEntry();
            ppSkipGroups(t, where, SK_IF);
            if (t->token == K_ELIF)
                ppSkipGroups(t, where, SK_ELIF);
            if (t->token == K_ELSE) {
                ppCTop()->noElse = 0;
                ppSkipGroups(t, where, SK_ELSE);
            }
            ppPopCond();
            continue;
        }
        case K_ELIF:
            if (kind == SK_ELSE) {
                ppMsg(12, &t->coords);
                continue;
            }
            if (kind == SK_ELIF)
                continue;
            return;
        case K_ELSE:
            if (kind == SK_ELSE) {
                ppMsg(13, &t->coords);
                continue;
            }
            ppCTop()->noElse = 0;
            return;
        case K_ENDIF:
            return;
        default:   // end of input
            ppSyntheticEndif(t);
            return;
        }
    }
}

// The writing form of ppSkipCode: the #if or #elif line goes into the
// pretokenized file with its skip distance; a group whose condition depends
// on macros is read and written whether or not it is delivered, while a
// constant condition is folded and its false groups skipped unwritten.
static void ppSkipCodeWriting(ppToken* t, ppCoords* where, ppFileStackEntry* f)
{
    for (;;) {
        ppToken dir = *t;
        if (dir.token == K_ELIF)
            ppReport(3, ppCondStack.depth, where, where);
        ppCstackEntry* top = ppCTop();
        top->notDelivered = 0;
        top->constant = 1;
        uint8_t code = dir.token;
        ppSetEcho(f, true);
        if (code == K_ELIF) {
            if (top->outKind != K_EOI)
                ppCloseSkip(f, top);
            else
                code = K_IF;   // no earlier branch is in the output
        } else {
            top->outKind = K_EOI;
        }
        uint32_t start = ppOutputPos(f);
        ppNoFlush(f, 1);
        top->strMark = ppStringMark(f);
        ppOutputCode(f, code, dir.coords.line);
        bool skipping = top->taken;
        int32_t v = 0;
        int uns = 0;
        ppName savedName = ppCondDirName;
        ppCondDirName = ppFixed(dir.token);
        expmac = skipping ? 0 : 1;
        ppflags.skipFlag = 1;
        ppflags.skipping = skipping ? 1 : 0;
        ppGetToken(t);
        int ok = ppCondExpr(t, &v, &uns);
        top = ppCTop();
        if (!ok || t->token != K_NEWLINE) {
            if (!skipping) {
                ppName d = ppFixed(dir.token);
                ppName s = ppSpell(t);
                ppMsg(34, &t->coords, &d, &s);
            }
            ppSkipLine(t);
            v = 0;
            top->constant = 0;
        }
        if (skipping && !top->constant)
            v = 0;
        expmac = 0;
        ppflags.skipFlag = 0;
        ppflags.skipping = 0;
        ppCondDirName = savedName;
        ppOutputNewlineRecord(f);
        ppSetEcho(f, false);
        ppFinishConditionalOutput(f, top, code, v, start, dir.coords.line);
        top->strMark = ppStringMark(f);
        uint8_t rep = dir.token == K_ELIF ? 6 : dir.token;
        if (v) {
            if (!top->taken) {
                top->notDelivered = 0;
                top->taken = 1;
            } else {
                top->notDelivered = 1;
            }
            ppReport(rep, ppCondStack.depth, where, &t->coords);
            return;
        }
        if (!top->constant) {
            // Read and written, not delivered.
            top->notDelivered = 1;
            ppReport(rep, ppCondStack.depth, where, &t->coords);
            return;
        }
        *t = dir;
        ppSkipGroups(t, where, SK_IF);
        top = ppCTop();
        if (t->token == K_ELIF)
            continue;
        if (top->outKind != K_EOI && (t->token == K_ELSE || t->token == K_ENDIF)) {
            ppSetEcho(f, true);
            ppCloseSkip(f, top);
            ppOutputCode(f, t->token, t->coords.line);
            if (t->token == K_ELSE) {
                ppNoFlush(f, 1);
                ppOpenSkip(f, top, K_ELSE);
            }
            ppSetEcho(f, false);
        }
        if (t->token == K_ELSE)
            top->notDelivered = top->taken;
        return;
    }
}

// Evaluates the #if or #elif in t and skips false groups; returns with t
// at the newline (a group is delivered) or at the #else or #endif.
static void ppSkipCode(ppToken* t, ppCoords* where)
{
    if (ppFileStackEntry* f = ppWritingFrame()) {
        ppSkipCodeWriting(t, where, f);
        return;
    }
    for (;;) {
        ppToken dir = *t;
        if (dir.token == K_ELIF)
            ppReport(3, ppCondStack.depth, where, where);
        ppCstackEntry* top = ppCTop();
        top->notDelivered = 0;
        top->constant = 1;
        int32_t v = 0;
        int uns = 0;
        if (!top->taken) {
            ppName savedName = ppCondDirName;
            ppCondDirName = ppFixed(dir.token);
            expmac = 1;
            ppflags.skipFlag = 1;
            ppGetToken(t);
            int ok = ppCondExpr(t, &v, &uns);
            if (!ok || t->token != K_NEWLINE) {
                ppName d = ppFixed(dir.token);
                ppName s = ppSpell(t);
                ppMsg(34, &t->coords, &d, &s);
                ppSkipLine(t);
                v = 0;
                ppCTop()->constant = 0;
            }
            expmac = 0;
            ppflags.skipFlag = 0;
            ppCondDirName = savedName;
        } else {
            ppSkipLine(t);
        }
        top = ppCTop();
        if (v && !top->taken) {
            top->notDelivered = 0;
            top->taken = 1;
            ppReport(dir.token == K_ELIF ? 6 : dir.token, ppCondStack.depth, where, &t->coords);
            return;
        }
        *t = dir;
        ppSkipGroups(t, where, SK_IF);
        if (t->token == K_ELIF)
            continue;
        if (t->token == K_ELSE)
            ppCTop()->notDelivered = ppCTop()->taken;
        return;
    }
}

static void ppCloseChain(ppToken* t, ppCoords* where)
{
    uint8_t code = t->token;
    ppCheckEnd(t, code);
    if (code == K_ENDIF) {
        ppReport(5, ppCondStack.depth, where, &t->coords);
        ppPopCond();
    } else {
        ppReport(4, ppCondStack.depth, where, &t->coords);
    }
}

static void ppIfDir(ppToken* t, ppCoords* where)
{
    bool enclosing = ppDelivered();
    ppCstackEntry* e = ppNewCstackEntry();
    if (!enclosing)
        e->taken = e->notDelivered = 1;
    ppSkipCode(t, where);
    if (t->token == K_NEWLINE)
        return;
    ppCloseChain(t, where);
}

// The first group of an #ifdef or #ifndef chain is not taken: it is
// skipped and the chain followed.
static void ppIfdefNotTaken(ppToken* t, ppCoords* where, const ppToken& dir)
{
    *t = dir;
    ppSkipGroups(t, where, SK_IF);
    if (t->token == K_ELIF) {
        ppSkipCode(t, where);
        if (t->token == K_NEWLINE)
            return;
    }
    if (t->token == K_ELSE)
        ppCTop()->notDelivered = ppCTop()->taken;
    ppCloseChain(t, where);
}

// The writing form of #ifdef and #ifndef: the line and its skip distance
// are written and the group is read and written whether or not it is
// delivered. A line without a name leaves nothing in the output and its
// group is skipped.
static void ppIfdefDirWriting(ppToken* t, ppCoords* where, ppFileStackEntry* f)
{
    ppToken dir = *t;
    bool enclosing = ppDelivered();
    ppCstackEntry* e = ppNewCstackEntry();
    if (!enclosing)
        e->taken = 1;
    e->constant = 0;
    ppGetToken(t);
    if (t->token != K_IDENT) {
        ppName d = ppFixed(dir.token);
        ppName s = ppSpell(t);
        ppMsg(20, &t->coords, &d, &s);
        ppSkipLine(t);
        ppIfdefNotTaken(t, where, dir);
        return;
    }
    uint32_t h = t->type == ppTypeHashed ? t->value.u : ppHash(t->spelling);
    ppDicEntry* m = ppFindName(t->spelling, h);
    bool isMacro = m && (m->flags & DF_MACRO);
    bool cond = dir.token == K_IFDEF ? isMacro : !isMacro;
    if (isMacro && ppOptions.msg[4])
        ppMacroRef(&m->name, &t->coords, &m->userInfo);
    ppSetEcho(f, true);
    ppOutputCode(f, dir.token, dir.coords.line);
    ppToken name = *t;
    name.blanks = 0;
    ppOutputToken(f, &name);
    e = ppCTop();
    e->strMark = ppStringMark(f);
    ppNoFlush(f, 1);
    ppOpenSkip(f, e, dir.token);
    ppSetEcho(f, false);
    if (e->taken)
        cond = false;
    else
        e->taken = cond;
    ppCheckEnd(t, dir.token);
    ppReport(dir.token, ppCondStack.depth, where, &t->coords);
    ppCTop()->notDelivered = !cond;
}

static void ppIfdefDir(ppToken* t, ppCoords* where)
{
    if (ppFileStackEntry* f = ppWritingFrame()) {
        ppIfdefDirWriting(t, where, f);
        return;
    }
    ppToken dir = *t;
    ppCstackEntry* e = ppNewCstackEntry();
    e->constant = 0;
    ppGetToken(t);
    bool cond = false;
    if (t->token == K_IDENT) {
        uint32_t h = t->type == ppTypeHashed ? t->value.u : ppHash(t->spelling);
        ppDicEntry* m = ppFindName(t->spelling, h);
        bool isMacro = m && (m->flags & DF_MACRO);
        cond = dir.token == K_IFDEF ? isMacro : !isMacro;
        if (isMacro && ppOptions.msg[4])
            ppMacroRef(&m->name, &t->coords, &m->userInfo);
        ppCheckEnd(t, dir.token);
    } else {
        ppName d = ppFixed(dir.token);
        ppName s = ppSpell(t);
        ppMsg(20, &t->coords, &d, &s);
        ppSkipLine(t);
    }
    if (cond) {
        ppReport(dir.token, ppCondStack.depth, where, &t->coords);
        ppCTop()->taken = 1;
        ppCTop()->notDelivered = 0;
        return;
    }
    ppIfdefNotTaken(t, where, dir);
}

// The #endif that ends a chain: its line is checked and the entry popped.
static void ppEndChain(ppToken* t, ppCoords* where)
{
    ppCheckEnd(t, K_ENDIF);
    ppReport(5, ppCondStack.depth, where, &t->coords);
    ppPopCond();
}

// At an #else in t: its line is checked and its group skipped.
static void ppSkipElse(ppToken* t, ppCoords* where)
{
    if (t->token != K_ELSE)
        return;
    ppToken dir = *t;
    ppCheckEnd(t, K_ELSE);
    ppCTop()->noElse = 0;
    *t = dir;
    ppSkipGroups(t, where, SK_ELSE);
}

static void ppElifDir(ppToken* t, ppCoords* where)
{
    ppCstackEntry* e = ppCTop();
    if (!e || !e->noElse) {
        ppMsg(12, &t->coords);
        ppSkipLine(t);
        return;
    }
    ppFileStackEntry* f = ppWritingFrame();
    if (f && e->outKind != K_EOI) {
        ppDeleteStringsFromBlock(f, e->strMark);
        if (!e->constant) {
            // A further branch of a chain that depends on macros.
            ppSkipCode(t, where);
            if (t->token == K_NEWLINE)
                return;
            ppCloseChain(t, where);
            return;
        }
        // The delivered group's condition was constant: the chain's output
        // ends here and its remaining groups stay out of it.
        ppSetEcho(f, true);
        ppCloseSkip(f, e);
        ppOutputCode(f, K_ENDIF, t->coords.line);
        ppSetEcho(f, false);
        e->outKind = K_EOI;
    }
    ppToken dir = *t;
    ppSkipLine(t);
    *t = dir;
    ppSkipGroups(t, where, SK_ELIF);
    ppSkipElse(t, where);
    ppEndChain(t, where);
}

static void ppElseDir(ppToken* t, ppCoords* where)
{
    ppCstackEntry* e = ppCTop();
    if (!e || !e->noElse) {
        ppMsg(13, &t->coords);
        ppSkipLine(t);
        return;
    }
    ppFileStackEntry* f = ppWritingFrame();
    if (f && e->outKind != K_EOI) {
        ppSetEcho(f, true);
        ppCloseSkip(f, e);
        ppDeleteStringsFromBlock(f, e->strMark);
        if (!e->constant) {
            // The #else group is read and written; it is not delivered,
            // since an earlier group was.
            ppOutputCode(f, K_ELSE, t->coords.line);
            ppNoFlush(f, 1);
            ppOpenSkip(f, e, K_ELSE);
            ppSetEcho(f, false);
            e->notDelivered = e->taken;
            e->noElse = 0;
            ppCheckEnd(t, K_ELSE);
            ppReport(4, ppCondStack.depth, where, &t->coords);
            return;
        }
        ppOutputCode(f, K_ENDIF, t->coords.line);
        ppSetEcho(f, false);
        e->outKind = K_EOI;
    }
    ppSkipElse(t, where);
    ppEndChain(t, where);
}

static void ppEndifDir(ppToken* t, ppCoords* where)
{
    if (!ppCondStack.depth) {
        ppMsg(17, &t->coords);
        ppSkipLine(t);
        return;
    }
    ppFileStackEntry* f = ppWritingFrame();
    ppCstackEntry* e = ppCTop();
    if (f && e->outKind != K_EOI) {
        ppSetEcho(f, true);
        ppCloseSkip(f, e);
        ppDeleteStringsFromBlock(f, e->strMark);
        ppOutputCode(f, K_ENDIF, t->coords.line);
        ppSetEcho(f, false);
    }
    ppEndChain(t, where);
}

// ---------------------------------------------------------------- #line

static uint32_t ppLineFileEntry(const ppToken* lit)
{
    ppFileStackEntry* f = ppTop();
    const char* raw = lit->spelling.text + 1;
    uint32_t rawLen = lit->spelling.length >= 2 ? lit->spelling.length - 2 : 0;
    std::vector<char> q;
    q.push_back('"');
    for (uint32_t i = 0; i < rawLen; ++i) {
        if (raw[i] == '"' || raw[i] == '\\')
            q.push_back('\\');
        q.push_back(raw[i]);
    }
    q.push_back('"');
    int32_t ix = static_cast<int32_t>(f->pos.file);
    while (ix >= 0 && static_cast<uint32_t>(ix) < ppFileTab.count) {
        const ppToken& ft = ppFileTab.entries[ix].fileToken;
        if (ft.spelling.length == q.size() &&
            std::memcmp(ft.spelling.text, q.data(), q.size()) == 0)
            return static_cast<uint32_t>(ix);
        // An alias names an older entry, so the walk ends.
        int32_t next = ppFileTab.entries[ix].alias;
        ix = next < ix ? next : -1;
    }
    uint32_t cur = f->pos.file;
    ppFileTabEntry copy;
    if (cur < ppFileTab.count) {
        copy = ppFileTab.entries[cur];
    } else {
        std::memset(&copy, 0, sizeof copy);
    }
    ppFileTabEntry* e = ppNewFileTabEntry(raw, rawLen, nullptr);
    uint32_t num = ppFileTab.count - 1;
    ppToken fileTok = e->fileToken;
    if (cur < num) {
        *e = copy;
        e->fileToken = fileTok;
    }
    // Text inserted with no primary file has no entry of its own to alias.
    e->alias = cur < num ? static_cast<int32_t>(cur) : -1;
    return num;
}

static void ppLineDir(ppToken* t, ppCoords* where)
{
    ppToken num = *t;
    uint32_t v = 0;
    bool overflow = false, valid = true;
    uint32_t i = 0;
    for (; i < num.spelling.length; ++i) {
        char c = num.spelling.text[i];
        if (c < '0' || c > '9')
            break;
        uint32_t d = static_cast<uint32_t>(c - '0');
        if (v > 429496729u)
            overflow = true;
        v *= 10;
        if (v > 0xFFFFFFFFu - d)
            overflow = true;
        v += d;
    }
    uint32_t limit = ppOptions.highestLine;
    if (i < num.spelling.length) {
        ppMsg(57, &num.coords, &num.spelling);
        valid = false;
    } else if (overflow || (limit && v > limit)) {
        ppMsg(62, &num.coords, &num.spelling);
        if (limit)
            v = ((v - 1) % limit) + 1;
    } else if (v == 0) {
        ppMsg(61, &num.coords, &num.spelling);
        valid = false;
    }
    ppGetToken(t);
    bool haveFile = false;
    uint32_t fileNo = 0;
    if (t->token == K_STRING || t->token == K_STRING_EOL) {
        if (valid) {
            fileNo = ppLineFileEntry(t);
            haveFile = true;
        }
        ppGetToken(t);
    } else if (t->token == K_WSTRING || t->token == K_WSTRING_EOL) {
        ppName s = ppSpell(t);
        ppMsg(60, &t->coords, &s);
        ppGetToken(t);
    } else if (t->token != K_NEWLINE && t->token != K_EOI) {
        ppName s = ppSpell(t);
        ppMsg(58, &t->coords, &s);
        ppSkipLine(t);
    }
    if (t->token != K_NEWLINE && t->token != K_EOI) {
        ppName d = ppFixed(K_LINE);
        ppName s = ppSpell(t);
        ppMsg(21, &t->coords, &d, &s);
        ppSkipLine(t);
    }
    // The line end is consumed first, so the next line carries the number.
    lflags.keepNewline = 0;
    ppGetToken(t);
    if (valid) {
        ppFileStackEntry* f = ppTop();
        if (haveFile)
            f->pos.file = fileNo;
        f->pos.line = v;
        f->pos.line2 = v;
        f->pos.column = 0;
        f->pos.expColumn = 0;
        ppCoords to = f->pos;
        ppLine(where, &to);
    }
}

static void ppLineKeywordDir(ppToken* t, ppCoords* where)
{
    ppCoords at = t->coords;
    (void)where;
    expmac = 1;
    ppGetToken(t);
    if (t->token == K_INT) {
        ppLineDir(t, &at);
        return;
    }
    ppName s = ppSpell(t);
    ppMsg(59, &t->coords, &s);
    ppSkipLine(t);
    lflags.keepNewline = 0;
    ppGetToken(t);
}

// ---------------------------------------------------------------- #include

static int ppIncludeDir(ppToken* t)
{
    expmac = 1;
    ppflags.includeOperand = 1;
    ppGetToken(t);
    ppflags.includeOperand = 0;
    std::vector<char> hn;
    if (t->token == K_LT) {
        hn.push_back('<');
        for (;;) {
            ppGetToken(t);
            if (t->token == K_NEWLINE || t->token == K_EOI)
                break;
            hn.insert(hn.end(), t->blanks, ' ');
            const char* text;
            uint32_t n = ppTokenText(t, &text);
            hn.insert(hn.end(), text, text + n);
            if (t->token == K_GT)
                break;
        }
        if (t->token == K_GT) {
            t->token = K_HEADER;
            t->spelling.text = ppCopyText(hn.data(), static_cast<uint32_t>(hn.size()));
            t->spelling.length = static_cast<uint32_t>(hn.size());
        }
    } else if (t->token == K_STRING || t->token == K_STRING_EOL) {
        // A quoted name that came out of a macro.
        t->token = K_HEADER;
    }
    if (t->token != K_HEADER) {
        ppName s = ppSpell(t);
        ppMsg(45, &t->coords, &s);
        ppSkipLine(t);
        return 0;
    }
    ppToken header = *t;
    char* whole = ppCopyText(t->spelling.text, t->spelling.length);
    header.spelling.text = whole;
    bool system = whole[0] == '<';
    ppName name = {header.spelling.length >= 2 ? header.spelling.length - 2 : 0, whole + 1};
    char** cands = system ? ppSystemIncludePath(&name) : ppUserIncludePath(&name);
    ppCheckEnd(t, K_INCLUDE);
    if (!cands)
        return 0;
    uint32_t depth = ppFileStack.depth;
    int r = ppNextInputFile(cands, &header.coords, system);
    if (!r) {
        ppMsg(49, &header.coords, &header.spelling);
        return 0;
    }
    return ppFileStack.depth != depth;
}

// ---------------------------------------------------------------- #error, #pragma

static void ppErrorDir(ppToken* t, ppCoords* where)
{
    ppToken dir = *t;
    bool issue = ppDelivered() && !ppOptions.msg[69];
    bool keep = ppDelivered() && ppOptions.expansion;
    ppFileStackEntry* f = ppTop();
    bool write = ppDirectiveEcho && ppPretokWriting(f);
    if (issue || write || keep) {
        ppToken x;
        std::memset(&x, 0, sizeof x);
        x.token = 82;
        ppExtractText(&x);
        ppName text = x.spelling;
        if (text.length && text.text[text.length - 1] == '\n')
            --text.length;
        if (write) {
            ppOutputCode(f, K_ERROR, dir.coords.line);
            ppOutputSpelling(f, text);
        }
        if (issue)
            ppMsg(75, &dir.coords, &text);
        if (keep) {
            x.spelling = text;
            ppExpDirectiveLine(where, &dir, &x);
        }
        t->token = K_NEWLINE;
    } else {
        ppSkipLine(t);
    }
}

static int ppPragmaDir(ppToken* t, ppCoords* where)
{
    ppCoords at = t->coords;
    ppExpPragmaBegin(where, t);
    lflags.oneLine = 1;
    lflags.directiveMode = 0;
    ppPragma(&at);
    lflags.directiveMode = 1;
    ppFileStackEntry* f = ppTop();
    if (f->pretok && !ppPretokWriting(f)) {
        if (!f->pushed && ppPretokAtNewline(f)) {
            lflags.oneLine = 0;
            t->token = K_NEWLINE;
            ppExpPragmaEnd(true);
            return 0;
        }
    } else if (!f->pushed) {
        uint32_t o = f->cur;
        while (o < f->dataLength && (f->buffer[o] == ' ' || f->buffer[o] == '\t'))
            ++o;
        if (o >= f->dataLength || f->buffer[o] == '\n' ||
            (f->buffer[o] == '\r' && o + 1 < f->dataLength && f->buffer[o + 1] == '\n')) {
            lflags.oneLine = 0;
            t->token = K_NEWLINE;
            ppExpPragmaEnd(true);
            return 0;
        }
    }
    ppExpPragmaEnd(false);
    lflags.keepNewline = 0;
    expmac = 0;
    return 1;
}

// ---------------------------------------------------------------- dispatch

void ppDirective(ppCoords* where)
{
    ch_type[11] = 0x0040000F;
    ch_type[12] = 0x0040000F;
    int32_t savedExp = expmac;
    (void)savedExp;
    expmac = 0;
    uint32_t savedMode = lflags.directiveMode;
    uint32_t savedIn = ppflags.inDirective;
    lflags.directiveMode = 1;
    lflags.keepNewline = 1;
    lflags.directiveAllowed = 0;
    ppflags.inDirective = 1;
    // Directive lines reach a pretokenized file as records: the name is
    // read unwritten and each directive writes what it needs.
    ppFileStackEntry* df = ppTop();
    bool echo = ppSetEcho(df, false);
    uint32_t savedEcho = ppDirectiveEcho;
    ppDirectiveEcho = echo;
    ppToken t;
    ppflags.directiveName = 1;
    ppGetToken(&t);
    ppflags.directiveName = 0;
    bool finished = false;
    bool lineRecord = false;   // the line's tokens are written as they are read
    if (echo && (t.token == K_LINE || t.token == K_PRAGMA || t.token == K_INCLUDE ||
                 (t.token == K_INT && ppOptions.directiveSwitch))) {
        lineRecord = true;
        ppOutputCode(df, t.token == K_INT ? static_cast<uint8_t>(K_LINE) : t.token, t.coords.line);
        if (t.token == K_INT)
            ppOutputToken(df, &t);
        ppSetEcho(df, true);
        if (!ppDelivered()) {
            // Written only: the line has no effect in an undelivered group.
            uint32_t savedInc = ppflags.includeOperand;
            ppflags.includeOperand = t.token == K_INCLUDE;
            ppSkipLine(&t);
            ppflags.includeOperand = savedInc;
            t.token = K_NEWLINE;
        }
    }
    switch (lineRecord && !ppDelivered() ? static_cast<uint8_t>(K_NEWLINE) : static_cast<uint8_t>(t.token)) {
    case K_IF:
        ppIfDir(&t, where);
        break;
    case K_IFDEF:
    case K_IFNDEF:
        ppIfdefDir(&t, where);
        break;
    case K_ELIF:
        ppElifDir(&t, where);
        break;
    case K_ELSE:
        ppElseDir(&t, where);
        break;
    case K_ENDIF:
        ppEndifDir(&t, where);
        break;
    case K_LINE:
        ppLineKeywordDir(&t, where);
        finished = true;
        break;
    case K_ERROR:
        ppErrorDir(&t, where);
        break;
    case K_UNDEF:
        ppUndefDir(&t);
        break;
    case K_DEFINE:
        ppDefineDir(&t);
        break;
    case K_PRAGMA:
        finished = ppPragmaDir(&t, where) != 0;
        break;
    case K_INCLUDE:
        if (ppIncludeDir(&t)) {
            if (ppOptions.expansion)
                df->flags |= FR_INCLUDE_LINE;
            lflags.keepNewline = 0;
            finished = true;
        }
        break;
    case K_NEWLINE:
    case K_EOI:
        if (!lineRecord && ppDelivered())
            ppExpDirectiveLine(where, nullptr, nullptr);
        break;
    case K_INT:
        if (ppOptions.directiveSwitch) {
            expmac = 1;
            ppLineDir(&t, where);
            finished = true;
            break;
        }
        [[fallthrough]];
    default:
        if (ppDelivered()) {
            ppName s = ppSpell(&t);
            ppMsg(83, &t.coords, &s);
        }
        ppSkipLine(&t);
        break;
    }
    if (!finished) {
        lflags.keepNewline = 0;
        ppGetToken(&t);
    }
    // A directive whose line end was not read as a token here (an include
    // that opened its file) still ends its record with a newline.
    if (lineRecord && !lflags.oneLine && ppPretokWriting(df) && ppLastOutputCode(df) != K_NEWLINE)
        ppOutputNewlineRecord(df);
    ppSetEcho(df, echo);
    ppDirectiveEcho = savedEcho;
    lflags.keepNewline = 0;
    ch_type[11] = 0x40000003;
    ch_type[12] = 0x40000003;
    if (!lflags.oneLine)
        expmac = ppDelivered() ? 1 : 0;
    lflags.directiveMode = savedMode;
    ppflags.inDirective = savedIn;
}
