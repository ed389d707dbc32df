// A scripted engine bridge for the symbol tests: debuggee scopes, symbols,
// classes with their base records and enumerations, and a count of every
// question the front end asks; plus a helper that opens and frees the
// per-expression state around a test.
#ifndef CPP_SYM_BRIDGE_HPP
#define CPP_SYM_BRIDGE_HPP

#include "base/febridge.hpp"
#include "cxxobj.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/hashtab.hpp"
#include "../shared/kept.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

struct ScopeRecord {
    enum Kind { File, Block, Class } kind = File;
    ScopeRecord* container = nullptr;
    std::string className;
    std::map<std::string, StackItem*> vars;
    std::map<std::string, StackItem*> types;
    ClassInfo info = {0, 4, nullptr};
    std::deque<ClassBaseInfo> baseNodes;
    // A block that is the body of a member function of its class.
    bool memberFunc = false;
};

struct StackItem {
    std::string name;
    std::string type;
    ScopeRecord* scope = nullptr;
    ScopeRecord* classScope = nullptr;
    SymInfo info = {4, 0, 0, 0, 0};
    EnumInfo enumInfo = {4, 2};
};

namespace sym {
extern ScopeRecord file;
// Questions asked, by function and by "function:name".
extern std::map<std::string, int> calls;
void reset();
StackItem* var(ScopeRecord& scope, const std::string& name, const std::string& type,
               int32_t offset = 0, bool isStatic = false);
StackItem* typedefName(ScopeRecord& scope, const std::string& name, const std::string& type);
// A class named `name` in `scope`, of `size` bytes (struct key); its
// symbol's type string is the class's own name, or `typeString`.
ScopeRecord* cls(ScopeRecord& scope, const std::string& name, uint32_t size = 8,
                 const std::string& typeString = "");
void base(ScopeRecord& derived, ScopeRecord& baseClass, int32_t offset, bool isVirtual = false);
StackItem* enumeration(ScopeRecord& scope, const std::string& name, uint16_t length,
                       bool isSigned);
ScopeRecord* block(ScopeRecord& container);
int asked(const std::string& function, const std::string& name);
// Numbers of the messages reported since the last reset.
extern std::vector<int> messages;
// Their texts: the number, ':' and the three inserts separated by '|'.
extern std::vector<std::string> texts;
}

// One expression's worth of front-end state: a fresh name table and global
// lists; its end frees them as the driver does.
class SymTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Ends the current expression and starts the next.
    void NextExpression();
    NameTableEntry* N(const char* text);
    // A block scope object for a debuggee block, made the context. A context
    // it replaces (one it does not lie in) ends with the expression, as the
    // driver ends the blocks of the expression's scope.
    CompoundStatement* Block(ScopeRecord* record, PgmObject* parent = nullptr);
    void EndExpression();
    // A class with its own type name, declared in `in` (file scope by default).
    ClassType* DeclaredClass(const char* name, PgmObject* in = nullptr);
    // Gives a class its own type name, declared in `in`.
    ClassType* Declared(ClassType* c, PgmObject* in = nullptr);
    // A defined class of 4 bytes, laid out already, with the class flags and
    // the layout flag byte given.
    ClassType* LaidOutClass(const char* name, uint32_t flags = 0, uint8_t layout = 0);
    // A data member of the class, declared in it.
    MemberName* DeclaredMember(ClassType* c, const char* name, Type* type);
    bool open = false;
    // The contexts that a later block replaced.
    std::vector<PgmObject*> replaced;
    // What a test makes by hand outside any scope; it goes after the
    // expression has ended.
    Kept kept;
};

// Expressions checked as after a severe message has cleared the generate
// flag: copies and assignments into temporaries are then checked in full
// instead of refused.
class UngeneratedTest : public SymTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Runs f and answers whether it abandoned the expression.
template <class F>
bool Abandons(F f)
{
    try {
        f();
    } catch (int) {
        return true;
    }
    return false;
}

#endif
