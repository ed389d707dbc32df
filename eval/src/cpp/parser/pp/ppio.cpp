// Input frames, the file table and the file-system layer over the C library.
#include "ppint.hpp"

#include <tarn/kernel.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

// Keeps the stack of inputs being read and the table of files entered so far, and fills new frames
// from disk. ppNextInputFile tries the candidate names of an include; ppInitSourceFile adds a
// table entry, pushes a frame and gives it either pretokenized input or the whole source text in
// memory. A frame names its file by table index, so the entry is made before the frame.
// ppOldInputFile pops the frame, hands its buffer to a free list for later frames and carries the
// output line down to the frame below.
ppFileStackDesc ppFileStack = {0, 0, nullptr};
ppFileTable ppFileTab = {0, 0, nullptr};

// Free input buffers.
struct ppBufNode {
    ppBufNode* next;
    uint32_t size;
    char* ptr;
};
static ppBufNode* ppBufFree = nullptr;
// Nodes whose buffer has been handed out again. ppReturnInputBuffer takes its nodes from here, so
// they circulate between the two lists.
static ppBufNode* ppBufSpare = nullptr;

// First fit: the first free buffer that is large enough is taken, and got receives its real size,
// which may exceed the request. The caller has to keep that size, because ppReadWholeFile grows
// from it and it goes back with the buffer.
static char* ppGetInputBuffer(uint32_t size, uint32_t* got)
{
    for (ppBufNode** pp = &ppBufFree; *pp; pp = &(*pp)->next) {
        ppBufNode* n = *pp;
        if (n->size >= size) {
            *pp = n->next;
            n->next = ppBufSpare;
            ppBufSpare = n;
            *got = n->size;
            return n->ptr;
        }
    }
    *got = size;
    return static_cast<char*>(ppRrealloc(nullptr, size));
}

// The memory stays allocated and waits in ppBufFree for a later frame. A null buffer is ignored.
static void ppReturnInputBuffer(char* ptr, uint32_t size)
{
    if (!ptr)
        return;
    ppBufNode* n = ppTakeFree(ppBufSpare, 16);
    n->size = size;
    n->ptr = ptr;
    n->next = ppBufFree;
    ppBufFree = n;
}

// Forgets both lists without releasing what they hold. Their nodes come from the general pool, so
// the lists must not outlive its storage.
void ppInitppioStatic()
{
    ppBufFree = nullptr;
    ppBufSpare = nullptr;
}

// Returns the new top frame, or null after message 47 when the include depth limit is reached; a
// limit of 0 means no limit. On null the caller still owns what it prepared and must undo its
// table entry, as ppInitSourceFile does.
ppFileStackEntry* ppNewFileStackEntry(const char* nameForMsg, uint32_t size)
{
    uint32_t limit = ppOptions.includeDepth;
    if (limit && ppFileStack.depth >= limit) {
        ppCoords c;
        ppGetCoords(&c);
        ppName n = {static_cast<uint32_t>(std::strlen(nameForMsg)), nameForMsg};
        ppMsg(47, &c, &n, &limit);
        return nullptr;
    }
    if (ppFileStack.depth == ppFileStack.capacity) {
        // Grows by 16 slots but not past the limit: with a limit of 20 the capacity goes from 0 to
        // 16 and then to 20. The pointer array may move; the frames it points to do not.
        uint32_t cap = ppFileStack.capacity + 16;
        if (limit && cap > limit)
            cap = limit;
        ppFileStack.base = static_cast<ppFileStackEntry**>(
            ppRrealloc(ppFileStack.base, cap * sizeof(ppFileStackEntry*)));
        // A null slot marks a depth not reached before, where a frame still has to be allocated.
        // Later pushes at that depth clear and reuse the same frame.
        for (uint32_t i = ppFileStack.capacity; i < cap; ++i)
            ppFileStack.base[i] = nullptr;
        ppFileStack.capacity = cap;
    }
    ppFileStackEntry*& slot = ppFileStack.base[ppFileStack.depth];
    if (!slot)
        slot = static_cast<ppFileStackEntry*>(ppAlloc(sizeof(ppFileStackEntry)));
    ppFileStackEntry* f = slot;
    std::memset(f, 0, sizeof *f);
    f->pos.file = ppFileTab.count ? ppFileTab.count - 1 : 0;
    f->pos.line = 1;
    f->pos.outLine = 1;
    f->physLine = 1;
    f->srcHandle = -1;
    f->synthNewline = ~0u;
    ++ppFileStack.depth;
    if (size < 8196)
        size = 8196;
    f->buffer = ppGetInputBuffer(size, &f->bufferSize);
    f->buffer[0] = static_cast<char>(0xEB);
    return f;
}

// Pops the top frame, or does nothing on an empty stack. The frame f stays readable after the
// depth drops because its slot keeps it; the output line and the end position are still taken from
// it.
void ppOldInputFile(bool callbacks)
{
    ppFileStackEntry* f = ppTop();
    if (!f)
        return;
    ppClosePretok(f);
    ppReturnInputBuffer(f->buffer, f->bufferSize);
    f->buffer = nullptr;
    // Pushed-back nodes of a popped frame are simply dropped.
    f->pushed = nullptr;
    --ppFileStack.depth;
    ppFileStackEntry* g = ppTop();
    if (g) {
        if (g->pos.outLine != f->pos.outLine)
            g->pos.outLine = f->pos.outLine;
        // Called after the pop, so that resume is taken with the including frame on top. The end
        // of inserted text is not reported.
        if (callbacks && !(f->flags & FR_INSERTED)) {
            ppCoords ended = f->pos, resume;
            ended.line2 = ended.line;
            ppGetCoords(&resume);
            ppEndInclude(&ended, &resume);
        }
    }
}

void ppCloseOpenFiles()
{
    while (ppFileStack.depth)
        ppOldInputFile(false);
}

// Backslash-doubled, quoted spelling and the zero-terminated value of __FILE__.
void ppSetFileString(ppFileTabEntry* e, const char* raw, uint32_t length)
{
    // Counts the characters that need a backslash, so the buffer fits exactly: a\b.h has 5
    // characters and one extra, giving 5 + 1 + 2 quotes = 8. The spelling is escaped; the value
    // keeps the raw name.
    uint32_t extra = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (raw[i] == '\\' || raw[i] == '"')
            ++extra;
    char* sp = static_cast<char*>(ppAlloc(length + extra + 2));
    uint32_t k = 0;
    sp[k++] = '"';
    for (uint32_t i = 0; i < length; ++i) {
        if (raw[i] == '\\' || raw[i] == '"')
            sp[k++] = '\\';
        sp[k++] = raw[i];
    }
    sp[k++] = '"';
    std::memset(&e->fileToken, 0, sizeof e->fileToken);
    e->fileToken.token = K_STRING;
    e->fileToken.type = ppTypeString;
    e->fileToken.spelling.length = k;
    e->fileToken.spelling.text = sp;
    e->fileToken.value.string.text = ppCopyText(raw, length);
    e->fileToken.value.string.length = length;
}

ppFileTabEntry* ppNewFileTabEntry(const char* name, uint32_t length, const ppName* full)
{
    // Growing may move the table, so a pointer to an entry holds just until the next entry is
    // added. An index stays good.
    if (ppFileTab.count == ppFileTab.capacity) {
        ppFileTab.capacity += 75;
        ppFileTab.entries = static_cast<ppFileTabEntry*>(
            ppRrealloc(ppFileTab.entries, ppFileTab.capacity * sizeof(ppFileTabEntry)));
    }
    ppFileTabEntry* e = &ppFileTab.entries[ppFileTab.count++];
    std::memset(e, 0, sizeof *e);
    e->alias = -1;
    e->name.text = ppCopyText(name, length);
    e->name.length = length;
    if (full) {
        e->fullName.text = ppCopyText(full->text, full->length);
        e->fullName.length = full->length;
    }
    ppSetFileString(e, name, length);
    // The type stays 0 here, which marks the time stamp as not yet made; it is filled in at the
    // first request.
    e->timeToken.token = K_STRING;
    return e;
}

void ppEnterFileTableTimeStamp(ppFileTabEntry* e)
{
    static const char kFallback[] = "Tue Jan  1  0:00:01 1991";
    char stamp[25];
    std::memcpy(stamp, kFallback, 24);
    char* path = ppCopyText(e->name.text, e->name.length);
    struct stat st;
    if (stat(ppHostPath(path).c_str(), &st) == 0) {
        time_t t = st.st_mtime;
        struct tm tmv;
        char text[64];
        // asctime_r gives 24 characters, a newline and a zero; copying 24 drops the newline. If
        // the file cannot be examined or the time not converted, the fallback text stays.
        if (localtime_r(&t, &tmv) && asctime_r(&tmv, text))
            std::memcpy(stamp, text, 24);
    }
    stamp[24] = 0;
    char* sp = static_cast<char*>(ppAlloc(26));
    sp[0] = '"';
    std::memcpy(sp + 1, stamp, 24);
    sp[25] = '"';
    e->timeToken.token = K_STRING;
    e->timeToken.type = ppTypeString;
    e->timeToken.spelling.text = sp;
    e->timeToken.spelling.length = 26;
    e->timeToken.value.string.text = ppCopyText(stamp, 24);
    e->timeToken.value.string.length = 25;
}

char* ppCreatePretokenizedFileName(const char* name, uint32_t length)
{
    // The result needs the name, 9 characters for the inserted directory and a terminator, so
    // names of up to 250 characters pass.
    if (9 + length + 1 > 260) {
        errno = 4;
        return nullptr;
    }
    uint32_t last = ~0u;
    for (uint32_t i = 0; i < length && name[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(name[i]);
        // The second byte of a double-byte character can have the value of a backslash, so it is
        // stepped over and not taken for a separator.
        if ((ch_type[c] & CT_LEAD) && i + 1 < length) {
            ++i;
            continue;
        }
        if (c == '\\')
            last = i;
    }
    char* out = static_cast<char*>(ppAlloc(9 + length + 1));
    // The directory goes between path and file name: for src\a.h the last backslash is at 3, dir
    // is 4 and the result is src\KLOV2PRE\a.h. Without a backslash dir is 0 and the result starts
    // with the directory.
    uint32_t dir = last == ~0u ? 0 : last + 1;
    std::memcpy(out, name, dir);
    std::memcpy(out + dir, "KLOV2PRE\\", 9);
    std::memcpy(out + dir + 9, name + dir, length - dir);
    out[9 + length] = 0;
    return out;
}

// Opens a source for reading through the kernel: read only, others denied
// writing, not inherited, errors returned; only an existing file.
THANDLE ppOpenSourceFile(const char* name)
{
    THANDLE h = 0;
    TULONG action = 0;
    TRC rc = DosOpen(name, &h, &action, 0, TFILE_NORMAL, TOPEN_OPEN_IF_EXISTS | TOPEN_FAIL_IF_NEW,
                     TOPEN_ACCESS_READONLY | TOPEN_SHARE_DENYWRITE | TOPEN_FLAGS_NOINHERIT |
                         TOPEN_FLAGS_FAIL_ON_ERROR,
                     nullptr);
    return rc == TRC_OK ? h : 0;
}

// Reads the whole file into the frame's buffer, behind which lies 0xEB.
static void ppReadWholeFile(ppFileStackEntry* f, THANDLE fd, const ppFileTabEntry* e)
{
    uint32_t len = 0;
    errno = 0;
    for (;;) {
        // Leaves room for a full read plus a supplied newline and the end byte. With 8196 bytes
        // the first read fits; once 100 bytes are in, 8294 are needed and the buffer grows to 8196
        // + 8192 + 4098 = 20486.
        if (f->bufferSize < len + 8192 + 2) {
            uint32_t nsize = f->bufferSize + 8192 + (f->bufferSize >> 1);
            char* nb = static_cast<char*>(ppRrealloc(f->buffer, nsize));
            f->buffer = nb;
            f->bufferSize = nsize;
        }
        TULONG n = 0;
        TRC rc = DosRead(fd, f->buffer + len, 8192, &n);
        // An error ends the loop like the end of the file, and the text read up to then is kept.
        if (rc != TRC_OK || n == 0) {
            if (rc != TRC_OK && errno != 0 && errno != 29) {
                const char* et = std::strerror(errno);
                ppName nm = e->name;
                ppName tx = {static_cast<uint32_t>(std::strlen(et)), et};
                ppMsg(26, nullptr, &nm, &tx);
            }
            break;
        }
        len += n;
    }
    // One trailing 0x1A is dropped before the tests below, so a file holding nothing else counts
    // as empty and a newline in front of it counts as the last character.
    if (len && f->buffer[len - 1] == 0x1A)
        --len;
    if (len == 0) {
        ppCoords c = f->pos;
        c.line2 = c.line;
        c.column = 1;
        ppMsg(14, &c);
        f->buffer[len++] = '\n';
    } else if (f->buffer[len - 1] != '\n') {
        // Records where the missing newline was supplied. dataLength includes that newline but not
        // the 0xEB behind it.
        f->synthNewline = len;
        f->buffer[len++] = '\n';
    }
    f->buffer[len] = static_cast<char>(0xEB);
    f->dataLength = len;
}

// Returns 0 when the source cannot be opened, so the caller can try another name. Reaching the
// depth limit returns 1, since the message is out and another candidate would not help.
int ppInitSourceFile(const char* name, const ppName* full, int included, int system,
                     int mayWrite, int mayRead)
{
    ppCoords at;
    // Taken before the new frame is pushed, while the including file is still on top.
    if (included)
        ppGetCoords(&at);
    ppFileStackEntry* below = ppTop();
    bool belowListed = below && (below->flags & FR_LISTED);
    uint32_t belowOut = below ? below->pos.outLine : 1;
    bool shown = system ? ppOptions.showSystemIncludes : ppOptions.showUserIncludes;
    uint32_t nlen = static_cast<uint32_t>(std::strlen(name));
    char* srcZ = ppCopyText(full->text, full->length);
    char* pname = nullptr;
    if ((mayRead && ppOptions.usePretokenized) || (mayWrite && ppOptions.writePretokenized)) {
        pname = ppCreatePretokenizedFileName(full->text, full->length);
        if (!pname)
            mayWrite = 0;
    }
    ppFileStackEntry* f = nullptr;
    ppFileTabEntry* e = nullptr;
    ppPretok* in = pname && mayRead && ppOptions.usePretokenized ? ppOpenPretokInput(pname, srcZ)
                                                                 : nullptr;
    if (in) {
        e = ppNewFileTabEntry(name, nlen, full);
        e->pretokName.text = pname;
        e->pretokName.length = static_cast<uint32_t>(std::strlen(pname));
        f = ppNewFileStackEntry(name, 8196);
        if (!f) {
            // The input was not yet attached to a frame, so it is freed here and the new table
            // entry is taken back.
            ppFreePretok(in);
            --ppFileTab.count;
            return 1;
        }
        f->pos.file = ppFileTab.count - 1;
        f->pretok = in;
        f->buffer[0] = static_cast<char>(0xEB);
        f->dataLength = 0;
    } else {
        errno = 0;
        THANDLE fd = ppOpenSourceFile(srcZ);
        if (!fd)
            return 0;
        e = ppNewFileTabEntry(name, nlen, full);
        f = ppNewFileStackEntry(name, 8196);
        if (!f) {
            DosClose(fd);
            --ppFileTab.count;
            return 1;
        }
        f->pos.file = ppFileTab.count - 1;
        ppReadWholeFile(f, fd, e);
        DosClose(fd);
        if (pname && mayWrite && ppOptions.writePretokenized && ppOpenPretokOutput(f, pname, srcZ)) {
            e->pretokName.text = pname;
            e->pretokName.length = static_cast<uint32_t>(std::strlen(pname));
        }
    }
    f->margins.on = ppOptions.marginsOn;
    f->margins.left = ppOptions.leftMargin;
    f->margins.right = ppOptions.rightMargin;
    f->sequence.on = ppOptions.sequenceOn;
    f->sequence.left = ppOptions.sequenceLeft;
    f->sequence.right = ppOptions.sequenceRight;
    // Steps over the cut-off columns of the first line; offset, line start and column cache must
    // agree. Pretokenized input has no source text to cut.
    if (!in && (f->margins.on || f->sequence.on))
        f->cur = f->lineStart = f->colOff = ppDoMarginsAndSequence(f, 0);
    // The outermost source is listed; an included one needs both a listed parent and the show
    // option for its kind.
    if (!in && (!included || (belowListed && shown)))
        f->flags |= FR_LISTED;
    lflags.directiveAllowed = 1;
    if (included) {
        f->pos.outLine = belowOut + (shown && !in ? 1 : 0);
        ppCoords first;
        ppGetCoords(&first);
        ppInclude(&at, &first);
    }
    // Stored through the index, which holds even if the table has moved since e was taken.
    ppFileTab.entries[f->pos.file].flags =
        static_cast<uint8_t>((included ? 1 : 0) | (system ? 2 : 0));
    return 1;
}

// Returns 1 when an include is dealt with, which covers a file skipped under includeOnce, and 0
// when no candidate could be opened. Names are compared byte by byte, so two spellings of one path
// count as different files.
int ppNextInputFile(char** candidates, ppCoords* where, int system)
{
    for (char** c = candidates; c && *c; ++c) {
        ppName full = {static_cast<uint32_t>(std::strlen(*c)), *c};
        auto same = [&](const ppName& fn) {
            return fn.text && fn.length == full.length &&
                   std::memcmp(fn.text, full.text, full.length) == 0;
        };
        int mayWrite = ppOptions.writePretokenized ? 1 : 0;
        int mayRead = ppOptions.usePretokenized ? 1 : 0;
        for (uint32_t i = ppFileStack.depth; i-- > 0;) {
            ppFileStackEntry* f = ppFileStack.base[i];
            if (f->flags & FR_INSERTED || f->pos.file >= ppFileTab.count)
                continue;
            if (same(ppFileTab.entries[f->pos.file].fullName)) {
                if (ppOptions.includeOnce)
                    return 1;
                // The file is already being read further out. This inner copy writes no
                // pretokenized file, and if that frame is itself writing one, its unfinished
                // output is not read either.
                mayWrite = 0;
                if (ppPretokWriting(f))
                    mayRead = 0;
                break;
            }
        }
        // The table also remembers files already closed, so a header included a second time is
        // skipped under includeOnce and otherwise does not write its pretokenized file again.
        if (ppOptions.includeOnce || mayWrite) {
            for (uint32_t i = 0; i < ppFileTab.count; ++i) {
                if (same(ppFileTab.entries[i].fullName)) {
                    if (ppOptions.includeOnce)
                        return 1;
                    mayWrite = 0;
                    break;
                }
            }
        }
        if (ppInitSourceFile(*c, &full, 1, system, mayWrite, mayRead))
            return 1;
    }
    (void)where;
    return 0;
}

int ppGetMaxFileNo(void)
{
    return static_cast<int>(ppFileTab.count) - 1;
}

// Gives the file's __FILE__ value in one static record, which the next call overwrites; null for a
// number outside the table.
ppName* ppGetFn(uint32_t fileNo)
{
    static ppName fn;
    if (fileNo >= ppFileTab.count)
        return nullptr;
    fn.length = ppFileTab.entries[fileNo].fileToken.value.string.length;
    fn.text = ppFileTab.entries[fileNo].fileToken.value.string.text;
    return &fn;
}

// The result points into the table, so it must be used before another file is entered.
ppName* ppGetTimeStamp(uint32_t fileNo)
{
    if (fileNo >= ppFileTab.count)
        return nullptr;
    ppFileTabEntry* e = &ppFileTab.entries[fileNo];
    if (e->timeToken.type == 0)
        ppEnterFileTableTimeStamp(e);
    return &e->timeToken.spelling;
}

int ppGetFileInfo(uint32_t fileNo, ppFileInfo* info)
{
    if (fileNo >= ppFileTab.count)
        return -1;
    ppFileTabEntry* e = &ppFileTab.entries[fileNo];
    // Without a full name the given name serves for both, sharing its text.
    if (!e->fullName.text) {
        e->fullName.text = e->name.text;
        e->fullName.length = e->name.length;
    }
    if (e->timeToken.type == 0)
        ppEnterFileTableTimeStamp(e);
    info->name = e->name;
    info->fullName = e->fullName;
    info->fileString.length = e->fileToken.value.string.length;
    info->fileString.text = e->fileToken.value.string.text;
    info->pretokName = e->pretokName;
    info->timeStamp = e->timeToken.spelling;
    info->flags = e->flags;
    return 0;
}
