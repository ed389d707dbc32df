// Symbols and the declaration links that chain them to their names and
// scopes.
#ifndef CXXSYMB_HPP
#define CXXSYMB_HPP

#include "base/festore.hpp"
#include "base/hashtab.hpp"
#include "cxxhandl.hpp"

#include <cstdint>

struct NameTableEntry;
struct StackItem;
class Type;
class PgmObject;
class ScopeChain;
class XrefInfo;
class ClassType;
class eExpr;
typedef CountedHandle<eExpr> eExprHandle;

// Symbol kind bits. The class bits are set by the constructors and never
// cleared; the others are state.
enum : uint32_t {
    SK_AnonUnionMember = 0x1,
    SK_Generated = 0x2,
    SK_TypeName = 0x4,
    SK_VarName = 0x8,
    SK_Bitfield = 0x10,
    SK_Parameter = 0x20,
    SK_ConstVar = 0x40,
    SK_TemplateCandidate = 0x80,
    SK_FuncName = 0x100,
    SK_NonTypeParam = 0x200,
    SK_ParamPending = 0x400,
    SK_FriendName = 0x800,
    SK_DoNotDestroy = 0x1000,
    SK_Used = 0x2000,
    SK_TypedefAlias = 0x4000,
    SK_Exported = 0x8000,
    SK_TemplateArg = 0x10000,
    SK_SignedTypedef = 0x20000,
    SK_OwnsType = 0x40000,
    SK_Defined = 0x80000,
    SK_Virtual = 0x100000,
    SK_Inline = 0x200000,
    SK_Pure = 0x400000,
    SK_NoQualify = 0x800000,
    SK_SecondaryEntry = 0x1000000,
    SK_AddressTaken = 0x2000000,
    SK_Set = 0x4000000,
    SK_InError = 0x8000000,
    SK_IntegralConst = 0x10000000,
    SK_FloatConst = 0x20000000,
    // A variant the function declarator is working on. Only the checks of a
    // function declaration set and clear it, and those never run for an
    // expression; overload resolution, default-argument merging and the
    // template-include list still test it, so a declaration that does set
    // it is honoured everywhere.
    SK_DeclaratorBusy = 0x80000000u
};

// Storage-class and access tokens kept in variables.
enum : uint8_t { ST_Auto = 63, ST_Extern = 67, ST_Register = 70, ST_Static = 71 };
enum : uint8_t { AC_Private = 90, AC_Protected = 91, AC_Public = 92 };

class Symbol : public FeObject {
public:
    Symbol() {}
    Symbol(NameTableEntry* n, PgmObject* s, uint32_t classBit) : name(n), kind(classBit), scope(s) {}
    virtual ~Symbol() {}
    bool DoNotDestroy() const { return kind & SK_DoNotDestroy; }
    void DoNotDestroy(bool on) { kind = on ? (kind | SK_DoNotDestroy) : (kind & ~SK_DoNotDestroy); }
    bool IsFuncName() const { return kind & SK_FuncName; }
    bool IsParameter() const { return kind & SK_Parameter; }
    bool IsVirtual() const { return kind & SK_Virtual; }
    bool IsSecondaryEntry() const { return (kind & 0x1100100) == 0x1100100; }
    void MakeIsUsed() { kind |= SK_Used; }
    void MakeAddressHasBeenTaken() { kind |= SK_AddressTaken; }

    NameTableEntry* name = nullptr;
    uint32_t kind = 0;
    uint32_t word = 0;
    PgmObject* scope = nullptr;
    Type* type = nullptr;
    class TypeName* writtenThrough = nullptr;
    StackItem* debugItem = nullptr;
    int32_t declLine = 0;
    int32_t declFile = 0;
    int16_t declColumn = 0;
    XrefInfo* xref = nullptr;
    // Access: the token of the access keyword (90 private, 91 protected,
    // 92 public) for symbols of this subsystem; browse output reads the low
    // two bits.
    uint8_t access = 0;
};


class VarName : public Symbol {
public:
    VarName() { kind = SK_VarName; }
    VarName(NameTableEntry* n, PgmObject* s) : Symbol(n, s, SK_VarName) {}
    ~VarName() override;
    const char* Print(int flag, PgmObject* scope);
    const char* PrintType(const char* declarator, PgmObject* scope);
    bool IsConstructorFunc() const { return constructor; }
    virtual int32_t Offset() const { return 0; }
    virtual void Offset(int32_t) {}
    virtual VarName* FirstVariant() { return this; }
    virtual VarName* NextVariant() { return nullptr; }
    virtual bool HasInternalLinkage() const;
    virtual const char* Signature() const;
    // The external name of intermediate code, cut to the name-length option.
    const char* GenSignature() const;
    // Keeps a member function beyond the class body: in the file scope's
    // list of class members, or in the member list of the function body
    // whose block holds the class.
    void SaveMemberInfo(PgmObject* container);
    void SetReallyReferenced(PgmObject* where);
    bool ReallyReferenced() const { return flagByte & 0x20; }
    // Static storage: a debuggee symbol of storage "G" or a declaration
    // the front end made `static`.
    bool HasStaticStorage() const { return storage == 'G' || storageToken == ST_Static; }
    // 1 when the type is incomplete (reported now or before), else 0.
    int CheckTypeDefined();

    uint8_t constructor = 0;
    int32_t bitWidth = -1;
    int32_t bitOffset = -1;
    int32_t offset = 0;            // a member's offset in its class
    char storage = 0;             // storage letter of browse output
    uint8_t storageToken = 0;     // the storage-class keyword (63 auto, 67 extern, 70 register, 71 static), or 0
    uint8_t enumerator = 0;       // an enumeration constant
    uint32_t word1 = 0;
    void* ilObject = nullptr;
    uint8_t defKind = 0;
    uint16_t word16 = 0;
    uint8_t flagByte = 0;
    // The link that owns the symbol was taken away; the last link of the
    // name that still refers to it deletes it.
    uint8_t ownerReleased = 0;
};

class MemberName : public VarName {
public:
    MemberName() {}
    MemberName(NameTableEntry* n, PgmObject* s) : VarName(n, s) {}
    int32_t Offset() const override { return offset; }
    void Offset(int32_t o) override { offset = o; }
};

class BitfieldName : public MemberName {
public:
    BitfieldName(NameTableEntry* n, PgmObject* s) : MemberName(n, s) { kind |= SK_Bitfield; }
    uint32_t layoutWord = 0;
};

class ParameterName : public VarName {
public:
    ParameterName(NameTableEntry* n, PgmObject* s) : VarName(n, s) { kind |= SK_Parameter; }
    int16_t number = 0;
};

class ConstVarName : public VarName {
public:
    ConstVarName(NameTableEntry* n, PgmObject* s);
    ~ConstVarName() override;
    // The expression the constant stands for; a use of the name is
    // replaced by a copy of it. Empty when the value is held below.
    eExprHandle valueExpr;
    union {
        int32_t integral;
        long double floating;
    } value = {};
    int32_t binding = 0;
};

class Label : public Symbol {};

// Functions and static data members: the symbols that may be instances of
// templates.
struct TemplateArg;
struct SymTemplateInfo : FeObject {
    class VarName* matchingInstance = nullptr;
    TemplateArg* args = nullptr;
    uint16_t fileNumber = 0;
};

class TemplateCandidate : public VarName {
public:
    TemplateCandidate(NameTableEntry* n, PgmObject* s) : VarName(n, s)
    {
        kind |= SK_TemplateCandidate;
        signature = n ? n->text : nullptr;
    }
    TemplateCandidate(const TemplateCandidate& o);
    ~TemplateCandidate() override;
    const char* Signature() const override;
    void ResetSignature() { signature = nullptr; }
    void ForceSignature(const char* s) { signature = s; }
    VarName* MatchingInstance() const { return templateInfo ? templateInfo->matchingInstance : nullptr; }
    void MatchingInstance(VarName* v) { info()->matchingInstance = v; }
    uint16_t TemplateFileNum() const { return templateInfo ? templateInfo->fileNumber : 0; }
    void TemplateFileNum(uint16_t f) { info()->fileNumber = f; }
    virtual TemplateCandidate* NewTemplateCandidate() = 0;
    // A duplicate for a new template instance, declared in this one's scope.
    TemplateCandidate* DuplicateTemplateVar();
    void StayOutOfVtableIfFunction();
    mutable const char* signature = nullptr;
    SymTemplateInfo* templateInfo = nullptr;

protected:
    SymTemplateInfo* info();
};

class StaticMember : public TemplateCandidate {
public:
    using TemplateCandidate::TemplateCandidate;
    const char* Signature() const override;
    TemplateCandidate* NewTemplateCandidate() override;
};

class ConstStaticMember : public StaticMember {
public:
    using StaticMember::StaticMember;
    TemplateCandidate* NewTemplateCandidate() override;
    union {
        int32_t integral;
        long double floating;
    } value = {};
    int32_t binding = 0;
};

class FuncType;
class Linkage;
struct RealReference;
struct TypeReference;

// The exception states of a block, sorted by state number.
class ExceptionState : public FeObject {
public:
    struct OneState : FeObject {
        OneState* next = nullptr;
        uint32_t a = 0;
        VarName* var = nullptr;
        class FuncName* func = nullptr;
        uint32_t b = 0, c = 0, d = 0;
        uint16_t s1 = 0, s2 = 0;
        uint16_t state = 0;
    };
    explicit ExceptionState(VarName* excpVar) : excpVar(excpVar) {}
    ~ExceptionState();
    void AddState(uint16_t state, VarName* var, uint32_t a, class FuncName* func, uint32_t c,
                  uint32_t d, uint16_t s1, uint16_t s2);
    void AddState(uint16_t state, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t s1,
                  uint16_t s2);
    // Bytes of the emitted table.
    int32_t ActualSize() const { return 44 + 6 * count; }
    void InstantiateFsmTable() {}
    VarName* excpVar;
    int32_t count = 0;
    uint8_t flag = 0;
    OneState* head = nullptr;
    OneState* tail = nullptr;
    uint32_t word = 0;

private:
    void InsertState(OneState* s);
};

// Marks of a function symbol's first flag byte (funcFlags1).
enum : uint8_t {
    FN_ConversionFunc = 0x1,   // an `operator T()` with its conversion type
    FN_BlockOnly = 0x40        // a file-scope function known only from a block's declaration
};

// Results of matching a declaration against a variant.
enum : int { MV_Same = 0, MV_Different = 1, MV_Conflict = 2, MV_LinkageConflict = 3 };

class FuncName : public TemplateCandidate {
public:
    FuncName(NameTableEntry* n, PgmObject* s) : TemplateCandidate(n, s) { kind |= SK_FuncName; }
    FuncName(const FuncName& o);
    // Deletes the rest of its variant chain.
    ~FuncName() override;
    bool HasInternalLinkage() const override;
    const char* Signature() const override;
    VarName* FirstVariant() override { return this; }
    VarName* NextVariant() override;
    FuncName* FirstMatchingTemplate();
    void ReplaceMatchingTemplate(FuncName* oldTemplate, FuncName* newTemplate);
    // Joins the chain of the link's symbol, before its templates.
    void AddVariant(ScopeChain* link);
    // Takes the place of `old` in the chain; answers `old`, detached.
    Symbol* ReplaceVariant(Symbol* old, ScopeChain* link);
    void AddMatchingTemplate(FuncName* templ);
    int MatchOneVariant(FuncType* type, int linkage, PgmObject* scope, long line, long column,
                        uint8_t checkVirtual, uint8_t typesOnly);
    FuncName* MatchAllVariants(int& result, FuncType* type, int linkage, PgmObject* scope,
                               long line, long column, uint8_t checkVirtual, uint8_t typesOnly);
    virtual bool IsTemplateList() const { return false; }
    virtual bool StayOutOfVtable() const { return false; }
    virtual void StayOutOfVtable(bool) {}
    virtual FuncName* Owner() const { return nullptr; }
    bool InlineCall() const { return false; }
    FuncName* fromTemplate = nullptr;
    RealReference* realReferences = nullptr;
    TypeReference* typeReferences = nullptr;
    uint32_t bufferWord = 0;
    ExceptionState* exceptionState = nullptr;
    FuncName* nextVariant = nullptr;   // the primary function for a secondary entry
    // A file-scope function known only from a declaration inside a block:
    // its next use reports the name once.
    bool PendingReport() const { return funcFlags1 & FN_BlockOnly; }
    void SetPendingReport(bool on)
    {
        funcFlags1 = on ? (funcFlags1 | FN_BlockOnly) : (funcFlags1 & ~FN_BlockOnly);
    }
    uint8_t funcFlags1 = 0;
    uint8_t funcFlags2 = 0x4;
};

class NonVirtualFuncName : public FuncName {
public:
    NonVirtualFuncName(NameTableEntry* n, PgmObject* s) : FuncName(n, s) { kind &= ~SK_Virtual; }
    TemplateCandidate* NewTemplateCandidate() override;
};

class LocalGlobalFuncName : public NonVirtualFuncName {
public:
    using NonVirtualFuncName::NonVirtualFuncName;
    TemplateCandidate* NewTemplateCandidate() override;
    FuncName* globalFunc = nullptr;
};

class CtorFuncName : public NonVirtualFuncName {
public:
    CtorFuncName(NameTableEntry* n, PgmObject* s) : NonVirtualFuncName(n, s) { constructor = 1; }
    TemplateCandidate* NewTemplateCandidate() override;
    uint32_t ctorWord = 0x00FFFFFF;
};

class FuncNameClassTypePtrPtrSet;
class AppOverrideSet;

class VirtualFuncName : public FuncName {
public:
    VirtualFuncName(NameTableEntry* n, PgmObject* s);
    explicit VirtualFuncName(const NonVirtualFuncName& f);
    ~VirtualFuncName() override;
    TemplateCandidate* NewTemplateCandidate() override;
    bool StayOutOfVtable() const override { return stayOut; }
    void StayOutOfVtable(bool on) override { stayOut = on; }
    FuncName* Owner() const override;
    int32_t Offset() const override { return offset; }
    void Offset(int32_t o) override { offset = o; }
    uint32_t slot = 0;
    uint8_t stayOut = 0;
    int32_t declOrder = 0;
    FuncNameClassTypePtrPtrSet* overrides = nullptr;
    AppOverrideSet* finalOverriders = nullptr;
};

// The function templates of a name, at the end of its variant chain.
class FuncTemplates : public FuncName {
public:
    FuncTemplates(NameTableEntry* n, PgmObject* s);
    ~FuncTemplates() override;
    bool IsTemplateList() const override { return true; }
    VarName* FirstVariant() override { return nullptr; }
    TemplateCandidate* NewTemplateCandidate() override;
    FuncName* templates = nullptr;
};


class TypeName : public Symbol {
public:
    TypeName() { kind = SK_TypeName; }
    TypeName(NameTableEntry* n, PgmObject* s) : Symbol(n, s, SK_TypeName) {}
    // Deletes the class or enumeration the name owns, and the derived types
    // written through this name.
    ~TypeName() override;
    const char* Print(const char* declarator, PgmObject* scope);
    bool IsTypedefAlias() const { return (kind & SK_TypedefAlias) && !(kind & SK_OwnsType); }
    const char* printedText = nullptr;
    uint32_t ilNumber = 0;
    uint8_t contextToken = 0;
};

class TemplateTypeArg : public TypeName {
public:
    TemplateTypeArg(NameTableEntry* n, PgmObject* s) : TypeName(n, s) { kind |= SK_TemplateArg; }
    int32_t binding = 0;
};

// Link usage: declared here, or inherited through a virtual base (2) or
// through non-virtual bases only (3).
enum : uint8_t { V_LOCAL = 0, V_VIRTUAL_INHERITED = 2, V_INHERITED = 3 };

// A declaration link: chains a symbol into its name's chain (nameNext,
// namePrev, newest first) and into its scope's list (globalNext: the next
// link of the scope's list, or of whatever plain list holds the link).
class ScopeChain : public FeObject {
public:
    virtual ~ScopeChain() {}
    virtual const char* DoPrint(PgmObject* scope) = 0;
    virtual bool IsVar() const = 0;
    virtual bool IsType() const = 0;
    virtual bool IsMember() const { return false; }
    virtual ClassType* AmbigBase() const { return nullptr; }
    virtual void AmbigBase(ClassType*) { feAssertFalse(); }
    virtual ClassType* VirtualBase() const { return nullptr; }
    virtual void VirtualBase(ClassType*) { feAssertFalse(); }
    virtual int32_t MemberOffset() const { return 0; }
    virtual void MemberOffset(int32_t) { feAssertFalse(); }
    // Inherited into a class and not merged by a class definition.
    bool IsInherited() const { return usage >= 2 && !(flagByte & 0x8); }
    // The link of a block that was closed, or of a function declared in a
    // block.
    bool BlockEndMark() const { return flagByte & kBlockEndMark; }
    void ClearBlockEndMark() { flagByte &= ~kBlockEndMark; }
    // A member of an unnamed class's object, declared again in the scope
    // that holds the object.
    bool UnnamedObjectMark() const { return flagByte & kUnnamedObjectMark; }
    static constexpr uint8_t kBlockEndMark = 0x1;
    static constexpr uint8_t kUnnamedObjectMark = 0x2;
    PgmObject* Scope() const { return declScope; }
    Symbol* Sym() const;
    NameTableEntry* Name() const;
    ScopeChain* NextInScope() const { return globalNext; }

    ScopeChain* nameNext = nullptr;
    ScopeChain* namePrev = nullptr;
    ScopeChain* globalNext = nullptr;
    PgmObject* declScope = nullptr;
    uint8_t flagByte = 0;
    uint8_t usage = V_LOCAL;

protected:
    [[noreturn]] static void feAssertFalse();
};

class VarChain : public ScopeChain {
public:
    const char* DoPrint(PgmObject* scope) override;
    bool IsVar() const override { return true; }
    bool IsType() const override { return false; }
    VarName* Var() const { return var; }
    VarName* var = nullptr;
};

class TypeChain : public ScopeChain {
public:
    const char* DoPrint(PgmObject* scope) override;
    bool IsVar() const override { return false; }
    bool IsType() const override { return true; }
    TypeName* TName() const { return tname; }
    TypeName* tname = nullptr;
};

class MemberVarChain : public VarChain {
public:
    ~MemberVarChain() override;
    bool IsMember() const override { return true; }
    ClassType* AmbigBase() const override { return ambig; }
    void AmbigBase(ClassType* c) override { ambig = c; }
    ClassType* VirtualBase() const override { return vbase; }
    void VirtualBase(ClassType* c) override { vbase = c; }
    int32_t MemberOffset() const override { return offset; }
    void MemberOffset(int32_t o) override { offset = o; }
    ClassType* ambig = nullptr;
    ClassType* vbase = nullptr;
    ScopeChain* hiddenVirtuals = nullptr;
    ScopeChain* hiddenInherited = nullptr;
    int32_t offset = 0;
};

class MemberTypeChain : public TypeChain {
public:
    bool IsMember() const override { return true; }
    ClassType* AmbigBase() const override { return ambig; }
    void AmbigBase(ClassType* c) override { ambig = c; }
    ClassType* VirtualBase() const override { return vbase; }
    void VirtualBase(ClassType* c) override { vbase = c; }
    ClassType* ambig = nullptr;
    ClassType* vbase = nullptr;
};

class DummyScopeChain : public ScopeChain {
public:
    const char* DoPrint(PgmObject* scope) override;
    bool IsVar() const override { feAssertFalse(); }
    bool IsType() const override { feAssertFalse(); }
    Symbol* symbol = nullptr;
};

// Declares a symbol into a scope (null: file scope). With an existing link
// of a function name the symbol becomes another variant of it.
VarChain* AddVar(VarName* var, ScopeChain* existing, PgmObject* scope, uint8_t replaceInherited,
                 uint8_t usage);
inline VarChain* AddVar(VarName* var, PgmObject* scope)
{
    return AddVar(var, nullptr, scope, 0, V_LOCAL);
}
TypeChain* AddType(TypeName* tname, PgmObject* scope, uint8_t replaceInherited = 0,
                   uint8_t usage = V_LOCAL);
// Unlinks a variable link from its name's chain; with `destroy` the symbol
// goes too unless it is kept or another link of the name refers to it.
VarName* RemoveVar(VarChain* link, int destroy);
void RemoveType(TypeChain* link);
void AddVarToGlobClassMem(VarName* var);
// Appends a link to the declaration list of a scope (its name chain is
// left alone).
void AddVarToScope(VarChain* link, PgmObject* scope);
// Counts the declarations from `first` on that are members of classes
// enclosing `scope` (outward to the file scope, or to the block of a local
// class) and stores the first five in `found`.
void IsUnqualifiedMember(ScopeChain* first, PgmObject* scope, int& count, ScopeChain** found);
// Enters a link into its name's chain again.
void AddVarToSymtab(VarChain* link);
void AddTypeToSymtab(TypeChain* link);
void AddTypeToScope(TypeChain* link, PgmObject* scope);
// Empties a class's or block's declarations: variables go (once no link of
// their name refers to them); own classes are emptied and own type names
// handed to the expression's discarded types, which the driver deletes
// last; inherited links are dropped.
void ReleaseScopeLists(PgmObject* owner, ScopeChain*& vars, ScopeChain*& lastVar,
                       ScopeChain*& types, ScopeChain*& lastType);
// Drops one link that owned or shared a variable (per-expression and scope
// clean-up): the symbol is deleted once no link of its name refers to it
// and its own link is gone.
void ReleaseVarLink(VarChain* link);

// Names resolved from inside a class, recorded in the classes between the
// use and the declaration.
void SetUsedInClass(ScopeChain* found, PgmObject* scope);
bool IsUsedInClass(NameTableEntry* name, ClassType* cls);
void RemoveLastNameUsedInClass();
void RemoveUsedInClass(ClassType* cls);
extern ScopeChain* usedNames;
extern uint8_t nameUsedInClass;

// A compiler temporary of the type in the scope (always reported with
// message 3350); answers its link.
VarChain* GenerateTempVar(Type* type, PgmObject* scope, long line, long column);

// Lookups: exactly one scope, or outward to the file scope; a miss asks
// the debugger and declares what it answers.
TypeChain* FindType(NameTableEntry* name, PgmObject* scope);
VarChain* FindVar(NameTableEntry* name, PgmObject* scope);
TypeChain* FindAnyType(NameTableEntry* name, PgmObject* scope);
VarChain* FindAnyVar(NameTableEntry* name, PgmObject* scope);
ScopeChain* FindName(NameTableEntry* name, PgmObject* scope, uint8_t& isType);
ScopeChain* FindAnyName(NameTableEntry* name, PgmObject* scope, uint8_t& isType);
// The class whose destructor `~name` denotes, or null.
ClassType* ResolveDtorName(NameTableEntry* name, PgmObject* scope, uint8_t exactOnly);
// The class scope a member reference is checked against.
PgmObject* SelectRefscope(Type* qualifier, Symbol* sym, PgmObject* from);
// Access is always granted.
inline int ChkAccess(Symbol*, PgmObject*) { return 1; }
// Access to a base class through a pointer conversion: always granted.
inline int ChkPtrAccess(PgmObject*, ClassType*, ClassType*, long, long) { return 1; }
inline int GetAccess(Symbol*) { return AC_Public; }
// Friendship of a class to a type or symbol: always granted.
inline int FriendshipGranted(ClassType*, Type*, Symbol*) { return 1; }
// An entry of a class's declaration-ordered list; kinds: 0 a friend class
// (`cls`), 1 a friend function or object, 2 a type, 3 a variable.
struct MemberType : FeObject {
    MemberType* next = nullptr;
    VarName* var = nullptr;
    TypeName* tname = nullptr;
    Type* cls = nullptr;
    uint8_t kind = 0;
};
// Appends the entry to the class scope's declaration-ordered list.
void AddMemberToOrderedList(MemberType* entry, PgmObject* scope);

// Deletes a type name and the type it owns.
void DeleteTypeName(TypeName* tname);
// Deletes the members a class imported for an expression.
void DestroyMembers(ClassType* cls);

// The last link of a per-expression list.
ScopeChain* LastLink(ScopeChain* head);

#endif
