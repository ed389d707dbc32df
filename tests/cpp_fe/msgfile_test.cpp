// The front end's own message file: every number present, the version mark,
// and formats the front end accepts.
#include <gtest/gtest.h>

#include "base/sysserv.hpp"

#include <tarn/kernel.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#ifndef CPP_FE_MESSAGES
#error "CPP_FE_MESSAGES names the front end's message file"
#endif
#ifndef CPP_FE_SOURCES
#error "CPP_FE_SOURCES names the front end's source folder"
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

// Every diagnostic has a text of its own: no placeholder that only repeats
// the number, no insert beyond the three a diagnostic carries, no trailing
// blank.
TEST(MessageFile, EveryDiagnosticHasItsOwnText)
{
    std::map<int, std::string> m = readMessages();
    const std::regex placeholder("Message [0-9]+: %1 %2 %3");
    for (int n = 3001; n <= 3476; ++n) {
        const std::string& t = m[n];
        EXPECT_FALSE(std::regex_match(t, placeholder)) << n << "=" << t;
        EXPECT_FALSE(t.empty()) << n;
        EXPECT_FALSE(std::regex_search(t, std::regex("%[04-9]"))) << n << "=" << t;
        EXPECT_NE(t.back(), ' ') << n;
    }
}

// A sample of each subsystem's messages, fetched as the front end fetches
// them, with its inserts in the order the message gives them.
TEST(MessageFile, MessagesComeOutWithTheirInsertsFilled)
{
    struct Case {
        int number;
        const char *i1, *i2, *i3;
        const char* text;
    } cases[] = {
        // preprocessor: an unended string and character constant, /* in a comment
        {3043, nullptr, nullptr, nullptr, "A string literal is not ended on its line."},
        {3264, nullptr, nullptr, nullptr, "A character constant is not ended."},
        {3216, nullptr, nullptr, nullptr, "The characters /* appear inside a comment; comments do not nest."},
        {3309, nullptr, nullptr, nullptr, "A number does not fit in 32 bits."},
        // parser: a name that is no class before ::, a missing token
        {3205, "Color", "::", "class",
         "Color is not a class name before :: or a template name before < (here: :: class)."},
        {3090, ")", "the end of the expression", nullptr,
         "Syntax error: ) was expected instead of the end of the expression."},
        // names and types: this outside a member function, a member of no class
        {3048, nullptr, nullptr, nullptr, "this can be used only in a member function."},
        {3079, "nosuch", "Shape", nullptr, "nosuch is not a member of Shape."},
        // expressions: operands, conversions, subscripts, assignment targets
        {3054, "+", "Shape::Extent", "int",
         "The operator + does not take operands of types Shape::Extent and int."},
        {3055, "Shape::Extent", "int", nullptr, "Shape::Extent cannot be converted to int."},
        {3080, "Point", nullptr, nullptr, "The type Point cannot be constructed from more than one value."},
        {3224, "int", "int&", nullptr,
         "A non-const reference of type int& cannot be bound to a temporary of type int."},
        {3084, nullptr, nullptr, nullptr, "The operands of [] must be a pointer or array and an integer."},
        {3381, "int", "int", nullptr, "The operand types are int and int."},
        {3277, "Shape::count", nullptr, nullptr, "Shape::count cannot be modified."},
        {3070, "add", nullptr, nullptr, "No function add matches the arguments."},
        // declarations in type names: bit fields, arrays
        {3066, "32", nullptr, nullptr, "The width of a bit field cannot be greater than 32."},
        {3076, "int&", nullptr, nullptr, "An array of int& cannot be declared."},
    };
    for (const Case& c : cases) {
        const char* table[3] = {c.i1 ? c.i1 : "", c.i2 ? c.i2 : "", c.i3 ? c.i3 : ""};
        char buffer[1024];
        TULONG length = 0;
        TRC rc = DosGetMessage(table, 3, buffer, sizeof buffer, static_cast<TULONG>(c.number),
                               CPP_FE_MESSAGES, &length);
        ASSERT_EQ(rc, TRC_OK) << c.number;
        EXPECT_EQ(std::string(buffer, length), c.text) << c.number;
    }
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

// The NAME = NUMBER lines of the message-number header, by enumeration
// ("M_" diagnostics, "T_" texts).
std::map<std::string, std::map<std::string, int>> readMessageNames()
{
    std::map<std::string, std::map<std::string, int>> out;
    std::ifstream in(std::string(CPP_FE_SOURCES) + "/parser/base/msgno.hpp");
    std::string line;
    std::smatch m;
    const std::regex entry(R"(^\s*(([MT])_\w+)\s*=\s*(\d+)\s*,)");
    while (std::getline(in, line))
        if (std::regex_search(line, m, entry))
            out[m[2]][m[1]] = std::stoi(m[3]);
    return out;
}

TEST(MessageFile, EveryNamedNumberIsARealMessageOrText)
{
    std::map<int, std::string> file = readMessages();
    auto names = readMessageNames();
    ASSERT_FALSE(names["M"].empty());
    ASSERT_FALSE(names["T"].empty());
    // A diagnostic lies in 3000..3476 and is not a placeholder; a text id
    // lies below the text table's end and has its entry at id + 476.
    for (const auto& [name, n] : names["M"]) {
        EXPECT_TRUE(n >= 3000 && n <= 3476) << name;
        ASSERT_EQ(file.count(n), 1u) << name;
        EXPECT_EQ(file[n].find("is not one that a debugger expression can cause"), std::string::npos)
            << name << " names a placeholder";
    }
    for (const auto& [name, id] : names["T"]) {
        EXPECT_TRUE(id >= 3000 && id < 3131) << name;
        EXPECT_EQ(file.count(id + 476), 1u) << name;
    }
    for (const auto& kind : {"M", "T"}) {
        std::map<int, std::string> seen;
        for (const auto& [name, n] : names[kind]) {
            auto [it, fresh] = seen.emplace(n, name);
            EXPECT_TRUE(fresh) << name << " and " << it->second << " share " << n;
        }
    }
}

// A message or text number written as a literal at a call that issues or
// fetches one; the names keep such calls readable.
TEST(MessageFile, CallsNameTheirMessages)
{
    const std::regex bare(
        R"(\b(error|Text|PutLocInfo|PrintOpWithPrefix|ParseError|SaveError|SaveThisError|Report)\s*\((|[^;]*[,?:]\s*)3\d\d\d\b)");
    ASSERT_TRUE(std::regex_search(std::string("error(3071, f, l, n, 0, 0);"), bare));
    ASSERT_TRUE(std::regex_search(std::string("Text(c ? 3014 : 3015)"), bare));
    ASSERT_FALSE(std::regex_search(std::string("error(M_CallAmbiguous, f, l, n, 0, 0);"), bare));
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(CPP_FE_SOURCES)) {
        std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp")
            continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        for (int no = 1; std::getline(in, line); ++no) {
            std::string code = line.substr(0, line.find("//"));
            EXPECT_FALSE(std::regex_search(code, bare)) << e.path().string() << ":" << no << ": " << line;
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace
