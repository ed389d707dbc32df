// Fixtures of the front-end tests: a message file whose texts echo their
// number and inserts, and a scripted engine bridge that counts the calls
// it receives.
#ifndef CPP_FE_FIXTURE_HPP
#define CPP_FE_FIXTURE_HPP

#include "base/febridge.hpp"
#include "base/festore.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// A debuggee scope as the engine would describe it.
struct ScopeRecord {
    ~ScopeRecord();
    enum Kind { File, Block, Class } kind = File;
    ScopeRecord* container = nullptr;
    bool memberFunc = false;
    std::string className;
    std::map<std::string, StackItem*> vars;
    std::map<std::string, StackItem*> types;
    ClassInfo info = {0, 4, nullptr};
};

struct StackItem {
    ~StackItem() { delete classScope; }
    std::string name;
    std::string type;     // mangled type text
    ScopeRecord* scope = nullptr;
    ScopeRecord* classScope = nullptr;
    SymInfo info = {4, 0, 0, 0, 0};
};

// One message handed to errHandler.
struct Reported {
    std::string line;
    int severity;
    int column;
};

namespace bridge {
extern ScopeRecord fileScope;
extern bool noFileScope;
extern std::vector<Reported> reported;
extern std::map<std::string, int> calls;
// Declares a variable of the given mangled type in a scope.
StackItem* var(ScopeRecord& scope, const std::string& name, const std::string& type);
// Declares a class in a scope; answers the class's own scope.
ScopeRecord* cls(ScopeRecord& scope, const std::string& name);
void reset();
}

// Writes the echoing message file and points the kernel's message search
// at it; once per test program.
void InstallMessageFile();
// The reported message numbers, read back from the echoed texts.
std::vector<int> ReportedNumbers();

// Texts whose parameter lists hold a thousand refused parameters, so the
// thousandth error of the expression falls inside a parameter list: of a
// cast, of sizeof, of a member-pointer type of class K (which the caller
// declares) and of a nested function type. Each names the variable x.
std::vector<std::string> TextsFailingInAParameterList();

// The whole content of a file.
std::string Slurp(const std::string& path);

// Starts the front end once per program.
void StartFrontEnd();

// The text of a string the front end made for its caller, released.
inline std::string TakeText(char* p)
{
    std::string s = p ? p : "";
    feDelete(p);
    return s;
}

#endif
