// The messages the parser harness reported, as "NNNN:insert|insert|insert".
#ifndef CPP_CHECK_REPORTED_HPP
#define CPP_CHECK_REPORTED_HPP

#include "fixture.hpp"

#include <string>
#include <vector>

// Copies each line of bridge::reported with everything through its first space cut off; a line
// that has no space is kept whole.
inline std::vector<std::string> ReportedTexts()
{
    std::vector<std::string> out;
    for (const Reported& r : bridge::reported) {
        size_t sp = r.line.find(' ');
        out.push_back(sp == std::string::npos ? r.line : r.line.substr(sp + 1));
    }
    return out;
}

#endif
