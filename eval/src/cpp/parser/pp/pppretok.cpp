// Pretokenized header files: a source file's pre-tokens in encoded form.
//
// The file is the 12-byte header (magic 0xCCCCCCCC, version 0x00010100, the
// option word) and records that each start with a code byte: a token kind
// with bit 0x80 when white space came before it, 94 string definition
// (length, bytes, hash), 95 line synchronisation (line), 82 newline, 76 end
// of input. Identifiers, header names, other tokens and literals carry the
// offset of their spelling in the string block; numbers and characters add
// a value-type byte (always 0: values are converted when read), string
// literals a value offset (0). Directive lines are kept as their tokens, so
// replaying a file carries out its directives and conditionals again.
// The reader checks every record against the file's bounds and its string
// block; a damaged file is reported (message 26) and ends there.
#include "ppint.hpp"

#include <tarn/kernel.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

struct ppPretok {
    bool writing;
    bool complete;    // the source was read to its end
    THANDLE fd;       // output handle, 0 once closed
    std::string name;        // pretokenized file
    std::string source;      // its source
    // writer
    std::vector<uint8_t> out;
    std::unordered_map<std::string, uint32_t> pool;
    uint32_t lineWritten;
    // reader
    std::vector<uint8_t> data;
    size_t pos;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> strings;   // offset -> (start, length)
    uint32_t optionWord;
    // both: string block length
    uint32_t blockLen;
};

static const uint32_t kMagic = 0xCCCCCCCCu;
static const uint32_t kVersion = 0x00010100u;

// The host file of a Tarn path, for the time queries that the kernel
// stand-in does not offer.
std::string ppHostPath(const char* name)
{
    char buf[4096];
    if (TarnHostPath(name, buf, sizeof buf) == TRC_OK)
        return buf;
    return name;
}

bool ppWritesPretok(const ppFileStackEntry* f)
{
    return f->pretok && f->pretok->writing && f->pretok->fd != 0;
}

// Writes the buffered output; a failed write closes the file and later
// output is dropped.
static bool ppWriteOut(ppPretok* p)
{
    TULONG n = 0;
    TRC rc = DosWrite(p->fd, p->out.data(), static_cast<TULONG>(p->out.size()), &n);
    p->out.clear();
    if (rc != TRC_OK || n == 0) {
        DosClose(p->fd);
        p->fd = 0;
        return false;
    }
    return true;
}

static void put(ppPretok* p, const void* b, size_t n)
{
    const uint8_t* q = static_cast<const uint8_t*>(b);
    p->out.insert(p->out.end(), q, q + n);
    if (p->out.size() >= 16384 && p->fd)
        ppWriteOut(p);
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

// The offset of a spelling in the string block, defining it when new.
static uint32_t ppEnterString(ppPretok* p, const char* text, uint32_t n)
{
    std::string key(text, n);
    auto it = p->pool.find(key);
    if (it != p->pool.end())
        return it->second;
    uint32_t off = p->blockLen;
    put8(p, K_ENTER_STRING);
    put32(p, n);
    put(p, text, n);
    put32(p, ppHash(ppName{n, text}));
    p->pool.emplace(std::move(key), off);
    p->blockLen += n + 8;
    return off;
}

static bool ppHasSpelling(uint8_t k)
{
    return k == K_IDENT || k == K_HEADER || k == K_OTHER || (k >= K_CHAR && k <= K_WSTRING_EOL);
}

void ppOutputToken(ppFileStackEntry* f, const ppToken* t)
{
    ppPretok* p = f->pretok;
    if (t->coords.line != p->lineWritten) {
        put8(p, 95);
        put32(p, t->coords.line);
        p->lineWritten = t->coords.line;
    }
    uint8_t k = t->token;
    uint32_t off = 0;
    if (ppHasSpelling(k))
        off = ppEnterString(p, t->spelling.text, t->spelling.length);
    put8(p, static_cast<uint8_t>(k | (t->blanks ? 0x80 : 0)));
    if (!ppHasSpelling(k))
        return;
    put32(p, off);
    if ((k >= K_CHAR && k <= K_FLOAT) || k == K_CHAR_EOL || k == K_WCHAR_EOL)
        put8(p, 0);
    else if (k == K_STRING || k == K_WSTRING || k == K_STRING_EOL || k == K_WSTRING_EOL)
        put32(p, 0);
}

void ppOutputNewline(ppFileStackEntry* f)
{
    put8(f->pretok, K_NEWLINE);
    ++f->pretok->lineWritten;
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
    p->fd = fd;
    p->name = pretokName;
    p->source = srcName;
    p->lineWritten = 1;
    p->blockLen = 0;
    p->pos = 0;
    p->optionWord = ppOptions.pretokOptionWord;
    put32(p, kMagic);
    put32(p, kVersion);
    put32(p, ppOptions.pretokOptionWord);
    f->pretok = p;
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
        bool ok = p->complete && ppWriteOut(p);
        if (ok) {
            DosClose(p->fd);
            ppSetUpToDate(p);
        } else {
            // A source left before its end gives no file that a later run
            // would take for the whole header.
            if (p->fd)
                DosClose(p->fd);
            unlink(ppHostPath(p->name.c_str()).c_str());
        }
    }
    delete p;
    f->pretok = nullptr;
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
    p->pos = 12;
    p->blockLen = 0;
    p->lineWritten = 0;
    return p;
}

static bool get32(ppPretok* p, uint32_t* v)
{
    if (p->data.size() - p->pos < 4)
        return false;
    const uint8_t* d = p->data.data() + p->pos;
    *v = static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) |
         (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 24);
    p->pos += 4;
    return true;
}

// A damaged file: reported once, and read no further.
static void ppCorrupt(ppFileStackEntry* f)
{
    ppPretok* p = f->pretok;
    ppName n = {static_cast<uint32_t>(p->name.size()), p->name.c_str()};
    static const char kText[] = "corrupt pretokenized file";
    ppName tx = {sizeof kText - 1, kText};
    ppMsg(26, nullptr, &n, &tx);
    p->pos = p->data.size();
    p->data.push_back(K_EOI);
}

static void ppReplayCountLine(ppFileStackEntry* f)
{
    ++f->physLine;
    if (ppOptions.highestLine && f->pos.line >= ppOptions.highestLine) {
        ppCoords from = f->pos, to = f->pos;
        from.line2 = from.line;
        to.line = to.line2 = 1;
        ppLine(&from, &to);
        f->pos.line = 1;
    } else {
        ++f->pos.line;
    }
}

int ppInputToken(ppFileStackEntry* f, ppToken* t)
{
    ppPretok* p = f->pretok;
    for (;;) {
        size_t at = p->pos;
        std::memset(t, 0, sizeof *t);
        t->coords = f->pos;
        t->coords.column = 0;
        t->coords.line2 = t->coords.line;
        t->coords.expColumn = 0;
        if (p->pos >= p->data.size()) {
            ppCorrupt(f);
            continue;
        }
        uint8_t code = p->data[p->pos++];
        uint8_t k = code & 0x7F;
        t->blanks = code & 0x80 ? 1 : 0;
        if (k == K_ENTER_STRING) {
            uint32_t n, h;
            if (!get32(p, &n) || p->data.size() - p->pos < n) {
                ppCorrupt(f);
                continue;
            }
            size_t start = p->pos;
            p->pos += n;
            if (!get32(p, &h)) {
                ppCorrupt(f);
                continue;
            }
            p->strings[p->blockLen] = {static_cast<uint32_t>(start), n};
            p->blockLen += n + 8;
            continue;
        }
        if (k == 95) {
            uint32_t line;
            if (!get32(p, &line)) {
                ppCorrupt(f);
                continue;
            }
            f->pos.line = line;
            continue;
        }
        if (k == K_NEWLINE) {
            if (lflags.keepNewline) {
                p->pos = at;
                t->token = K_NEWLINE;
                t->spelling = ppName{1, "\n"};
                return PRETOK_TOKEN;
            }
            ppReplayCountLine(f);
            if (!ppflags.argDepth)
                lflags.directiveAllowed = 1;
            if (ppLineEndToken(t))
                return PRETOK_TOKEN;
            continue;
        }
        if (k == K_EOI) {
            p->pos = at;
            f->cur = f->lineStart = 0;
            return ppPretokEndOfFrame(t);
        }
        if (k >= 95) {
            ppCorrupt(f);
            continue;
        }
        t->token = k;
        if (ppHasSpelling(k)) {
            uint32_t off;
            if (!get32(p, &off)) {
                ppCorrupt(f);
                continue;
            }
            auto it = p->strings.find(off);
            if (it == p->strings.end()) {
                ppCorrupt(f);
                continue;
            }
            t->spelling.text = reinterpret_cast<const char*>(p->data.data() + it->second.first);
            t->spelling.length = it->second.second;
            if ((k >= K_CHAR && k <= K_FLOAT) || k == K_CHAR_EOL || k == K_WCHAR_EOL) {
                if (p->pos >= p->data.size() || p->data[p->pos] != 0) {
                    ppCorrupt(f);
                    continue;
                }
                ++p->pos;
            } else if (k >= K_STRING && k <= K_WSTRING_EOL) {
                uint32_t voff;
                if (!get32(p, &voff) || voff != 0) {
                    ppCorrupt(f);
                    continue;
                }
            }
        } else if (ppTokenTab[k].spelling) {
            t->spelling.text = ppTokenTab[k].spelling;
            t->spelling.length = ppTokenTab[k].length;
        } else {
            ppCorrupt(f);
            continue;
        }
        if ((k == K_HASH || k == K_DG_HASH) && lflags.directiveAllowed)
            return ppPretokDirective(f, t, k);
        lflags.directiveAllowed = 0;
        return PRETOK_TOKEN;
    }
}
