// Function declarators: the return type, the linkage, the parameter
// entries the parser collected, the throw list, and the
// checks made once the inner declarator has declared the name.
#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/target.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// Turns a parsed function declarator into a function type and passes it inward, so that the inner
// declarator can declare the name with it. FuncDeclarator::Semantic builds the type in a fixed
// order: return type, linkage, parameters, exception specification, body block. Linkage comes
// before parameters because 16-bit linkage changes pointer types. After HandOn the checks read the
// type of the declared symbol, not the one built here. The exception specification and the
// parameter block are shared through use counts.
constexpr int kParameter = 0x4;

IdDeclarator* idDeclarator(DeclaratorHandle& inner)
{
    return inner && (inner->kindFlags & DF_Id) ? static_cast<IdDeclarator*>(inner.get()) : nullptr;
}

// Whether a parameter type names a type local to a block: a member pointer
// of a local class on the way down, or a type declared inside a block.
bool namesLocalType(Type* start, Type*& found)
{
    // Goes down through pointers, references and the like to the innermost type, then outward
    // through the scopes holding that type. For S** with S declared in a function body, two steps
    // reach S and its scope chain reaches the block. A chain that ends in null counts as not
    // local.
    Type* t = start;
    while (t && t->HasSubType()) {
        if (t->IsMemPtrType()) {
            ClassType* c = static_cast<MemPtrType*>(t)->ofClass;
            if (c && c->IsLocal()) {
                found = t;
                return true;
            }
        }
        t = SubTypeOf(t);
    }
    if (!t)
        return false;
    for (PgmObject* s = t->Scope(); s; s = s->container)
        if (IsBlockScope(s)) {
            found = t;
            return true;
        }
    return false;
}

// The function's linkage from the keyword, the context and the name.
void applyLinkage(FuncDeclarator* d, FuncType* f, IdDeclarator* id, SpecifierHandle& spec,
                  bool isFriend)
{
    // A linkage given by the keyword replaces the one the declarator already carries.
    uint8_t linkage = d->linkage;
    bool keyword = d->callingConvention != 0;
    if (uint8_t k = LinkageOfKeyword(d->callingConvention))
        linkage = k;
    d->linkage = linkage;
    // A file-scope main, or an unqualified friend main, gets C linkage whatever was written. The
    // early return also skips the complaint about a keyword.
    if (id && id->name == globStruct.specialNames[SN_main] &&
        (!id->scope.get() || (isFriend && !(id->kindFlags & DF_Qualified)))) {
        f->linkage = LK_C;
        return;
    }
    // Without a keyword, static and inline functions keep the linkage their type was created with.
    // Non-friend class members keep it even with a keyword, which is then reported as not
    // applicable.
    bool allowed = linkage != LK_None;
    if (!keyword && spec && (spec->storage == ST_Static || (spec->flags & SF_Inline)))
        allowed = false;
    if (id && IsClassScope(id->scope.get()) && !isFriend)
        allowed = false;
    if (allowed) {
        f->linkage = linkage;
        d->callingConvention = 0;
    } else if (keyword) {
        error(M_CannotApplied, d->file, d->line, Spelling(d->callingConvention), Printed(f), nullptr);
    }
}

// The parameter entries: counts, _Seg16 adjustment, local types.
void takeParameters(FuncDeclarator* d, FuncType* f, IdDeclarator* id, PgmObject* scope)
{
    // For (int a, int b = 2) the loop leaves count 2 and required 1. A default still held as
    // unparsed tokens counts as a default too.
    int32_t count = 0, required = 0;
    // Reads the linkage from the type, so applyLinkage must have run before.
    bool seg16 = Is16BitLinkage(f->linkage);
    for (ArgType* a = d->args; a; a = a->next) {
        a->number = static_cast<int16_t>(++count);
        if (!a->Init() && !a->InitTokens())
            ++required;
        if (seg16 && a->type)
            a->type = Seg16IfPlainPointer(a->type);
        Type* local = nullptr;
        if (IsBlockScope(scope) && id && a->type && namesLocalType(a->type, local))
            error(M_LocalTypeCannotArgument, d->file, d->line, Printed(local), Text(T_Block), nullptr);
    }
    // The list moves to the function type, and the declarator gives up its pointer so that the
    // entries have one holder.
    f->args = d->args;
    d->args = nullptr;
    f->argCount = count;
    f->requiredCount = required;
    f->ellipsis = (d->kindFlags & DF_Ellipsis) ? 1 : 0;
    // With an ellipsis there is no upper limit, written as -1.
    f->maxCount = f->ellipsis ? -1 : count;
}

// Null when the function has no parameter entries.
ArgType* lastArg(FuncType* f)
{
    ArgType* a = f->args;
    while (a && a->next)
        a = a->next;
    return a;
}

} // namespace

// Gives back one use of a specification and deletes it with the last one. Null is accepted. The
// count goes to -1 before the delete, so another release arriving during destruction fails the
// assertion.
void ReleaseExceptionSpec(ExceptionSpec* spec)
{
    if (!spec)
        return;
    FE_ASSERT(spec->useCount > 0);
    if (--spec->useCount == 0) {
        spec->useCount = -1;
        delete spec;
    }
}

void FuncDeclarator::Semantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                              TokenValues access, int xrefKind, PgmObject* scope,
                              uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    TypeName* tn = TakeTypedefName(spec);
    Type* ret = type;
    bool defaulted = false;
    // With no return type the function returns int. That is reported only when the inner
    // declarator is something other than a name, such as a pointer.
    if (!ret) {
        if (inner && !(inner->kindFlags & DF_Id))
            error(M_DeclaratorNoTypeApply, file, line, nullptr, nullptr, nullptr);
        ret = globStruct.intType;
        tn = nullptr;
        defaulted = true;
    } else {
        defaulted = spec && (spec->flags & SF_ImplicitInt);
        Type* u = Unqualified(ret);
        // A qualified void return, such as const void, becomes plain void. The typedef name goes
        // too, as it stood for the qualified type.
        if (u != ret && IsVoid(u)) {
            ret = u;
            tn = nullptr;
        }
        if (u->IsArray() || u->IsFunc()) {
            error(M_FunctionCannotReturn, file, line, OperandText(ret, tn, scope), nullptr, nullptr);
            // Leaves before the type is created and before HandOn, so the inner declarator
            // declares nothing.
            type = nullptr;
            result = nullptr;
            return;
        }
    }
    if (spec && (spec->flags & 0x3))
        error(M_NotAllowed, file, line, Text(spec->flags & 0x1 ? T_FunctionSpecifierFirst : T_FunctionSpecifierSecond), nullptr, nullptr);
    FuncType* f = CreateFuncType(ret, tn);
    if (defaulted)
        f->funcFlags |= FT_DefaultedReturn;
    bool isFriend = spec && (spec->flags & SF_Friend);
    IdDeclarator* id = idDeclarator(inner);
    applyLinkage(this, f, id, spec, isFriend);
    // Bit 0x1 is set by FunctionSemantic when a pure virtual function is declared in the class.
    // Inside the body of that same class the return type is only marked, not reported.
    if (ClassType* rc = GetClassType(Unqualified(ret)); rc && (rc->flagBytes[0] & 0x1)) {
        ClassType* own = IsClassScope(scope) ? scope->TheClass() : nullptr;
        if (own && EqualType(own, rc)) {
            f->funcFlags |= FT_AbstractReturn;
        } else {
            error(M_ObjectAbstractClassCannotCreated_3175, file, line, nullptr, nullptr, nullptr);
            rc->ListPureVirtualFuncs();
            // From here the test above no longer holds for this class until another pure virtual
            // function sets the bit again.
            rc->flagBytes[0] &= ~0x1;
        }
    }
    type = f;
    if (kindFlags & DF_Const)
        f->funcFlags |= FF_Const;
    if (kindFlags & DF_Volatile)
        f->funcFlags |= FF_Volatile;
    takeParameters(this, f, id, scope);
    if (Is16BitLinkage(f->linkage))
        f->SetReturnType(Seg16IfPlainPointer(f->ReturnType()), f->typeName);
    if (exceptions) {
        // Refused on parameters and on declarators whose inner part is not a name, such as a
        // pointer to function. The type is still built, without the specification.
        if ((flags & kParameter) || (inner && !id)) {
            error(M_ExceptionSpecificationNotAllowedIgnored, file, line, nullptr, nullptr, nullptr);
        } else {
            f->exceptionSpec = exceptions.get();
            // The declarator's handle and the type now both refer to the specification, so the
            // type counts its own use.
            ++f->exceptionSpec->useCount;
        }
    }
    FE_ASSERT(parameterScope.get() != nullptr);
    if (isFunctionDefinition) {
        // The parameter scope doubles as the body block of the function. The extra use keeps it
        // for the type when the declarator clears its handle at the end.
        f->block = static_cast<CompoundStatement*>(parameterScope.get());
        ++f->block->useCount;
    }
    // Read before HandOn, which receives the handle itself.
    bool hadInner = static_cast<bool>(inner);
    HandOn(this, inner, flags, result, type, spec, access, xrefKind, scope, isDefinition,
           isFunctionDefinition);
    // The declaration may have merged into an earlier one and dropped `f`.
    auto* declaredType = result && result->type && result->type->IsFuncType()
                             ? static_cast<FuncType*>(result->type)
                             : nullptr;
    // Applies up to C++ linkage and reports an ellipsis with no named parameter before it, as in
    // f(...), or with a reference as the last one, as in f(int&, ...).
    if (hadInner && (kindFlags & DF_Ellipsis) && declaredType && declaredType->linkage <= LK_Cpp) {
        ArgType* last = lastArg(declaredType);
        if (!last || (last->type && Unqualified(last->type)->IsRefType()))
            error(M_FunctionMayNotGetDefault, file, line, nullptr, nullptr, nullptr);
    }
    if (result && result->IsFuncName())
        static_cast<CompoundStatement*>(parameterScope.get())->function =
            static_cast<FuncName*>(result);
    // A builtin declaration needs the symbol it declares; a type-id has
    // none and keeps its linkage unchecked.
    if (linkage == LK_Builtin && result) {
        Type* t = result->type;
        FE_ASSERT(t != nullptr && (t->IsFuncType() || t->IsPtrType()));
        if (!t->IsFuncType())
            error(M_PointerCannotDeclared_Builtin, file, line, nullptr, nullptr, nullptr);
        else if (!CheckLinkage(LK_Builtin, result->name->text))
            error(M_NotBuiltinFunction, file, line, result->name->text, nullptr, nullptr);
        // Changes the declarator's linkage only; the linkage stored in the type is not written
        // here.
        linkage = LK_C;
    }
    // Access to the return type's name is checked from the scope of the declared symbol, which is
    // known only after HandOn. This lets a member defined outside its class name a private type of
    // that class. Parameters are checked from the parameter scope, and pointers to functions are
    // skipped.
    if (result && result->type && result->type->IsFuncType()) {
        PgmObject* params = parameterScope.get();
        if (spec)
            CheckNameAccess(spec->typeName, spec->qualType, result->scope);
        for (ArgType* a = static_cast<FuncType*>(result->type)->args; a; a = a->next) {
            Type* u = Unqualified(a->type);
            bool toFunction = u && u->IsPtrType() && SubTypeOf(u) && SubTypeOf(u)->IsFuncType();
            if (!toFunction)
                CheckNameAccess(a->specifierName, a->qualifier, params);
        }
    }
    if (isFunctionDefinition) {
        auto* block = static_cast<CompoundStatement*>(parameterScope.get());
        for (ScopeChain* l = block->varScope; l; l = l->globalNext)
            if (l->IsVar())
                static_cast<VarChain*>(l)->Var()->CheckTypeDefined();
        FE_ASSERT(result != nullptr && result->type != nullptr && result->type->IsFuncType());
        auto* declared = static_cast<FuncType*>(result->type);
        // Class values can't pass through a 16-bit call in either direction. The break limits the
        // message to one for all parameters; the return type is tested separately.
        if (Is16BitLinkage(declared->linkage)) {
            for (ArgType* a = declared->args; a; a = a->next)
                if (a->type && Unqualified(a->type)->Representation()->IsClassType()) {
                    error(M_ClassCannotPassedBitFunction, file, line, nullptr, nullptr, nullptr);
                    break;
                }
            if (Unqualified(declared->ReturnType())->Representation()->IsClassType())
                error(M_BitFunctionCannotReturnClass, file, line, nullptr, nullptr, nullptr);
        }
        parameterScope.clear();
    }
}
