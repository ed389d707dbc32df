// Decl-specifiers, declarator chains, parameters and exception
// specifications, held through counted handles.
#ifndef CXXDECL1_HPP
#define CXXDECL1_HPP

#include "cxxexpr.hpp"
#include "cxxobj.hpp"

#include <cstdint>

class Type;
class TypeName;
class VarName;
class ScopeChain;
struct NameTableEntry;
struct ArgType;
struct Token;

// Specifier flag bits.
enum : uint32_t {
    SF_EnumDefined = 2,
    SF_ClassFlag200 = 4,
    SF_Inline = 8,
    SF_Virtual = 16,
    SF_Friend = 32,
    SF_Typedef = 64,
    SF_Const = 128,
    SF_Volatile = 256,
    SF_Resolved = 512,
    SF_ClassSpec = 1024,
    SF_Overload = 2048,
    SF_ImplicitInt = 4096,
    SF_Seg16 = 8192,
    SF_Kind80000 = 0x4000,
    SF_Complete = 0x8000
};

class Specifier {
public:
    FE_CLASS_ALLOC(Specifier)
    // Resolves the specifiers to a type once (the resolved-type field).
    void Semantic(PgmObject* scope, long file, long line);
    // The base type of the three keyword slots (int when none).
    static Type* BaseTypeOf(uint8_t base, uint8_t length, uint8_t sign);

    uint32_t flags = 0;
    int32_t useCount = 0;
    uint8_t storage = 0;
    uint8_t sign = 0;
    uint8_t length = 0;
    uint8_t base = 0;
    Type* qualType = nullptr;
    TypeName* typeName = nullptr;
    Type* type = nullptr;
    TypeName* writtenThrough = nullptr;
    NameTableEntry* pendingClassName = nullptr;
    // The access token a new class's type name receives.
    uint8_t context = 0;
    uint8_t classKey = 0;
    int32_t line = 0;
    int16_t file = 0;
    int16_t column = 0;
    // The qualifier entry of the type name when it was found through more
    // than one base; null when none.
    ScopeChain* ambigType = nullptr;
};
typedef CountedHandle<Specifier> SpecifierHandle;

// Message 3111 for a qualifier type entry found through more than one base
// of the class that declares its type name.
void ReportAmbiguousType(ScopeChain* entry, long file, long line, PgmObject* scope);

// Declarator kind flags.
enum : uint32_t {
    DF_Const = 1,
    DF_Volatile = 2,
    DF_Id = 4,
    DF_Func = 8,
    DF_Hidden = 16,
    DF_Seg16 = 0x100,
    DF_Ellipsis = 0x1000,
    DF_Qualified = 0x10000,
    DF_Pure = 0x20000,
    DF_Xref = 0x80000,
    DF_Parameter = 0x100000
};

class Declarator;
typedef CountedHandle<Declarator> DeclaratorHandle;

class Declarator {
public:
    FE_CLASS_ALLOC(Declarator)
    Declarator(long file, long line, long column)
        : line(static_cast<int32_t>(line)), file(static_cast<int16_t>(file)),
          column(static_cast<int16_t>(column))
    {
    }
    // Applies this declarator to type and passes the result inward.
    virtual void Semantic(int flags, VarName*& var, Type*& type, SpecifierHandle& spec,
                          TokenValues token, int kind, PgmObject* scope, uint8_t, uint8_t) = 0;
    virtual ~Declarator() {}
    // The rest of the chain, or null for the end of it.
    virtual DeclaratorHandle* Inner() { return nullptr; }

    int32_t useCount = 0;
    uint32_t kindFlags = 0;
    // The qualifier entry of the declared or member-pointer class name when
    // it was found through more than one base; null when none.
    ScopeChain* ambigType = nullptr;
    uint8_t callingConvention = 0;
    uint8_t exportByte = 0;
    int32_t line;
    int16_t file;
    int16_t column;
};

#define DECLARATOR_SEMANTIC                                                       \
    void Semantic(int flags, VarName*& var, Type*& type, SpecifierHandle& spec,   \
                  TokenValues token, int kind, PgmObject* scope, uint8_t, uint8_t) override;

class PtrDeclarator : public Declarator {
public:
    using Declarator::Declarator;
    DECLARATOR_SEMANTIC
    DeclaratorHandle* Inner() override { return &inner; }
    DeclaratorHandle inner;
};

class RefDeclarator : public Declarator {
public:
    using Declarator::Declarator;
    DECLARATOR_SEMANTIC
    DeclaratorHandle* Inner() override { return &inner; }
    DeclaratorHandle inner;
};

class MemPtrDeclarator : public Declarator {
public:
    using Declarator::Declarator;
    DECLARATOR_SEMANTIC
    DeclaratorHandle* Inner() override { return &inner; }
    TypeName* ofClass = nullptr;
    DeclaratorHandle inner;
};

class ArrayDeclarator : public Declarator {
public:
    using Declarator::Declarator;
    DECLARATOR_SEMANTIC
    DeclaratorHandle* Inner() override { return &inner; }
    eExprHandle bound;
    DeclaratorHandle inner;
};

class ExceptionSpec;
typedef CountedHandle<ExceptionSpec> ExceptionSpecHandle;

class ExceptionSpec {
public:
    FE_CLASS_ALLOC(ExceptionSpec)
    int32_t useCount = 0;
    ExceptionSpecHandle next;
    Type* type = nullptr;
    TypeName* typeName = nullptr;
    int32_t line = 0;
    int16_t file = 0;
    int16_t column = 0;
};

class CompoundStatement;

class FuncDeclarator : public Declarator {
public:
    FuncDeclarator(long file, long line, long column) : Declarator(file, line, column)
    {
        kindFlags = DF_Func;
    }
    ~FuncDeclarator() override;
    DECLARATOR_SEMANTIC
    DeclaratorHandle* Inner() override { return &inner; }
    void AppendArg(ArgType* arg);
    int ArgCount() const;

    ArgType* args = nullptr;
    ExceptionSpecHandle exceptions;
    DeclaratorHandle inner;
    PgmObjectHandle parameterScope;
    uint8_t linkage = 0;
};

class IdDeclarator : public Declarator {
public:
    IdDeclarator(long file, long line, long column, int32_t sequence)
        : Declarator(file, line, column), sequence(sequence)
    {
        kindFlags = DF_Id;
    }
    DECLARATOR_SEMANTIC
    // Checks of a qualified declarator name; 0 when the declaration is
    // refused (the message is out).
    int QualifiersOk(VarName* found, Type* type, uint8_t isFriend, Specifier* spec,
                     PgmObject* scope);
    // The branches of declarations other than objects: destructors and
    // functions answer the function declared, typedef and access
    // declarations the symbol through `result`.
    class FuncName* CtorSemantic(int flags, Type*& type, SpecifierHandle& spec, int xrefKind,
                                 PgmObject* scope, uint8_t isDefinition,
                                 uint8_t isFunctionDefinition, uint8_t isFriend);
    class FuncName* DtorSemantic(int flags, Type*& type, SpecifierHandle& spec, int xrefKind,
                                 PgmObject* scope, uint8_t isDefinition,
                                 uint8_t isFunctionDefinition, uint8_t isFriend);
    class FuncName* FunctionSemantic(int flags, Type*& type, SpecifierHandle& spec, int xrefKind,
                                     PgmObject* scope, uint8_t isDefinition,
                                     uint8_t isFunctionDefinition, uint8_t isFriend);
    void AccessSpecSemantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                            int xrefKind, PgmObject* scope, uint8_t isDefinition,
                            uint8_t isFunctionDefinition);
    void TypedefSemantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                         int xrefKind, PgmObject* scope, uint8_t isDefinition,
                         uint8_t isFunctionDefinition);
    NameTableEntry* name = nullptr;
    Type* conversionType = nullptr;
    PgmObjectHandle scope;
    intptr_t conversionName = 0;
    uint8_t op = 0;
    uint8_t linkage = 0;
    uint8_t access = 0;
    int32_t sequence;
};

class BitFieldDeclarator : public Declarator {
public:
    BitFieldDeclarator(long file, long line, long column, int32_t sequence)
        : Declarator(file, line, column), sequence(sequence)
    {
    }
    DECLARATOR_SEMANTIC
    NameTableEntry* name = nullptr;
    int32_t width = 1;
    int32_t sequence;
};

// One template argument, in a singly linked list: formal parameters of a
// template, or the arguments of a template-id.
struct TemplateArg {
    FE_CLASS_ALLOC(TemplateArg)
    TemplateArg* next = nullptr;
    TypeName* formalType = nullptr;
    VarName* formalValue = nullptr;
    Type* defaultType = nullptr;
    Type* instanceType = nullptr;
    TypeName* typeName = nullptr;
    eExprHandle expr;
    eExprHandle expr2;
    // While the list is read, the argument's first token; then its
    // readable text.
    union {
        Token* first;
        const char* text;
    };
    TemplateArg() : first(nullptr) {}
};

// One parameter while a parameter list is parsed.
class ArgDeclarator {
public:
    FE_CLASS_ALLOC(ArgDeclarator)
    ~ArgDeclarator();
    // Builds the parameter's entry of the function type.
    ArgType* Semantic(PgmObject* parameterScope, uint8_t inClass);

    SpecifierHandle spec;
    DeclaratorHandle declarator;
    VarName* parameter = nullptr;
    eExprHandle defaultArg;
    Token* savedDefault = nullptr;
    PgmObjectHandle defaultScope, defaultScopeParent;
    char* defaultText = nullptr;
    int16_t number = 0;
    int32_t line = 0;
    int16_t file = 0;
};

struct InitList;

// A variable declared by a declaration of a list, in a singly linked list.
struct DeclaredVar {
    FE_CLASS_ALLOC(DeclaredVar)
    DeclaredVar* next;
    VarName* var;
};

// A parsed declaration: its scope, position, flags, the access of a class
// body and the context token it was parsed in.
class Declaration;
typedef CountedHandle<Declaration> DeclarationHandle;

class Declaration {
public:
    FE_CLASS_ALLOC(Declaration)
    Declaration(PgmObject* scope, long file, long line)
        : scope(scope), line(static_cast<int32_t>(line)), file(static_cast<int16_t>(file))
    {
    }
    virtual void Semantic() = 0;
    virtual void Generate() {}
    // Ends a declaration that no handle holds.
    virtual void Destroy() = 0;
    // The variables declared before the current declarator (list variant).
    virtual DeclaredVar* DeclaredVars() { return nullptr; }
    virtual void DeclaredVars(DeclaredVar* list) { FE_ASSERT(list == nullptr); }
    virtual ~Declaration() {}

    int32_t useCount = 0;
    PgmObjectHandle scope;
    int32_t line;
    int16_t file;
    uint8_t flagByte = 0;
    uint8_t access = 0;
    uint8_t contextToken = 0;
};

// Decl-specifiers, one declarator and its initialiser.
class NormalDecl : public Declaration {
public:
    using Declaration::Declaration;
    ~NormalDecl() override;
    void Semantic() override;
    // The symbol records of the declared variables (ordered declarations)
    // and the code of the initialiser.
    void Generate() override;
    void Destroy() override;

    SpecifierHandle spec;
    DeclaratorHandle declarator;
    eExprHandle init;
    InitList* initList = nullptr;
    VarName* var = nullptr;
    const char* initText = nullptr;
    // 0x1 a message is pending (not checked here), 0x2 one of a list being
    // declared, 0x4 and 0x8 the initialiser check's results, 0x10 the
    // predefined wchar_t typedef.
    uint8_t declFlags = 0;
};

// A declaration that also lists the variables its earlier declarators
// declared, newest first (declarations in declaration order).
class NormalDeclWithList : public NormalDecl {
public:
    using NormalDecl::NormalDecl;
    ~NormalDeclWithList() override;
    DeclaredVar* DeclaredVars() override { return declared; }
    void DeclaredVars(DeclaredVar* list) override { declared = list; }

    DeclaredVar* declared = nullptr;
};

#endif
