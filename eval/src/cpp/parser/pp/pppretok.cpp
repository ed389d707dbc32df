// Pretokenized header files: a source file's tokens, macro definitions and
// conditional directives in encoded form.
//
// The file is the 12-byte header (magic 0xCCCCCCCC, version 0x00010100, the
// option word) and records that each start with a code byte: a token kind
// with bit 0x80 when white space came before it, 94 string definition
// (length, bytes, hash), 95 line synchronisation (physical line), 82
// newline, 76 end of input, and the directive records: 0 if and 3 elif
// (condition tokens, newline, skip distance), 1 ifdef and 2 ifndef (name,
// skip distance), 4 else (skip distance), 5 endif, 7 error (length, text),
// 8 undef (name), 9 define (name, parameter list, replacement list), 6 line,
// 10 pragma and 11 include (the line's tokens and its newline). A skip
// distance counts the bytes from its end to the next record of its chain.
// In a define record a parameter reference (85) carries its number and a
// literal marker (87) one byte: the quote character of an opening marker,
// 0 for a closing one.
// Spellings are defined once and referred to by their offset in the
// string block; strings defined inside a conditional group are forgotten at
// the group's end, on both sides.
//
// The reader checks every record against the file's bounds, its string
// block and the condition stack; a damaged file is reported (message 26)
// and ends there.
#include "ppint.hpp"

#include <tarn/kernel.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

struct ppPretokString {
    uint32_t start, length, hash;
};

struct ppPretok {
    bool writing;
    bool complete;    // the source was read to its end
    bool echo;        // tokens read from the source are also written
    THANDLE fd;       // output handle, 0 once closed
    std::string name;        // pretokenized file
    std::string source;      // its source
    // writer
    std::vector<uint8_t> out;
    uint32_t noFlush;        // skip distances not yet filled in
    uint8_t lastCode;        // kind of the last token record written
    std::unordered_map<std::string, uint32_t> pool;
    std::vector<std::pair<uint32_t, std::string>> order;   // pool entries by offset
    // reader
    std::vector<uint8_t> data;
    size_t pos;
    std::map<uint32_t, ppPretokString> strings;   // block offset -> record
    uint32_t optionWord;
    uint32_t lineBase;       // line = line base + physical line
    uint32_t condBase;       // condition stack depth when the file was entered
    int pendingDirective;    // directive name to deliver to the dispatcher, or -1
    bool inRecord;           // the tokens of a directive record are being read
    bool damaged;            // reported damaged; reading ends
    // both: string block length
    uint32_t blockLen;
};

static const uint32_t kMagic = 0xCCCCCCCCu;
static const uint32_t kVersion = 0x00010100u;
static const uint32_t kFakeBackPatch = 0xBBBBBBBBu;
static const uint8_t K_LINE_SYNC = 95;
static const uint8_t K_PARMLIST_END = K_RPAREN;   // 55

// The data of files read to their end, kept until the preprocessor starts
// afresh.
static std::vector<std::vector<uint8_t>> ppRetiredData;

// The host file of a Tarn path, for the time queries that the kernel
// stand-in does not offer.
std::string ppHostPath(const char* name)
{
    char buf[4096];
    if (TarnHostPath(name, buf, sizeof buf) == TRC_OK)
        return buf;
    return name;
}

// Bytes of the value of a number or character token by value type, or -1
// for a type outside the table.
static int ppValueBytes(uint8_t type)
{
    switch (type) {
    case 0: return 0;
    case 3: case 7: case 8: return 2;
    case 5: case 6: return 1;
    case 9: case 10: case 11: case 12: case 15: return 4;
    case 13: case 14: case 16: return 8;
    case 17: return 16;
    default: return -1;
    }
}

static bool ppHasSpelling(uint8_t k)
{
    return k == K_IDENT || k == K_HEADER || k == K_OTHER || (k >= K_CHAR && k <= K_WSTRING_EOL);
}

static bool ppIsNumberKind(uint8_t k)
{
    return (k >= K_CHAR && k <= K_FLOAT) || k == K_CHAR_EOL || k == K_WCHAR_EOL;
}

// ---------------------------------------------------------------- writer

bool ppPretokWriting(const ppFileStackEntry* f)
{
    return f && f->pretok && f->pretok->writing;
}

bool ppWritesPretok(const ppFileStackEntry* f)
{
    return ppPretokWriting(f) && f->pretok->echo;
}

bool ppSetEcho(ppFileStackEntry* f, bool on)
{
    if (!ppPretokWriting(f))
        return false;
    bool old = f->pretok->echo;
    f->pretok->echo = on;
    return old;
}

// Writes the buffered output; a failed write closes the file and later
// output is dropped.
static void ppWriteOut(ppPretok* p)
{
    if (p->fd && !p->out.empty()) {
        TULONG n = 0;
        TRC rc = DosWrite(p->fd, p->out.data(), static_cast<TULONG>(p->out.size()), &n);
        if (rc != TRC_OK || n != p->out.size()) {
            DosClose(p->fd);
            p->fd = 0;
        }
    }
    p->out.clear();
}

static void put(ppPretok* p, const void* b, size_t n)
{
    // While skip distances wait to be filled in, the buffer only grows.
    if (p->noFlush == 0 && p->out.size() + n > 16384)
        ppWriteOut(p);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    p->out.insert(p->out.end(), q, q + n);
}

static void put32(ppPretok* p, uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    put(p, b, 4);
}

static void put8(ppPretok* p, uint8_t v)
{
    put(p, &v, 1);
}

void ppOutputBytes(ppFileStackEntry* f, const void* bytes, uint32_t n)
{
    put(f->pretok, bytes, n);
}

void ppOutputSpelling(ppFileStackEntry* f, ppName text)
{
    put32(f->pretok, text.length);
    if (text.length)
        put(f->pretok, text.text, text.length);
}

uint32_t ppOutputPos(const ppFileStackEntry* f)
{
    return static_cast<uint32_t>(f->pretok->out.size());
}

void ppOutputRewind(ppFileStackEntry* f, uint32_t pos)
{
    if (pos < f->pretok->out.size()) {
        f->pretok->out.resize(pos);
        // The dropped records may have carried line ends: the next token
        // gets a line synchronisation record.
        f->lineTally = 2;
    }
}

uint32_t ppFakeBackPatch(ppFileStackEntry* f)
{
    uint32_t at = ppOutputPos(f);
    put32(f->pretok, kFakeBackPatch);
    return at;
}

void ppBackPatchConditional(ppFileStackEntry* f, uint32_t at)
{
    std::vector<uint8_t>& o = f->pretok->out;
    if (at + 4 > o.size())
        return;
    uint32_t d = static_cast<uint32_t>(o.size()) - (at + 4);
    for (int i = 0; i < 4; ++i)
        o[at + i] = static_cast<uint8_t>(d >> (8 * i));
}

void ppNoFlush(ppFileStackEntry* f, int delta)
{
    ppPretok* p = f->pretok;
    if (delta > 0)
        ++p->noFlush;
    else if (p->noFlush)
        --p->noFlush;
}

uint32_t ppStringMark(const ppFileStackEntry* f)
{
    return f->pretok->blockLen;
}

void ppDeleteStringsFromBlock(ppFileStackEntry* f, uint32_t mark)
{
    ppPretok* p = f->pretok;
    if (mark >= p->blockLen)
        return;
    while (!p->order.empty() && p->order.back().first >= mark) {
        p->pool.erase(p->order.back().second);
        p->order.pop_back();
    }
    p->blockLen = mark;
}

// The offset of a spelling in the string block, writing its definition
// record when it is new.
static uint32_t ppEnterString(ppPretok* p, const char* text, uint32_t n, uint32_t hash)
{
    std::string key(text, n);
    auto it = p->pool.find(key);
    if (it != p->pool.end())
        return it->second;
    uint32_t off = p->blockLen;
    put8(p, K_ENTER_STRING);
    put32(p, n);
    put(p, text, n);
    put32(p, hash);
    p->pool.emplace(key, off);
    p->order.emplace_back(off, std::move(key));
    p->blockLen += n + 8;
    return off;
}

static uint32_t ppEnterSpelling(ppPretok* p, const ppToken* t)
{
    uint32_t h = t->token == K_IDENT && t->type == ppTypeHashed ? t->value.u : ppHash(t->spelling);
    return ppEnterString(p, t->spelling.text, t->spelling.length, h);
}

void ppOutputToken(ppFileStackEntry* f, const ppToken* t)
{
    ppPretok* p = f->pretok;
    uint8_t k = t->token;
    // Lines started since the last token: one newline record for the next
    // line of ordinary text, else the physical line itself. The records a
    // skip distance reaches always carry their line, since the reader
    // does not count the lines of the groups it jumps over.
    bool chain = k == K_ELIF || k == K_ELSE || k == K_ENDIF;
    if (t->coords.line && ((f->lineTally != 0 && f->lineTally != ~0u) || chain)) {
        if (f->lineTally == 1 && !ppflags.inDirective && !chain) {
            put8(p, K_NEWLINE);
        } else {
            put8(p, K_LINE_SYNC);
            put32(p, f->physLine);
        }
        f->lineTally = 0;
    }
    uint32_t off = 0, voff = 0;
    if (ppHasSpelling(k))
        off = ppEnterSpelling(p, t);
    if (k >= K_STRING && k <= K_WSTRING_EOL && t->type != 0 && t->value.string.text) {
        ppName v = {t->value.string.length, t->value.string.text};
        voff = ppEnterString(p, v.text, v.length, ppHash(v));
    }
    int vb = 0;
    if (ppIsNumberKind(k)) {
        vb = ppValueBytes(t->type);
        if (vb < 0) {
            ppFileTabEntry* e = f->pos.file < ppFileTab.count ? &ppFileTab.entries[f->pos.file] : nullptr;
            ppName src = e ? e->name : ppName{0, ""};
            char line[16];
            int n = std::snprintf(line, sizeof line, "%u", t->coords.line);
            ppName ln = {static_cast<uint32_t>(n), line};
            ppError(53, nullptr, &src, &ln);
            ppAbort(53);
        }
    }
    put8(p, static_cast<uint8_t>(k | (t->blanks ? 0x80 : 0)));
    p->lastCode = k;
    if (k == K_NEWLINE)
        f->lineTally = ~0u;
    if (!ppHasSpelling(k))
        return;
    put32(p, off);
    if (ppIsNumberKind(k)) {
        put8(p, t->type);
        if (vb)
            put(p, t->value.raw, static_cast<size_t>(vb));
    } else if (k >= K_STRING && k <= K_WSTRING_EOL) {
        put32(p, voff);
    }
}

void ppOutputCode(ppFileStackEntry* f, uint8_t kind, uint32_t line)
{
    ppToken t;
    std::memset(&t, 0, sizeof t);
    t.token = kind;
    t.coords.line = line;
    ppOutputToken(f, &t);
}

void ppOutputNewlineRecord(ppFileStackEntry* f)
{
    ppToken t;
    std::memset(&t, 0, sizeof t);
    t.token = K_NEWLINE;
    ppOutputToken(f, &t);
}

uint8_t ppLastOutputCode(const ppFileStackEntry* f)
{
    return f->pretok->lastCode;
}

static void ppOutputName(ppFileStackEntry* f, const ppToken* name)
{
    ppToken n = *name;
    n.blanks = 0;
    ppOutputToken(f, &n);
}

// A define record: the name, the parameter list of a function-like macro
// and the replacement list. The opening literal marker carries its quote
// character in the byte after its code (0 for the closing marker).
void ppOutputDefine(ppFileStackEntry* f, const ppToken* name, cppMacroParmList_t* parms,
                    cppMacroRepList_t* list)
{
    ppPretok* p = f->pretok;
    ppOutputCode(f, K_DEFINE, name->coords.line);
    ppOutputName(f, name);
    if (parms) {
        put8(p, K_PARM);
        for (cppMacroParmList_t* q = parms; q && q->text; q = q->next) {
            ppName n = {q->length, q->text};
            uint32_t off = ppEnterString(p, q->text, q->length, ppHash(n));
            put8(p, K_IDENT);
            put32(p, off);
            put32(p, q->usage);
        }
        put8(p, K_PARMLIST_END);
    }
    if (!list || !list->head) {
        put8(p, K_MACRO_END);
        return;
    }
    for (cppTokenChain_t* n = list->head; n; n = n->next) {
        ppToken t = n->tok;
        t.coords.line = 0;   // no line information inside the record
        if (t.token == K_PARM) {
            put8(p, static_cast<uint8_t>(K_PARM | (t.blanks ? 0x80 : 0)));
            put32(p, t.value.u);
        } else if (t.token == K_LITPARM) {
            put8(p, static_cast<uint8_t>(K_LITPARM | (t.blanks ? 0x80 : 0)));
            put8(p, t.spelling.length == 1 ? static_cast<uint8_t>(t.spelling.text[0]) : 0);
        } else {
            ppOutputToken(f, &t);
        }
        if (n == list->tail)
            break;
    }
}

void ppOutputUndef(ppFileStackEntry* f, const ppToken* name)
{
    ppOutputCode(f, K_UNDEF, name->coords.line);
    ppOutputName(f, name);
}

// Opens the output for writing through the kernel, creating or replacing
// it; a missing folder (one level) is made and the open tried again.
static THANDLE ppOpenPretokenizedOutputFile(const char* name)
{
    auto attempt = [&](THANDLE* h) {
        TULONG action = 0;
        return DosOpen(name, h, &action, 0, TFILE_NORMAL,
                       TOPEN_REPLACE_IF_EXISTS | TOPEN_CREATE_IF_NEW,
                       TOPEN_ACCESS_WRITEONLY | TOPEN_SHARE_DENYREADWRITE | TOPEN_FLAGS_NOINHERIT,
                       nullptr);
    };
    THANDLE h = 0;
    TRC rc = attempt(&h);
    if (rc == TRC_PATH_NOT_FOUND || rc == TRC_OPEN_FAILED || rc == TRC_FILE_NOT_FOUND) {
        std::string dir(name);
        size_t cut = dir.find_last_of("\\/");
        if (cut != std::string::npos && DosCreateDir(dir.substr(0, cut).c_str(), nullptr) == TRC_OK)
            rc = attempt(&h);
    }
    return rc == TRC_OK ? h : 0;
}

bool ppOpenPretokOutput(ppFileStackEntry* f, const char* pretokName, const char* srcName)
{
    THANDLE fd = ppOpenPretokenizedOutputFile(pretokName);
    if (!fd)
        return false;
    ppPretok* p = new ppPretok();
    p->writing = true;
    p->echo = true;
    p->fd = fd;
    p->name = pretokName;
    p->source = srcName;
    p->pendingDirective = -1;
    p->out.reserve(16384);
    put32(p, kMagic);
    put32(p, kVersion);
    put32(p, ppOptions.pretokOptionWord);
    f->pretok = p;
    f->lineTally = 0;
    return true;
}

// Gives the pretokenized file the source's modification time.
static void ppSetUpToDate(const ppPretok* p)
{
    struct stat st;
    if (stat(ppHostPath(p->source.c_str()).c_str(), &st) != 0)
        return;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, ppHostPath(p->name.c_str()).c_str(), times, 0);
}

void ppClosePretok(ppFileStackEntry* f)
{
    ppPretok* p = f->pretok;
    if (!p)
        return;
    if (p->writing && p->fd) {
        put8(p, K_EOI);
        p->noFlush = 0;
        if (p->complete)
            ppWriteOut(p);
        if (p->complete && p->fd) {
            DosClose(p->fd);
            ppSetUpToDate(p);
        } else {
            // A source left before its end, or a failed write, gives no
            // file that a later run would take for the whole header.
            if (p->fd)
                DosClose(p->fd);
            unlink(ppHostPath(p->name.c_str()).c_str());
        }
    }
    if (!p->writing) {
        // Conditions a damaged file left open end with it.
        while (ppCondStack.depth > p->condBase)
            ppPopCondEntry();
        // Spellings handed out point into the data: a token read before
        // the file ended (a macro name whose look-ahead met the end, the
        // front end's last token) is still in use.
        ppRetiredData.push_back(std::move(p->data));
    }
    delete p;
    f->pretok = nullptr;
}

void ppReleasePretokData()
{
    std::vector<std::vector<uint8_t>>().swap(ppRetiredData);
}

void ppPretokComplete(ppFileStackEntry* f)
{
    if (f->pretok && f->pretok->writing)
        f->pretok->complete = true;
}

void ppFreePretok(ppPretok* p)
{
    delete p;
}

// ---------------------------------------------------------------- reader

static bool ppUpToDate(const std::string& src, const std::string& pre)
{
    struct stat a, b;
    if (stat(src.c_str(), &a) != 0 || stat(pre.c_str(), &b) != 0)
        return false;
    return a.st_mtime == b.st_mtime;
}

ppPretok* ppOpenPretokInput(const char* pretokName, const char* srcName)
{
    if (!ppUpToDate(ppHostPath(srcName), ppHostPath(pretokName)))
        return nullptr;
    THANDLE fd = ppOpenSourceFile(pretokName);
    if (!fd)
        return nullptr;
    std::vector<uint8_t> data;
    uint8_t buf[8192];
    for (;;) {
        TULONG n = 0;
        if (DosRead(fd, buf, sizeof buf, &n) != TRC_OK || n == 0)
            break;
        data.insert(data.end(), buf, buf + n);
    }
    DosClose(fd);
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
               (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
    };
    if (data.size() < 13 || word(0) != kMagic || static_cast<int32_t>(word(4)) > 65792)
        return nullptr;
    ppPretok* p = new ppPretok();
    p->writing = false;
    p->fd = 0;
    p->name = pretokName;
    p->source = srcName;
    p->optionWord = word(8);
    p->data = std::move(data);
    // Room for the end record a damaged file gets, so that the spellings
    // handed out (pointers into the data) stay where they are.
    p->data.reserve(p->data.size() + 1);
    p->pos = 12;
    p->blockLen = 0;
    p->lineBase = 0;
    p->condBase = ppCondStack.depth;
    p->pendingDirective = -1;
    return p;
}

// A damaged file: reported once, and read no further (an end-of-input
// record is appended where reading stopped).
static void ppCorrupt(ppPretok* p)
{
    if (p->damaged) {
        p->pos = p->data.size() - 1;
        return;
    }
    p->damaged = true;
    ppName n = {static_cast<uint32_t>(p->name.size()), p->name.c_str()};
    static const char kText[] = "corrupt pretokenized file";
    ppName tx = {sizeof kText - 1, kText};
    ppMsg(26, nullptr, &n, &tx);
    p->pos = p->data.size();
    p->data.push_back(K_EOI);
}

// Reading fails on a damaged file: the reader reports it, the record in
// hand is dropped and the file ends.
struct ppCorruptFile {};

static uint8_t get8(ppPretok* p)
{
    if (p->pos >= p->data.size())
        throw ppCorruptFile();
    return p->data[p->pos++];
}

static uint32_t get32(ppPretok* p)
{
    if (p->data.size() - p->pos < 4)
        throw ppCorruptFile();
    const uint8_t* d = p->data.data() + p->pos;
    p->pos += 4;
    return static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) |
           (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

static void ppSkipBytes(ppPretok* p, uint32_t n)
{
    if (p->data.size() - p->pos < n)
        throw ppCorruptFile();
    p->pos += n;
}

static const ppPretokString& ppStringAt(ppPretok* p, uint32_t off)
{
    auto it = p->strings.find(off);
    if (it == p->strings.end())
        throw ppCorruptFile();
    return it->second;
}

static ppName ppSpellingAt(ppPretok* p, uint32_t off)
{
    const ppPretokString& s = ppStringAt(p, off);
    return ppName{s.length, reinterpret_cast<const char*>(p->data.data() + s.start)};
}

// The string block returns to an earlier length: later strings are
// forgotten.
static void ppReturnBlock(ppPretok* p, uint32_t mark)
{
    if (mark >= p->blockLen)
        return;
    p->strings.erase(p->strings.lower_bound(mark), p->strings.end());
    p->blockLen = mark;
}

static void ppInputEnterString(ppPretok* p)
{
    uint32_t n = get32(p);
    size_t start = p->pos;
    ppSkipBytes(p, n);
    uint32_t h = get32(p);
    if (h != ppHash(ppName{n, reinterpret_cast<const char*>(p->data.data() + start)}))
        throw ppCorruptFile();
    p->strings[p->blockLen] = ppPretokString{static_cast<uint32_t>(start), n, h};
    p->blockLen += n + 8;
}

// The code byte of the next record inside a record, after the string
// definitions that come before it.
static uint8_t ppNextCode(ppPretok* p)
{
    for (;;) {
        uint8_t code = get8(p);
        if ((code & 0x7F) != K_ENTER_STRING)
            return code;
        ppInputEnterString(p);
    }
}

static void ppReplayCountLine(ppFileStackEntry* f)
{
    if (f->flags & FR_INSERTED)
        return;
    ++f->physLine;
    if (f->flags & FR_LISTED)
        ++f->pos.outLine;
    if (ppOptions.highestLine && f->pos.line >= ppOptions.highestLine) {
        ppCoords from = f->pos, to = f->pos;
        from.line2 = from.line;
        to.line = to.line2 = 1;
        ppLine(&from, &to);
        f->pos.line = 1;
        f->physLine = 1;
        f->pretok->lineBase = 0;
    } else {
        ++f->pos.line;
    }
}

static void ppStartToken(ppFileStackEntry* f, ppToken* t)
{
    std::memset(t, 0, sizeof *t);
    t->coords = f->pos;
    t->coords.column = 0;
    t->coords.line2 = t->coords.line;
    t->coords.expColumn = 0;
}

// The rest of a token record whose code byte (kind k) was read.
static void ppReadTokenBody(ppPretok* p, ppToken* t, uint8_t k)
{
    t->token = k;
    if (ppHasSpelling(k)) {
        uint32_t off = get32(p);
        t->spelling = ppSpellingAt(p, off);
        if (k == K_IDENT) {
            t->type = ppTypeHashed;
            t->value.u = ppStringAt(p, off).hash;
        } else if (ppIsNumberKind(k)) {
            uint8_t type = get8(p);
            int vb = ppValueBytes(type);
            if (vb < 0)
                throw ppCorruptFile();
            if (p->data.size() - p->pos < static_cast<size_t>(vb))
                throw ppCorruptFile();
            t->type = type;
            std::memcpy(t->value.raw, p->data.data() + p->pos, static_cast<size_t>(vb));
            p->pos += static_cast<size_t>(vb);
        } else if (k >= K_STRING && k <= K_WSTRING_EOL) {
            uint32_t voff = get32(p);
            if (voff) {
                ppName v = ppSpellingAt(p, voff);
                t->type = (k == K_STRING || k == K_STRING_EOL) ? ppTypeString : ppTypeWideString;
                t->value.string.length = v.length;
                t->value.string.text = v.text;
            }
        }
    } else if (k < K_PARM && ppTokenTab[k].spelling) {
        t->spelling.text = ppTokenTab[k].spelling;
        t->spelling.length = ppTokenTab[k].length;
    } else if (k != K_NEWLINE && k != K_EOI) {
        throw ppCorruptFile();
    }
}

// The code of the next record of a chain, after any line records.
static uint8_t ppNextChainRecord(ppFileStackEntry* f)
{
    ppPretok* p = f->pretok;
    for (;;) {
        uint8_t code = ppNextCode(p) & 0x7F;
        if (code == K_LINE_SYNC) {
            f->physLine = get32(p);
            f->pos.line = p->lineBase + f->physLine;
            continue;
        }
        if (code == K_NEWLINE) {
            ppReplayCountLine(f);
            continue;
        }
        if (code != K_ELIF && code != K_ELSE && code != K_ENDIF)
            throw ppCorruptFile();
        return code;
    }
}

// Reads and evaluates the condition of an if or elif record up to its
// newline; a condition that cannot be evaluated is reported and true.
// Marks the reading of a directive record's tokens, inside which another
// directive record is damage (and would nest the reader without bound).
struct ppRecordScope {
    ppPretok* p;
    bool saved;
    explicit ppRecordScope(ppPretok* q) : p(q), saved(q->inRecord) { p->inRecord = true; }
    ~ppRecordScope() { p->inRecord = saved; }
};

static bool ppInputCondition(ppFileStackEntry* f, uint8_t code)
{
    ppRecordScope scope(f->pretok);
    uint32_t savedMode = lflags.directiveMode, savedIn = ppflags.inDirective;
    uint32_t savedKeep = lflags.keepNewline;
    int32_t savedExp = expmac;
    lflags.directiveMode = 1;
    ppflags.inDirective = 1;
    lflags.keepNewline = 0;
    expmac = 1;
    ppflags.skipFlag = 1;
    ppToken t;
    ppGetToken(&t);
    int32_t v = 0;
    int uns = 0;
    int ok = ppCondExpr(&t, &v, &uns);
    bool value = v != 0;
    if (!ok || t.token != K_NEWLINE) {
        ppName d = {ppTokenTab[code].length, ppTokenTab[code].spelling};
        ppName s = {0, ""};
        if (t.token != K_NEWLINE && t.token != K_EOI)
            s.length = ppTokenText(&t, &s.text);
        ppMsg(34, &t.coords, &d, &s);
        expmac = 0;
        while (t.token != K_NEWLINE && t.token != K_EOI)
            ppGetToken(&t);
        value = true;
    }
    ppflags.skipFlag = 0;
    expmac = savedExp;
    lflags.directiveMode = savedMode;
    ppflags.inDirective = savedIn;
    lflags.keepNewline = savedKeep;
    (void)f;
    return value;
}

// Reads the tokens of a directive line up to its newline, unevaluated.
static void ppInputSkipLine(ppFileStackEntry* f)
{
    ppRecordScope scope(f->pretok);
    uint32_t savedMode = lflags.directiveMode, savedKeep = lflags.keepNewline;
    int32_t savedExp = expmac;
    lflags.directiveMode = 1;
    lflags.keepNewline = 0;
    expmac = 0;
    ppToken t;
    do {
        ppGetToken(&t);
    } while (t.token != K_NEWLINE && t.token != K_EOI);
    expmac = savedExp;
    lflags.directiveMode = savedMode;
    lflags.keepNewline = savedKeep;
}

static ppCstackEntry* ppReaderTop(ppFileStackEntry* f)
{
    if (ppCondStack.depth <= f->pretok->condBase)
        throw ppCorruptFile();
    return &ppCondStack.base[ppCondStack.depth - 1];
}

// Jumps over a group that is not taken and follows its chain to the group
// that is: a true elif, an else, or the endif.
static void ppInputFollowChain(ppFileStackEntry* f, uint32_t distance)
{
    ppPretok* p = f->pretok;
    for (;;) {
        ppSkipBytes(p, distance);
        ppCstackEntry* e = ppReaderTop(f);
        ppReturnBlock(p, e->strMark);
        uint8_t code = ppNextChainRecord(f);
        if (code == K_ENDIF) {
            ppPopCondEntry();
            return;
        }
        if (code == K_ELSE) {
            get32(p);
            e->strMark = p->blockLen;
            return;
        }
        bool value = ppInputCondition(f, K_ELIF);
        distance = get32(p);
        e = ppReaderTop(f);
        e->strMark = p->blockLen;   // the elif opens the next group
        if (value)
            return;
    }
}

// The rest of a chain whose group was read, from its elif or else record.
static void ppInputRestOfChain(ppFileStackEntry* f, uint8_t code)
{
    ppPretok* p = f->pretok;
    for (;;) {
        ppCstackEntry* e = ppReaderTop(f);
        ppReturnBlock(p, e->strMark);
        if (code == K_ENDIF) {
            ppPopCondEntry();
            return;
        }
        if (code == K_ELIF)
            ppInputSkipLine(f);
        ppSkipBytes(p, get32(p));
        code = ppNextChainRecord(f);
    }
}

static void ppInputIf(ppFileStackEntry* f)
{
    ppPretok* p = f->pretok;
    ppPushCondEntry();
    bool value = ppInputCondition(f, K_IF);
    uint32_t distance = get32(p);
    ppCstackEntry* e = ppReaderTop(f);
    e->strMark = p->blockLen;
    if (!value)
        ppInputFollowChain(f, distance);
}

static void ppInputIfdef(ppFileStackEntry* f, uint8_t code)
{
    ppPretok* p = f->pretok;
    uint8_t nk = ppNextCode(p) & 0x7F;
    if (nk != K_IDENT)
        throw ppCorruptFile();
    ppToken name;
    ppStartToken(f, &name);
    ppReadTokenBody(p, &name, K_IDENT);
    uint32_t distance = get32(p);
    ppCstackEntry* e = ppPushCondEntry();
    e->strMark = p->blockLen;
    ppDicEntry* m = ppFindName(name.spelling, name.value.u);
    bool defined = m && (m->flags & DF_MACRO);
    if (defined && ppOptions.msg[4])
        ppMacroRef(&m->name, &name.coords, &m->userInfo);
    if (defined != (code == K_IFDEF))
        ppInputFollowChain(f, distance);
}

static void ppInputError(ppFileStackEntry* f, const ppToken* at)
{
    ppPretok* p = f->pretok;
    uint32_t n = get32(p);
    size_t start = p->pos;
    ppSkipBytes(p, n);
    ppName text = {n, reinterpret_cast<const char*>(p->data.data() + start)};
    ppCoords c = at->coords;
    ppMsg(75, &c, &text);
}

static void ppInputName(ppFileStackEntry* f, ppToken* name)
{
    ppPretok* p = f->pretok;
    uint8_t nk = ppNextCode(p) & 0x7F;
    if (nk != K_IDENT)
        throw ppCorruptFile();
    ppStartToken(f, name);
    ppReadTokenBody(p, name, K_IDENT);
}

static void ppInputUndef(ppFileStackEntry* f)
{
    ppToken name;
    ppInputName(f, &name);
    ppDicEntry* e = ppFindName(name.spelling, name.value.u);
    ppCompleteMacroUndef(e, &name.coords);
}

static void ppInputDefine(ppFileStackEntry* f)
{
    ppPretok* p = f->pretok;
    ppToken name;
    ppInputName(f, &name);
    uint8_t code = ppNextCode(p);
    cppMacroParmList_t* parms = nullptr;
    uint32_t nparms = 0;
    if ((code & 0x7F) == K_PARM) {
        parms = ppNewParmNode();
        cppMacroParmList_t* cur = parms;
        for (;;) {
            code = ppNextCode(p) & 0x7F;
            if (code == K_PARMLIST_END)
                break;
            if (code != K_IDENT)
                throw ppCorruptFile();
            ppName pn = ppSpellingAt(p, get32(p));
            cur->text = ppCopyText(pn.text, pn.length);
            cur->length = pn.length;
            cur->usage = get32(p);
            cur->next = ppNewParmNode();
            cur = cur->next;
            ++nparms;
        }
        code = ppNextCode(p);
    }
    cppMacroRepList_t* list = nullptr;
    if ((code & 0x7F) != K_MACRO_END) {
        list = static_cast<cppMacroRepList_t*>(ppAlloc(sizeof(cppMacroRepList_t)));
        list->head = list->tail = nullptr;
        for (;;) {
            uint8_t k = code & 0x7F;
            cppTokenChain_t* n = ppNewNode();
            n->flags = NF_VISIBLE | NF_OUTPUT;
            n->tok.coords = name.coords;
            n->tok.blanks = code & 0x80 ? 1 : 0;
            if (k == K_PARM) {
                n->tok.token = K_PARM;
                n->tok.value.u = get32(p);
                if (n->tok.value.u == 0 || n->tok.value.u > nparms)
                    throw ppCorruptFile();
            } else if (k == K_LITPARM) {
                n->tok.token = K_LITPARM;
                uint8_t q = get8(p);
                if (q == '"' || q == '\'') {
                    char qc = static_cast<char>(q);
                    n->tok.spelling.text = ppCopyText(&qc, 1);
                    n->tok.spelling.length = 1;
                } else if (q == 0) {
                    n->tok.spelling.text = ppTokenTab[K_LITPARM].spelling;
                    n->tok.spelling.length = ppTokenTab[K_LITPARM].length;
                } else {
                    throw ppCorruptFile();
                }
            } else if (k == K_STRINGIZE || k == K_CONCAT || k == K_MACRO_END) {
                n->tok.token = k;
                n->tok.spelling.text = ppTokenTab[k].spelling;
                n->tok.spelling.length = ppTokenTab[k].length;
            } else if (k < K_NEWLINE || k == K_HEADER || k == K_OTHER) {
                ppReadTokenBody(p, &n->tok, k);
                n->tok.spelling.text = ppCopyText(n->tok.spelling.text, n->tok.spelling.length);
                // Only a string value points at text; character literals
                // closed at the line end carry a number value.
                if (n->tok.type == ppTypeString || n->tok.type == ppTypeWideString)
                    n->tok.value.string.text =
                        ppCopyText(n->tok.value.string.text, n->tok.value.string.length);
            } else {
                throw ppCorruptFile();
            }
            if (!list->head)
                list->head = n;
            else
                list->tail->next = n;
            list->tail = n;
            if (k == K_MACRO_END)
                break;
            code = ppNextCode(p);
        }
    }
    uint32_t savedMode = lflags.directiveMode;
    lflags.directiveMode = 1;
    ppDicEntry* e;
    ppEnterName(name.spelling, name.value.u, &e);
    if (e->protect == 1)
        ppMsg(28, &name.coords, &e->name);
    else
        ppCompleteMacroDefinition(e, parms, list, &name.coords);
    lflags.directiveMode = savedMode;
}

bool ppPretokAtNewline(const ppFileStackEntry* f)
{
    const ppPretok* p = f->pretok;
    return p && !p->writing && p->pos < p->data.size() && (p->data[p->pos] & 0x7F) == K_NEWLINE;
}

int ppInputToken(ppFileStackEntry* f, ppToken* t)
{
    ppPretok* p = f->pretok;
    for (;;) {
        ppStartToken(f, t);
        if (p->pendingDirective >= 0) {
            t->token = static_cast<uint8_t>(p->pendingDirective);
            t->spelling.text = ppTokenTab[t->token].spelling;
            t->spelling.length = ppTokenTab[t->token].length;
            p->pendingDirective = -1;
            return PRETOK_TOKEN;
        }
        size_t at = p->pos;
        try {
            uint8_t code = get8(p);
            uint8_t k = code & 0x7F;
            t->blanks = code & 0x80 ? 1 : 0;
            if (p->inRecord && k <= K_INCLUDE)
                throw ppCorruptFile();
            switch (k) {
            case K_ENTER_STRING:
                ppInputEnterString(p);
                continue;
            case K_LINE_SYNC:
                f->physLine = get32(p);
                f->pos.line = p->lineBase + f->physLine;
                continue;
            case K_NEWLINE:
                if (lflags.keepNewline) {
                    p->pos = at;
                    ppHeldLineEnd(t);
                    return PRETOK_TOKEN;
                }
                ppReplayCountLine(f);
                if (ppLineEndToken(t))
                    return PRETOK_TOKEN;
                continue;
            case K_EOI:
                p->pos = at;
                if (p->inRecord) {
                    // The file ends inside a directive record: its line
                    // ends here and the file stays open until the record
                    // is done.
                    ppHeldLineEnd(t);
                    return PRETOK_TOKEN;
                }
                f->cur = f->lineStart = 0;
                if (ppFileStack.depth > 1) {
                    while (ppCondStack.depth > p->condBase)
                        ppPopCondEntry();
                }
                return ppPretokEndOfFrame(t);
            case K_IF:
                ppInputIf(f);
                return PRETOK_RESTART;
            case K_IFDEF:
            case K_IFNDEF:
                ppInputIfdef(f, k);
                return PRETOK_RESTART;
            case K_ELIF:
            case K_ELSE:
            case K_ENDIF:
                ppInputRestOfChain(f, k);
                return PRETOK_RESTART;
            case K_ERROR:
                ppInputError(f, t);
                return PRETOK_RESTART;
            case K_UNDEF:
                ppInputUndef(f);
                return PRETOK_RESTART;
            case K_DEFINE:
                ppInputDefine(f);
                return PRETOK_RESTART;
            case K_LINE:
            case K_PRAGMA:
            case K_INCLUDE: {
                // The dispatcher reads the directive's name and its tokens
                // from the file, as from a directive line of text.
                p->pendingDirective = k;
                lflags.directiveAllowed = 0;
                ppCoords where = t->coords;
                {
                    ppRecordScope scope(p);
                    ppDirective(&where);
                }
                if (ppTop() == f && f->pretok == p && k == K_LINE)
                    p->lineBase = f->pos.line - f->physLine;
                return PRETOK_RESTART;
            }
            default:
                if (k >= K_PARM)
                    throw ppCorruptFile();
                ppReadTokenBody(p, t, k);
                if (k == K_OTHER && !lflags.directiveMode) {
                    char c = t->spelling.length ? t->spelling.text[0] : 0;
                    ppMsg(32, &t->coords, &c);
                    continue;
                }
                lflags.directiveAllowed = 0;
                return PRETOK_TOKEN;
            }
        } catch (const ppCorruptFile&) {
            ppCorrupt(p);
        }
    }
}
