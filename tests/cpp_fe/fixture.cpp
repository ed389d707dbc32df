// The fixtures of the front-end tests.
#include "fixture.hpp"

#include "base/driver.hpp"
#include "../shared/tempdir.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bridge {
// Stands in for the engine behind the front end: an in-memory tree of scopes holds the
// declarations, and the service functions below answer from it. A test declares names through var
// and cls, runs the front end, then looks at what it left in reported and calls. All of this is
// global, so reset has to run between tests, while the message file and the started front end last
// for the whole program.
ScopeRecord fileScope;
// While this is set, scopeFilescope answers null, as if the debuggee had no file scope.
bool noFileScope;
std::vector<Reported> reported;
// Only scopeFilescope, symFindVar and symFindType count themselves here; the other services leave
// no trace.
std::map<std::string, int> calls;

// The scope owns the item through its vars map and deletes it in its destructor, or in reset for
// fileScope.
StackItem* var(ScopeRecord& scope, const std::string& name, const std::string& type)
{
    StackItem* it = new StackItem;
    it->name = name;
    it->type = type;
    it->scope = &scope;
    scope.vars[name] = it;
    return it;
}

// The type text is the name behind its length, so "Foo" becomes "3Foo". Ownership runs from the
// enclosing scope to the item and from the item to the class scope, so the returned pointer dies
// with the enclosing scope's entry.
ScopeRecord* cls(ScopeRecord& scope, const std::string& name)
{
    ScopeRecord* c = new ScopeRecord;
    c->kind = ScopeRecord::Class;
    c->container = &scope;
    c->className = name;
    StackItem* it = new StackItem;
    it->name = name;
    it->type = std::to_string(name.size()) + name;
    it->scope = &scope;
    it->classScope = c;
    scope.types[name] = it;
    return c;
}

// fileScope outlives every test, so its items are deleted by hand. The maps must be cleared as
// well, or its destructor would delete the same items again at exit.
void reset()
{
    for (auto& v : fileScope.vars)
        delete v.second;
    for (auto& t : fileScope.types)
        delete t.second;
    fileScope.vars.clear();
    fileScope.types.clear();
    noFileScope = false;
    reported.clear();
    calls.clear();
}
} // namespace bridge

// Defined here because StackItem is still incomplete where the header declares ScopeRecord.
// Deleting a type item also deletes its class scope, so nested classes go recursively.
ScopeRecord::~ScopeRecord()
{
    for (auto& v : vars)
        delete v.second;
    for (auto& t : types)
        delete t.second;
}

using namespace bridge;

// The engine's services, exported by the test program so that they take
// the place of the library's.
ScopeRecord* scopeFilescope()
{
    ++calls["scopeFilescope"];
    return noFileScope ? nullptr : &fileScope;
}
int scopeIsFile(ScopeRecord* s) { return s && s->kind == ScopeRecord::File; }
int scopeIsBlock(ScopeRecord* s) { return s && s->kind == ScopeRecord::Block; }
int scopeIsClass(ScopeRecord* s) { return s && s->kind == ScopeRecord::Class; }
int scopeIsMemberFunc(ScopeRecord* s) { return s && s->memberFunc; }
ScopeRecord* scopeContainer(ScopeRecord* s) { return s ? s->container : nullptr; }
ScopeRecord* scopeClass(StackItem* item) { return item ? item->classScope : nullptr; }
char* scopeClassName(ScopeRecord* s, int, int)
{
    // The pointer leads into the record's own string and is valid only as long as that string is.
    return s && s->kind == ScopeRecord::Class ? const_cast<char*>(s->className.c_str()) : nullptr;
}
StackItem* symFindVar(const char* name, ScopeRecord* s)
{
    // Counted before the null check, so lookups with a null name or scope count too.
    ++calls["symFindVar"];
    if (!name || !s)
        return nullptr;
    // Only the given scope is searched; walking outwards through the containers is left to the
    // caller.
    auto it = s->vars.find(name);
    return it == s->vars.end() ? nullptr : it->second;
}
StackItem* symFindType(const char* name, ScopeRecord* s)
{
    ++calls["symFindType"];
    if (!name || !s)
        return nullptr;
    auto it = s->types.find(name);
    return it == s->types.end() ? nullptr : it->second;
}
char* symName(StackItem* i) { return i ? const_cast<char*>(i->name.c_str()) : nullptr; }
ScopeRecord* symScope(StackItem* i) { return i ? i->scope : nullptr; }
char* symType(StackItem* i) { return i ? const_cast<char*>(i->type.c_str()) : nullptr; }
SymInfo* symInfo(StackItem* i) { return i ? &i->info : nullptr; }
ClassInfo* typeClassInfo(ScopeRecord* s) { return s ? &s->info : nullptr; }
EnumInfo* typeEnumInfo(StackItem*)
{
    static EnumInfo e = {4, 2};
    return &e;
}
int optMbcs() { return 0; }
int optSignedChar() { return 0; }
int optCompat() { return 0; }
void errHandler(char* line, int severity, int column)
{
    // The text is copied into the record before the buffer is freed. The line must be non-null and
    // come from malloc.
    reported.push_back({line, severity, column});
    std::free(line);
}

namespace {
// Empty until the message file is installed, which makes it the once-only flag too.
std::string messageDir;
}

void InstallMessageFile()
{
    if (!messageDir.empty())
        return;
    // Static, because DPATH goes on naming the directory after this function returns.
    static Temp_Dir dir("cppfe_msg");
    messageDir = dir.path();
    std::ofstream out(messageDir + "/hqv45.msg");
    out << "; echoing texts of the front-end tests\n";
    for (int n = 3000; n <= 3476; ++n) {
        if (n == 3000)
            out << "3000=version 1.1. of the message file\n";
        else
            out << n << "=" << n << ":%1|%2|%3\n";
    }
    // Listing texts are filed 476 higher than their id: 3001 goes to 3477, right after the last
    // echoing message 3476, and 3130 goes to 3606.
    for (int id = 3001; id <= 3130; ++id) {
        std::string text;
        switch (id) {
        case 3007: text = "L16"; break;
        case 3008: text = "L12"; break;
        case 3009: text = "L8"; break;
        case 3010: text = "L4"; break;
        case 3011: text = "L0"; break;
        case 3016: text = "<tok2>"; break;
        case 3017: text = "<end>"; break;
        case 3002: text = "<expr>"; break;
        case 3035: text = "<A>"; break;
        case 3044: text = "<overloaded>"; break;
        case 3069: text = "%2$s %3$s"; break;
        // The doubled backslash puts a backslash and an n into the file, not a line break, so each
        // message stays on one line.
        case 3045: text = "%1$s(%2$ld:%3$ld) %5$s %6$s\\n"; break;
        case 3018: text = "%1 %2 page %3\\n"; break;
        case 3023: text = "marker"; break;
        case 3059: text = "%5ld"; break;
        case 3129: text = "%ld"; break;
        case 3130: text = "%s| %s |%s\\n"; break;
        case 3064: text = "%d total, %d %d %d %d %d\\n"; break;
        case 3114:
        case 3115:
        case 3119: text = "T" + std::to_string(id) + " %1 %2\\n"; break;
        case 3112:
        case 3113: text = "T" + std::to_string(id) + " %1 %2 %3\\n"; break;
        default:
            // Listing texts end their line.
            text = "T" + std::to_string(id) + (id >= 3018 ? "\\n" : "");
            break;
        }
        out << id + 476 << "=" << text << "\n";
    }
    out.close();
    setenv("DPATH", messageDir.c_str(), 1);
}

std::vector<int> ReportedNumbers()
{
    std::vector<int> out;
    for (const Reported& r : reported) {
        size_t sp = r.line.find(' ');
        // The number is read after the first space and ends at the colon of the echoed text, so "x
        // 3010:a|b|c" gives 3010. A line without a space gives -1.
        out.push_back(sp == std::string::npos ? -1 : std::atoi(r.line.c_str() + sp + 1));
    }
    return out;
}

void StartFrontEnd()
{
    static bool started = false;
    if (started)
        return;
    InstallMessageFile();
    // A failed assertion returns from here with started still false, so the next test tries again.
    ASSERT_EQ(exprInit(), 1);
    started = true;
}

std::vector<std::string> TextsFailingInAParameterList()
{
    std::string refused = "extern int";
    // One parameter is there already, so 999 more make the thousand.
    for (int i = 1; i < 1000; ++i)
        refused += ", extern int";
    return {"sizeof(int(*)(" + refused + ")) + x", "(int(*)(" + refused + "))0 + x",
            "sizeof(int(K::*)(" + refused + ")) + x", "sizeof(int(*)(int(*)(" + refused + "))) + x",
            "sizeof(int(*)(K, " + refused + ")) + x"};
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
