// Target-dependent hooks.
#include "target.hpp"
#include "diag.hpp"
#include "hashtab.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "srcfile.hpp"
#include "sysserv.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../cxxgen.hpp"

#include <tarn/kernel.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool seg16CastOptionEmitted;

namespace {

const char* const builtins[] = {
    "",           "__abs",       "__alloca",   "__clear87",  "__control87",  "__disable",
    "__enable",   "__f2xm1",     "__fabs",     "__facos",    "__fasin",      "__fcos",
    "__fcossin",  "__fpatan",    "__fpreset",  "__fptan",    "__fsin",       "__fsincos",
    "__fsqrt",    "__fyl2x",     "__fyl2xp1",  "__getTIBvalue", "__inpb",    "__inpd",
    "__inpw",     "__interrupt", "__labs",     "__memchr",   "__memcmp",     "__memcpy",
    "__memmove",  "__memset",    "__outpb",    "__outpd",    "__outpw",      "__parmdwords",
    "__status87", "__strcat",    "__strchr",   "__strcmp",   "__strcpy",     "__strlen",
    "__strncat",  "__strncmp",   "__strncpy",  "__strrchr",  "setjmp"};
constexpr int kBuiltinCount = 46;

const char* const linkageTexts[] = {"x",           "C++",    "C",            "BUILTIN",
                                    "SYSTEM",      "x",      "x",            "x",
                                    "x",           "x",      "FAR16 CDECL",  "PASCAL",
                                    "FAR16 PASCAL", "x",     "FAR16 FASTCALL", "OPTLINK", ""};

char* userPath;
char* systemPath;
InclResult inclResult;
BuildString* functionName;
LiteralTableEntry* functionLiteral;
bool far16LinkageOptionEmitted;

int compareName(const char* name, int index)
{
    return std::strncmp(name, builtins[index], std::strlen(name));
}

void buildPaths()
{
    BuildString sys;
    for (IncludeDir* d = Options.optIncludeDirs; d; d = d->next) {
        if (sys.Length())
            sys.Cat(';');
        sys.Cat(d->name);
    }
    if (!Options.optNoIncludeEnv) {
        const char* env = nullptr;
        if (DosScanEnv("INCLUDE", &env) == TRC_OK && env && *env) {
            if (sys.Length())
                sys.Cat(';');
            sys.Cat(env);
        }
    }
    systemPath = StrDup(sys.Text());
    BuildString user;
    const char* src = sysSpecifics.sourceFileName;
    if (src) {
        const char* slash = std::strrchr(src, '\\');
        if (slash) {
            size_t n = static_cast<size_t>(slash - src);
            if (n == 0 || (n == 2 && src[1] == ':'))
                ++n;
            user.Cat(src, n);
        } else if (src[0] && src[1] == ':') {
            user.Cat(src, 2);
        } else {
            user.Cat(".\\");
        }
    } else {
        user.Cat(".\\");
    }
    if (sys.Length())
        user.Cat(';').Cat(sys.Text());
    userPath = StrDup(user.Text());
}

} // namespace

const char* LinkageText(int code)
{
    if (code < 0 || code > 16)
        return "x";
    return linkageTexts[code];
}

void SetEnumSize(EnumType* e, int32_t smallest, int32_t largest, long file, long line, long column)
{
    int required;
    if (smallest < 0) {
        e->kind |= T_Signed;
        if (smallest >= -128 && largest <= 127)
            required = 1;
        else if (smallest >= -32768 && largest <= 32767)
            required = 2;
        else
            required = 4;
    } else {
        e->kind |= T_Unsigned;
        uint32_t big = static_cast<uint32_t>(largest);
        required = big <= 255 ? 1 : big <= 65535 ? 2 : 4;
    }
    int desired = Options.optEnum ? Options.optEnum->desiredSize : 0;
    FE_ASSERT(desired == 0 || desired == 1 || desired == 2 || desired == 4);
    int size = required;
    if (desired != 0) {
        if (desired < required)
            error(M_EnumerationDoesNotFitBytes, file, line, column, desired == 1 ? "1" : "2", nullptr, nullptr);
        else
            size = desired;
    }
    e->letter = size == 1 ? 'c' : size == 2 ? 's' : 'i';
    e->size = size;
}

int CheckLinkage(int linkage, const char* name)
{
    FE_ASSERT(linkage == kBuiltinLinkage);
    int low = 1, high = kBuiltinCount;
    while (high - low > 1) {
        int mid = (low + high) / 2;
        int c = compareName(name, mid);
        if (c == 0)
            return 1;
        if (c < 0)
            high = mid;
        else
            low = mid;
    }
    return compareName(name, low) == 0 || compareName(name, high) == 0 ? 1 : 0;
}

BaseType* BaseTypeForWcharT()
{
    return CreateBaseType('s', KWunsigned);
}

const char* ClassAttributeString(ClassType* cls)
{
    return TokString(cls->key);
}

int ConvertLongDoubleToCharacter(char* buffer, const char* format, long double value)
{
    return std::snprintf(buffer, 64, format, value);
}

void MayBeMultiplyDefined(VarName* var)
{
    var->storage = 4;
}

NameTableEntry* GetStaticInitTermName(int init, int numbered, unsigned long number)
{
    char buf[40];
    const char* which = init ? "sinit" : "sterm";
    if (numbered)
        std::snprintf(buf, sizeof buf, "__%s%lx", which, number);
    else
        std::snprintf(buf, sizeof buf, "__%s", which);
    return nameTable.Find(buf, -1, 1);
}

char* GetUniqueTemplateFuncName(const char* name)
{
    constexpr size_t fixedTemplatePrefixLen = 17;
    size_t n = std::strlen(name);
    char* out = static_cast<char*>(feNew(fixedTemplatePrefixLen + n + 1));
    TULONG ms = 0, secs = 0;
    DosQuerySysInfo(TQSV_MS_COUNT, TQSV_MS_COUNT, &ms, sizeof ms);
    DosQuerySysInfo(TQSV_TIME_LOW, TQSV_TIME_LOW, &secs, sizeof secs);
    std::snprintf(out, fixedTemplatePrefixLen + n + 1, "__tf%02d_%08X%02X%s",
                  static_cast<int>(fixedTemplatePrefixLen - 6), static_cast<unsigned>(secs),
                  static_cast<unsigned>(ms & 0xFF), name);
    return out;
}

int AllowInline()
{
    return Options.optInline == 1 ? 0 : 1;
}

int SystemGetILDEExtraSize(VarName*)
{
    return 0;
}

void SystemModifyILDE(VarName*, void*)
{
    FE_ASSERT(!"SystemModifyILDE");
}

void ProcessSystemPragma(const char*) {}

InclResult* InclName(const char* name, size_t length, int quoted)
{
    if (!userPath)
        buildPaths();
    while (length && (*name == ' ' || *name == '\t'))
        ++name, --length;
    while (length && (name[length - 1] == ' ' || name[length - 1] == '\t'))
        --length;
    feDelete(inclResult.name);
    inclResult.name = nullptr;
    inclResult.zero = 0;
    if (length == 0) {
        inclResult.name = StrDup("");
        return &inclResult;
    }
    FE_ASSERT(length < 260);
    char buf[260];
    std::memcpy(buf, name, length);
    buf[length] = '\0';
    StrReplaceChar(buf, '/', '\\');
    const char* found = buf;
    char path[522];
    if (!(buf[0] == '\\' || (buf[0] && buf[1] == ':'))) {
        if (DosSearchPath(TSEARCH_IGNORENETERRS, quoted ? userPath : systemPath, buf, path,
                          sizeof path) != TRC_OK)
            return nullptr;
        found = path;
    }
    inclResult.name = StrDup(found);
    for (char* p = inclResult.name; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return &inclResult;
}

char* CurrentPath()
{
    char dir[260];
    if (DosQueryCurrentDir(dir, sizeof dir) != TRC_OK)
        return StrDup("\\");
    // The kernel answers the drive too; the path starts at its backslash.
    const char* p = dir;
    if (p[0] && p[1] == ':')
        p += 2;
    BuildString b;
    if (p[0] != '\\')
        b.Cat('\\');
    b.Cat(p);
    char* out = StrDup(b.Text());
    for (char* p = out; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return out;
}

void FunctionBegin(const char* name)
{
    if (!functionName)
        functionName = new BuildString;
    functionName->Replace(name ? name : "");
    functionLiteral = nullptr;
}

void FunctionEnd()
{
    FunctionBegin("");
}

void ForgetFunctionLiteral()
{
    functionLiteral = nullptr;
}

LiteralTableEntry* GetFunctionName()
{
    if (!functionLiteral) {
        const char* text = functionName ? functionName->Text() : "";
        functionLiteral = EncodeLiteral(text, static_cast<int32_t>(std::strlen(text)), 1);
    }
    return functionLiteral;
}

const char* SourceFileNameForIL(int file)
{
    return GetFileName(file);
}

void PreWrite() {}
void SystemWrite() {}
void GenTime(void*) {}

void EmitSeg16CastOption()
{
    FE_ASSERT(!seg16CastOptionEmitted);
    seg16CastOptionEmitted = true;
    WI.GenWI(UOPTN, static_cast<char>(82), 1L, WS_HEADER);
}

void EmitFar16LinkageOption()
{
    FE_ASSERT(!far16LinkageOptionEmitted);
    far16LinkageOptionEmitted = true;
    WI.GenWI(UOPTN, static_cast<char>(114), 0L, WS_HEADER);
    WI.GenWI(UOPTN, static_cast<char>(116), 0L, WS_HEADER);
}

void ResetTargetState()
{
    seg16CastOptionEmitted = far16LinkageOptionEmitted = false;
    feDelete(userPath);
    feDelete(systemPath);
    userPath = systemPath = nullptr;
}

VarName* CompoundStatement::CreateExcpVar()
{
    VarName* v = new VarName;
    v->name = nameTable.Find("__es", -1, 0);
    TypeChain* est = FindType(nameTable.Find("__est", -1, 0), nullptr);
    v->type = est && est->TName() ? est->TName()->type : nullptr;
    v->storage = '?';
    v->kind |= 0x2000000u | 0x4000u;
    v->scope = this;
    AddVar(v, this);
    return v;
}

VarName* GetMemcpyVar()
{
    VarChain* chain = FindVar(nameTable.Find("__memcpy", -1, 0), nullptr);
    FE_ASSERT(chain != NULL);
    FE_ASSERT(chain->Var()->type && chain->Var()->type->IsFuncType());
    return chain->Var();
}
