// Small containers of function symbols: the (function, class) pairs a
// virtual function overrides, its final overriders with one record each,
// and the references and types an inline body makes.
#ifndef SYM_OVERRIDES_HPP
#define SYM_OVERRIDES_HPP

#include "../cxxsymb.hpp"
#include "../base/sysserv.hpp"

class ClassType;
class Type;

// A final-overrider record; a copy never takes the secondary entry.
struct AppOverride {
    AppOverride() {}
    AppOverride(const AppOverride& o) { *this = o; }
    AppOverride& operator=(const AppOverride& o)
    {
        value = o.value;
        values[0] = o.values[0];
        values[1] = o.values[1];
        flags = o.flags;
        secondary = nullptr;
        return *this;
    }
    bool HasNonzeroAdjustment() const { return flags & 1; }
    uint32_t value = 0;
    FuncName* secondary = nullptr;
    uint32_t values[2] = {};
    uint32_t flags = 0;
};

// An ordered set keyed by function: appending ignores a function already
// present; First, Current, CurrentData and Next iterate.
template <class Data>
class FuncKeyedSet {
public:
    struct Node : FeObject {
        FuncName* func;
        Data data;
        Node* next;
    };
    FuncKeyedSet() {}
    FuncKeyedSet(const FuncKeyedSet& o) { *this = o; }
    virtual ~FuncKeyedSet() { Clear(); }
    // The functions of the other set, each with default data.
    FuncKeyedSet& operator=(const FuncKeyedSet& o)
    {
        if (this == &o)
            return *this;
        Clear();
        head = Dup(o.head);
        tail = FindLast();
        return *this;
    }
    FuncName* First()
    {
        current = head;
        return Current();
    }
    FuncName* Current() const { return current ? current->func : nullptr; }
    Data& CurrentData()
    {
        FE_ASSERT(current != nullptr);
        return current->data;
    }
    FuncName* Next()
    {
        if (current)
            current = current->next;
        return Current();
    }
    void Add(FuncName* f, const Data& d)
    {
        FE_ASSERT(f != nullptr);
        if (Contains(f))
            return;
        Node* n = new Node{{}, f, d, nullptr};
        (tail ? tail->next : head) = n;
        tail = n;
    }
    FuncKeyedSet& operator+=(FuncName* f)
    {
        Add(f, Data());
        return *this;
    }
    FuncKeyedSet& operator+=(const FuncKeyedSet& o)
    {
        for (Node* n = o.head; n; n = n->next)
            Add(n->func, n->data);
        return *this;
    }
    bool Contains(const FuncName* f) const
    {
        for (Node* n = head; n; n = n->next)
            if (n->func == f)
                return true;
        return false;
    }
    int Length() const
    {
        int k = 0;
        for (Node* n = head; n; n = n->next)
            ++k;
        return k;
    }
    Node* FindLast() const
    {
        Node* n = tail ? tail : head;
        while (n && n->next)
            n = n->next;
        return n;
    }
    void Clear()
    {
        while (head) {
            Node* n = head;
            head = n->next;
            delete n;
        }
        current = tail = nullptr;
    }
    static Node* Dup(const Node* n)
    {
        Node* first = nullptr;
        Node** p = &first;
        for (; n; n = n->next) {
            *p = new Node{{}, n->func, Data(), nullptr};
            p = &(*p)->next;
        }
        return first;
    }
    Node* head = nullptr;
    Node* current = nullptr;
    Node* tail = nullptr;
};

class FuncNameClassTypePtrPtrSet : public FuncKeyedSet<ClassType*> {};
class FuncNameAppOverridePtrSet : public FuncKeyedSet<AppOverride> {};

class AppOverrideSet : public FuncNameAppOverridePtrSet {
public:
    AppOverrideSet() {}
    AppOverrideSet(const AppOverrideSet& o) : FuncNameAppOverridePtrSet(o), word(o.word), flags(o.flags) {}
    AppOverrideSet& operator=(const AppOverrideSet& o)
    {
        FuncNameAppOverridePtrSet::operator=(o);
        words[0] = words[1] = 0;
        word = o.word;
        flags = o.flags;
        return *this;
    }
    uint32_t words[2] = {};
    uint32_t word = 0;
    uint32_t flags = 0;   // bit 0: some record has a non-zero adjustment
};

// The deferred references of an inline function, newest first.
struct RealReference : FeObject {
    RealReference* next = nullptr;
    VarName* var = nullptr;
    static RealReference* Add(RealReference* list, VarName* v);
    static void SetReallyReferenced(RealReference* list);
    static RealReference* Destroy(RealReference* list);
};

// The types an inline body refers to, newest first.
struct TypeReference : FeObject {
    TypeName* typeName = nullptr;
    Type* type = nullptr;
    TypeReference* next = nullptr;
    TypeReference* Next() const { return next; }
    static TypeReference* Add(TypeReference* list, TypeName* tn, Type* t);
    static int Destroy(TypeReference* list);
};

#endif
