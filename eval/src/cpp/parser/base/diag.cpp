// Issuing numbered messages.
#include "diag.hpp"
#include "driver.hpp"
#include "febridge.hpp"
#include "festore.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "srcfile.hpp"
#include "sysserv.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../cxxcurs.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t totalMsgCount, infoMsgCount, warningMsgCount, errorMsgCount;
int32_t severeMsgCount, fatalMsgCount;
int32_t runningErrorCount;
void (*listingMessageHook)(const char*, int, int);

namespace {

struct SeverityRange {
    int from, to;
};

const SeverityRange sev16[] = {{3096, 3096}, {3173, 3173}, {3318, 3318}, {3379, 3379}};
const SeverityRange sev12[] = {{3088, 3088}, {3172, 3172}, {3201, 3201}, {3256, 3256},
                               {3328, 3328}, {3343, 3343}, {3476, 3476}};
const SeverityRange sev4[] = {
    {3000, 3001}, {3007, 3007}, {3017, 3017}, {3021, 3021}, {3027, 3027}, {3044, 3044},
    {3049, 3049}, {3095, 3095}, {3099, 3099}, {3101, 3101}, {3134, 3134}, {3142, 3142},
    {3145, 3147}, {3153, 3153}, {3192, 3192}, {3198, 3198}, {3203, 3203}, {3216, 3216},
    {3223, 3223}, {3229, 3229}, {3236, 3238}, {3252, 3252}, {3258, 3258}, {3267, 3269},
    {3274, 3274}, {3284, 3285}, {3287, 3287}, {3290, 3291}, {3293, 3293}, {3305, 3305},
    {3316, 3316}, {3319, 3319}, {3322, 3322}, {3325, 3325}, {3331, 3331}, {3337, 3337},
    {3340, 3341}, {3346, 3346}, {3353, 3353}, {3360, 3360}, {3362, 3362}, {3365, 3365},
    {3367, 3367}, {3376, 3376}, {3382, 3384}, {3386, 3387}, {3398, 3399}, {3402, 3402},
    {3407, 3408}, {3418, 3419}, {3431, 3431}, {3458, 3458}, {3475, 3475}};
const SeverityRange sev0[] = {
    {3002, 3002}, {3031, 3031}, {3098, 3098}, {3100, 3100}, {3107, 3108}, {3110, 3110},
    {3116, 3116}, {3119, 3119}, {3126, 3128}, {3130, 3133}, {3135, 3140}, {3151, 3151},
    {3156, 3156}, {3161, 3162}, {3165, 3165}, {3199, 3200}, {3206, 3207}, {3215, 3215},
    {3219, 3220}, {3232, 3232}, {3253, 3253}, {3266, 3266}, {3271, 3271}, {3280, 3283},
    {3306, 3307}, {3313, 3313}, {3326, 3327}, {3339, 3339}, {3344, 3344}, {3366, 3366},
    {3368, 3369}, {3372, 3373}, {3377, 3378}, {3381, 3381}, {3388, 3393}, {3397, 3397},
    {3405, 3406}, {3411, 3416}, {3421, 3421}, {3424, 3426}, {3428, 3430}, {3434, 3457},
    {3459, 3473}};

struct SeverityTable {
    uint8_t s[MSG_LAST - MSG_FIRST + 1];
    SeverityTable()
    {
        std::memset(s, 8, sizeof s);
        fill(sev16, sizeof sev16 / sizeof *sev16, 16);
        fill(sev12, sizeof sev12 / sizeof *sev12, 12);
        fill(sev4, sizeof sev4 / sizeof *sev4, 4);
        fill(sev0, sizeof sev0 / sizeof *sev0, 0);
    }
    void fill(const SeverityRange* r, size_t n, uint8_t v)
    {
        for (size_t i = 0; i < n; ++i)
            for (int k = r[i].from; k <= r[i].to; ++k)
                s[k - MSG_FIRST] = v;
    }
};
const SeverityTable severities;

constexpr size_t kMaxMessageText = 500;

const char* listingFormat;
const char* lineFormat;
char* lineBuffer;

// Built-in formats, used only when the message file gives no text at all.
const char* const kListingFallback = "\"%1$s\", line %2$ld.%3$ld: %4$s(%5$s) %6$.500s\n";
const char* const kLineFallback = "%1$s(%2$s) %3$.500s\n";

} // namespace

int MessageSeverity(int number)
{
    if (number < MSG_FIRST || number > MSG_LAST)
        return 8;
    return severities.s[number - MSG_FIRST];
}

void error(int number, long file, long line, long column, const char* i1, const char* i2,
           const char* i3)
{
    int severity = MessageSeverity(number);
    ++totalMsgCount;
    if (severity > globStruct.maxSeverity) {
        globStruct.maxSeverity = severity;
        if (severity >= Options.optHaltSeverity || severity >= 12) {
            globStruct.generateCode = 0;
            globStruct.severeErrorSeen = 1;
        }
    }
    int label;
    if (severity >= 16) {
        label = T_UnrecoverableError;
        ++fatalMsgCount;
    } else if (severity >= 12) {
        label = T_SevereError;
        ++severeMsgCount;
    } else if (severity >= 8) {
        label = T_Error;
        ++errorMsgCount;
    } else if (severity >= 4) {
        label = T_Warning;
        ++warningMsgCount;
    } else {
        label = T_Informational;
        ++infoMsgCount;
    }
    if (severity > 4) {
        ++runningErrorCount;
        if (runningErrorCount > Options.optMaxErrors) {
            runningErrorCount = 0;
            error(M_TooManyErrorsExpressionAbandoned, 0, 0, -1, nullptr, nullptr, nullptr);
        }
    }
    bool listing = globStruct.listingActive && Options.optSourceListing &&
                   severity >= Options.optListSeverity;
    bool report = severity >= Options.optReportSeverity;
    if (!listing && !report) {
        if (severity >= 16)
            throw 0;
        return;
    }
    const char* ins[3] = {i1, i2, i3};
    for (const char*& s : ins)
        if (s && s[0] == '_' && s[1] == '_')
            s = OpText(s, nullptr, nullptr);
    char* text = RetrieveMessage(MSG_DIAGNOSTIC, number, ins[0], ins[1], ins[2]);
    // A message line carries at most this much of the message text,
    // whatever format the message file gives the line.
    if (std::strlen(text) > kMaxMessageText)
        text[kMaxMessageText] = '\0';
    if (!lineBuffer) {
        const char* lf = Text(T_SLineLdLdS);
        listingFormat = lf ? lf : kListingFallback;
        lineFormat = lf ? Text(T_SSS_3069) : kLineFallback;
        if (!SafeFormat(listingFormat, "sllsss"))
            listingFormat = "";
        // A message always reaches the handler in words: without a usable
        // line format from the message file the built-in one serves.
        if (!*lineFormat || !SafeFormat(lineFormat, "sss"))
            lineFormat = kLineFallback;
        lineBuffer = static_cast<char*>(feNew(1024));
    }
    int handlerColumn = line != 0 ? static_cast<int>(column + 1) : 0;
    const char* labelText = Text(label);
    std::snprintf(lineBuffer, 1024, lineFormat, GenMessageNumber(number, severity), labelText,
                  text);
    if (report) {
        size_t n = std::strlen(lineBuffer);
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy)
            OutOfMemory(0, 0, __FILE__, __LINE__);
        std::memcpy(copy, lineBuffer, n + 1);
        errHandler(copy, severity, handlerColumn);
    }
    if (listing && listingMessageHook) {
        char full[1024];
        std::snprintf(full, sizeof full, listingFormat, SourceFileName(static_cast<int>(file)),
                      static_cast<long>(line), static_cast<long>(column + 1), GenMessageNumber(number, severity), labelText, text);
        listingMessageHook(full, static_cast<int>(column), severity);
    }
    feDelete(text);
    if (severity >= 16)
        throw 0;
}

void error(int number, long file, long line, const char* i1, const char* i2, const char* i3)
{
    error(number, file, line, -1, i1, i2, i3);
}

void ParseError(int number, const char* i1, const char* i2, const char* i3)
{
    error(number, Cursor.file(), Cursor.line(), Cursor.column(), i1, i2, i3);
}

namespace {
void putLoc(int number, long file, long line, const char* i1, int32_t declLine, int32_t declFile)
{
    if (declLine <= 0)
        return;
    char num[24];
    std::snprintf(num, sizeof num, "%ld", static_cast<long>(declLine));
    error(number, file, line, i1, num, SourceFileName(declFile));
}
} // namespace

void PutLocInfo(int number, long file, long line, const char* i1, ClassType* cls)
{
    if (cls)
        putLoc(number, file, line, i1, cls->declLine, cls->declFile);
}

void PutLocInfo(int number, long file, long line, const char* i1, Symbol* sym)
{
    if (sym)
        putLoc(number, file, line, i1, sym->declLine, sym->declFile);
}
