// Macro definition, removal and expansion.
#include "ppint.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

// ---------------------------------------------------------------- definition

static cppMacroParmList_t* fcppMacroParmList_t = nullptr;

// Nodes come cleared, and a node with null text ends a parameter chain. The functions that walk
// the chain rely on that blank node.
static cppMacroParmList_t* ppNewParm()
{
    return ppTakeFree(fcppMacroParmList_t, 256);
}

cppMacroParmList_t* ppNewParmNode()
{
    return ppNewParm();
}

// Hangs the whole chain in front of the free list by linking its last node to the old head. The
// name texts are left in the pool.
static void ppFreeParms(cppMacroParmList_t* chain)
{
    if (!chain)
        return;
    cppMacroParmList_t* last = chain;
    while (last->next)
        last = last->next;
    last->next = fcppMacroParmList_t;
    fcppMacroParmList_t = chain;
}

// Returns the nodes to the tokenizer and leaves the list header in place, empty.
static void ppFreeList(cppMacroRepList_t* list)
{
    if (!list)
        return;
    for (cppTokenChain_t* n = list->head; n;) {
        cppTokenChain_t* next = n->next;
        ppFreeNode(n);
        n = next;
    }
    list->head = list->tail = nullptr;
}

// 1-based position of a parameter name, or 0.
static uint32_t ppFindParm(cppMacroParmList_t* chain, ppName name, cppMacroParmList_t** out)
{
    // Counting from 1 keeps 0 free for "not a parameter". For (x, y) the name y gives 2, and users
    // of the stored number subtract 1 to reach args[1]. On a miss out is left unset.
    uint32_t i = 1;
    for (cppMacroParmList_t* p = chain; p && p->text; p = p->next, ++i)
        if (p->length == name.length && std::memcmp(p->text, name.text, name.length) == 0) {
            if (out)
                *out = p;
            return i;
        }
    return 0;
}

// Gives 0 both for a macro without a parameter list and for one declared with (). Callers that
// must tell them apart test e->parameters, which is null just for the first.
uint32_t ppCountParms(ppDicEntry* e)
{
    uint32_t n = 0;
    for (cppMacroParmList_t* p = e->parameters; p && p->text; p = p->next)
        ++n;
    return n;
}

static void ppReadDir(ppToken* t)
{
    ppGetToken(t);
}

static ppName kEmpty = {0, ""};

// Text of a token for use in messages; a line end is shown as empty text.
static ppName ppSpellOf(const ppToken* t)
{
    if (t->token == K_NEWLINE)
        return kEmpty;
    ppName n;
    n.length = ppTokenText(t, &n.text);
    return n;
}

// Entered with t at the "(" and left, on success, with t at the first token behind the ")". Null
// means that a message was issued and the chain was freed; the caller then skips the line.
static cppMacroParmList_t* ppDefineParmList(ppToken* t, ppDicEntry* e)
{
    cppMacroParmList_t* first = ppNewParm();
    cppMacroParmList_t* cur = first;
    bool bad = false;
    ppReadDir(t);
    // For () the single blank node is returned. It is not null, which is what marks the macro as
    // function-like with no parameters.
    if (t->token == K_RPAREN) {
        ppReadDir(t);
        return first;
    }
    for (;;) {
        if (t->token == K_NEWLINE) {
            ppMsg(52, &t->coords, &e->name);
            goto fail;
        }
        if (t->token == K_RPAREN) {
            ppName rp = {1, ")"};
            ppMsg(63, &t->coords, &e->name, &rp);
            goto fail;
        }
        if (t->token != K_IDENT) {
            ppName sp = ppSpellOf(t);
            ppMsg(40, &t->coords, &e->name, &sp);
            goto fail;
        }
        // A repeated name does not stop the parse, so later mistakes in the list are reported too;
        // the list is thrown away at the end.
        if (ppFindParm(first, t->spelling, nullptr)) {
            ppMsg(11, &t->coords, &e->name, &t->spelling);
            bad = true;
        }
        cur->text = ppCopyText(t->spelling.text, t->spelling.length);
        cur->length = t->spelling.length;
        // The next blank node is appended right after a name is stored, so the chain is properly
        // ended at any point where it is searched or freed.
        cur->next = ppNewParm();
        cur = cur->next;
        ppReadDir(t);
        if (t->token == K_COMMA) {
            ppReadDir(t);
            continue;
        }
        if (t->token == K_RPAREN)
            break;
        if (t->token == K_NEWLINE) {
            ppMsg(52, &t->coords, &e->name);
        } else {
            ppName sp = ppSpellOf(t);
            ppMsg(40, &t->coords, &e->name, &sp);
        }
        goto fail;
    }
    ppReadDir(t);
    if (!bad)
        return first;
fail:
    ppFreeParms(first);
    return nullptr;
}

// K_COMMENT_PASTE joins tokens just as the two spelled operators do.
static bool ppIsPaste(uint8_t k)
{
    return k == K_PASTE || k == K_DG_PASTE || k == K_COMMENT_PASTE;
}
static bool ppIsStringize(uint8_t k)
{
    return k == K_HASH || k == K_DG_HASH;
}

// Appends nodes to a replacement list. Blanks are cut to 0 or 1 on the way in, so that ppSameLists
// can compare them directly. The list's tail is not kept up here; ppDefineRepList sets it once the
// end marker is in.
struct RepBuilder {
    cppMacroRepList_t* list;
    cppTokenChain_t* cur;
    void add(cppTokenChain_t* n)
    {
        if (!list->head)
            list->head = n;
        else
            cur->next = n;
        cur = n;
    }
    void addToken(const ppToken* t, uint8_t flags)
    {
        cppTokenChain_t* n = ppNodeFrom(t, flags);
        if (n->tok.blanks > 1)
            n->tok.blanks = 1;
        add(n);
    }
    void addMarker(uint8_t kind, uint32_t blanks, uint8_t flags)
    {
        cppTokenChain_t* n = ppNewNode();
        n->tok.token = kind;
        n->tok.blanks = blanks ? 1 : 0;
        n->tok.spelling.text = ppTokenTab[kind].spelling;
        n->tok.spelling.length = ppTokenTab[kind].length;
        n->flags = flags;
        add(n);
    }
    void addParm(uint32_t number, uint32_t blanks, uint8_t flags, const ppCoords& c)
    {
        cppTokenChain_t* n = ppNewNode();
        n->tok.token = K_PARM;
        n->tok.value.u = number;
        n->tok.blanks = blanks ? 1 : 0;
        n->tok.coords = c;
        n->flags = flags;
        add(n);
    }
};

// Splits a literal that names parameters into pieces and references.
static bool ppDefineLiteralParms(RepBuilder& rb, const ppToken* t, cppMacroParmList_t* parms)
{
    const char* s = t->spelling.text;
    uint32_t n = t->spelling.length;
    char q = s[0];
    // The literal ends at its closing quote; a backslash protects the
    // character after it, so an escaped quote does not end it early.
    uint32_t end = 1;
    while (end < n && s[end] != q)
        end += s[end] == '\\' && end + 1 < n ? 2 : 1;
    // With parameter x the literal "a x b" becomes an opening K_LITPARM holding the quote, the
    // piece "a ", a reference to parameter 1, the piece " b" and a closing K_LITPARM. If no
    // parameter is named, nothing is added and false tells the caller to store the literal whole.
    bool split = false;
    uint32_t from = 1;
    uint8_t pieceKind = (t->token == K_CHAR || t->token == K_CHAR_EOL) ? K_CHAR : K_STRING;
    // Makes a node from characters a up to but not including b; an empty range makes none. The
    // quotes put around the text are just wrapping, which ppReplaceLiteralParms strips again, so a
    // single quote serves for both kinds.
    auto piece = [&](uint32_t a, uint32_t b) {
        if (b <= a)
            return;
        char* text = static_cast<char*>(ppAlloc(b - a + 2));
        text[0] = '\'';
        std::memcpy(text + 1, s + a, b - a);
        text[b - a + 1] = '\'';
        cppTokenChain_t* node = ppNewNode();
        node->tok.token = pieceKind;
        node->tok.spelling.text = text;
        node->tok.spelling.length = b - a + 2;
        node->tok.coords = t->coords;
        node->flags = NF_OUTPUT;
        rb.add(node);
    };
    for (uint32_t i = 1; i < end;) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        // A word begins where the character before it cannot belong to an identifier, so parameter
        // x is not found inside ax.
        bool startsWord = (ch_type[c] & CT_IDSTART) &&
                          !(ch_type[static_cast<uint8_t>(s[i - 1])] & CT_IDCHAR);
        if (!startsWord) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < end && (ch_type[static_cast<uint8_t>(s[j])] & CT_IDCHAR))
            ++j;
        cppMacroParmList_t* p;
        uint32_t num = ppFindParm(parms, ppName{j - i, s + i}, &p);
        if (num) {
            if (!split) {
                cppTokenChain_t* open = ppNewNode();
                open->tok.token = K_LITPARM;
                open->tok.spelling.text = ppCopyText(&q, 1);
                open->tok.spelling.length = 1;
                open->tok.blanks = t->blanks ? 1 : 0;
                open->tok.coords = t->coords;
                open->flags = NF_VISIBLE | NF_OUTPUT;
                rb.add(open);
                split = true;
            }
            piece(from, i);
            p->usage |= 0x2;
            rb.addParm(num, 0, NF_OUTPUT, t->coords);
            from = j;
        }
        i = j;
    }
    if (!split)
        return false;
    piece(from, end);
    rb.addMarker(K_LITPARM, 0, NF_OUTPUT);
    return true;
}

// Reads the body from t to the end of the line and returns it closed by a K_MACRO_END marker.
// Operators are stored as a marker node followed by the operator as written; ppSubstitute acts on
// the marker and steps over the operator, so both sides must keep this layout.
static cppMacroRepList_t* ppDefineRepList(ppToken* t, ppDicEntry* e, cppMacroParmList_t* parms)
{
    ppflags.collectingRepList = 1;
    // A paste operator at the start has no left operand; it is reported and left out.
    while (ppIsPaste(t->token)) {
        ppMsg(33, &t->coords, &e->name);
        ppReadDir(t);
    }
    RepBuilder rb;
    rb.list = static_cast<cppMacroRepList_t*>(ppAlloc(sizeof(cppMacroRepList_t)));
    rb.list->head = rb.list->tail = nullptr;
    rb.cur = nullptr;
    const uint8_t vis = NF_VISIBLE | NF_OUTPUT;
    for (;;) {
        if (t->token == K_NEWLINE || t->token == K_EOI) {
            rb.addMarker(K_MACRO_END, 0, NF_OUTPUT);
            rb.list->tail = rb.cur;
            break;
        }
        if (ppIsPaste(t->token)) {
            // Handles an operator together with its right operand when that is a parameter or is
            // absent. An ordinary operand ends this loop and is added by the code for plain tokens
            // on the next round.
            while (ppIsPaste(t->token)) {
                ppCoords opAt = t->coords;
                rb.addMarker(K_CONCAT, t->blanks, vis);
                cppTokenChain_t* op = ppNodeFrom(t, NF_OUTPUT);
                op->tok.blanks = 0;
                rb.add(op);
                ppReadDir(t);
                cppMacroParmList_t* p;
                uint32_t num = parms && t->token == K_IDENT ? ppFindParm(parms, t->spelling, &p) : 0;
                if (num) {
                    p->usage |= 0x4;
                    rb.addParm(num, t->blanks, vis, t->coords);
                    ppReadDir(t);
                    break;
                }
                // With no operand before the next operator or the line end, an empty K_OTHER token
                // stands in. For a ## ## b the list holds a, empty and b, and pasting gives ab,
                // because an empty side yields the other one.
                if (t->token == K_PASTE || t->token == K_DG_PASTE || t->token == K_NEWLINE ||
                    t->token == K_EOI) {
                    ppMsg(33, &opAt, &e->name);
                    if (t->token != K_NEWLINE && t->token != K_EOI)
                        ppPushBack(t, NF_TEMP);
                    ppToken empty = *t;
                    empty.token = K_OTHER;
                    empty.spelling = kEmpty;
                    empty.blanks = 0;
                    rb.addToken(&empty, vis);
                    if (t->token != K_NEWLINE && t->token != K_EOI)
                        ppReadDir(t);
                    break;
                }
            }
            continue;
        }
        // Just for function-like macros; in the body of an object-like macro a # is an ordinary
        // token.
        if (parms && ppIsStringize(t->token)) {
            ppToken op = *t;
            ppReadDir(t);
            cppMacroParmList_t* p;
            uint32_t num = t->token == K_IDENT ? ppFindParm(parms, t->spelling, &p) : 0;
            // The operator is dropped after message 78, and the token behind it is handled on the
            // next round as if the # had not been there.
            if (!num) {
                ppName sp = ppSpellOf(t);
                ppMsg(78, &t->coords, &e->name, &sp);
                continue;
            }
            // Three nodes in fixed order: marker, operator, reference. The blanks before the #
            // move to the marker, since the string made later stands in that place.
            rb.addMarker(K_STRINGIZE, op.blanks, vis);
            cppTokenChain_t* opn = ppNodeFrom(&op, NF_OUTPUT);
            opn->tok.blanks = 0;
            rb.add(opn);
            p->usage |= 0x2;
            rb.addParm(num, 0, NF_OUTPUT, t->coords);
            ppReadDir(t);
            continue;
        }
        if (parms && t->token == K_IDENT) {
            cppMacroParmList_t* p;
            uint32_t num = ppFindParm(parms, t->spelling, &p);
            if (num) {
                rb.addParm(num, t->blanks, vis, t->coords);
                ppReadDir(t);
                // Whether the reference is a paste operand shows only in the token that follows,
                // so the usage bit is set after reading on: 0x4 next to a paste, 0x1 for a plain
                // use.
                p->usage |= ppIsPaste(t->token) ? 0x4 : 0x1;
                continue;
            }
        }
        if (parms && ppOptions.substInLiterals &&
            (t->token == K_CHAR || t->token == K_STRING || t->token == K_CHAR_EOL ||
             t->token == K_STRING_EOL)) {
            // A literal that names no parameter falls through and is stored like any other token.
            if (ppDefineLiteralParms(rb, t, parms)) {
                ppReadDir(t);
                continue;
            }
        }
        rb.addToken(t, vis);
        ppReadDir(t);
    }
    ppflags.collectingRepList = 0;
    return rb.list;
}

// The names have to match, not just their number. One null and one non-null chain differ, so F and
// F() are different definitions.
static bool ppSameParms(cppMacroParmList_t* a, cppMacroParmList_t* b)
{
    if (!a || !b)
        return a == b;
    for (; a && b; a = a->next, b = b->next) {
        if (a->length != b->length || (a->length && std::memcmp(a->text, b->text, a->length)))
            return false;
    }
    return !a && !b;
}

// Compares two bodies for a harmless redefinition. Spelling matters just for kinds whose text
// varies; the other kinds are settled by kind and, for a parameter reference, by number.
static bool ppSameLists(cppMacroRepList_t* a, cppMacroRepList_t* b)
{
    cppTokenChain_t* x = a ? a->head : nullptr;
    cppTokenChain_t* y = b ? b->head : nullptr;
    bool first = true;
    for (; x && y; x = x->next, y = y->next, first = false) {
        if (x->tok.token != y->tok.token)
            return false;
        // Blanks before the first token do not count. Elsewhere their presence does but not their
        // amount: a  +  b equals a + b, while a+b differs.
        if (!first && x->tok.blanks != y->tok.blanks)
            return false;
        uint8_t k = x->tok.token;
        if (k == K_IDENT || (k >= K_CHAR && k <= K_WSTRING_EOL) || k == K_OTHER) {
            if (x->tok.spelling.length != y->tok.spelling.length ||
                std::memcmp(x->tok.spelling.text, y->tok.spelling.text, x->tok.spelling.length))
                return false;
        }
        if (k == K_PARM && x->tok.value.u != y->tok.value.u)
            return false;
    }
    return !x && !y;
}

// Takes over parms and list whichever way it ends: they are either stored in the entry or freed
// here, so the caller must not use them afterwards. A null parms means object-like, a null list an
// empty body.
void ppCompleteMacroDefinition(ppDicEntry* e, cppMacroParmList_t* parms,
                               cppMacroRepList_t* list, ppCoords* where)
{
    bool wasDefined = e->flags & DF_MACRO;
    if (wasDefined) {
        // The same definition again changes nothing and counts as a reference to the macro.
        if (ppSameParms(e->parameters, parms) && ppSameLists(e->replacement, list)) {
            if (ppOptions.msg[4])
                ppMacroRef(&e->name, where, &e->userInfo);
            ppFreeParms(parms);
            ppFreeList(list);
            return;
        }
        ppMsg(69, where, &e->name);
        // Without redefReplaces the old definition stays in force after message 69 and the new one
        // is dropped.
        if (!ppOptions.redefReplaces) {
            if (ppOptions.msg[4])
                ppMacroRef(&e->name, where, &e->userInfo);
            ppFreeParms(parms);
            ppFreeList(list);
            return;
        }
        ppFreeParms(e->parameters);
        ppFreeList(e->replacement);
    }
    e->replacement = list;
    e->parameters = parms;
    if (!wasDefined) {
        e->flags |= DF_MACRO;
        if (ppOptions.msg[1])
            ppMacroDefined(&e->name, where, ppCountParms(e), &e->userInfo);
    } else if (ppOptions.msg[2]) {
        ppMacroRedefined(&e->name, where, ppCountParms(e), &e->userInfo);
    }
}

// Returns the entry when the definition was handed to ppCompleteMacroDefinition, and null when it
// was rejected or its group is not delivered.
ppDicEntry* ppDefineDir(ppToken* t)
{
    ppToken name;
    ppReadDir(&name);
    if (name.token != K_IDENT) {
        ppName d = {6, "define"};
        ppName sp = ppSpellOf(&name);
        ppMsg(20, &name.coords, &d, &sp);
        *t = name;
        ppSkipLine(t);
        return nullptr;
    }
    // The tokenizer may have hashed the name already, in which case the value is at hand in
    // value.u.
    uint32_t hash = name.type == ppTypeHashed ? name.value.u : ppHash(name.spelling);
    ppDicEntry* e;
    ppEnterName(name.spelling, hash, &e);
    if (e->protect == 1) {
        ppMsg(28, &name.coords, &e->name);
        t->token = K_IDENT;
        ppSkipLine(t);
        return nullptr;
    }
    ppReadDir(t);
    cppMacroParmList_t* parms = nullptr;
    // The parenthesis must touch the name: F(x) starts a parameter list, while F (x) defines an
    // object-like macro whose body is (x).
    if (t->token == K_LPAREN && t->blanks == 0) {
        parms = ppDefineParmList(t, e);
        if (!parms) {
            ppSkipLine(t);
            return nullptr;
        }
    }
    // Stays null for a name with nothing behind it, which expansion treats as an empty body.
    cppMacroRepList_t* list = nullptr;
    if (t->token != K_NEWLINE && t->token != K_EOI)
        list = ppDefineRepList(t, e, parms);
    ppFileStackEntry* f = ppTop();
    // Has to come before the definition is completed, because that step may free parms and list.
    if (ppDirectiveEcho && ppPretokWriting(f))
        ppOutputDefine(f, &name, parms, list);
    if (!ppDelivered()) {
        // Written to the pretokenized file only: the group is not delivered.
        ppFreeParms(parms);
        ppFreeList(list);
        return nullptr;
    }
    ppCompleteMacroDefinition(e, parms, list, &name.coords);
    return e;
}

// An unknown name or one that is no macro is passed over silently; a protected one gives message
// 29. The entry stays in the dictionary and just loses its macro flag and definition.
void ppCompleteMacroUndef(ppDicEntry* e, ppCoords* where)
{
    if (e && e->protect == 1) {
        ppMsg(29, where, &e->name);
    } else if (e && (e->flags & DF_MACRO)) {
        // Reported before the parameters and the body are freed.
        if (ppOptions.msg[3])
            ppMacroUndefed(&e->name, where, &e->userInfo);
        ppFreeParms(e->parameters);
        e->parameters = nullptr;
        ppFreeList(e->replacement);
        e->flags &= static_cast<uint8_t>(~DF_MACRO);
    }
}

void ppUndefDir(ppToken* t)
{
    ppReadDir(t);
    if (t->token != K_IDENT) {
        ppName d = {5, "undef"};
        ppName sp = ppSpellOf(t);
        ppMsg(20, &t->coords, &d, &sp);
        ppSkipLine(t);
        return;
    }
    uint32_t hash = t->type == ppTypeHashed ? t->value.u : ppHash(t->spelling);
    ppCoords where = t->coords;
    ppFileStackEntry* f = ppTop();
    // Written whether or not the group is delivered; just the removal itself depends on delivery.
    if (ppDirectiveEcho && ppPretokWriting(f))
        ppOutputUndef(f, t);
    if (ppDelivered())
        ppCompleteMacroUndef(ppFindName(t->spelling, hash), &where);
    // The macro is already removed by now. Further text on the line gives message 21 and is
    // skipped, without undoing the removal.
    ppReadDir(t);
    if (t->token != K_NEWLINE) {
        ppName d = {5, "undef"};
        ppName sp = ppSpellOf(t);
        ppMsg(21, &t->coords, &d, &sp);
        ppSkipLine(t);
    }
}

// ---------------------------------------------------------------- expansion

// Nesting of argument expansions (an argument that invokes a macro whose
// argument invokes one ...); beyond the limit an argument is substituted
// as written, so that hostile nesting cannot exhaust the stack.
uint32_t ppArgDepth = 0;
static const uint32_t kMaxArgDepth = 1000;

// One expansion in progress. An entry is pushed when the body is queued and popped when its
// K_MACRO_END marker is read, so depth and outstanding markers go together. The end position
// supplies __LINE__ inside the body.
struct MacroFrame {
    ppDicEntry* macro;
    ppCoords invocation;
    ppCoords end;
};
static MacroFrame* ppMacroStack = nullptr;
static uint32_t ppMacroStackCap = 0;
uint32_t ppMacroDepth = 0;

static void ppNewMstackEntry(ppDicEntry* m, const ppCoords& inv, const ppCoords& end)
{
    // Growing may move the stack, so entries are reached by index and not through kept pointers.
    if (ppMacroDepth == ppMacroStackCap) {
        ppMacroStackCap += 16;
        ppMacroStack = static_cast<MacroFrame*>(
            ppRrealloc(ppMacroStack, ppMacroStackCap * sizeof(MacroFrame)));
    }
    ppMacroStack[ppMacroDepth++] = MacroFrame{m, inv, end};
}

// Called with the end marker once the body has been read. The macro was switched off so that its
// own name in the body would not expand again; here it becomes usable once more, provided it still
// has a replacement.
void ppMacroEnded(cppTokenChain_t* marker)
{
    if (marker->macro && marker->macro->replacement)
        marker->macro->flags |= DF_MACRO;
    if (ppMacroDepth)
        --ppMacroDepth;
    ppFreeNode(marker);
}

// A restart abandons the expansions in progress: their macros, disabled
// until their macro-end markers would have been read, are enabled again.
void ppPopAllExpansions()
{
    while (ppMacroDepth) {
        ppDicEntry* e = ppMacroStack[--ppMacroDepth].macro;
        if (e && e->replacement)
            e->flags |= DF_MACRO;
    }
    ppArgDepth = 0;
}

// Drops the pointers without freeing anything, so it suits a start where the old storage is
// already given up.
void ppInitppemacStatic()
{
    ppArgDepth = 0;
    ppMacroStack = nullptr;
    ppMacroStackCap = 0;
    ppMacroDepth = 0;
    fcppMacroParmList_t = nullptr;
}

// A token outside the node chains, with the node flags it will get when it is pushed back.
struct Tok {
    ppToken t;
    uint8_t flags;
};
using TokList = std::vector<Tok>;

// The most tokens one argument or one replacement holds. Macros whose text
// doubles at every level of nesting reach any bound within a few lines;
// past this one the storage counts as exhausted (message 70, then the
// front end's abort), before the heap of a 32-bit process runs out.
static const size_t kMaxListTokens = size_t(1) << 20;

// Does not return once a list holds more than 1048576 tokens. It runs after the append, so exactly
// that many are still allowed.
static void ppCheckList(const TokList& l)
{
    if (l.size() > kMaxListTokens)
        ppNoStorage(91);
}

// A token kept beyond the next read: text that lies in an input buffer is
// copied; tokens delivered from lists already own their text.
static Tok ppKeep(const ppToken* t, uint8_t flags, bool fromText = true)
{
    Tok k;
    k.t = *t;
    k.flags = flags;
    if (!fromText) {
        if (k.t.blanks > 1)
            k.t.blanks = 1;
        return k;
    }
    // Kinds with a fixed spelling in ppTokenTab point at that table and need no copy; kinds of 95
    // and above lie past the last token kind and are not looked up.
    if (t->token < 95 && !ppTokenTab[t->token].spelling && t->spelling.length)
        k.t.spelling.text = ppCopyText(t->spelling.text, t->spelling.length);
    if ((t->type == ppTypeString || t->type == ppTypeWideString) && t->value.string.text)
        k.t.value.string.text = ppCopyText(t->value.string.text, t->value.string.length);
    if (k.t.blanks > 1)
        k.t.blanks = 1;
    return k;
}

// Collects the arguments after the '(' of an invocation.
static std::vector<TokList> ppCollectArgs(ppDicEntry* m, ppCoords* closeAt)
{
    // The result holds exactly nparms lists, so ppSubstitute can index it by parameter number. For
    // two parameters, (a,(b,c)) gives the lists a and (b,c), because a comma inside parentheses
    // does not separate.
    uint32_t nparms = ppCountParms(m);
    std::vector<TokList> args;
    int32_t savedExp = expmac;
    uint32_t savedMode = lflags.directiveMode;
    // Names are collected unexpanded, since # and ## need an argument as written. ppExpandArg
    // expands it later where a plain reference asks for that.
    expmac = 0;
    lflags.directiveMode = 1;
    ++ppflags.argDepth;
    args.emplace_back();
    int depth = 0;
    bool reportedExtra = false;
    bool newlineBlank = false;
    ppToken t;
    cppMacroParmList_t* parm = m->parameters;
    for (;;) {
        ppGetToken(&t);
        uint8_t fl = ppLastFlags;
        // Outside a directive an invocation may run over several lines; a line end counts as one
        // blank before the next token. Inside a directive it ends the collection below.
        if (t.token == K_NEWLINE && !ppflags.inDirective) {
            newlineBlank = true;
            continue;
        }
        if (newlineBlank && t.blanks == 0)
            t.blanks = 1;
        newlineBlank = false;
        // The end of an argument being expanded ends an invocation inside
        // it as the end of input would; the marker stays for the expander.
        if (t.token == K_NEWLINE || t.token == K_EOI || t.token == K_ARG_END) {
            ppName pn = parm && parm->text ? ppName{parm->length, parm->text} : kEmpty;
            ppMsg(51, &t.coords, &m->name, &pn);
            *closeAt = t.coords;
            // The marker belongs to the ppExpandArg call further out, whose loop would miss its
            // end if it were swallowed here.
            if (t.token == K_ARG_END)
                ppPushBack(&t, NF_TEMP);
            break;
        }
        if (t.token == K_LPAREN) {
            ++depth;
        } else if (t.token == K_RPAREN) {
            if (depth == 0) {
                *closeAt = t.coords;
                break;
            }
            --depth;
        } else if (t.token == K_COMMA && depth == 0) {
            // The list in progress is already counted in args, so with two parameters it is the
            // second comma that is one too many. Message 22 comes once per invocation, however
            // many arguments follow.
            if (args.size() >= nparms) {
                if (!reportedExtra) {
                    ppMsg(22, &t.coords, &m->name);
                    reportedExtra = true;
                }
            }
            args.emplace_back();
            if (parm && parm->text)
                parm = parm->next;
            continue;
        }
        // A macro declared with () accepts no token at all between its parentheses.
        if (nparms == 0 && !reportedExtra) {
            ppMsg(22, &t.coords, &m->name);
            reportedExtra = true;
        }
        // Keeps the mask of a name that must not expand; the other flags belong to the node it
        // came from.
        args.back().push_back(ppKeep(&t, fl & NF_NOEXPAND, ppLastFromText));
        ppCheckList(args.back());
    }
    --ppflags.argDepth;
    expmac = savedExp;
    lflags.directiveMode = savedMode;
    // The first list is opened before anything is read, so () yields one empty argument. That
    // suits a macro with one parameter without a message; with none the list is removed.
    if (nparms == 0) {
        args.clear();
    } else if (args.size() < nparms) {
        ppMsg(79, closeAt, &m->name);
        args.resize(nparms);
    } else if (args.size() > nparms) {
        args.resize(nparms);
    }
    return args;
}

// Pushes tokens in front of the current frame's pushed-back tokens.
static void ppPushTokens(const TokList& list, uint8_t extra)
{
    // Runs from last to first, because a pushed node goes in front of those already there. The
    // text is shared, not copied, as ppKeep has already made it last.
    for (size_t i = list.size(); i-- > 0;) {
        cppTokenChain_t* n =
            ppNodeFrom(&list[i].t, static_cast<uint8_t>(list[i].flags | extra | NF_TEMP), false);
        ppPushNode(n);
    }
}

// The argument after full macro expansion; its tokens are not expanded again,
// except a final function-like macro name that a later '(' may invoke.
static TokList ppExpandArg(const TokList& raw)
{
    TokList out;
    if (raw.empty())
        return out;
    // Too deep to recurse further, so the argument is substituted unexpanded.
    if (ppArgDepth >= kMaxArgDepth)
        return raw;
    // Counts the level in a destructor, so that the count also drops when a bad_alloc leaves the
    // function.
    struct Depth {
        Depth() { ++ppArgDepth; }
        ~Depth() { --ppArgDepth; }
    } depth;
    // The marker is pushed before the tokens and so lies behind them. Reading then meets the
    // argument's tokens, with whatever they expand to, and afterwards the marker.
    cppTokenChain_t* endMark = ppNewNode();
    endMark->tok.token = K_ARG_END;
    endMark->flags = NF_TEMP;
    ppPushNode(endMark);
    ppPushTokens(raw, 0);
    int32_t savedExp = expmac;
    uint32_t savedMode = lflags.directiveMode;
    uint32_t savedKeep = lflags.keepNewline;
    expmac = 1;
    lflags.directiveMode = 1;
    lflags.keepNewline = 0;
    for (;;) {
        ppToken t;
        ppGetToken(&t);
        // The end of input stands for a lost marker: nothing is read past it.
        if (t.token == K_ARG_END || t.token == K_EOI)
            break;
        // Marked so that reading the finished body does not expand these tokens a second time.
        out.push_back(ppKeep(&t, NF_NOEXPAND, ppLastFromText));
        ppCheckList(out);
    }
    expmac = savedExp;
    lflags.directiveMode = savedMode;
    lflags.keepNewline = savedKeep;
    // If f(x) is x and g takes parameters, f(g)(1) first yields g. With its mask removed, g finds
    // the (1) behind the invocation and is expanded.
    if (!out.empty() && out.back().t.token == K_IDENT) {
        Tok& last = out.back();
        ppDicEntry* e = ppFindName(last.t.spelling, ppHash(last.t.spelling));
        if (e && e->parameters)
            last.flags &= static_cast<uint8_t>(~NF_NOEXPAND);
    }
    return out;
}

static void ppAddEscaped(std::vector<char>& buf, const char* s, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (s[i] == '"' || s[i] == '\\')
            buf.push_back('\\');
        buf.push_back(s[i]);
    }
}

// Builds the text of # from the unexpanded argument. An empty argument gives a pair of quotes.
// Blanks between tokens become one space, and those before the first token are dropped.
static Tok ppStringize(const TokList& arg)
{
    std::vector<char> buf;
    buf.push_back('"');
    bool first = true;
    for (const Tok& k : arg) {
        uint8_t kind = k.t.token;
        // Kinds from K_PARM up are internal markers without source text.
        if (kind >= K_PARM)
            continue;
        if (!first && k.t.blanks)
            buf.push_back(' ');
        first = false;
        const char* text;
        uint32_t n = ppTokenText(&k.t, &text);
        // Quotes and backslashes are escaped inside literals only: "a\n" becomes "\"a\\n\"". The
        // kinds closed at the end of the line end in a quote that is not in the source, so their
        // last character is left off.
        if (kind == K_CHAR || kind == K_WCHAR || kind == K_STRING || kind == K_WSTRING)
            ppAddEscaped(buf, text, n);
        else if (kind >= K_CHAR_EOL && kind <= K_WSTRING_EOL)
            ppAddEscaped(buf, text, n ? n - 1 : 0);
        else
            buf.insert(buf.end(), text, text + n);
    }
    buf.push_back('"');
    Tok r;
    std::memset(&r, 0, sizeof r);
    r.t.token = K_STRING;
    r.t.spelling.text = ppCopyText(buf.data(), static_cast<uint32_t>(buf.size()));
    r.t.spelling.length = static_cast<uint32_t>(buf.size());
    return r;
}

// Joins two tokens by the paste table; false when they do not paste.
static bool ppPasteTokens(const ppToken& l, const ppToken& r, ppToken* out)
{
    *out = l;
    // An empty K_OTHER stands for a missing operand: the other side is the result, keeping the
    // blanks of the left position.
    if (r.token == K_OTHER && r.spelling.length == 0)
        return true;
    if (l.token == K_OTHER && l.spelling.length == 0) {
        *out = r;
        out->blanks = l.blanks;
        return true;
    }
    // The paste table has 85 rows and columns; internal kinds lie beyond it and do not paste.
    if (l.token >= 85 || r.token >= 85)
        return false;
    uint8_t k = ppPasteTab[l.token][r.token];
    const char *lt, *rt;
    uint32_t ln = ppTokenText(&l, &lt), rn = ppTokenText(&r, &rt);
    // Puts both texts into new storage and clears the value type, as the value carried over from
    // the left token belongs to its old text.
    auto join = [&]() {
        char* p = static_cast<char*>(ppAlloc(ln + rn + 1));
        std::memcpy(p, lt, ln);
        std::memcpy(p + ln, rt, rn);
        p[ln + rn] = 0;
        out->spelling.text = p;
        out->spelling.length = ln + rn;
        out->type = 0;
    };
    switch (k) {
    case K_WCHAR: case K_WSTRING: case K_WCHAR_EOL: case K_WSTRING_EOL:
        // An identifier makes a literal wide just when it is exactly L; xL in front of a literal
        // stays a separate token.
        if (l.token == K_IDENT && !(ln == 1 && lt[0] == 'L'))
            return false;
        join();
        break;
    case K_CHAR_EOL: case K_STRING_EOL: case K_IDENT: case K_FLOAT: case K_INT: case K_OTHER:
        join();
        break;
    case K_ELLIPSIS: {
        const ppToken& other = l.token == K_DOT ? r : l;
        // A dot completes an ellipsis only with a K_OTHER token that reads exactly "..", on either
        // side.
        if (!(other.token == K_OTHER && other.spelling.length == 2 &&
              std::memcmp(other.spelling.text, "..", 2) == 0))
            return false;
        break;
    }
    case K_DG_LBRACE: case K_DG_RBRACE: case K_DG_LBRACK: case K_DG_RBRACK:
        if (!ppOptions.altWords)
            return false;
        break;
    case K_EOI:
        return false;
    case K_NEWLINE:
        ppInternal("eval/src/cpp/parser/pp/pptoken", "ppPasteTokens()");
    default:
        break;
    }
    out->token = k;
    // Kinds with a fixed spelling take it from the table, which covers the operators; for the
    // others the joined text stands.
    if (ppTokenTab[k].spelling) {
        out->spelling.text = ppTokenTab[k].spelling;
        out->spelling.length = ppTokenTab[k].length;
        out->type = 0;
    }
    return true;
}

// A literal built from pieces and stringized arguments.
static Tok ppReplaceLiteralParms(cppTokenChain_t*& n, const std::vector<TokList>& args)
{
    // The opening node carries the quote, which decides between string and character literal and
    // so how the arguments are escaped.
    char q = n->tok.spelling.length ? n->tok.spelling.text[0] : '"';
    bool isString = q == '"';
    std::vector<char> buf;
    buf.push_back(isString ? '"' : '\'');
    uint32_t blanks = n->tok.blanks;
    // n is the caller's own pointer and ends on the closing K_LITPARM, which the caller's loop
    // then steps past; it is null if the list ends first.
    for (n = n->next; n && n->tok.token != K_LITPARM; n = n->next) {
        if (n->tok.token == K_CHAR || n->tok.token == K_STRING) {
            const char* s = n->tok.spelling.text;
            uint32_t len = n->tok.spelling.length;
            if (len >= 2)
                buf.insert(buf.end(), s + 1, s + len - 1);
        } else if (n->tok.token == K_PARM) {
            uint32_t ix = n->tok.value.u - 1;
            Tok s = ppStringize(ix < args.size() ? args[ix] : TokList());
            const char* p = s.t.spelling.text;
            uint32_t len = s.t.spelling.length;
            // The bounds leave out the quotes ppStringize put around the argument. Its escapes fit
            // a string literal; for a character literal \" turns back into a plain quote and an
            // apostrophe gains a backslash, so the argument "a" adds "a" with its quotes.
            for (uint32_t i = 1; i + 1 < len; ++i) {
                if (isString) {
                    buf.push_back(p[i]);
                } else if (p[i] == '\'') {
                    buf.push_back('\\');
                    buf.push_back('\'');
                } else if (p[i] == '\\' && p[i + 1] == '"') {
                    continue;
                } else {
                    buf.push_back(p[i]);
                }
            }
        } else {
            ppInternal("eval/src/cpp/parser/pp/pptoken", "replaceLiteralParms()");
        }
    }
    buf.push_back(isString ? '"' : '\'');
    Tok r;
    std::memset(&r, 0, sizeof r);
    r.t.token = isString ? K_STRING : K_CHAR;
    r.t.blanks = blanks;
    r.t.spelling.text = ppCopyText(buf.data(), static_cast<uint32_t>(buf.size()));
    r.t.spelling.length = static_cast<uint32_t>(buf.size());
    return r;
}

// Recognizes the empty token that stands for a missing operand of a paste.
static bool ppIsPlacemarker(const Tok& k)
{
    return k.t.token == K_OTHER && k.t.spelling.length == 0;
}

// Substitutes the arguments into the replacement list.
static TokList ppSubstitute(ppDicEntry* m, const std::vector<TokList>& args)
{
    // Walks the replacement list once and appends the result of each element to out. A paste works
    // on the last token of out and the first of the next sequence, so a chain a ## b ## c is
    // joined from left to right.
    TokList out;
    std::vector<TokList> expanded(args.size());
    std::vector<bool> haveExpanded(args.size(), false);
    bool pendingPaste = false;
    auto append = [&](TokList seq, bool paramInPaste) {
        // Checked before the copy, so the bound holds for the sum. A full list of 700000 tokens
        // would double to 1400000 and is cut to 1048576.
        const size_t need = out.size() + seq.size();
        if (need > kMaxListTokens)
            ppNoStorage(91);
        // Geometric growth, but never past the bound.
        if (out.capacity() < need)
            out.reserve(std::min(std::max(need, 2 * out.capacity()), kMaxListTokens));
        if (pendingPaste) {
            pendingPaste = false;
            if (out.empty()) {
                out = std::move(seq);
                return;
            }
            // An empty right operand leaves the left one as it is; the paste is over.
            if (seq.empty()) {
                return;
            }
            ppToken res;
            if (ppPasteTokens(out.back().t, seq[0].t, &res)) {
                out.back().t = res;
                // Overwrites the flags, which removes a mask: a name made by pasting may be a
                // macro and is looked up when the body is read.
                out.back().flags = NF_VISIBLE;
                out.insert(out.end(), seq.begin() + 1, seq.end());
            } else {
                // Tokens that do not paste stay side by side without a blank between them.
                seq[0].t.blanks = 0;
                out.insert(out.end(), seq.begin(), seq.end());
            }
            return;
        }
        // Holds the place of an empty left operand. With x empty, a x ## b must give the two
        // tokens a and b; without the placeholder b would be pasted to a.
        if (seq.empty() && paramInPaste) {
            Tok pm;
            std::memset(&pm, 0, sizeof pm);
            pm.t.token = K_OTHER;
            pm.t.spelling = kEmpty;
            out.push_back(pm);
            return;
        }
        out.insert(out.end(), seq.begin(), seq.end());
    };
    for (cppTokenChain_t* n = m->replacement ? m->replacement->head : nullptr;
         n && n->tok.token != K_MACRO_END; n = n->next) {
        uint8_t k = n->tok.token;
        if (k == K_PARM) {
            uint32_t ix = n->tok.value.u - 1;
            // Operands on both sides of a paste are taken as written, the left one recognized by
            // the K_CONCAT that follows it.
            bool inPaste = pendingPaste || (n->next && n->next->tok.token == K_CONCAT);
            TokList seq;
            if (ix < args.size()) {
                if (inPaste) {
                    seq = args[ix];
                } else {
                    // Expanded at the first plain use and kept, so in x + x the argument is read
                    // through the tokenizer once, and a parameter without a plain use is not
                    // expanded.
                    if (!haveExpanded[ix]) {
                        expanded[ix] = ppExpandArg(args[ix]);
                        haveExpanded[ix] = true;
                    }
                    seq = expanded[ix];
                }
            }
            // The spacing follows the reference in the body, not the way the argument was written
            // in the call.
            if (!seq.empty())
                seq[0].t.blanks = n->tok.blanks;
            append(std::move(seq), inPaste);
        } else if (k == K_STRINGIZE) {
            uint32_t blanks = n->tok.blanks;
            n = n->next;   // the operator
            if (!n || !n->next)
                break;
            n = n->next;   // the parameter reference
            uint32_t ix = n->tok.value.u - 1;
            Tok s = ppStringize(ix < args.size() ? args[ix] : TokList());
            s.t.blanks = blanks;
            append(TokList{s}, false);
        } else if (k == K_CONCAT) {
            n = n->next;   // the operator
            if (!n)
                break;
            // Nothing is joined yet; the next append does it once the right operand is known.
            pendingPaste = true;
        } else if (k == K_LITPARM) {
            Tok lit = ppReplaceLiteralParms(n, args);
            append(TokList{lit}, false);
            if (!n)
                break;
        } else {
            Tok t;
            t.t = n->tok;
            t.flags = 0;
            append(TokList{t}, false);
        }
    }
    // Placeholders have done their work after the last paste and must not reach the reader.
    TokList clean;
    for (Tok& k : out)
        if (!ppIsPlacemarker(k))
            clean.push_back(k);
    return clean;
}

static cppTokenChain_t* ppVarNode(const ppToken& t)
{
    cppTokenChain_t* n = ppNodeFrom(&t, NF_TEMP | NF_VISIBLE | NF_OUTPUT);
    return n;
}

// Expands a variable macro: __LINE__, __FILE__, __TIMESTAMP__.
static void ppExpandVariable(ppDicEntry* m, ppToken* name)
{
    // The value is pushed back as one token that is read next. No end marker is pushed and the
    // macro is not switched off, since the value cannot contain its name.
    ppToken v;
    std::memset(&v, 0, sizeof v);
    ppFileStackEntry* f = ppTop();
    uint32_t fileNo = f ? f->pos.file : 0;
    ppFileTabEntry* fe = fileNo < ppFileTab.count ? &ppFileTab.entries[fileNo] : nullptr;
    if (m->name.length == 8 && std::memcmp(m->name.text, "__LINE__", 8) == 0) {
        char text[24];
        // Inside a macro body this is the line recorded after the arguments of the innermost
        // expansion were read; outside, the line of the name itself.
        uint32_t line = ppMacroDepth ? ppMacroStack[ppMacroDepth - 1].end.line : name->coords.line;
        int n = std::snprintf(text, sizeof text, "%i", static_cast<int>(line));
        v.token = K_INT;
        v.spelling.text = ppCopyText(text, static_cast<uint32_t>(n));
        v.spelling.length = static_cast<uint32_t>(n);
    } else if (m->name.length == 8 && std::memcmp(m->name.text, "__FILE__", 8) == 0) {
        if (fe) {
            v = fe->fileToken;
            // The table entry holds the length without the terminating zero; the token counts it.
            v.value.string.length = fe->fileToken.value.string.length + 1;
            // In a directive line the name stands as written, without doubled
            // backslashes: the raw name of the entry's __FILE__ value, which
            // after #line is the name the directive gave.
            const ppName raw = {fe->fileToken.value.string.length, fe->fileToken.value.string.text};
            // The lengths differ just when something was escaped: a\b.h is spelled with 8
            // characters against 5 + 2 = 7, so the plain form is built. Otherwise the stored
            // spelling already is the raw one.
            if (ppflags.inDirective && v.spelling.length != raw.length + 2) {
                char* sp = static_cast<char*>(ppAlloc(raw.length + 2));
                sp[0] = '"';
                std::memcpy(sp + 1, raw.text, raw.length);
                sp[raw.length + 1] = '"';
                v.spelling.text = sp;
                v.spelling.length = raw.length + 2;
            }
        } else {
            v.token = K_STRING;
            v.spelling.text = "\"\"";
            v.spelling.length = 2;
        }
    } else {
        if (fe) {
            if (fe->timeToken.type == 0)
                ppEnterFileTableTimeStamp(fe);
            v = fe->timeToken;
        } else {
            v.token = K_STRING;
            v.spelling.text = "\"Tue Jan  1  0:00:01 1991\"";
            v.spelling.length = 26;
        }
    }
    v.blanks = name->blanks;
    v.coords = name->coords;
    ppPushNode(ppVarNode(v));
}

static int ppExpandMacro(ppDicEntry* m, ppToken* name);

// The argument and replacement lists of an expansion live on the heap; a
// heap that runs out (a nesting of macros that doubles the text at every
// level) ends preprocessing as an exhausted pool does.
int ppTryExpand(ppDicEntry* m, ppToken* name)
{
    try {
        return ppExpandMacro(m, name);
    } catch (const std::bad_alloc&) {
        ppNoStorage(90);
    }
}

// Returns 1 when the invocation was consumed and its result, if any, lies in front of the input.
// Returns 0 when a function-like name has no "(" behind it; the name then stands for itself, and a
// token read ahead has been put back.
static int ppExpandMacro(ppDicEntry* m, ppToken* name)
{
    // Copied because reading the "(" and the arguments moves the input on, while the name is still
    // needed for coordinates, blanks and the callback.
    ppToken nameTok = *name;
    if (nameTok.spelling.length)
        nameTok.spelling.text = ppCopyText(nameTok.spelling.text, nameTok.spelling.length);
    std::vector<TokList> args;
    ppCoords end;
    if (m->parameters) {
        uint32_t savedMode = lflags.directiveMode;
        uint32_t savedKeep = lflags.keepNewline;
        int32_t savedExp = expmac;
        // The text before a token read on the name's line is kept for the
        // expansion text in case the name is not invoked.
        ppExpParenLookahead = !savedMode && !ppflags.argDepth && !ppflags.inDirective;
        // The look-ahead must not expand or carry out what it meets, since that token may not
        // belong to the invocation. The modes are restored before the token is judged.
        lflags.directiveMode = 1;
        expmac = 0;
        ++ppflags.argDepth;
        bool sawNewline = false;
        ppToken t;
        bool fromText = false;
        for (;;) {
            lflags.keepNewline = ppflags.inDirective ? 1 : 0;
            fromText = !ppRawToken(&t);
            if (t.token == K_NEWLINE) {
                // In a directive the name cannot be invoked across the line end. Elsewhere line
                // ends are passed over until a token turns up.
                if (ppflags.inDirective)
                    break;
                sawNewline = true;
                continue;
            }
            break;
        }
        ppExpParenLookahead = false;
        --ppflags.argDepth;
        lflags.directiveMode = savedMode;
        lflags.keepNewline = savedKeep;
        expmac = savedExp;
        if (t.token != K_LPAREN) {
            // A # first on its line would lose that property on being pushed back, so the flag
            // records it.
            if (sawNewline && fromText && (t.token == K_HASH || t.token == K_DG_HASH)) {
                // A directive line follows: it is carried out when read.
                cppTokenChain_t* d = ppNodeFrom(&t, NF_TEMP | NF_DIRECTIVE);
                ppPushNode(d);
            } else if (t.token != K_NEWLINE && t.token != K_EOI) {
                ppPushBack(&t, static_cast<uint8_t>(NF_TEMP | (ppLastFlags & NF_NOEXPAND)));
            }
            return 0;
        }
    }
    if (ppOptions.msg[5])
        ppMacroBeginExp(&nameTok.spelling, &nameTok.coords, &m->userInfo);
    if (ppflags.skipFlag && ppCondStack.depth)
        ppCondStack.base[ppCondStack.depth - 1].constant = 0;
    // Comes after the check for "(" and before argument collection, as variable macros take no
    // arguments and have no stored body.
    if (m->flags & DF_VARIABLE) {
        ppExpandVariable(m, &nameTok);
        return 1;
    }
    if (m->parameters) {
        ppCoords closeAt;
        args = ppCollectArgs(m, &closeAt);
    }
    // Taken after the arguments, so it marks the end of an invocation spread over several lines.
    ppGetCoords(&end);
    // An empty body leaves nothing to read, so there is no marker and the macro need not be
    // switched off.
    if (!m->replacement || !m->replacement->head)
        return 1;
    // Done while the macro is still enabled, so that in F(F(1)) the inner call is expanded as part
    // of the argument.
    TokList body = ppSubstitute(m, args);
    // Pushed before the body and therefore read after its last token, when ppMacroEnded enables
    // the macro again.
    cppTokenChain_t* endMark = ppNewNode();
    endMark->tok.token = K_MACRO_END;
    endMark->macro = m;
    endMark->flags = NF_TEMP;
    ppPushNode(endMark);
    // The body's tokens report the place of the invocation, not of the definition or the argument.
    for (Tok& k : body) {
        k.t.coords = nameTok.coords;
    }
    // The result takes over the spacing that stood before the name.
    if (!body.empty())
        body[0].t.blanks = nameTok.blanks;
    ppPushTokens(body, NF_VISIBLE);
    // Switched off before any token of the body is read, so its own name in there is not expanded.
    // The stack entry made next is what ppPopAllExpansions uses if the marker is not reached.
    m->flags &= static_cast<uint8_t>(~DF_MACRO);
    ppNewMstackEntry(m, nameTok.coords, end);
    return 1;
}
