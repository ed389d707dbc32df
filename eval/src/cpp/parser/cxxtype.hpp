// The type tree of the front end: the root, the types built on another
// type and the types that stand alone. Types are never copied; users hold
// plain pointers, and equal derived types are shared.
#ifndef CXXTYPE_HPP
#define CXXTYPE_HPP

#include "base/festore.hpp"
#include "cxxobj.hpp"

#include <cstdint>

struct NameTableEntry;
class BuildString;
class TypeName;
class ClassType;

enum : uint32_t {
    T_Reusable = 0x10,
    T_Const = 0x20,
    T_Volatile = 0x40,
    T_QualFlags = 0x60,
    T_Seg16 = 0x80,
    T_Signed = 0x8000,
    T_Unsigned = 0x10000,
    T_Mapped = 0x80000,
    T_MemPtrType = 0x100000,
    T_Arith = 0x200000,
    T_Void = 0x400000,
    T_QualType = 0x800000,
    T_OverloadedFunc = 0x1000000,
    T_FuncType = 0x2000000,
    T_RefType = 0x4000000,
    T_PtrType = 0x8000000,
    T_Array = 0x10000000,
    T_Enumerator = 0x20000000,
    T_EnumType = 0x40000000,
    T_ClassType = 0x80000000
};

class Type : public FeObject {
public:
    virtual ~Type();
    // Printing: appends to the left and right builders.
    virtual void DoPrint(BuildString& left, BuildString& right, PgmObject* scope) = 0;
    // The mangled text; the non-local text is built at the same time.
    virtual const char* Mangle() = 0;
    virtual void DoMap();
    virtual PgmObject* Scope() const { return nullptr; }
    virtual bool HasSubType() const { return false; }

    static void Print(BuildString& out, Type* type, const char* declarator, PgmObject* scope);
    static const char* Print(Type* type, const char* declarator, PgmObject* scope);
    static const char* Print(Type* type, TypeName* typeName, const char* declarator,
                             PgmObject* scope);

    bool IsBaseType() const { return kind & 0x600000; }
    bool IsArray() const { return (kind & 0x18000000) == 0x18000000; }
    bool IsMemPtrType() const { return kind & T_MemPtrType; }
    bool IsPtrType() const { return kind & T_PtrType; }
    bool IsPtr() const { return (kind & 0xFFF00000) == T_PtrType; }
    bool IsRefType() const { return kind & T_RefType; }
    bool IsFuncType() const { return kind & T_FuncType; }
    bool IsQualType() const { return kind & T_QualType; }
    bool IsEnumType() const { return kind & T_EnumType; }
    bool IsClassType() const { return kind & T_ClassType; }
    bool IsEnumeratorType() const { return kind & T_Enumerator; }
    bool IsMapped() const { return kind & T_Mapped; }

    const char* printedText = nullptr;
    const char* mangledText = nullptr;
    const char* nonLocalMangledText = nullptr;
    void* ilType = nullptr;
    void* accessRecords[4] = {};
    int32_t size = 0;
    int32_t alignment = 0;
    uint32_t kind = 0;
    Type* derivedTypes = nullptr;
};

class TypeWithSubType : public Type {
public:
    bool HasSubType() const override { return true; }
    Type* SubType() const { return subtype; }
    Type* subtype = nullptr;
    TypeName* typeName = nullptr;
    Type* nextDerived = nullptr;
};

class TypeWithNoSubType : public Type {};

class BaseType : public TypeWithNoSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    char letter = 'i';
    uint8_t signToken = 0;   // 59 signed, 60 unsigned, 0 none
    BaseType* nextBase = nullptr;
};

class PtrType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
};

class ArrayType : public PtrType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    int32_t dimension = -1;
};

class RefType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    void DoPrintSubType(BuildString& l, BuildString& r, PgmObject* scope);
};

class QualType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
};

class MemPtrType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    ClassType* ofClass = nullptr;
    TypeName* classTypeName = nullptr;
};

struct ArgType : FeObject {
    Type* type = nullptr;
    TypeName* typeName = nullptr;
    ArgType* next = nullptr;
};

class FuncType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    static const char* PrintArgs(FuncType* f, const char* prefix, PgmObject* scope);
    void AddArg(Type* type, TypeName* typeName = nullptr);
    ArgType* args = nullptr;
    int32_t argCount = 0;
    uint8_t ellipsis = 0;
    uint32_t funcFlags = 0;   // 0x8 const member function, 0x10 volatile
    uint8_t linkage = 1;
};

class OverloadedFuncType : public TypeWithNoSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
};

// Class flags used by the base layer.
enum : uint32_t {
    CF_LocalToBlock = 0x4,
    CF_Unnameable = 0x200
};

class ClassType : public TypeWithNoSubType, public PgmObject {
public:
    using TypeWithNoSubType::operator new;
    using TypeWithNoSubType::operator delete;
    ClassType()
    {
        useCount = 99999;
        kind = T_ClassType;
    }
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    PgmObject* Scope() const override { return container; }
    bool IsClassObject() const override { return true; }
    ClassType* TheClass() override { return this; }
    void Destroy() override {}
    bool IsLocal() const { return classFlags & CF_LocalToBlock; }
    const char* NameText() const;
    // Nesting levels of classes from the outermost in (this one last).
    int Levels() const;

    NameTableEntry* name = nullptr;
    uint8_t key = 64;          // token of the class key: class, struct, union, template
    uint32_t classFlags = 0;
    uint8_t isTemplateArg = 0; // stands for a template type argument
    uint8_t hasTemplateArgs = 0;
    struct ScopeRecord* debugScope = nullptr;
    int32_t declLine = 0;
    int32_t declFile = 0;
    uint8_t defined = 0;
    uint8_t dependencyRecorded = 0;
};

class EnumType : public TypeWithNoSubType {
public:
    EnumType() { kind = T_EnumType; }
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    PgmObject* Scope() const override { return container; }
    NameTableEntry* name = nullptr;
    PgmObject* container = nullptr;
    char letter = 'i';
    uint8_t unnamed = 0;
};

class EnumeratorType : public TypeWithNoSubType {
public:
    EnumeratorType() { kind = T_Enumerator; }
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    EnumType* enumeration = nullptr;
};

// Factories; derived types are shared through their subtype's list.
BaseType* CreateBaseType(char letter, uint8_t signToken);
PtrType* CreatePtrType(Type* sub, TypeName* typeName = nullptr, bool seg16 = false);
ArrayType* CreateArrayType(Type* element, int32_t dimension, TypeName* typeName = nullptr);
RefType* CreateRefType(Type* sub, TypeName* typeName = nullptr);
QualType* CreateQualType(Type* sub, uint32_t qualifiers, TypeName* typeName = nullptr);
MemPtrType* CreateMemPtrType(Type* member, ClassType* ofClass, TypeName* typeName = nullptr);
FuncType* CreateFuncType(Type* result, TypeName* typeName = nullptr);
OverloadedFuncType* TheOverloadedFuncType();
void DestroyBaseTypes();
// The class a pointer or reference leads to, or null.
ClassType* GetTheClass(Type* t);
// Qualification of a name declared in scope, printed relative to it.
void NameQualify(NameTableEntry* name, BuildString& b, PgmObject* scope);
// Equality of two types (18 equal, 0 otherwise).
int EqualType(Type* a, Type* b);

#endif
