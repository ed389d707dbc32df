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

class ILObject : public ILInfo {
public:
    explicit ILObject(VarName* v);
    ILObject(Type* t, int32_t isConst, int32_t isVolatile);
    // 1 when the alias ranges of the two objects overlap.
    int32_t Overlap(const ILObject& other) const;
    void SetOwner_AddressTaken();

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
};

class ILType : public ILInfo {
public:
    explicit ILType(Type* t);
    void SetwcType();

    uint8_t wcType = 0;
    Type* type = nullptr;
};

// The representation of a type, through any qualification.
Type* ILRepresentation(Type* t);
// The object for storage reached through a pointer to t with that access,
// made once per access kind and its definition record written.
ILObject* ILIndType(Type* t, int32_t isConst, int32_t isVolatile);
int32_t ILTypeNumber(Type* t);
uint8_t ILDataType(Type* t);
// Memory-class code of a variable.
int32_t wcMem(VarName* v);
// Writes an object's definition record to header list 4, once.
void GenILDB(ILObject* ildb);

#endif
