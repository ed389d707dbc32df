// Parameter declarators: one entry of a function type's argument list per
// parameter, with the specifiers a parameter may not carry refused, the
// name declared in the parameter block and the default argument attached.
#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../parse/parser.hpp"
#include "convarg.hpp"

#include <memory>

using namespace decl;

namespace {

// The specifier flags a parameter may not carry, in the order reported.
const struct {
    uint32_t flag;
    int token;
} kRefusedFlags[] = {{SF_Inline, 69}, {SF_Virtual, 75}, {SF_Friend, 68}, {SF_Typedef, 73}};

// Each refused specifier is also removed, so the specifier's own Semantic, which runs next, does
// not meet it again. Static is let through here in a class scope.
void refuseSpecifiers(Specifier* s, bool inClass, long file, long line)
{
    if (s->storage == ST_Extern || (s->storage == ST_Static && !inClass)) {
        error(M_SpecifierNotAllowed_3091, file, line, Spelling(s->storage), Text(T_Parameter), nullptr);
        s->storage = 0;
    }
    for (const auto& r : kRefusedFlags)
        if (s->flags & r.flag) {
            error(M_SpecifierNotAllowed_3091, file, line, Spelling(r.token), Text(T_Parameter), nullptr);
            s->flags &= ~r.flag;
        }
}

// A const parameter of a class member's declaration loses the const.
Type* dropConst(Type* t)
{
    if (!t->IsQualType() || !(t->kind & T_Const))
        return t;
    // Only the outermost qualifier is touched: const int becomes int, const volatile int becomes
    // volatile int, and a pointer to const char stays as it is.
    Type* u = Unqualified(t);
    return (t->kind & T_Volatile) ? CreateQualType(u, T_Volatile, nullptr) : u;
}

// An abstract class as a parameter type is refused once per class, except
// in the class's own member functions.
void checkAbstract(Type* t, PgmObject* scope)
{
    ClassType* c = GetClassType(Unqualified(t));
    if (!c || !(c->flagBytes[0] & 0x1))
        return;
    // For a member function the parameter block's container is the class scope, and a class equal
    // to the parameter's is let through without clearing the bit, so a later use elsewhere is
    // still reported.
    PgmObject* parent = scope ? scope->container : nullptr;
    if (IsClassScope(parent) && EqualType(parent->TheClass(), c)) {
        FE_ASSERT(IsBlockScope(scope));
        return;
    }
    error(M_ObjectAbstractClassCannotCreated_3175, c->declFile, c->declLine, nullptr, nullptr, nullptr);
    c->ListPureVirtualFuncs();
    c->flagBytes[0] &= ~0x1;
}

} // namespace

// Handles three kinds of scope: a class, a parameter block, and another block. Most failures put
// int in place of the bad type and go on, so the function type still gets an entry for this
// position. The caller owns the entry returned.
ArgType* ArgDeclarator::Semantic(PgmObject* scope, uint8_t deferDefault)
{
    // Either form of default argument needs the larger entry type; the casts to ArgTypeWithInit
    // further down depend on this choice.
    bool withInit = defaultArg || savedDefault;
    // An expression abandoned on the way (a message past the error limit)
    // frees the entry; the caller owns it once it is complete.
    std::unique_ptr<ArgType> owned(withInit ? static_cast<ArgType*>(new ArgTypeWithInit)
                                            : new ArgType);
    ArgType* entry = owned.get();
    bool inClass = IsClassScope(scope);
    FE_ASSERT(inClass || IsBlockScope(scope));
    bool parameterBlock =
        !inClass && static_cast<CompoundStatement*>(scope)->stmtType == 10;
    bool otherBlock = !inClass && !parameterBlock;
    Type* t = nullptr;
    if (spec) {
        entry->qualifier = spec->qualType;
        entry->specifierName = spec->typeName;
        refuseSpecifiers(spec.get(), inClass, file, line);
        spec->Semantic(scope, file, line);
        t = spec->type;
    }
    int xrefKind = parameterBlock || inClass ? 0 : 1;
    auto declare = [&](DeclaratorHandle& d, Type*& type) {
        if (parameterBlock)
            d->kindFlags |= DF_Parameter;
        d->Semantic(5, parameter, type, spec, TKNONE, xrefKind, scope, otherBlock, 0);
    };
    if (declarator) {
        declare(declarator, t);
        // A declarator that failed has cleared the type. It must not have left a parameter symbol
        // behind, since that would lack a usable type.
        if (!t) {
            t = globStruct.intType;
            FE_ASSERT(parameter == nullptr);
        }
    }
    if (!t)
        t = globStruct.intType;
    if (inClass)
        t = dropConst(t);
    if (IsVoid(Unqualified(t))) {
        error(M_CannotUsedType, file, line, Text(T_Parameter), Printed(t), nullptr);
        t = globStruct.intType;
    }
    if (ClassType* c = Unqualified(t)->IsClassType() ? static_cast<ClassType*>(Unqualified(t))
                                                     : nullptr;
        c && c->IsDefined() && !(c->classFlags & CF_BodyBeingRead) &&
        !(c->classFlags & 0x100000) && (c->classFlags & 0x8000))
        error(M_ClassNoCopyConstructorParameter, file, line, Printed(t), nullptr, nullptr);
    entry->type = t;
    // An unnamed parameter gets a generated, hidden name, because the parameter block needs a
    // symbol to carry the number set below. This also covers a declarator without a name, as in
    // int*.
    if ((parameterBlock || inClass) && !parameter) {
        IdDeclarator* id = new IdDeclarator(file, line, 0, 0);
        DeclaratorHandle generated = id;
        id->name = GenerateName();
        id->scope = scope;
        id->kindFlags &= ~DF_Qualified;
        id->kindFlags |= DF_Id | DF_Hidden;
        declare(generated, entry->type);
        if (!entry->type)
            entry->type = globStruct.intType;
    }
    if (parameterBlock) {
        FE_ASSERT(parameter != nullptr);
        FE_ASSERT(parameter->IsParameter());
        static_cast<ParameterName*>(parameter)->number = number;
    }
    // Outside a class an array parameter becomes a pointer to its element: int a[2][3] turns into
    // a pointer to int[3]. In a class scope the array type is kept. A function type becomes a
    // pointer in either case.
    if (Type* a = entry->type; a && !inClass && Unqualified(a)->IsArray()) {
        auto* array = static_cast<ArrayType*>(Unqualified(a));
        entry->type = CreatePtrType(array->SubType(), array->typeName, false);
    }
    if (entry->type && entry->type->IsFunc())
        entry->type = CreatePtrType(entry->type, nullptr, false);
    // The symbol was declared with the type as written, so it is given the entry's type again
    // after the array and function conversions.
    if (parameter) {
        parameter->type = entry->type;
        parameter->kind |= SK_Set;
    }
    if (spec)
        entry->typeName = TakeTypedefName(spec);
    // The default is either a parsed expression or saved tokens, not both. An expression is
    // checked at once unless deferred, and converted to the parameter's type only outside a class.
    // Either form moves into the entry and is cleared here.
    if (defaultArg) {
        FE_ASSERT(savedDefault == nullptr);
        auto* init = static_cast<ArgTypeWithInit*>(entry);
        if (!deferDefault) {
            defaultArg->Semantic(2, defaultArg);
            if (!inClass)
                ConvertArgument(entry, defaultArg, number, nullptr, scope);
        }
        init->init = defaultArg.get();
        init->text = defaultText;
        defaultArg.clear();
        defaultText = nullptr;
    } else if (savedDefault) {
        // The tokens are kept together with the scope they were read in and its container, which
        // are needed when they are parsed later.
        auto* init = static_cast<ArgTypeWithInit*>(entry);
        init->parseScope = defaultScope.get();
        init->parseScopeScope = defaultScope ? defaultScope->container : nullptr;
        init->tokens = savedDefault;
        savedDefault = nullptr;
    }
    FE_ASSERT(entry->type != nullptr);
    if (!inClass)
        checkAbstract(entry->type, scope);
    return owned.release();
}
