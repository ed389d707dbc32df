// Program objects: the front end's scope objects (block scopes and the
// scope part of classes) that own the nodes built in them.
#ifndef CXXOBJ_HPP
#define CXXOBJ_HPP

#include "base/festore.hpp"
#include "cxxhandl.hpp"

struct ScopeRecord;
class ClassType;
class ScopeChain;
class VarName;

class PgmObject : public FeObject {
public:
    virtual ~PgmObject() {}
    // Releases what the object holds for one expression and the object.
    virtual void Destroy();
    virtual bool IsClassObject() const { return false; }
    virtual bool IsBlockObject() const { return false; }
    virtual ClassType* TheClass() { return nullptr; }

    int32_t useCount = 0;
    PgmObject* container = nullptr;
};
typedef CountedHandle<PgmObject> PgmObjectHandle;

class CompoundStatement : public PgmObject {
public:
    explicit CompoundStatement(PgmObject* parent) { container = parent; }
    bool IsBlockObject() const override { return true; }
    void Destroy() override;
    // The block's exception-state variable "__es" of type "__est".
    VarName* CreateExcpVar();

    ScopeRecord* debugScope = nullptr;
    CompoundStatement* funcBlock = nullptr;
    // Declarations of the block: variables (parameters first, in number
    // order) and types, each with its tail; member functions kept for the
    // function body.
    ScopeChain* varScope = nullptr;
    ScopeChain* lastVarScope = nullptr;
    ScopeChain* typeScope = nullptr;
    ScopeChain* lastTypeScope = nullptr;
    ScopeChain* memberFuncs = nullptr;
    // Statement kind (1 block, 10 a function's parameter block) and flags
    // (0x200 while its parameter list is parsed, 0x10000 every block).
    uint8_t stmtType = 1;
    uint32_t stmtFlags = 0x10000;
    PgmObjectHandle memberFuncBlock;
};

#endif
