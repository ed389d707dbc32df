// The fake front end: the preprocessor's callbacks by fixed name.
#include "fakefe.hpp"
#include "../shared/tempdir.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>


namespace fake {
// Plays the compiler's side of the preprocessor. The callbacks turn what they are told into
// strings and messages in the shared logs of namespace fake, and the PP fixture copies tokens into
// a form that tests can compare. SetUp ends an earlier run, clears the logs and makes a directory;
// a test then sets options, calls start and reads with lex or drain. The allocator functions are
// replaced for the whole program, so injected failures also reach allocations made by the tests
// themselves.
std::vector<Msg> msgs;
std::vector<std::string> calls;
std::vector<std::string> exp, list, texts;
std::vector<std::string> userPaths, systemPaths;
bool offerPaths = false;
unsigned failSize = 0, failCount = 0;
// SetUp does not reset this counter, so a test has to compare it with its value from before.
unsigned reallocs = 0;
unsigned failAbove = 0;
}

#ifndef __SANITIZE_ADDRESS__
// The injector replaces the C library's allocator entry points; under
// AddressSanitizer the sanitizer owns them and injection is off.
extern "C" void* __libc_malloc(size_t);
// The C library's inner names reach the real allocator; calling malloc or realloc from the
// replacements would recurse without end.
extern "C" void* __libc_realloc(void*, size_t);

extern "C" void* malloc(size_t n)
{
    // The upper limit stays in force until it is reset, while the exact-size failures are used up.
    // With failSize 64 and failCount 2, two requests for 64 bytes fail and the third succeeds.
    if (fake::failAbove && n > fake::failAbove)
        return nullptr;
    if (fake::failCount && n == fake::failSize) {
        --fake::failCount;
        return nullptr;
    }
    return __libc_malloc(n);
}

extern "C" void* realloc(void* p, size_t n)
{
    // Counted before the failure checks, so refused calls are included.
    ++fake::reallocs;
    // A refused call leaves the old block as it was, which is what callers of realloc may rely on.
    if (fake::failAbove && n > fake::failAbove)
        return nullptr;
    if (fake::failCount && n == fake::failSize) {
        --fake::failCount;
        return nullptr;
    }
    return __libc_realloc(p, n);
}

// Freed memory is overwritten, so that a use after free reads garbage
// instead of the old bytes.
extern "C" void __libc_free(void*);
extern "C" void free(void* p)
{
    // The usable size covers the whole block, which may be larger than the request. A null pointer
    // has no bytes to overwrite.
    if (p)
        std::memset(p, 0xDD, malloc_usable_size(p));
    __libc_free(p);
}
#endif

static std::string insertText(int kind, const void* p)
{
    if (!p)
        return "";
    switch (kind) {
    case ppInsName: {
        const ppName* n = static_cast<const ppName*>(p);
        // The length decides where the name ends, not a terminating zero.
        return std::string(n->text, n->length);
    }
    case ppInsNumber:
        return std::to_string(*static_cast<const uint32_t*>(p));
    case ppInsChar:
        // Going through unsigned char keeps bytes above 127 positive: 0xE9 gives 233 and not -23
        // where char is signed.
        return std::to_string(static_cast<unsigned char>(*static_cast<const char*>(p)));
    default:
        return "";
    }
}

static std::string co(const ppCoords* c)
{
    if (!c)
        return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%u:%u:%u", c->file, c->line, c->column);
    return b;
}

extern "C" {
int ppError(int id, ppCoords* where, const void* a, const void* b)
{
    // The number is the index into ppMsgInserts below, so the last valid one is 86.
    EXPECT_LT(id, 87);
    Msg m;
    m.id = id;
    m.hasCoords = where != nullptr;
    if (where)
        m.at = *where;
    else
        std::memset(&m.at, 0, sizeof m.at);
    // The table tells what the untyped pointers refer to. The inserts are turned into strings at
    // once, so the log does not depend on how long they stay valid.
    m.a = insertText(ppMsgInserts[id][0], a);
    m.b = insertText(ppMsgInserts[id][1], b);
    fake::msgs.push_back(m);
    return 0;
}

void ppAbort(int id)
{
    // The exception carries the number out and keeps control from returning to the preprocessor.
    throw PpAborted{id};
}

int ppLine(ppCoords* from, ppCoords* to)
{
    fake::calls.push_back("line " + co(from) + " " + co(to));
    return 0;
}

void ppConditional(uint8_t code, uint32_t depth, ppCoords* start, ppCoords* end)
{
    // Both positions are read without a null check, unlike those that go through co.
    fake::calls.push_back("cond " + std::to_string(code) + " " + std::to_string(depth) + " " +
                          std::to_string(start->line) + "-" + std::to_string(end->line));
}

void ppPragma(ppCoords* at)
{
    fake::calls.push_back("pragma " + co(at));
    // A front end that reads pragma tokens itself, echoing after some.
    for (int i = 0; i < fake::pragmaReads; ++i) {
        ppToken t;
        ppGetToken(&t);
        // Either value stops the reading before the echo, so the token that ends it is not echoed.
        if (t.token == 1 || t.token == 76)
            break;
        // With a count of 2 the echo follows the second token, when i is 1. A count of 0 never
        // matches.
        if (i + 1 == fake::pragmaEchoAfter)
            ppEchoLastPragmaToken();
    }
}

static char** offer(std::vector<std::string>& v)
{
    // The array must outlive the call, so it is static. User and system paths share it: the next
    // call overwrites the earlier answer, and the pointers lead into the strings of v, which must
    // not change meanwhile.
    static std::vector<char*> ptrs;
    if (!fake::offerPaths)
        return nullptr;
    ptrs.clear();
    for (auto& s : v)
        ptrs.push_back(s.data());
    // A null pointer ends the list; no offer at all is a null array instead.
    ptrs.push_back(nullptr);
    return ptrs.data();
}

char** ppUserIncludePath(ppName* name)
{
    fake::calls.push_back("user " + std::string(name->text, name->length));
    return offer(fake::userPaths);
}

char** ppSystemIncludePath(ppName* name)
{
    fake::calls.push_back("system " + std::string(name->text, name->length));
    return offer(fake::systemPaths);
}

void ppInclude(ppCoords* at, ppCoords* first)
{
    fake::calls.push_back("include " + co(at) + " " + co(first));
}

void ppEndInclude(ppCoords* ended, ppCoords* resume)
{
    fake::calls.push_back("endinclude " + co(ended) + " " + co(resume));
}

void ppEndSource(ppCoords* at)
{
    fake::calls.push_back("endsource " + co(at));
}

void ppExp(ppName line)
{
    fake::exp.emplace_back(line.text, line.length);
    // The second log keeps the order between expansion and listing lines, which the separate logs
    // lose.
    fake::texts.push_back("E " + fake::exp.back());
}

void ppList(ppName line)
{
    fake::list.emplace_back(line.text, line.length);
    fake::texts.push_back("L " + fake::list.back());
}

void ppMacroDefined(ppName* name, ppCoords*, uint32_t parms, uint8_t*)
{
    fake::calls.push_back("defined " + std::string(name->text, name->length) + " " +
                          std::to_string(parms));
}

void ppMacroRedefined(ppName* name, ppCoords*, uint32_t parms, uint8_t*)
{
    fake::calls.push_back("redefined " + std::string(name->text, name->length) + " " +
                          std::to_string(parms));
}

void ppMacroUndefed(ppName* name, ppCoords*, uint8_t*)
{
    fake::calls.push_back("undefed " + std::string(name->text, name->length));
}

void ppMacroRef(ppName* name, ppCoords*, uint8_t*)
{
    fake::calls.push_back("ref " + std::string(name->text, name->length));
}

void ppMacroBeginExp(ppName* name, ppCoords*, uint8_t*)
{
    fake::calls.push_back("begin " + std::string(name->text, name->length));
}
}

namespace fake {
int pragmaReads = 0, pragmaEchoAfter = 0;
}

void ppDefaultOptions()
{
    std::memset(&ppOptions, 0, sizeof ppOptions);
    ppOptions.includeDepth = 256;
    ppOptions.highestLine = 32767;
}

// Removes the test's directory, if it has one.
static void removeDir(std::string& dir)
{
    if (dir.empty())
        return;
    // The quotes keep a path with blanks in one piece.
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << dir;
    // With the name cleared, a second call does nothing.
    dir.clear();
}

// A test may start afresh by calling SetUp again: the directory of the
// earlier start goes first.
void PP::SetUp()
{
    removeDir(tmp);
    // The earlier run ends before the options and logs are reset, so whatever it still logs is
    // cleared too.
    ppTerm();
    ppDefaultOptions();
    fake::msgs.clear();
    fake::calls.clear();
    fake::pragmaReads = fake::pragmaEchoAfter = 0;
    fake::exp.clear();
    fake::list.clear();
    fake::texts.clear();
    fake::userPaths.clear();
    fake::systemPaths.clear();
    fake::offerPaths = false;
    fake::failCount = 0;
    fake::failAbove = 0;
    std::string templ = temp_template("cpp_pp_");
    // mkdtemp fills in the name within the buffer and returns a pointer to it, so tmp takes a
    // copy.
    char* d = mkdtemp(templ.data());
    ASSERT_NE(d, nullptr);
    tmp = d;
}

void PP::TearDown()
{
    ppTerm();
    removeDir(tmp);
}

void PP::start(const char* primary)
{
    ppInit(primary);
}

std::vector<Tk> PP::drain(size_t limit)
{
    std::vector<Tk> out;
    for (size_t i = 0; i < limit; ++i) {
        ppToken t;
        // Cleared in each round, so that no field shows what the token before left there.
        std::memset(&t, 0, sizeof t);
        ppGetToken(&t);
        if (t.token == 1)
            return out;
        Tk k;
        k.value = t.token;
        k.text.assign(t.spelling.text ? t.spelling.text : "", t.spelling.length);
        k.type = t.type;
        k.blanks = t.blanks;
        k.at = t.coords;
        k.raw = t;
        // The string value is read for the two string types only.
        if ((t.type == ppTypeString || t.type == ppTypeWideString) && t.value.string.text)
            k.str.assign(t.value.string.text, t.value.string.length);
        out.push_back(k);
    }
    // Reaching the limit fails the test instead of looping for ever; the tokens read so far are
    // still returned.
    ADD_FAILURE() << "no end of input after " << limit << " tokens";
    return out;
}

std::vector<Tk> PP::lex(const char* text)
{
    ppInsertText(text);
    return drain();
}

std::string PP::join(const std::vector<Tk>& v)
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i)
            s += ' ';
        s += v[i].text;
    }
    return s;
}

std::vector<int> PP::ids() const
{
    std::vector<int> v;
    for (auto& m : fake::msgs)
        v.push_back(m.id);
    return v;
}

int PP::count(int id) const
{
    int n = 0;
    for (auto& m : fake::msgs)
        n += m.id == id;
    return n;
}

std::string PP::write(const std::string& name, const std::string& text)
{
    std::string path = tmp + "/" + name;
    // Binary mode writes line ends exactly as the test gives them.
    std::ofstream f(path, std::ios::binary);
    f << text;
    return path;
}

std::vector<std::string> PP::expansionOf(const char* name, const char* src,
                                         uint32_t lineDirectives, uint32_t listing)
{
    // The fresh start drops the options, logs and files that the test had set up before this call.
    SetUp();
    ppOptions.expansion = 1;
    ppOptions.lineDirectives = lineDirectives;
    ppOptions.listing = listing;
    start(write(name, src).c_str());
    ppGetEof();
    std::vector<std::string> lines = fake::exp;
    for (std::string& w : lines)
        if (size_t at = w.find(tmp); at != std::string::npos)
            w.replace(at, tmp.size(), "@");
    TearDown();
    return lines;
}
