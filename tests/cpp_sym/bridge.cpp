/*
 * Answers the evaluator's symbol queries from scope records held in memory, and runs the life of
 * an expression for the test fixtures. Tests build scopes, variables, types and classes with the
 * sym helpers; the query functions then look them up and count the requests. Messages come back
 * through errHandler, which turns their text into numbers a test can compare. SetUp must come
 * before any of this in a test, and EndExpression hands the expression's globals to exprFree.
 */
#include "bridge.hpp"
#include "base/driver.hpp"
#include "../shared/tempdir.hpp"
#include "base/hashtab.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace sym {
// reset assigns a new value to this object and does not replace it, so its address stays valid as
// the file scope for the whole run.
ScopeRecord file;
std::map<std::string, int> calls;
namespace {
// These two lists own the records, while the scope maps hold plain pointers. Owning them through
// unique_ptr keeps a record at its address when the list grows.
std::vector<std::unique_ptr<ScopeRecord>> scopes;
std::vector<std::unique_ptr<StackItem>> items;

// The item is owned and tied to its scope here, but it cannot be found by name until the caller
// enters it in vars or types.
StackItem* item(ScopeRecord& scope, const std::string& name, const std::string& type)
{
    items.push_back(std::make_unique<StackItem>());
    StackItem* it = items.back().get();
    it->name = name;
    it->type = type;
    it->scope = &scope;
    return it;
}
} // namespace

std::vector<int> messages;
std::vector<std::string> texts;

// Records returned earlier by var, cls, block and the other helpers are destroyed here, so no
// pointer to them may be kept across tests.
void reset()
{
    file = ScopeRecord();
    calls.clear();
    messages.clear();
    texts.clear();
    scopes.clear();
    items.clear();
}

StackItem* var(ScopeRecord& scope, const std::string& name, const std::string& type,
               int32_t offset, bool isStatic)
{
    StackItem* it = item(scope, name, type);
    it->info.offset = offset;
    it->info.flags = isStatic ? 1 : 0;
    scope.vars[name] = it;
    return it;
}

StackItem* typedefName(ScopeRecord& scope, const std::string& name, const std::string& type)
{
    StackItem* it = item(scope, name, type);
    scope.types[name] = it;
    return it;
}

// With no type string given, the name is preceded by its length: Point becomes 5Point.
ScopeRecord* cls(ScopeRecord& scope, const std::string& name, uint32_t size,
                 const std::string& typeString)
{
    scopes.push_back(std::make_unique<ScopeRecord>());
    ScopeRecord* c = scopes.back().get();
    c->kind = ScopeRecord::Class;
    c->container = &scope;
    c->className = name;
    c->info = {size, 1, nullptr};
    StackItem* it =
        item(scope, name, typeString.empty() ? std::to_string(name.size()) + name : typeString);
    it->classScope = c;
    scope.types[name] = it;
    return c;
}

void base(ScopeRecord& derived, ScopeRecord& baseClass, int32_t offset, bool isVirtual)
{
    derived.baseNodes.push_back({nullptr, &baseClass, offset, uint8_t(isVirtual ? 1 : 0)});
    ClassBaseInfo* prev = nullptr;
    // The chain is linked again from the start at each call because push_back may move the earlier
    // nodes. For the same reason info.bases is set anew. Adding A and then B gives the order A, B.
    for (ClassBaseInfo& n : derived.baseNodes) {
        if (prev)
            prev->next = &n;
        prev = &n;
    }
    derived.info.bases = &derived.baseNodes.front();
}

StackItem* enumeration(ScopeRecord& scope, const std::string& name, uint16_t length,
                       bool isSigned)
{
    StackItem* it = item(scope, name, "E" + std::to_string(name.size()) + name);
    // Bit 1 marks a signed enumeration and bit 2 is set either way, so the flags are 3 when signed
    // and 2 when not.
    it->enumInfo = {length, uint16_t(2 | (isSigned ? 1 : 0))};
    scope.types[name] = it;
    return it;
}

// A block has no name and is entered in no map; it is reached by its pointer and leads outward
// through container.
ScopeRecord* block(ScopeRecord& container)
{
    scopes.push_back(std::make_unique<ScopeRecord>());
    ScopeRecord* b = scopes.back().get();
    b->kind = ScopeRecord::Block;
    b->container = &container;
    return b;
}

int asked(const std::string& function, const std::string& name)
{
    // The key has the form symFindVar:x. Using find rather than the index operator keeps a
    // question from adding an entry.
    auto it = calls.find(function + ":" + name);
    return it == calls.end() ? 0 : it->second;
}
} // namespace sym

using sym::calls;

ScopeRecord* scopeFilescope() { return &sym::file; }
int scopeIsFile(ScopeRecord* s) { return s && s->kind == ScopeRecord::File; }
int scopeIsBlock(ScopeRecord* s) { return s && s->kind == ScopeRecord::Block; }
int scopeIsClass(ScopeRecord* s) { return s && s->kind == ScopeRecord::Class; }
int scopeIsMemberFunc(ScopeRecord* s) { return s && s->memberFunc; }
ScopeRecord* scopeContainer(ScopeRecord* s) { return s ? s->container : nullptr; }
ScopeRecord* scopeClass(StackItem* i) { return i ? i->classScope : nullptr; }
char* scopeClassName(ScopeRecord* s, int, int)
{
    // The result points into the record's own string and lasts until reset.
    return scopeIsClass(s) ? const_cast<char*>(s->className.c_str()) : nullptr;
}

namespace {
StackItem* findIn(std::map<std::string, StackItem*>& m, const char* name, const char* fn)
{
    // Counting comes before the lookup, so misses are counted too. A request with a null name or
    // scope does not get this far and leaves no trace.
    ++calls[fn];
    ++calls[std::string(fn) + ":" + name];
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}
} // namespace

StackItem* symFindVar(const char* name, ScopeRecord* s)
{
    return name && s ? findIn(s->vars, name, "symFindVar") : nullptr;
}
StackItem* symFindType(const char* name, ScopeRecord* s)
{
    return name && s ? findIn(s->types, name, "symFindType") : nullptr;
}
char* symName(StackItem* i) { return i ? const_cast<char*>(i->name.c_str()) : nullptr; }
ScopeRecord* symScope(StackItem* i) { return i ? i->scope : nullptr; }
char* symType(StackItem* i) { return i ? const_cast<char*>(i->type.c_str()) : nullptr; }
SymInfo* symInfo(StackItem* i)
{
    ++calls["symInfo"];
    return i ? &i->info : nullptr;
}
ClassInfo* typeClassInfo(ScopeRecord* s)
{
    ++calls["typeClassInfo"];
    ++calls["typeClassInfo:" + (s ? s->className : std::string())];
    return s ? &s->info : nullptr;
}
EnumInfo* typeEnumInfo(StackItem* i)
{
    ++calls["typeEnumInfo"];
    // One record serves all answers, so the next call overwrites it; a caller that needs two
    // enumerations must copy the first.
    static EnumInfo shared;
    if (!i)
        return nullptr;
    shared = i->enumInfo;
    return &shared;
}
int optMbcs() { return 0; }
int optSignedChar() { return 0; }
int optCompat() { return 0; }
// Every message text is its own number, so that a reported line tells which
// message it was.
void errHandler(char* line, int, int)
{
    // The line is the position, a blank, then the text.
    const char* text = std::strchr(line, ' ');
    // The number is read from just after the first blank, so a text starting 3025: gives 3025. A
    // line without a blank is recorded as -1.
    sym::messages.push_back(text ? std::atoi(text + 1) : -1);
    sym::texts.push_back(text ? text + 1 : "");
    // The handler owns the line and must free it last, as text points into it.
    std::free(line);
}

namespace {
void writeMessageFile()
{
    static std::string dir;
    // The folder is static and lasts until the program ends, so the file is written once per run.
    if (!dir.empty())
        return;
    static Temp_Dir folder("cppsym_msg");
    dir = folder.path();
    std::ofstream file(dir + "/hqv45.msg");
    file << "3000=message file 1.1.\n";
    // Texts 3045 and 3069 lay out a reported line: position, then text.
    for (int number = 3001; number <= 3476 + 476 + 130; ++number) {
        // The two layout entries land at 3521 and 3545. The others carry their own number followed
        // by their three arguments, which is what errHandler reads back.
        if (number == 3045 + 476)
            file << number << "=%1$s(%2$ld:%3$ld) %5$s %6$s\n";
        else if (number == 3069 + 476)
            file << number << "=%2$s %3$s\n";
        else
            file << number << "=" << number << ":%1|%2|%3\n";
    }
    setenv("DPATH", dir.c_str(), 1);
}
} // namespace

void SymTest::SetUp()
{
    static bool started = false;
    if (!started) {
        // The message file and DPATH must be in place before exprInit runs. If exprInit fails,
        // started stays false and the next test tries again.
        writeMessageFile();
        ASSERT_EQ(exprInit(), 1);
        started = true;
    }
    sym::reset();
    nameTable.create_table(256);
    ResetExprGlobals();
    nonLocalFileScope = &sym::file;
    globStruct.currentScope = nullptr;
    open = true;
}

namespace {
// A scope counts as lying within itself, and a null scope lies within nothing.
bool within(PgmObject* o, PgmObject* scope)
{
    for (; scope; scope = scope->container)
        if (scope == o)
            return true;
    return false;
}
} // namespace

void SymTest::EndExpression()
{
    // A test may end the expression itself; the call from TearDown then does nothing.
    if (!open)
        return;
    GlobalState& g = globStruct;
    // Each block of a replaced context ends once, outer blocks after inner
    // ones; those the current context still lies in end with it below.
    std::vector<PgmObject*> ended;
    for (PgmObject* head : replaced)
        for (PgmObject* o = head; o && !within(o, g.currentScope);) {
            // A block already ended has had its outer blocks dealt with on the same climb, so the
            // walk stops. The address is only compared here, never followed.
            if (std::find(ended.begin(), ended.end(), o) != ended.end())
                break;
            // The container is read before Destroy, after which the block may not be touched.
            // Class objects are passed over but the climb goes on through them.
            PgmObject* up = o->container;
            if (!o->IsClassObject()) {
                ended.push_back(o);
                o->Destroy();
            }
            o = up;
        }
    replaced.clear();
    // exprFree works from this record, so whatever the expression still holds in the globals has
    // to be copied in, including the buckets of the name table. A new table is needed before names
    // can be used again.
    ExprRecord r = {};
    r.scopeObject = g.currentScope;
    r.globalVars = g.globalVars;
    r.globalTypes = g.globalTypes;
    r.globClassMem = g.globClassMem;
    r.discardedTypes = g.discardedTypes;
    r.extraScope = g.extraScope;
    r.nonLocalFileScope = nonLocalFileScope;
    r.buckets = nameTable.Buckets();
    r.bucketCount = nameTable.BucketCount();
    exprFree(&r);
    open = false;
}

void SymTest::TearDown()
{
    EndExpression();
}

// The class is only marked as complete: its size is set to 4 whatever members are added later.
ClassType* SymTest::LaidOutClass(const char* name, uint32_t flags, uint8_t layout)
{
    ClassType* c = DeclaredClass(name);
    c->classFlags |= CF_Defined | flags;
    c->kind |= T_Mapped;
    c->size = 4;
    c->flagBytes[0] |= layout;
    return c;
}

MemberName* SymTest::DeclaredMember(ClassType* c, const char* name, Type* type)
{
    MemberName* m = new MemberName(N(name), c);
    m->type = type;
    AddVar(m, c);
    return m;
}

void UngeneratedTest::SetUp()
{
    SymTest::SetUp();
    globStruct.generateCode = 0;
}

void UngeneratedTest::TearDown()
{
    // The switch is global and goes back to 1 so that later fixtures in the same run generate code
    // again.
    globStruct.generateCode = 1;
    SymTest::TearDown();
}

void SymTest::NextExpression()
{
    // Unlike SetUp, this keeps the symbol records, call counts and messages, so a test can compare
    // two expressions over the same symbols. Names, types and blocks of the former expression must
    // not be used afterwards.
    EndExpression();
    nameTable.create_table(256);
    ResetExprGlobals();
    nonLocalFileScope = &sym::file;
    globStruct.currentScope = nullptr;
    open = true;
}

NameTableEntry* SymTest::N(const char* text)
{
    // Equal texts must give the same entry within an expression, since tests declare under one
    // call of N and look up with another.
    return nameTable.Find(text, -1, 1);
}

CompoundStatement* SymTest::Block(ScopeRecord* record, PgmObject* parent)
{
    CompoundStatement* b = new CompoundStatement(parent);
    ++b->useCount;
    b->debugScope = record;
    // A block opened inside the current one leaves it in use. A block elsewhere replaces it, and
    // the old one is noted so that EndExpression can end it.
    if (globStruct.currentScope && !within(globStruct.currentScope, b))
        replaced.push_back(globStruct.currentScope);
    globStruct.currentScope = b;
    return b;
}

ClassType* SymTest::DeclaredClass(const char* name, PgmObject* in)
{
    return Declared(new ClassType(72, N(name), in), in);
}

ClassType* SymTest::Declared(ClassType* c, PgmObject* in)
{
    // The class and its name point to each other, and AddType makes the name findable in the given
    // scope, or at file scope when that is null. The class is not marked as defined here.
    TypeName* tn = new TypeName(c->name, in);
    tn->type = c;
    c->typeName = tn;
    AddType(tn, in);
    return c;
}
