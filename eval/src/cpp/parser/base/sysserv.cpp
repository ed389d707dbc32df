// System layer: assertions, stream wrappers, exits, paths and strings.
#include "sysserv.hpp"
#include "diag.hpp"
#include "browse.hpp"
#include "festore.hpp"
#include "files.hpp"
#include "msgtext.hpp"
#include "options.hpp"

#include <tarn/kernel.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

uint8_t feStarted;
uint8_t feInterruptPending;
void (*feExitHook)(int);

void feAssertFail(const char*, const char*, long)
{
    throw 0;
}

// Host name of a file: the front end writes Tarn names with backslashes.
std::string HostFileName(const char* name)
{
    std::string h = name ? name : "";
    for (char& c : h)
        if (c == '\\')
            c = '/';
    return h;
}

FILE* IOStreamOpen(const char* name, const char* mode)
{
    FILE* f = std::fopen(HostFileName(name).c_str(), mode);
    if (f)
        std::setvbuf(f, nullptr, _IOFBF, 16384);
    return f;
}

size_t IOStreamRead(void* buffer, size_t size, size_t count, FILE* f)
{
    return std::fread(buffer, size, count, f);
}

int IOStreamSeek(FILE* f, long offset, int origin)
{
    return std::fseek(f, offset, origin);
}

char* IOStream_GetLine(char* buffer, int size, FILE* f)
{
    return std::fgets(buffer, size, f);
}

int IOStream_PutLine(const char* text, FILE* f)
{
    return std::fputs(text, f);
}

int IOStream_PutLine(const char* text, size_t length, FILE* f)
{
    return std::fprintf(f, "%.*s", static_cast<int>(length), text);
}

int IOStreamClose(FILE* f)
{
    return std::fclose(f);
}

int IOStream_Error(FILE* f)
{
    return std::ferror(f);
}

void IOStream_ClearError(FILE* f)
{
    std::clearerr(f);
}

int IOStreamUnlink(const char* name)
{
    return std::remove(HostFileName(name).c_str());
}

namespace {
void lower(char* s)
{
    for (; *s; ++s)
        *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

[[noreturn]] void endProgram(int code)
{
    if (code != 0) {
        if (Options.optBrowse)
            BrowseDeleteFiles();
        if (Options.optErrorFile)
            DeleteTempMessageFile();
    }
    if (feExitHook)
        feExitHook(code);
    std::exit(code);
}
} // namespace

char* GetFullPathAndFileName(char* fileName)
{
    FE_ASSERT(fileName != nullptr);
    if (std::strchr(fileName, '\\') || std::strchr(fileName, ':')) {
        lower(fileName);
        return fileName;
    }
    char found[522];
    TRC rc = DosSearchPath(TSEARCH_CUR_DIRECTORY | TSEARCH_IGNORENETERRS, ".;", fileName, found,
                           sizeof found);
    FE_ASSERT(!rc);
    lower(found);
    return StrDup(found);
}

const char* GetMainSourceFileName()
{
    const char* name = sysSpecifics.sourceFileName;
    if (!name)
        return "";
    const char* slash = std::strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

uint32_t GetFileStamp(const char* fileName)
{
    struct stat st;
    if (!fileName || stat(HostFileName(fileName).c_str(), &st) != 0)
        return 0;
    return static_cast<uint32_t>(st.st_mtime);
}

void StartTiming() {}
void EndTiming(unsigned char) {}

void NormalExit(int code)
{
    endProgram(code >= 8 ? code + 4 : code);
}

void ErrorExit(int)
{
    endProgram(12);
}

// The interrupt is reported as any message, through the engine's handler.
void printCtrl_C_Msg()
{
    error(M_CompilationEndedInterrupt, 0, 0, nullptr, nullptr, nullptr);
    ErrorExit(12);
}

int SigIntTermHandler(uint32_t exceptionNumber)
{
    if (exceptionNumber != 0xC0010003u)
        return 0;
    if (feStarted)
        printCtrl_C_Msg();
    feInterruptPending = 1;
    return 1;
}

char* StrDup(const char* s)
{
    return StrNDup(s, s ? std::strlen(s) : 0);
}

char* StrNDup(const char* s, size_t n)
{
    char* p = static_cast<char*>(feNew(n + 1));
    if (n)
        std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

char* StrRChr(const char* s, char c)
{
    return const_cast<char*>(std::strrchr(s, c));
}

void StrReplaceChar(char* s, char from, char to)
{
    for (; *s; ++s)
        if (*s == from)
            *s = to;
}

// The message file's formats are printf formats with positional
// conversions; `types` gives the argument at each position ('s' text, 'l'
// long). A format that asks for anything else is not used, so a damaged
// message file cannot derail formatting.
bool SafeFormat(const char* f, const char* types)
{
    if (!f)
        return false;
    int maxArgs = static_cast<int>(std::strlen(types));
    int sequential = 0;
    bool positional = false;
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        const char* start = p;
        int pos = 0;
        while (*p >= '0' && *p <= '9')
            pos = pos * 10 + (*p++ - '0');
        if (*p == '$') {
            if (sequential || pos < 1 || pos > maxArgs)
                return false;
            positional = true;
            ++p;
        } else {
            if (positional || sequential >= maxArgs)
                return false;
            p = start;
            pos = ++sequential;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p == '.' || (*p >= '0' && *p <= '9'))
            ++p;
        char want = types[pos - 1];
        if (want == 'l') {
            if (p[0] != 'l' || (p[1] != 'd' && p[1] != 'u' && p[1] != 'x'))
                return false;
            ++p;
        } else if (want == 'i') {
            if (*p != 'd' && *p != 'i' && *p != 'u' && *p != 'x')
                return false;
        } else if (*p != 's') {
            return false;
        }
    }
    return true;
}
