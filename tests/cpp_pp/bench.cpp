// Benchmark (not a test): tokens per second over a generated macro-heavy
// input of at least 1 MB, read as one inserted text.
#include "cpppp.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

// Times the reading of a generated text: five macro definitions, then lines that nest and paste
// them. The text is built and inserted before the clock starts, so the measured span holds only
// the ppGetToken calls up to token 1, the end of input.
int main()
{
    std::memset(&ppOptions, 0, sizeof ppOptions);
    ppOptions.includeDepth = 256;
    ppOptions.highestLine = 32767;
    ppInit(nullptr);
    ppDefineMacro("ONE", "1", 0);
    std::string text =
        "#define SQ(x) ((x) * (x))\n"
        "#define ADD(a, b) ((a) + (b))\n"
        "#define CAT(a, b) a ## b\n"
        "#define STR(x) #x\n"
        "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n";
    int line = 0;
    while (text.size() < (1u << 20) + 4096) {
        char buf[256];
        // A line is about 70 characters plus five numbers, well within the buffer.
        std::snprintf(buf, sizeof buf,
                      "v%d = MAX(SQ(ADD(i%d, ONE)), CAT(w, %d)) + STR(k %d) /* c */ + 0x%x;\n",
                      line, line, line, line, line);
        text += buf;
        ++line;
    }
    ppInsertText(text.c_str());
    auto t0 = std::chrono::steady_clock::now();
    unsigned long tokens = 0;
    ppToken t;
    for (;;) {
        ppGetToken(&t);
        if (t.token == 1)
            break;
        ++tokens;
    }
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    // A clock too coarse to see any time would give zero seconds; the rate is then printed as 0.
    std::printf("input %zu bytes, %d lines, %lu tokens in %.3f s: %.0f tokens/s\n", text.size(),
                line, tokens, s, s > 0 ? tokens / s : 0.0);
    ppTerm();
    return 0;
}
