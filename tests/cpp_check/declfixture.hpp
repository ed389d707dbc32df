// A fixture that declares names through the identifier declarator as a
// full declaration runs it, over the parser's test harness.
#ifndef CPP_CHECK_DECLFIXTURE_HPP
#define CPP_CHECK_DECLFIXTURE_HPP

#include "../cpp_parse/harness.hpp"
#include "reported.hpp"

#include "cxxdecl1.hpp"
#include "cxxtype.hpp"
#include "base/hashtab.hpp"
#include "base/msgtext.hpp"

#include <functional>

class NameDeclarations : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        ASSERT_TRUE(begin("0"));
    }
    void TearDown() override
    {
        end();
        Parser::TearDown();
    }
    NameTableEntry* N(const char* n) { return nameTable.Find(n, -1, 1); }
    // Declares `name` with the type in the scope; answers the declared
    // symbol and leaves the type the declarator handed back in `type`.
    // A null name declares the destructor name.
    VarName* declare(const char* name, Type*& type, uint32_t specFlags = 0, uint8_t storage = 0,
                     PgmObject* scope = nullptr, uint8_t isDefinition = 0,
                     uint8_t isFunctionDefinition = 0, uint8_t op = 0)
    {
        SpecifierHandle spec = new Specifier;
        spec->flags = specFlags | SF_Resolved;
        spec->storage = storage;
        spec->type = type;
        IdDeclarator* id = new IdDeclarator(1, 7, 1, 0);
        DeclaratorHandle d = id;
        id->name = op ? OpName(op, nullptr) : name ? N(name) : globStruct.specialNames[SN_dtor];
        id->op = op;
        if (adjust)
            adjust(*id);
        VarName* result = nullptr;
        d->Semantic(0, result, type, spec, TKNONE, xrefKind, scope, isDefinition,
                    isFunctionDefinition);
        return result;
    }
    // Applied to each declarator before its check, when set.
    std::function<void(IdDeclarator&)> adjust;
    // The reference kind the declarations record.
    int xrefKind = 0;
    // A defined class of the name, entered in the enclosing scope.
    ClassType* makeClass(const char* name, PgmObject* enclosing = nullptr)
    {
        return declared(new ClassType(64, N(name), enclosing), name, enclosing);
    }
    // The class defined and entered under the name as its own type name,
    // which takes the class with it when the expression ends.
    ClassType* declared(ClassType* c, const char* name, PgmObject* enclosing = nullptr)
    {
        c->classFlags |= CF_Defined;
        TypeName* tn = new TypeName(N(name), enclosing);
        tn->type = c;
        c->typeName = tn;
        AddType(tn, enclosing);
        return c;
    }
    // A function type of the result and argument types.
    static Type* function(Type* result, std::initializer_list<Type*> args)
    {
        FuncType* f = CreateFuncType(result);
        for (Type* a : args)
            f->AddArg(a);
        return f;
    }
};

// Full declarations of specifiers and an optional identifier declarator.
class FullDeclarations : public NameDeclarations {
protected:
    // The last declaration goes before the scopes it holds.
    void TearDown() override
    {
        held.clear();
        NameDeclarations::TearDown();
    }
    // A declaration of the specifiers with an optional name.
    NormalDecl* make(Type* type, uint32_t specFlags, uint8_t storage, const char* name,
                     PgmObject* scope = nullptr)
    {
        NormalDecl* d = new NormalDecl(scope, 1, 9);
        held = d;
        d->spec = new Specifier;
        d->spec->flags = specFlags | SF_Resolved;
        d->spec->storage = storage;
        d->spec->type = type;
        if (name) {
            IdDeclarator* id = new IdDeclarator(1, 9, 1, 0);
            id->name = N(name);
            d->declarator = id;
        }
        return d;
    }
    // A defined file-scope union of one int member `a`, for an anonymous
    // union declaration.
    ClassType* unionOf(MemberName*& a)
    {
        ClassType* u = declared(new ClassType(74, nullptr, nullptr), "__u");
        a = new MemberName(N("a"), u);
        a->type = globStruct.intType;
        AddVar(a, u);
        return u;
    }
    DeclarationHandle held;
};

#endif
