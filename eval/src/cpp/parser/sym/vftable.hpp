// Descriptions of virtual-function tables: who owns a table, along which
// base path and virtual base it is reached, the expression that reaches its
// pointer, and its entries. Tables are counted and kept in lists that a
// cursor walks while they stay unchanged.
#ifndef SYM_VFTABLE_HPP
#define SYM_VFTABLE_HPP

#include "../cxxexpr.hpp"
#include "../cxxtype.hpp"

class Vftable;
class MemberName;
class VarName;
class FuncName;

class VftableList {
public:
    struct Node : FeObject {
        Node* next = nullptr;
        Vftable* table = nullptr;   // one reference
    };
    ~VftableList();
    void Add(Vftable* t);
    void Remove(Vftable* t);
    void Clear();
    int Length() const;
    operator Vftable*() const { return first ? first->table : nullptr; }
    Node* first = nullptr;
    uint32_t changes = 0;
};

class VftableListCursor {
public:
    explicit VftableListCursor(VftableList& l) : list(l) {}
    Vftable* First();
    Vftable* Next();
    Vftable* Current() const;
    bool listChanged() const { return changeStart != list.changes; }

private:
    VftableList& list;
    VftableList::Node* current = nullptr;
    uint32_t changeStart = 0;
};

class Vftable : public FeObject {
public:
    explicit Vftable(ClassType* owner);
    // A copy without entries or derived tables, sharing the pointer
    // expression.
    Vftable(const Vftable& other);
    virtual ~Vftable();
    virtual VftableList* AddDerivedTable(Vftable* t);
    virtual void AddToPrimaryList(Vftable* t);
    virtual void AddToConstructionList(Vftable* t);
    virtual VftableList* PrimaryList() { return &derived; }
    virtual VftableList* ConstructionList() { return &derived; }
    // An entry for the function with its slot number, newest first.
    void Add(VarName* function, int32_t slot);
    void Retain() { ++useCount; }
    void Release();

    MemberName* name = nullptr;
    uint32_t word0 = 0;
    eExprHandle vfp;
    BaseClass* basePath = nullptr;
    ClassType* owner = nullptr;
    ClassType* virtualBase = nullptr;
    ScopeChain* entries = nullptr;
    Vftable* model = nullptr;
    VftableList derived;
    int32_t useCount = 0;
    uint32_t word1 = 0;
    uint32_t number : 31;
    uint32_t named : 1;
};

class ConsVftable : public Vftable {
public:
    explicit ConsVftable(const Vftable& other) : Vftable(other) {}
    VftableList* AddDerivedTable(Vftable* t) override;
    void AddToPrimaryList(Vftable* t) override { derived.Add(t); }
    void AddToConstructionList(Vftable* t) override { construction.Add(t); }
    VftableList* ConstructionList() override { return &construction; }
    VftableList construction;
};

// A class's table of construction tables.
class VftableTable {
public:
    void Add(Vftable* t) { list.Add(t); }
    void Remove(Vftable* t) { list.Remove(t); }
    MemberName* name = nullptr;
    uint32_t word = 0;
    VftableList list;
};

// Chooses among candidate virtual functions the one with the smallest
// ordering value, the earlier one on ties.
class InlineSelector {
public:
    void AddCandidate(FuncName* f);
    FuncName* chosen = nullptr;
    int32_t chosenOrder = 0;
};

// The placeholder entered for pure virtual functions, "__PureVirtualCalled"
// in the global scope, declared on first use.
FuncName* PureVirtualCalledFunc();
// The initialiser of an empty table entry: { 0, 0 }.
struct InitList;
InitList* EmptyVftEntryInitializer(PgmObject* owner, long file, long line);
// The variable of a class's table of construction tables, "__vtt" with the
// block qualifier and the class's mangled name, a member of `scope`; the
// class's construction-table record names it.
MemberName* NewVftableTableName(ClassType* cls, PgmObject* scope);

#endif
