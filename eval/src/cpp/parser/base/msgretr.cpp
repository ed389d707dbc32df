// Numbered message retrieval from the front end's message file.
#include "sysserv.hpp"
#include "diag.hpp"
#include "festore.hpp"

#include <tarn/kernel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char* const feMessageFile = "hqv45.msg";

namespace {

constexpr uint32_t kInlineSize = 255;
constexpr uint32_t kMaxSize = 16384;

struct Retriever {
    int32_t number;
    int32_t count;
    uint32_t length;
    const char* inserts[3];
    char inlineText[256];
    char* text;
    uint32_t size;
};

Retriever* retriever;
bool versionChecked;

// Rewrites escapes in place: "\n" a newline, "\\" one backslash, and a
// final " ." loses its blank.
void rewrite(char* s, uint32_t& n)
{
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == 'n') {
            s[out++] = '\n';
            ++i;
        } else if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\\') {
            s[out++] = '\\';
            ++i;
        } else {
            s[out++] = s[i];
        }
    }
    if (out >= 2 && s[out - 1] == '.' && s[out - 2] == ' ') {
        s[out - 2] = '.';
        --out;
    }
    n = out;
    s[n] = '\0';
}

// A diagnostic that cannot be fetched still reaches the user, through the
// caller: the system's reason, then the number with its inserts.
char* missingMessage(const char* reason, int number, const char* const* inserts, int32_t count)
{
    char text[768];
    int n = std::snprintf(text, sizeof text, "%s%sMessage %d", reason, *reason ? " " : "",
                          number);
    const char* separator = ":";
    for (int32_t i = 0; i < count && n > 0 && static_cast<size_t>(n) < sizeof text; ++i)
        if (inserts[i][0]) {
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s %s",
                               separator, inserts[i]);
            separator = ",";
        }
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(feNew(len + 1));
    std::memcpy(copy, text, len + 1);
    return copy;
}

char* fetch(int kind, int number, const char* i1, const char* i2, const char* i3)
{
    Retriever& r = *retriever;
    r.number = kind == MSG_TEXT ? number + TEXT_MSG_OFFSET : number;
    // The kernel substitutes %1..%count from the table. A null insert must
    // not hide a later one nor leave its placeholder in the text, so a
    // message with any insert passes all three, empty texts in null slots.
    r.inserts[0] = i1;
    r.inserts[1] = i2;
    r.inserts[2] = i3;
    r.count = (i1 || i2 || i3) ? 3 : 0;
    const char* table[3];
    for (int i = 0; i < 3; ++i)
        table[i] = r.inserts[i] ? r.inserts[i] : "";
    r.inlineText[0] = '\0';
    r.text = r.inlineText;
    r.size = kInlineSize;
    TRC rc;
    for (;;) {
        r.length = 0;
        rc = DosGetMessage(table, static_cast<TULONG>(r.count), r.text, r.size,
                           static_cast<TULONG>(r.number), feMessageFile, &r.length);
        if (rc != TRC_MR_MSG_TOO_LONG || r.size >= kMaxSize)
            break;
        if (r.text != r.inlineText)
            std::free(r.text);
        r.size += kInlineSize;
        // One byte more than the kernel may fill, for the terminator.
        r.text = static_cast<char*>(std::malloc(r.size + 1));
        if (!r.text) {
            r.text = r.inlineText;
            r.size = 0;
            OutOfMemory(0, 0, __FILE__, __LINE__);
        }
    }
    uint32_t n = r.length;
    uint32_t limit = r.text == r.inlineText ? kInlineSize : r.size;
    if (n > limit)
        n = limit;
    r.text[n] = '\0';
    // A text longer than the largest buffer is taken as far as it came.
    bool fetched = rc == TRC_OK || rc == TRC_MR_MSG_TOO_LONG;
    char* copy;
    if (!fetched && kind != MSG_TEXT) {
        copy = missingMessage(r.text, number, table, r.count);
    } else {
        if (!fetched)
            n = 0;   // a text the file does not hold is the empty text
        else
            rewrite(r.text, n);
        r.text[n] = '\0';
        copy = static_cast<char*>(feNew(n + 1));
        std::memcpy(copy, r.text, n + 1);
    }
    if (r.text != r.inlineText) {
        std::free(r.text);
        r.text = r.inlineText;
        r.size = 0;
    }
    return copy;
}

} // namespace

char* RetrieveMessage(int kind, int number, const char* i1, const char* i2, const char* i3)
{
    if (!retriever) {
        retriever = new (std::nothrow) Retriever();
        if (!retriever)
            OutOfMemory(0, 0, __FILE__, __LINE__);
    }
    if (!versionChecked) {
        versionChecked = true;
        char* version = fetch(MSG_DIAGNOSTIC, M_MessageFileVersionExpectedMessage, nullptr, nullptr, nullptr);
        bool ok = std::strstr(version, "1.1.") != nullptr;
        feDelete(version);
        if (!ok)
            error(M_MessageFileVersionExpectedMessage, 0, 0, nullptr, nullptr, nullptr);
    }
    return fetch(kind, number, i1, i2, i3);
}

void ResetMessageRetriever()
{
    versionChecked = false;
}

const char* GenMessageNumber(int, int)
{
    return "";
}
