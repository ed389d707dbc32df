// The type tree of the front end: the root, the types built on another
// type and the types that stand alone. Types are never copied; users hold
// plain pointers, and equal derived types are shared.
#ifndef CXXTYPE_HPP
#define CXXTYPE_HPP

#include "base/festore.hpp"
#include "cxxexpr.hpp"
#include "cxxobj.hpp"

#include <cstdint>

struct HashEntry;
struct NameTableEntry;
class BuildString;
class TypeName;
class ClassType;
class ScopeChain;
class FuncName;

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
    // Deletes every type built on this one, recursively.
    virtual ~Type();
    // Deletes the types built on this one and its generation records.
    void ReleaseDerivedTypes();
    // Printing: appends to the left and right builders.
    virtual void DoPrint(BuildString& left, BuildString& right, PgmObject* scope) = 0;
    // The mangled text; the non-local text is built at the same time.
    virtual const char* Mangle() = 0;
    virtual void DoMap();
    // Conversions through this type's own rules: the rank of converting the
    // handle's expression (mode 4096: rank only); the root knows none.
    virtual int ConvertFrom(short, eExprHandle&, Type*, TypeName*, uint8_t, FuncName*&, int&,
                            uint8_t&)
    {
        return 0;
    }
    virtual int ConvertTo(short, eExprHandle&, TypeName*, uint8_t, int&, FuncName*&)
    {
        return 0;
    }
    virtual PgmObject* Scope() const { return nullptr; }
    virtual void Scope(PgmObject*);
    virtual bool HasSubType() const { return false; }
    virtual NameTableEntry* Name() const { return nullptr; }
    virtual Type* Representation() { return this; }
    virtual char Format() const;
    // Constant folding to this type's width and signedness.
    virtual long ConvertLong(long value) const { return value; }
    virtual long double ConvertLongDouble(long double value) const { return value; }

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
    bool IsPtrOrRef() const { return kind & (T_PtrType | T_RefType); }
    bool IsRef() const { return (kind & 0xFFF00000) == T_RefType; }
    bool IsFunc() const { return kind & (T_FuncType | T_OverloadedFunc); }
    bool IsLongDouble() const { return kind & 0x4000; }
    bool IsIntegral() const { return kind & 0x60000F00; }
    bool IsArithmetic() const { return kind & 0x60027F00; }
    bool IsScalar() const { return kind & 0x68027F00; }
    bool IsCharFamily() const { return (kind & 0x700) == 0x100; }
    bool IsWcharT() const { return (kind & 0x700) == 0x500; }
    bool IsSignedIntegral() const;
    bool IsUnsignedIntegral() const;
    bool IsPromotable() const;
    Type* Unqualify();
    // The size, laying the type out first when needed.
    int32_t Size()
    {
        if (!IsMapped())
            DoMap();
        return size;
    }

    const char* printedText = nullptr;
    const char* mangledText = nullptr;
    const char* nonLocalMangledText = nullptr;
    // Set for a type that outlives the expressions: a base type, a type
    // derived from one, a structure of the whole session.
    uint8_t outlives = 0;
    void* ilType = nullptr;
    void* accessRecords[4] = {};
    int32_t size = 0;
    int32_t alignment = 0;
    uint32_t kind = 0;
    Type* derivedTypes = nullptr;
};

class TypeWithSubType : public Type {
public:
    // Unlinks itself from its subtype's list.
    ~TypeWithSubType() override;
    bool HasSubType() const override { return true; }
    // Links into the subtype's derived list: reusable entries first, a new
    // entry at the boundary.
    void Attach(Type* sub, TypeName* tn);
    void ChangeSubType(Type* newType, TypeName* tn);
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
    char Format() const override { return letter; }
    long ConvertLong(long value) const override;
    long double ConvertLongDouble(long double value) const override;
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
    char letter = 'i';
    uint8_t signToken = 0;   // 59 signed, 60 unsigned, 0 none
    BaseType* nextBase = nullptr;
};

class PtrType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
};

class eExpr;
class ArrayType : public PtrType {
public:
    ~ArrayType() override;
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    int32_t dimension = -1;
    eExpr* bound = nullptr;          // one use held while set
    ClassType* copyRegion = nullptr;
    // A structure type of the array's size (arrays of known count only).
    ClassType* GetCopyRegion();
};

class RefType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
    int ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                    uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous) override;
    void DoPrintSubType(BuildString& l, BuildString& r, PgmObject* scope);
};

class QualType : public TypeWithSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    long ConvertLong(long value) const override;
    long double ConvertLongDouble(long double value) const override;
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
    int ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                    uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous) override;
};

// Pointer to member: the value is a small structure whose form the class
// chooses (data member with or without virtual bases; member function of a
// class without bases, with bases, with virtual bases).
enum MemPtrForm : uint8_t {
    MP_Simple = 1,
    MP_VirtualData,
    MP_Func1,
    MP_Func2,
    MP_Func3
};

class MemPtrType : public TypeWithSubType {
public:
    ~MemPtrType() override;
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    Type* Representation() override;
    // Member pointers convert along the class hierarchy, from the null
    // pointer constant and from a member function's name.
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
    bool IsFuncMember() const { return form >= MP_Func1; }
    // The members of the null value, in the structure's order ("__mdisp",
    // "__pdisp"; or "__faddr", "__fdisp", "__tdisp", "__pdisp").
    int MemberCount() const { return IsFuncMember() ? 4 : 2; }
    void NullValue(int32_t* members) const;
    // The null test: "__mdisp" (data) or "__fdisp" (functions) is -1.
    bool IsNull(const int32_t* members) const { return members[IsFuncMember() ? 1 : 0] == -1; }
    // The null value of this type in place of the null pointer constant in
    // `expr`.
    void ConvertFromZeroExpr(eExprHandle& expr, PgmObject* owner, long file, long line);
    // `==` (isEqual 1, connective 138) or `!=` (0, 139) of two values of
    // this type, in `result`.
    void CreateEqualityExpr(uint8_t isEqual, int connective, eExprHandle& left,
                            eExprHandle& right, eExprHandle& result, PgmObject* owner, long file,
                            long line);
    // Converts the member-pointer value in `expr` between `first` and its
    // base `second`: to a member of `first` with isAdd, else to one of
    // `second`. Unchanged when `second` is not a base of `first`.
    void ConvertMemPtr(eExprHandle& expr, ClassType* first, ClassType* second, uint8_t isAdd);
    // The value of &Class::member in place of the address-of node in
    // `result`; `operand` is the identifier naming the member.
    void ConvertFromAddressExpr(eExprHandle& operand, eExprHandle& result, PgmObject* owner,
                                long file, long line);
    // The selection of the member from the object at `objectAddress`
    // through the member pointer, put in `result`.
    void CreateMemberExpr(eExprHandle& result, eExpr* objectAddress, eExprHandle& memPtr,
                          PgmObject* owner, long file, long line);
    // The object address a member function named by the value in `memPtr`
    // expects, from the object pointer `self` (function members only).
    eExpr* NewThisExpr(eExpr* self, eExpr* memPtr);
    // The call through the member-function pointer in `memPtr` on the
    // object `self` points to, in `result`; with `alwaysVirtual` the value
    // may name a virtual function, called through the object's table.
    void ExtractMemPtrFunc(eExprHandle& self, eExprHandle& memPtr, class ExprList& args,
                           eExprHandle& result, uint8_t alwaysVirtual);
    ClassType* ofClass = nullptr;
    TypeName* classTypeName = nullptr;
    ClassType* representation = nullptr;
    uint8_t nullCheck = 1;
    MemPtrForm form = MP_Simple;
    MemPtrType* nextOfClass = nullptr;   // the class's list of member pointers
};

struct Token;

// A parameter entry of a function type.
struct ArgType : FeObject {
    virtual ~ArgType() {}
    // The default argument: its expression, saved tokens, the scope it is
    // parsed in and that scope's scope, and its text; none for a plain entry.
    virtual eExpr* Init() const { return nullptr; }
    virtual Token* InitTokens() const { return nullptr; }
    virtual PgmObject* InitParseScope() const { return nullptr; }
    virtual PgmObject* InitParseScopeScope() const { return nullptr; }
    virtual const char* InitText() const { return nullptr; }
    bool HasDefault() const { return Init() || InitTokens(); }
    ArgType* next = nullptr;
    Type* qualifier = nullptr;
    TypeName* specifierName = nullptr;
    Type* type = nullptr;
    TypeName* typeName = nullptr;
    int16_t number = 0;
    int32_t position = 0;
};

struct ArgTypeWithInit : ArgType {
    ArgTypeWithInit();
    // Copies the five fields of an entry, its link included.
    explicit ArgTypeWithInit(const ArgType& from);
    ~ArgTypeWithInit() override;
    eExpr* Init() const override { return init.get(); }
    Token* InitTokens() const override { return tokens; }
    PgmObject* InitParseScope() const override { return parseScope; }
    PgmObject* InitParseScopeScope() const override { return parseScopeScope; }
    const char* InitText() const override { return text; }
    eExprHandle init;
    Token* tokens = nullptr;
    PgmObject* parseScope = nullptr;
    PgmObject* parseScopeScope = nullptr;
    const char* text = nullptr;
};

// Drops the default-argument trees parsed with the name table (one
// expression's): they go when that expression ends.
void ReleaseDefaultArguments(HashEntry** names);

enum : uint32_t { FT_MemberFunc = 0x4, FF_Const = 0x8, FF_Volatile = 0x10, FF_HiddenClassReturn = 0x20 };

class FuncType : public TypeWithSubType {
public:
    ~FuncType() override;
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    PgmObject* Scope() const override { return scope; }
    void Scope(PgmObject* s) override { scope = s; }
    static const char* PrintArgs(FuncType* f, const char* prefix, PgmObject* scope);
    void AddArg(Type* type, TypeName* typeName = nullptr);
    void AddArg(ArgType* arg);
    // Ends the parameter list with an ellipsis.
    void SetEllipsis();
    void SetReturnType(Type* result, TypeName* typeName);
    Type* ReturnType() const { return subtype; }
    // Merges the default arguments of a declaration into the function's type.
    void MergeInitializers(class VarName* function, long file, long line, uint8_t flag);
    void ImplClassReturn();
    void SetGenReturnType();
    ArgType* args = nullptr;
    Type* genReturnType = nullptr;
    PgmObject* scope = nullptr;
    CompoundStatement* block = nullptr;
    // The list of exceptions the function may throw (one use held), or null.
    class ExceptionSpec* exceptionSpec = nullptr;
    int32_t argCount = 0;
    int32_t requiredCount = 0;
    int32_t maxCount = 0;        // -1 after an ellipsis
    int32_t hiddenCount = 0;
    uint8_t ellipsis = 0;
    uint32_t funcFlags = 0;
    uint8_t linkage = 0;
};

class OverloadedFuncType : public TypeWithNoSubType {
public:
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    // The variant whose type the target asks for.
    int ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                    uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous) override;
    void DoMap() override { kind |= T_Mapped; }
};

// Class flags.
enum : uint32_t {
    CF_Defined = 0x1,
    CF_BodyBeingRead = 0x2,
    CF_LocalToBlock = 0x4,
    CF_AnonUnion = 0x8,
    CF_Constructed = 0x10,
    CF_Reported = 0x20,
    CF_TemplateMember = 0x40,
    CF_CompilerGenerated = 0x100,
    CF_Unnameable = 0x200,
    CF_OwnVfptr = 0x400,
    CF_OwnVbptr = 0x800,
    CF_NeedsMemberwiseAssign = 0x4000,
    CF_NeedsCopy = 0x8000,
    CF_HasConstructors = 0x10000,
    CF_DefaultCtor = 0x20000,
    CF_OneDefaultCtor = 0x40000,
    CF_HasDestructor = 0x80000,
    CF_CopyCtor = 0x100000,
    CF_GeneratedCopyCtor = 0x200000,
    CF_AssignOp = 0x400000,
    CF_ImplicitAssignOp = 0x800000,
    CF_HasVfptr = 0x1000000,
    CF_NeedsConsTables = 0x2000000,
    CF_HasMI = 0x40000000
};

class BaseClass;

// A friend a class declared (a function, or a class with its name), and the
// class that granted it when propagated to a base.
struct FriendSpec : FeObject {
    FriendSpec* next = nullptr;
    class VarName* function = nullptr;
    Type* cls = nullptr;
    TypeName* className = nullptr;
    ClassType* grantor = nullptr;
};

// A set of base records, each class at most once, in insertion order.
class BaseClassSet {
public:
    ~BaseClassSet() { Clear(); }
    BaseClass* Union(const BaseClass* y);
    void Union(const BaseClassSet& other);
    BaseClass* Push(const BaseClass* y);
    void Difference(const ClassType* cls);
    BaseClass* Find(const ClassType* cls) const;
    int Length() const;
    bool operator==(const BaseClassSet& other) const;
    bool Empty() const { return head == nullptr; }
    void Clear();
    BaseClass* head = nullptr;
};

// A base of a class: the hidden member of its subobject ("__base" or
// "__vbase"), for a virtual base the hidden pointer member ("__vbp").
class BaseClass : public FeObject {
public:
    BaseClass() {}
    // Copies the record with new member names; links and marks 0x4, 0x8 clear.
    explicit BaseClass(const BaseClass& other);
    ~BaseClass();
    bool IsVirtual() const { return flags & 0x1; }
    BaseClass* next = nullptr;
    BaseClass* prev = nullptr;
    class MemberName* varName = nullptr;
    class MemberName* ptrName = nullptr;
    Type* qualifier = nullptr;
    ClassType* base = nullptr;
    uint32_t word = 0;
    int32_t line = 0;
    uint16_t fileNumber = 0;
    uint16_t number = 0;
    uint32_t flags = 0;
    uint8_t access = 0;
    uint8_t ownsNames = 0;   // copies own their member names
};
BaseClass* Dup(const BaseClass* list);

struct TemplateArg;
// Records of the template machinery that class templates only keep.
struct ClassTemplateFunc : FeObject {
    ClassTemplateFunc* next = nullptr;
};
struct StackedTemplateClass : FeObject {
    StackedTemplateClass* next = nullptr;
    ClassType* instance = nullptr;
};

class ClassType : public TypeWithNoSubType, public PgmObject {
public:
    using TypeWithNoSubType::operator new;
    using TypeWithNoSubType::operator delete;
    ClassType() : ClassType(64, nullptr, nullptr) {}
    ClassType(uint8_t key, NameTableEntry* name, PgmObject* enclosing);
    ~ClassType() override;
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    PgmObject* Scope() const override { return container; }
    void Scope(PgmObject* s) override { container = s; }
    NameTableEntry* Name() const override { return name; }
    bool IsClassObject() const override { return true; }
    ClassType* TheClass() override { return this; }
    void Destroy() override {}
    // Conversions to the class: a copy, a converting constructor or the
    // base part of a derived object.
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
    int ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                    uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous) override;
    // Conversion of an object of the class by one of its conversion
    // functions (the object's qualifiers in the flags): C_USER_CONV,
    // C_WEAK_USER_CONV or no match; innerRank receives the rank of the
    // chosen function's result. Out arguments may be null.
    int ConvertFromQualified(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                             uint8_t doIt, int* errNo, uint8_t* ambiguous, FuncName** convFunc,
                             int* innerRank);
    bool IsLocal() const { return classFlags & CF_LocalToBlock; }
    bool IsDefined() const { return classFlags & CF_Defined; }
    bool HasMI() const { return classFlags & CF_HasMI; }
    bool IsAbstract() const { return flagBytes[0] & 0x1; }
    const char* NameText() const;
    // Nesting levels of classes from the outermost in (this one last).
    int Levels() const;
    // Empties the class at the end of an expression.
    void DestroyMembers();
    bool holdsNoMembers() const;
    // The use count a class keeps for its life: no counted handle ever
    // deletes it while its type name lives.
    static constexpr int32_t kFixedUses = 99999;
    // Ends the class with its own type name. Counted handles of nodes that
    // outlive the expression may still hold it as a scope: it is then
    // emptied at once (members, tables, the types built on it, its names)
    // and its storage goes with the last of those handles.
    void EndWithTypeName();
    // A class definition's inherited names: before its body every member
    // and member type of the direct bases becomes an inherited link of the
    // class (one link per name, its ambiguity witness set when the name
    // reaches more than one member); after the body the own functions are
    // checked against the virtual functions they hide.
    void MergeChainsBefore();
    void MergeChainsAfter();
    // Enters one link of a base's scope into this class; answers the
    // class's link of the name, or null when the member is not inherited.
    ScopeChain* ImportOneName(BaseClass* base, ScopeChain* link, uint8_t isType);
    // Template parts: a plain class has none (the getters answer none, the
    // setters and the connection of parameters are internal errors).
    virtual Token* TokenList() const { return nullptr; }
    virtual void TokenList(Token* tokens);
    virtual Token* HdrTokenList() const { return nullptr; }
    virtual void HdrTokenList(Token* tokens);
    virtual TemplateArg* TemplateArgs() const { return nullptr; }
    virtual void TemplateArgs(TemplateArg* args);
    virtual ClassType* ControllingClass() const { return nullptr; }
    virtual void ControllingClass(ClassType* cls);
    virtual ClassTemplateFunc* TemplateFuncs() const { return nullptr; }
    virtual void TemplateFuncs(ClassTemplateFunc* funcs);
    virtual StackedTemplateClass* PrevTemplateClass() const { return nullptr; }
    virtual void PrevTemplateClass(StackedTemplateClass* prev);
    virtual uint8_t TemplateForm() const { return 0; }
    virtual void TemplateForm(uint8_t form);
    virtual void DisconnectTemplateArgs();
    virtual void ConnectTemplateArgs();
    virtual int TemplateArgsConnected() const { return 0; }
    bool IsTemplateControllingClass() const { return key == 96; }
    bool IsTemplateClass() const { return ControllingClass() != nullptr; }
    bool IsCompilerGenerated() const { return classFlags & CF_CompilerGenerated; }
    int DefineClass(PgmObject*) { return 0; }
    void AssertAssignOp(uint8_t own);
    // Whether objects of the class may be passed and returned as plain
    // bytes, with no copy constructor or destructor to call.
    bool MayPassByValue();
    // Builds the implicit copy assignment's body: copies *source into
    // *target (both pointer expressions); the virtual bases only for a
    // complete object. Answers an unchecked comma chain yielding *target.
    eExpr* DefaultCopyAssignBody(eExpr* target, eExpr* source, uint8_t mostDerived);
    // Completes a class whose base list is filled: lays the bases out,
    // merges their virtual bases, inherits their property flags and finds
    // the ambiguous bases.
    void ProcessBases();
    void FindAmbigBases();
    bool FindAmbigBase(BaseClass* list, BaseClass* direct);
    bool FindAmbigInVBase(BaseClass* list, BaseClass* virtualBase);
    bool IsBaseOfDirectBase(Type* base, BaseClass* list);
    bool IsBaseOfVBase(Type* base, BaseClass* list);
    bool IsObjectModelClass() const { return flagBytes[2] & 0x4; }
    BaseClass* LastBase() const;

    NameTableEntry* name = nullptr;
    NameTableEntry* ctorName = nullptr;
    TypeName* typeName = nullptr;
    // An unnamed class with a single object (an anonymous union): the name
    // the object is declared under.
    NameTableEntry* objectName = nullptr;
    PgmObject* enclosingNonClassScope = nullptr;
    uint8_t key = 64;          // token of the class key: class, struct, union, template
    uint32_t classFlags = 0;
    uint8_t flagBytes[3] = {};
    uint8_t isTemplateArg = 0; // stands for a template type argument
    uint8_t hasTemplateArgs = 0;
    uint8_t importing = 0;     // its body is being imported
    struct ScopeRecord* debugScope = nullptr;
    int32_t declLine = 0;
    int32_t declFile = 0;
    uint8_t defined = 0;            // read by template-include bookkeeping
    uint8_t dependencyRecorded = 0;
    BaseClass* bases = nullptr;
    BaseClassSet vBases;
    BaseClassSet ambigBases;
    BaseClass* firstMappedBase = nullptr;
    class MemberName* selfptr = nullptr;
    class VarName* vfptr = nullptr;
    ScopeChain* typeScope = nullptr;
    ScopeChain* lastTypeScope = nullptr;
    ScopeChain* varScope = nullptr;
    ScopeChain* lastVarScope = nullptr;
    ScopeChain* ctorEntry = nullptr;
    ScopeChain* dtorEntry = nullptr;
    MemPtrType* memPtrTypes = nullptr;
    // Layout input: packing value (0: 4), explicit alignment value and
    // bit-field unit size in bytes (0: none). The property byte is
    // flagBytes[1] (CP_*), the second flag byte flagBytes[0] (CL_*).
    int16_t packing = 0;
    int16_t explicitAlign = 0;
    int16_t bitUnit = 0;
    // Layout results: the size and alignment without the virtual bases, and
    // the links of the copy-region members ("__copy"), newest first.
    int32_t baseSize = 0;
    uint32_t baseAlign = 0;
    ScopeChain* copyRegions = nullptr;
    // Construction tables of the class, and the most over it and its bases.
    uint32_t qtyVirtualVftables = 0;
    uint32_t maxVirtualVftables = 0;
    // The virtual functions declared in the class so far (each takes the
    // next number as its declaration order).
    int32_t virtualFuncCount = 0;
    // The class of one table entry ("__vftyp") in the global scope, or null.
    static Type* VftEntry();
    // Virtual-function tables while the class is laid out.
    void MakeOwnVftable();
    void NewFn(FuncName* f);
    void OverrideVftables(FuncName* f, uint32_t slot, ClassType* declaring);
    void MergeFirstVftables(ClassType* base);
    void MergeOtherVftables(ClassType* base);
    void MergeConsTables(BaseClass* base);
    void MergeConsTables(class Vftable* table, uint32_t index);
    void NumberConsTables();
    void MakeVftableNames();
    // The first of the class's own virtual functions that is neither pure
    // nor inline, by ordering value; null when there is none.
    class FuncName* FirstNonInline();
    // Debug records: a member-attribute and data-member pair for the table
    // pointer of every table the class has besides its first; the class
    // header and the end of the class as instructions on stream 0.
    void GenAllVirtualTablesPointers();
    void GenDbgSymbol();
    // Whether `base` is a base of this class.
    bool operator>(ClassType* base);
    // Virtual-function tables: the primary one (one reference), the list of
    // all, the construction tables; made by class layout.
    class Vftable* primaryVftable = nullptr;
    class VftableList* vftables = nullptr;
    class VftableTable* consTables = nullptr;
    void ReleaseVftables(bool all);
    FriendSpec* friends = nullptr;
    FriendSpec* inheritedFriends = nullptr;
    // Access declarations of the class body: a member of a base made
    // accessible with the access of its declaration, newest first.
    struct AccessAdjustment : FeObject {
        AccessAdjustment* next = nullptr;
        class VarName* member = nullptr;
        uint8_t access = 0;
    };
    AccessAdjustment* accessAdjustments = nullptr;
    // Friends and members in declaration order, kept only while the
    // ordered-member option is on.
    struct MemberType* orderedMembers = nullptr;
    void Befriend(Type* cls, TypeName* name);
    void Befriend(class VarName* function);
    // Hands a grant down to the bases (and the virtual bases when asked).
    void BefriendBases(ClassType* grantor, const FriendSpec* record, bool withVirtual);
    // Reports each pure virtual function (message 3339).
    void ListPureVirtualFuncs();

private:
    // What the class owns besides its storage; its members too unless told
    // they are gone.
    void releaseContents(bool members = true);
    // Set as the class ends right after its members were released.
    bool membersReleased = false;
};

// A class template: the controlling class of its instances.
class TemplateType : public ClassType {
public:
    TemplateType(uint8_t key, NameTableEntry* name, PgmObject* enclosing);
    ~TemplateType() override;
    Token* TokenList() const override { return tokens; }
    void TokenList(Token* t) override { tokens = t; }
    Token* HdrTokenList() const override { return hdrTokens; }
    void HdrTokenList(Token* t) override { hdrTokens = t; }
    TemplateArg* TemplateArgs() const override { return formals; }
    void TemplateArgs(TemplateArg* a) override { formals = a; }
    ClassTemplateFunc* TemplateFuncs() const override { return funcs; }
    void TemplateFuncs(ClassTemplateFunc* f) override { funcs = f; }
    StackedTemplateClass* PrevTemplateClass() const override { return prev; }
    void PrevTemplateClass(StackedTemplateClass* p) override { prev = p; }
    uint8_t TemplateForm() const override { return form; }
    void TemplateForm(uint8_t f) override { form = f; }
    // The formal parameters leave the name chains when the last
    // connection goes and enter them again with the first.
    void DisconnectTemplateArgs() override;
    void ConnectTemplateArgs() override;
    int TemplateArgsConnected() const override { return connectCount > 0; }

    Token* tokens = nullptr;
    Token* hdrTokens = nullptr;
    TemplateArg* formals = nullptr;
    ClassTemplateFunc* funcs = nullptr;
    StackedTemplateClass* prev = nullptr;
    uint8_t form = 0;
    int32_t connectCount = 1;
};

// An instance of a class template, with its actual arguments.
class TemplateClassType : public ClassType {
public:
    TemplateClassType(uint8_t key, NameTableEntry* name, PgmObject* templateScope);
    ~TemplateClassType() override;
    TemplateArg* TemplateArgs() const override { return args; }
    void TemplateArgs(TemplateArg* a) override { args = a; }
    ClassType* ControllingClass() const override { return controlling; }
    void ControllingClass(ClassType* c) override { controlling = c; }

    TemplateArg* args = nullptr;
    ClassType* controlling = nullptr;
};

// The type of the instance matching a type declared inside a class
// template (against another type), or none.
TypeName* ResolveTemplateMemberType(Type* unresolved, Type* other);
// A compiler-made class standing for a template type parameter.
bool IsParameterPlaceholder(Type* t);
// Binds the parameter a placeholder class stands for and puts `other` in
// the slot.
void BindPlaceholderClass(Type*& slot, Type* other, TypeName* otherName);
// Whether a type no longer names an unbound template type parameter;
// given a slot, resolved parts are put in place.
int CheckTypeResolved(Type** slot, Type* type, TypeName* typeName);
// Two template argument lists match pair by pair (binding parameters one
// side names).
int MatchTemplateArgList(TemplateArg* a, TemplateArg* b);
class ConstVarName;
void BindNonTypeArg(ConstVarName* formal, TemplateArg* arg);
// Among the template's instances marked for it (bit 0 of the third flag
// byte), the one whose argument texts fit the instance's ("*" fits any):
// none fitting answers the template, several answer none.
ClassType* MatchTemplateAlign(ClassType* instance, ClassType* templ);
// Binds the controlling template's formal parameters to the instance's
// arguments, remembering the instance; Restore goes back to the one before.
void InstantiateClassTemplateArgs(ClassType* instance);
void RestoreClassTemplateArgs(ClassType* instance);

// Property byte (flagBytes[1]) and second flag byte (flagBytes[0]).
enum : uint8_t { CP_WideZeroBits = 0x1, CP_ExplicitAlign = 0x2, CP_SharedVbptr = 0x4 };
enum : uint8_t { CL_Empty = 0x8, CL_OneCopyRegion = 0x10, CL_InheritedNoLayout = 0x40 };
// Third flag byte (flagBytes[2]): MayPassByValue's kept answer, 0 not yet
// known, 1 no, 2 yes.
enum : uint8_t { CT_PassByValueShift = 3, CT_PassByValue = 0x18 };

struct EnumeratorNode : FeObject {
    EnumeratorNode* next = nullptr;
    class EnumeratorType* enumerator = nullptr;
};

enum : uint8_t { EF_EnumDefined = 1, EF_EnumUnnamed = 2, EF_EnumDebugDone = 4 };

class EnumType : public TypeWithNoSubType {
public:
    EnumType() { kind = T_EnumType; }
    ~EnumType() override;
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    void DoMap() override;
    PgmObject* Scope() const override { return container; }
    void Scope(PgmObject* s) override { container = s; }
    NameTableEntry* Name() const override { return name; }
    char Format() const override { return letter; }
    long ConvertLong(long value) const override;
    long double ConvertLongDouble(long double value) const override;
    int ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt, int& errNo,
                  FuncName*& convFunc) override;
    NameTableEntry* name = nullptr;
    PgmObject* container = nullptr;
    EnumeratorNode* enumerators = nullptr;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint16_t fileNumber = 0;
    uint8_t flags = 0;
    char letter = 'i';
    uint8_t unnamed = 0;
    uint16_t enumeratorCount = 0;
    // The enumeration's debug record as an instruction on stream 0.
    void GenDbgSymbol();
};

class EnumeratorType : public TypeWithNoSubType {
public:
    EnumeratorType() { kind = T_Enumerator; }
    void DoPrint(BuildString& l, BuildString& r, PgmObject* scope) override;
    const char* Mangle() override;
    // Takes the enumeration's layout and size letter.
    void DoMap() override;
    NameTableEntry* Name() const override { return name; }
    EnumType* enumeration = nullptr;
    NameTableEntry* name = nullptr;
    TypeName* container = nullptr;
    char letter = 'i';
    int32_t value = 0;
    // The enumerator's debug record as an instruction on stream 0.
    void GenDbgSymbol();
};

// Factories; pointer, reference, qualified and member-pointer types are
// shared through their subtype's list, arrays and functions never.
BaseType* CreateBaseType(char letter, uint8_t signToken);
BaseType* CreateBaseType(uint8_t baseToken, uint8_t modifierToken, uint8_t signToken);
BaseType* CreateBaseTypeForToken(uint8_t token);
PtrType* CreatePtrType(Type* sub, TypeName* typeName = nullptr, bool seg16 = false);
ArrayType* CreateArrayType(Type* element, int32_t dimension, TypeName* typeName = nullptr);
RefType* CreateRefType(Type* sub, TypeName* typeName = nullptr);
QualType* CreateQualType(Type* sub, uint32_t qualifiers, TypeName* typeName = nullptr);
MemPtrType* CreateMemPtrType(Type* member, TypeName* memberName, Type* cls, TypeName* className);
inline MemPtrType* CreateMemPtrType(Type* member, ClassType* ofClass, TypeName* typeName = nullptr)
{
    return CreateMemPtrType(member, typeName, static_cast<Type*>(ofClass), nullptr);
}
FuncType* CreateFuncType(Type* result, TypeName* typeName = nullptr);
// Drops the use a function type holds of its list of exceptions it may throw.
void ReleaseExceptionSpec(class ExceptionSpec* spec);
OverloadedFuncType* TheOverloadedFuncType();
inline OverloadedFuncType* CreateOverloadedFuncType() { return TheOverloadedFuncType(); }
void DestroyBaseTypes();
// The two structures that hold member-pointer values ("__pm", "__pmf").
ClassType* DataMemberStructure();
ClassType* FuncMemberStructure();
// Drops both structures (their member types die with the base types).
void ForgetMemberStructures();
// The text a type keeps as its printed or mangled form: from the arena of
// the expressions' type texts, given back when they end, or, for a type
// that outlives them, from the session's.
char* KeptTypeText(const Type* t, const BuildString& b);

// The class behind an operand type (qualifiers and one reference level
// stripped), or null.
ClassType* GetClassType(Type* t);
// The same, where the level removed may be a pointer, an array or a
// reference.
ClassType* GetTheClass(Type* t);
// Qualification of a name declared in scope, printed relative to it.
void NameQualify(NameTableEntry* name, BuildString& b, PgmObject* scope);
// Ranks: 18 the same type, 16 the same representation (the loose flag
// allows base type against enumeration), 0 no match.
int EqualType(Type* a, Type* b, uint8_t loose = 0, TypeName* tn1 = nullptr,
              TypeName* tn2 = nullptr);
// The type two operands meet in, or null.
Type* CommonType(Type* a, Type* b, long file = 0, long line = 0);
Type* ConvertToCommonType(Type* a, Type* b, long file = 0, long line = 0);
int EqualVirtualFunctionType(FuncType* overrider, FuncType* overridden, uint8_t compareParams);

// Base-class search: the record of `base` inside `derived`, with the last
// virtual base on the path and whether another path leads to it.
BaseClass* FindBaseClass(Type* derived, Type* base, long file, long line,
                         ClassType** lastVirtual, uint8_t* ambiguous);
void CalcOffsetToBase(int32_t& vbpOffset, int32_t& offset, Type* bottom, Type* base,
                      uint8_t& found, uint8_t& throughVirtual);
void CalcOffsetToNonvirtualBase(int32_t& offset, Type* cls, Type* base, uint8_t& found);
void CalcOffsetToVirtualBase(int32_t& vbpOffset, int32_t& offset, BaseClass* first, Type* base,
                             uint8_t& found);

// Debug type strings: the front-end type of a type string of the debuggee,
// importing the classes and enumerations it names.
Type* DemangleType(const char* typeString, PgmObject* scope);
ClassType* ImportClass(struct ScopeRecord* classScope);
EnumType* ImportEnum(struct StackItem* enumSymbol);
// Hidden members of bases: the subobject of a base, of a virtual base, and
// the pointer to a virtual base.
class MemberName* NewBaseName(ClassType* base, ClassType* derived);
class MemberName* NewVbaseName(ClassType* base, ClassType* derived);
class MemberName* NewVbpName(ClassType* base, ClassType* derived);
// The hidden virtual-function-table pointer member of a class.
class MemberName* NewVfpName(ClassType* cls);

#endif
