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

class FuncName;

// Kinds of statement: the blocks are the only ones built.
enum StatementType : uint8_t { BLOCKSTMT = 1, FUNCBLOCKSTMT = 10 };

// Statement flags.
enum : uint32_t { STF_Driver = 0x20, STF_ParamBlock = 0x200, STF_Block = 0x10000 };

// A statement: numbered in the order statements are made within one
// expression. Statements are never checked or generated here: those
// operations fail an internal assertion.
class Statement : public PgmObject {
public:
    Statement(StatementType type, PgmObject* parent);
    virtual void Semantic();
    virtual void HdrSemantic();
    virtual void Semantic2();
    virtual void Semantic3();
    virtual void Semantic4();
    virtual void Generate();
    virtual void HdrGenerate();
    virtual void Generate2();
    virtual void Generate3();
    virtual void Generate4();

    int32_t number = 0;
    uint8_t stmtType = BLOCKSTMT;
    uint32_t stmtFlags = 0;
    uint32_t words[2] = {};
};

// A block scope with its own lists of variables and types.
class CompoundStatement : public Statement {
public:
    explicit CompoundStatement(PgmObject* parent);
    ~CompoundStatement() override;
    bool IsBlockObject() const override { return true; }
    // Ends the block for the expression: an inner block hands its
    // declarations to the function's outermost block, which releases them.
    void Destroy() override;
    void Semantic() override;
    void HdrSemantic() override;
    void Generate() override;
    void HdrGenerate() override;
    // The block's exception-state variable "__es" of type "__est".
    VarName* CreateExcpVar();
    // Gives up the block's declarations and kept member functions.
    void ReleaseDeclarations();

    ScopeRecord* debugScope = nullptr;
    // Source position of a function's parameter block.
    int32_t line = 0;
    int16_t file = 0;
    // The function whose body the block is; none for the evaluation context.
    FuncName* function = nullptr;
    CompoundStatement* funcBlock = nullptr;
    // Declarations of the block: variables (parameters first, in number
    // order) and types, each with its tail; member functions kept for the
    // function body.
    ScopeChain* varScope = nullptr;
    ScopeChain* lastVarScope = nullptr;
    ScopeChain* typeScope = nullptr;
    ScopeChain* lastTypeScope = nullptr;
    ScopeChain* memberFuncs = nullptr;
    uint32_t inherited = 0;
    uint32_t inherited2 = 0;
    uint32_t oneWord = 1;
    int16_t depth = 1;
    PgmObjectHandle memberFuncBlock;
};
#endif
