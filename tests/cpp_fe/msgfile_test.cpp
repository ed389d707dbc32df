// The front end's own message file: every number present, the version mark,
// and formats the front end accepts.
#include <gtest/gtest.h>

#include "base/sysserv.hpp"

#include <fstream>
#include <map>
#include <string>

#ifndef CPP_FE_MESSAGES
#error "CPP_FE_MESSAGES names the front end's message file"
#endif

namespace {

std::map<int, std::string> readMessages()
{
    std::map<int, std::string> out;
    std::ifstream in(CPP_FE_MESSAGES);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[std::stoi(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return out;
}

TEST(MessageFile, HoldsEveryDiagnosticAndText)
{
    std::map<int, std::string> m = readMessages();
    for (int n = 3000; n <= 3606; ++n)
        EXPECT_EQ(m.count(n), 1u) << n;
    EXPECT_NE(m[3000].find("1.1."), std::string::npos);
    // Severity labels, token spellings and the two line formats.
    for (int id : {3007, 3008, 3009, 3010, 3011, 3016, 3017, 3044})
        EXPECT_FALSE(m[id + 476].empty()) << id;
    EXPECT_TRUE(SafeFormat(m[3069 + 476].c_str(), "sss"));
    EXPECT_TRUE(SafeFormat(m[3045 + 476].c_str(), "sllsss"));
    EXPECT_TRUE(SafeFormat(m[3059 + 476].c_str(), "l"));
    EXPECT_TRUE(SafeFormat(m[3129 + 476].c_str(), "l"));
    EXPECT_TRUE(SafeFormat(m[3130 + 476].c_str(), "sss"));
    EXPECT_TRUE(SafeFormat(m[3064 + 476].c_str(), "iiiiii"));
}

TEST(MessageFile, FormatCheckRefusesWhatWouldMisreadArguments)
{
    struct Case {
        const char* format;
        const char* types;
        bool ok;
    } cases[] = {{"%1$s(%2$s)", "ss", true}, {"%s %s", "ss", true},   {"%3$s", "ss", false},
                 {"%d", "s", false},         {"%1$s %s", "ss", false}, {"%5ld", "l", true},
                 {"%s %s %s", "ss", false},  {"100%%", "", true},      {"%n", "s", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SafeFormat(c.format, c.types), c.ok) << c.format;
}

} // namespace
