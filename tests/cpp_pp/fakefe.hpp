// The fake front end of the preprocessor tests: it records what the
// preprocessor tells it and lets each test set options and callbacks.
#ifndef FAKEFE_HPP
#define FAKEFE_HPP

#include "cpppp.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct Msg {
    int id;
    bool hasCoords;
    ppCoords at;
    std::string a, b;
};

struct Tk {
    unsigned value;          // front-end value
    std::string text;
    unsigned type;
    uint32_t blanks;
    ppCoords at;
    ppToken raw;
    std::string str;         // converted string value bytes
};

struct PpAborted {
    int id;
};

namespace fake {
extern std::vector<Msg> msgs;
extern std::vector<std::string> calls;
extern std::vector<std::string> exp, list;
// Both texts in the order handed over, "E " or "L " before each line.
extern std::vector<std::string> texts;
extern std::vector<std::string> userPaths, systemPaths;
extern bool offerPaths;
// Heap failure injection: the next `failCount` requests of exactly
// `failSize` bytes fail.
extern unsigned failSize, failCount;
// Heap requests above this many bytes fail (0: none).
extern unsigned failAbove;
// Calls of realloc so far.
extern unsigned reallocs;
// The pragma callback reads this many tokens of the line (stopping at its
// end) and echoes them after the given count (0: no echo).
extern int pragmaReads, pragmaEchoAfter;
}

// Option defaults of the front end: include depth 256, highest line 32767.
void ppDefaultOptions();

// A started preprocessor with clean logs.
class PP : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void start(const char* primary = nullptr);
    // Inserts the text and reads tokens up to the end of input.
    std::vector<Tk> lex(const char* text);
    std::vector<Tk> drain(size_t limit = 100000);
    static std::string join(const std::vector<Tk>& v);
    std::vector<int> ids() const;
    int count(int id) const;
    std::string tmp;   // per-test directory
    std::string write(const std::string& name, const std::string& text);
    // Preprocesses src as the primary file `name` in a fresh state with the
    // expansion text and the given options; returns the expansion lines
    // with '@' standing for the test's directory.
    std::vector<std::string> expansionOf(const char* name, const char* src,
                                         uint32_t lineDirectives, uint32_t listing);
};

#endif
