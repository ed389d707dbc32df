// The fixture of the class-conversion tests: defined classes of the
// debuggee with conversion functions and constructors declared by hand,
// checked with the generate flag clear.
#ifndef CPP_SEMA_CLASSES_HPP
#define CPP_SEMA_CLASSES_HPP

#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/msgtext.hpp"
#include "parse/enodes.hpp"
#include "sema/conv.hpp"
#include "sema/overload.hpp"
#include "values.hpp"

class ClassConversions : public SymTest {
protected:
    void SetUp() override
    {
        SymTest::SetUp();
        // Calls are checked in full only once the generate flag is clear.
        globStruct.generateCode = 0;
    }
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    // A defined class of the debuggee, with its bases as given.
    ClassType* Class(const char* name, uint32_t size = 8)
    {
        sym::cls(sym::file, name, size);
        return ImportedClass(name);
    }
    FuncType* Method(ClassType* c, Type* result, uint32_t funcFlags = 0)
    {
        FuncType* ft = CreateFuncType(result);
        ft->funcFlags |= 0x4 | funcFlags;
        ft->Scope(c);
        return ft;
    }
    // operator result() of c, another variant of `same` when given.
    FuncName* Conversion(ClassType* c, Type* result, uint32_t funcFlags = 0,
                         VarChain* same = nullptr, VarChain** link = nullptr)
    {
        FuncName* f = new NonVirtualFuncName(OpName(165, result), c);
        f->type = Method(c, result, funcFlags);
        f->funcFlags1 |= FN_ConversionFunc;
        VarChain* l = AddVar(f, same, c, 0, V_LOCAL);
        if (link)
            *link = l;
        return f;
    }
    // A constructor of c taking one parameter; `generated` when the front
    // end supplied it.
    FuncName* Constructor(ClassType* c, Type* param, bool generated = false)
    {
        FuncName* f = new CtorFuncName(globStruct.specialNames[SN_ctor], c);
        FuncType* ft = Method(c, B('v'), 0x1);
        ft->AddArg(param);
        f->type = ft;
        if (generated)
            f->kind |= SK_Generated;
        VarChain* l = AddVar(f, c->ctorEntry, c, 0, V_LOCAL);
        if (!c->ctorEntry)
            c->ctorEntry = l;
        c->classFlags |= CF_HasConstructors;
        return f;
    }
    // Base at offset 4 of Derived, after First.
    void Hierarchy()
    {
        ScopeRecord* first = sym::cls(sym::file, "First", 4);
        ScopeRecord* b = sym::cls(sym::file, "Base", 8);
        ScopeRecord* d = sym::cls(sym::file, "Derived", 12);
        sym::base(*d, *first, 0);
        sym::base(*d, *b, 4);
        base = ImportedClass("Base");
        derived = ImportedClass("Derived");
    }
    ClassType* base = nullptr;
    ClassType* derived = nullptr;
    eExprHandle Object(Type* t)
    {
        return CheckedValue(t, EF_IsLvalue | EF_HasStorage | EF_IsModifiable);
    }
    struct Outcome {
        int rank = 0;
        int inner = 0;
        uint8_t ambiguous = 0;
        FuncName* func = nullptr;
    };
    Outcome ByFunction(ClassType* c, Type* target, short flags = 0, uint8_t doIt = 0,
                       eExprHandle* object = nullptr)
    {
        eExprHandle own = Object(c);
        eExprHandle& e = object ? *object : own;
        Outcome o;
        o.func = reinterpret_cast<FuncName*>(1);
        o.rank = c->ConvertFromQualified(flags, e, target, nullptr, doIt, nullptr, &o.ambiguous,
                                         &o.func, &o.inner);
        return o;
    }
    int Rank(Type* target, eExprHandle& e, short flags = 0, uint8_t doIt = 0, int* err = nullptr)
    {
        return ConvertRank(target, e, flags, doIt, err);
    }
};

#endif
