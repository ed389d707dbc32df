// Intermediate-language information: the alias-analysis objects that stand
// for storage, the numbered type records, and their definition records.
#ifndef GEN_ILINFO_HPP
#define GEN_ILINFO_HPP

#include "../base/festore.hpp"

#include <cstdint>

class Type;
class VarName;

class ILInfo : public FeObject {
public:
    ILInfo() {}
    virtual ~ILInfo() {}
    bool Emitted() const { return status & 1; }
    void SetEmitted() { status |= 1; }

    int32_t number = 0;
    uint32_t status = 0;

    // Numbers of objects and of types; pre-incremented, never reset.
    static int32_t nextSym;
    static int32_t nextSymT;
};

class ILAddrInfo;

class ILObject : public ILInfo {
public:
    explicit ILObject(VarName* v);
    ILObject(Type* t, int32_t isConst, int32_t isVolatile);
    // A sub-object found for an address, named after its owners.
    explicit ILObject(const ILAddrInfo& ai);
    // Destroys the rest of the chain of sub-objects and an owned name.
    ~ILObject() override;
    ILObject(const ILObject&) = delete;
    ILObject& operator=(const ILObject&) = delete;
    // 1 when the alias ranges of the two objects overlap.
    int32_t Overlap(const ILObject& other) const;
    void SetOwner_AddressTaken();
    // Takes a copy of the text as the object's name.
    void SetName(const char* text);

    const char* name = nullptr;
    VarName* var = nullptr;
    Type* type = nullptr;
    ILObject* fe_owner = nullptr;
    ILObject* wc_owner = nullptr;
    ILObject* next = nullptr;
    int32_t offset = 0;
    int32_t subOffset = 0;
    int32_t aliasOffset = 0;
    uint8_t referenced = 0;
    uint8_t isConst = 0;
    uint8_t isVolatile = 0;
    uint8_t sharedUnit = 0;
    uint8_t addressTaken = 0;
    uint8_t declFlag = 0;
    int32_t size = 0;
    int32_t aliasSet = 0;

private:
    char* ownedName = nullptr;
};

// The address an expression forms: the storage's type and owners, and the
// piece's place in them. Held by the node through a counted handle.
class ILAddrInfo : public ILInfo {
public:
    ILAddrInfo() {}
    ILAddrInfo(Type* t, int32_t isConst, int32_t isVolatile);
    // The address of a variable; the variable gets its object.
    explicit ILAddrInfo(VarName* v);
    // The alias object of this address in its owner's chain, made when new.
    ILObject* FindILObject();
    // That object's number, given on first use.
    long ILObjNumber();

    int32_t useCount = 0;
    uint32_t unused = 0;
    Type* type = nullptr;
    VarName* var = nullptr;
    ILObject* fe_owner = nullptr;
    ILObject* wc_owner = nullptr;
    ILObject* current = nullptr;
    ILObject* outer = nullptr;
    int32_t offset = 0;
    int32_t subOffset = 0;
    int32_t passWords[2] = {};
    uint8_t isConst = 0;
    uint8_t isVolatile = 0;
    int32_t size = 0;
};

class ILType : public ILInfo {
public:
    explicit ILType(Type* t);
    void SetwcType();

    uint8_t wcType = 0;
    Type* type = nullptr;
};

// The representation of a type, through any qualification, and whether
// a qualification makes it const or volatile.
Type* ILRepresentation(Type* t);
bool ILIsConst(Type* t);
bool ILIsVolatile(Type* t);
// The objects and type record a type or a variable holds die with it.
// Deletes the access records a type owns and clears them.
void ReleaseAccessRecords(Type* t);
void ReleaseILInfo(Type* t);
void ReleaseILInfo(VarName* v);
// At the end of an expression: the header records nothing will write.
void ReleaseExpressionIcode();
// The object for storage reached through a pointer to t with that access,
// made once per access kind and its definition record written.
ILObject* ILIndType(Type* t, int32_t isConst, int32_t isVolatile);
int32_t ILTypeNumber(Type* t);
uint8_t ILDataType(Type* t);
// Memory-class code of a variable.
int32_t wcMem(VarName* v);
// Writes an object's definition record to header list 4, once.
void GenILDB(ILObject* ildb);
// The symbol records of a variable or function: to header list 4, or with
// a zero selector straight to the header stream.
void GenILD(VarName* var, int toList);
// A type's definition record, once; without noPromotion a promotable type
// is described by its promoted type.
void GenSYMT(Type* type, uint8_t noPromotion);
// Linkage code of a function type.
int32_t ILLinkage(Type* t);
// The global label of an initialisation function: its record, the label
// instruction and its number.
long EmitGlobalLabelForInitialization(class FuncName* function);
// The function whose body holds the scope, through nested blocks; none at
// file or class scope.
class FuncName* ILScopeFunction(class PgmObject* scope);
// Pairs bit-field members of one storage unit (when optimising).
void genILDBNamespaces(ILObject* first);

#endif
