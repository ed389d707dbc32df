// Aliasing information for an optimising back end: numbered storage sets
// ('W' records: which objects a set holds) and access sets ('V' records:
// which storage sets an access may touch).
#ifndef GEN_ALIASING_HPP
#define GEN_ALIASING_HPP

#include "ilinfo.hpp"

#include <vector>

struct AliasNode : FeObject {
    AliasNode(int32_t v, const char* n) : value(v), name(n) {}
    int32_t value;
    const char* name;
    AliasNode* next = nullptr;
};

class AliasList : public FeObject {
public:
    AliasList(int32_t n, const char* text) : number(n), name(text) {}
    // Destroys its nodes and the rest of its chain.
    ~AliasList();
    AliasList(const AliasList&) = delete;
    AliasList& operator=(const AliasList&) = delete;
    void AddAliasNode(int32_t value, const char* name);
    // Every numbered object of the chain that starts at `first`.
    void AddILDBchain(ILObject* first);
    // Appends the set record of that kind ('W' or 'V') to header list 4.
    void Generate(uint8_t kind);

    int32_t number;
    const char* name;
    int32_t count = 0;
    AliasNode* first = nullptr;
    AliasList* next = nullptr;
};

// Type classes of the predefined sets.
enum AliasClass : int {
    AC_Char, AC_Short, AC_Int32, AC_Int, AC_Long, AC_Float, AC_Double, AC_LDouble, AC_Pointer,
    AC_Generic, AC_Classes, AC_None = -1
};

class Aliasing {
public:
    Aliasing();
    void GetAlias(VarName* var);
    void Alias_function(VarName* var);
    void Alias_static(VarName* var);
    void Alias_array(VarName* var);
    void Alias_class(VarName* var);
    void Alias_addrTaken_scalar(VarName* var);
    void Alias_addrTaken_aggregate(VarName* var);
    void Add_ptrTo_Bb(AliasList& list);
    void Add_addrTaken_Bb(AliasList& list);
    AliasList* ScalarAliasDefaults(Type* type);
    void ScalarTypeAliases(Type* type, int32_t isConst, int32_t isVolatile);
    void ClassTypeAliases(Type* type, ILObject* object);
    void ProgramGenerate();
    static AliasClass ClassOf(Type* type);

    int32_t accessCounter = 11;
    int32_t storageCounter = 24;
    AliasList A_function;
    AliasList* A_ptrTo[AC_Generic];
    AliasList B_extern;
    AliasList B_function;
    AliasList B_static;
    AliasList* B_addrTaken[AC_Classes];
    AliasList* B_ptrTo[AC_Classes];
    ~Aliasing();
    Aliasing(const Aliasing&) = delete;
    Aliasing& operator=(const Aliasing&) = delete;

private:
    std::vector<Type*> defaulted;
    // A new storage set of the variable's object (and its members), written.
    AliasList* storageSet(VarName* var, bool members);
    AliasList* newAccess(const char* name) { return new AliasList(++accessCounter, name); }
    void addObject(AliasList& to, ILObject* o, bool members);
    void finishAccess(AliasList* access, ILObject* o, bool members);
    // The storage and access sets of a whole array or class object.
    void wholeAggregate(VarName* var, ILObject* o, bool global, bool setMembers);
};

// The aliasing sets of the translation unit being compiled; none in the
// evaluator.
extern Aliasing* theAliasing;

#endif
